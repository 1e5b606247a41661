/*
 * Builds tax returns from the book, writes them out, and keeps the register of returns generated
 * or filed. A kind and period select the source of the figures (tax settlement, payslips or
 * financial statements), and the finished return is a plain value that the caller hands to the
 * export, package or filing step; those steps do not read the figures again. Recording steps check
 * a right first, then write the row and the audit line before one commit. Filing and its settings
 * share the configured endpoint and two secret-store slots, the token and the address it was saved
 * for, which must match before a token is used.
 */
#include "service/declarations.hpp"

#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "data/payslip_store.hpp"
#include "data/sqlite.hpp"
#include "documents/document_context.hpp"
#include "documents/pdf_writer.hpp"
#include "domain/errors.hpp"
#include "domain/permission.hpp"
#include "domain/tax_settlement.hpp"
#include "domain/text.hpp"
#include "reports/statements.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/document_output.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_settlement.hpp"

namespace ledrino::service {

namespace decl = domain::declaration;

namespace {

// The secret-store slot holding the endpoint the token was saved for.
constexpr std::string_view TOKEN_ENDPOINT = "dgi_token_endpoint";

// Adds up the month's payslips field by field. A month without payslips gives the totals as
// default-constructed, not an error.
decl::PayrollTotals payroll_totals(data::Database& db, int year, int month) {
    decl::PayrollTotals t;
    for (const auto& p : data::PayslipStore(db).payslips(year, month)) {
        ++t.payslips;
        t.brut += p.brut;
        t.ipr += p.ipr;
        t.cnss_sal += p.cnss_sal;
        t.cnss_pat += p.cnss_pat;
        t.inpp += p.inpp;
        t.onem += p.onem;
    }
    return t;
}

// Flattens the year's statements into rows of label, amount and balance mark. The result lines
// bring their own mark; the asset and liability masses are all given false.
decl::LiasseFigures liasse_figures(data::Database& db, int year) {
    const reports::FinancialStatements fs = reports::financial_statements(db, reports::Scope(year));
    decl::LiasseFigures f;
    for (const reports::Masse* m : fs.bilan.actif_masses())
        f.actif.push_back({m->label, m->total(), false});
    for (const reports::Masse* m : fs.bilan.passif_masses())
        f.passif.push_back({m->label, m->total(), false});
    // The totals are asked of the balance sheet itself, not added up from the rows copied above.
    f.total_actif = fs.bilan.total_actif();
    f.total_passif = fs.bilan.total_passif();
    for (const auto& line : fs.sig.lines())
        f.sig.push_back({std::string(line.label), line.amount, line.is_balance});
    f.tft_opening = fs.cash_flow.opening;
    f.tft_operating = fs.cash_flow.operating;
    f.tft_investing = fs.cash_flow.investing;
    f.tft_financing = fs.cash_flow.financing;
    f.tft_fx = fs.cash_flow.fx;
    f.tft_variation = fs.cash_flow.variation();
    f.tft_closing = fs.cash_flow.closing();
    return f;
}

// Copies the profile's words into strings of their own, so the result does not depend on how long
// the profile lives.
decl::CountryWords words_of(const seed::CountryProfile& p) {
    return decl::CountryWords{
        .code = std::string(p.code),
        .label = std::string(p.label),
        .tax_id_label = std::string(p.tax_id_label),
        .ibp = std::string(p.labels.ibp),
        .ibp_full = std::string(p.labels.ibp_full),
        .ipr = std::string(p.labels.ipr),
        .ipr_full = std::string(p.labels.ipr_full),
        .social_fund = std::string(p.labels.social_fund),
        .social_fund_full = std::string(p.labels.social_fund_full),
    };
}

// The one form in which an address is saved, read and compared. The comparisons are exact, so
// surrounding spaces do not matter, but another letter case or a final slash makes a different
// address.
std::string endpoint_text(std::string_view endpoint) {
    return domain::trim(endpoint);
}

}  // namespace

// Shared by the exports and both package writers. The first 19 characters of the ISO time are ten
// for the date, one separator and eight for the time, which cuts any fraction or zone.
documents::PackageContext Declarations::package_context() {
    return documents::PackageContext{
        .currency = service_.currency(),
        .version = documents::PROGRAM_VERSION,
        .generated_at = service_.now().iso().substr(0, 19),
    };
}

// Checks the kind and the period, takes the figures from the source that belongs to the kind, then
// adds the taxpayer and the country's words. It reads the book and records nothing.
decl::Declaration Declarations::declaration(std::string_view kind_text, int year,
                                            std::optional<int> month) {
    // " tva " becomes "TVA", so the comparisons below need the upper-case form alone.
    const std::string kind = domain::upper_ascii(domain::trim(kind_text));
    if (!decl::is_kind(kind))
        throw domain::ValueError(fmt::format("Type de déclaration inconnu : {}", kind));
    // The TVA, IPR and CNSS branches dereference the month without testing it, so is_monthly_kind
    // has to be true for all three.
    if (decl::is_monthly_kind(kind) && !month)
        throw domain::ValueError(
            fmt::format("La déclaration {} est mensuelle : précisez le mois.", kind));
    // A yearly kind is checked as month 12. A month passed with it, say 3 with IBP, is ignored
    // here and below.
    domain::settlement::check_period(year, decl::is_monthly_kind(kind) ? *month : 12);

    decl::Declaration d;
    if (kind == "TVA") {
        const auto f = TaxSettlement(service_).tva_declaration(year, *month);
        d = decl::tva_return(year, *month, {f.collectee, f.deductible, f.credit_anterieur});
    } else if (kind == "IBP") {
        const auto f = TaxSettlement(service_).ibp(year);
        d = decl::ibp_return(year, decl::IbpFigures{
                                       .resultat_avant_impot = f.resultat_avant_impot,
                                       .reintegrations = f.reintegrations,
                                       .deductions = f.deductions,
                                       .theorique = f.theorique,
                                       .minimum = f.minimum,
                                       .chiffre_affaires = f.chiffre_affaires,
                                       .du = f.du,
                                       .rate = f.rate,
                                       .min_rate = f.min_rate,
                                   });
    } else if (kind == "IPR" || kind == "CNSS") {
        // Keeps the payslip reading on one SQLite snapshot, so another connection's write cannot
        // show up halfway. Nothing is written; the commit just ends the reading.
        data::Transaction read(service_.db(), data::TransactionMode::Deferred);
        const decl::PayrollTotals t = payroll_totals(service_.db(), year, *month);
        read.commit();
        d = kind == "IPR" ? decl::ipr_return(year, *month, t) : decl::cnss_return(year, *month, t);
    } else {
        // Takes whatever kind is_kind accepts and no branch above names. A new kind needs its own
        // branch, or it is built as the yearly statements.
        d = decl::liasse_return(year, liasse_figures(service_.db(), year));
    }

    const Config& config = service_.config();
    // Filled after the branches, because they assign the whole of d and would wipe it. The
    // identity is today's configuration, even for a return of an earlier year.
    d.contribuable = {
        {"raison_sociale", config.get_string("company")},
        {"nif", config.get_string("company_nif")},
        {"rccm", config.get_string("company_rccm")},
        {"idnat", config.get_string("company_idnat")},
        {"adresse", config.get_string("company_address")},
        {"telephone", config.get_string("company_phone")},
        {"email", config.get_string("company_email")},
    };
    decl::localize(d, words_of(CountrySetup(service_).country_profile()));
    return d;
}

// Writes one file and leaves the register as it is. The target is checked before the format, so a
// refused path is reported ahead of an unknown format.
std::filesystem::path Declarations::export_declaration(const decl::Declaration& d,
                                                       const std::filesystem::path& path,
                                                       std::string_view fmt_text) {
    const std::string format = domain::upper_ascii(domain::trim(fmt_text));
    const documents::PackageContext ctx = package_context();
    DocumentService(service_).check_target(path);
    if (format == "PDF") {
        // Comes before the output is started, so a failure here leaves no partly written PDF.
        require_pdf();
        return write_streamed(path, [&](const auto& sink) { documents::write_pdf(d, ctx, sink); });
    }
    if (format == "XML") {
        // The whole text is built before the write begins; a rendering that throws leaves the
        // existing file alone.
        data::write_file_atomically(path, documents::to_xml(d, ctx));
        return path;
    }
    if (format == "JSON") {
        data::write_file_atomically(path, documents::to_json(d, ctx));
        return path;
    }
    throw domain::ValueError(
        fmt::format("Format d'export inconnu : {} (attendu : pdf, xml ou json).", fmt_text));
}

// The package comes first because the row stores its hash. If the recording then fails, the files
// stay on disk without a row.
documents::PackageSummary Declarations::declaration_package(const decl::Declaration& d,
                                                            const std::filesystem::path& out_dir) {
    service_.require(domain::Permission::Close);
    const documents::PackageSummary package =
        documents::write_package(d, out_dir, package_context());
    data::Transaction tx(service_.db());
    // Channel, reference and time keep their defaults, since nothing has been filed yet.
    data::DeclarationStore(service_.db())
        .record_declaration(
            {.kind = d.kind,
             .period = d.period,
             .amount_due = d.amount_due,
             .status = "generated",
             .content_hash = package.hash,
             .who = service_.current_user() ? service_.current_user()->username : std::string()});
    // Called before the commit, so an audit that throws leaves no row behind.
    service_.audit("télédéclaration générée", d.kind + " " + d.period);
    tx.commit();
    return package;
}

// Works in the order package, receipt, register: the submitter needs the package summary and the
// row needs the receipt.
FilingResult Declarations::submit_declaration(const decl::Declaration& d,
                                              const std::filesystem::path& out_dir) {
    service_.require(domain::Permission::Close);
    FilingResult result;
    result.package = documents::write_package(d, out_dir, package_context());
    // Taken once, so the receipt and the register row bear the same second.
    const std::string now = service_.now().iso().substr(0, 19);
    const Config& config = service_.config();
    const std::string endpoint = endpoint_text(config.get_string("dgi_endpoint"));
    // Both the switch and an address are needed. Switched on with a blank address, the return is
    // filed offline.
    if (config.get_bool("dgi_online") && !endpoint.empty()) {
        require_https_endpoint(endpoint);
        // The token goes only to the endpoint it was saved for.
        std::string token = service_.secret("dgi_token");
        // An empty token passes and is handed on as it is. A token kept for another address stops
        // the filing before anything is sent.
        if (!token.empty() && service_.secret(TOKEN_ENDPOINT) != endpoint)
            throw domain::ValueError(fmt::format(
                "Le jeton de télédéclaration n'a pas été enregistré pour l'adresse {} : "
                "saisissez-le de nouveau dans les réglages du dépôt en ligne.",
                endpoint));
        result.receipt =
            OnlineSubmitter(endpoint, token, transport_).submit(d, result.package, now);
    } else {
        result.receipt = OfflineSubmitter().submit(d, result.package, now);
    }
    // Opened after the receipt, so the wait for the online answer, 30 seconds by default, does not
    // hold a database transaction.
    data::Transaction tx(service_.db());
    data::DeclarationStore(service_.db())
        .record_declaration(
            {.kind = d.kind,
             .period = d.period,
             .amount_due = d.amount_due,
             .status = "filed",
             .channel = result.receipt.channel,
             .reference = result.receipt.reference,
             .content_hash = result.receipt.hash,
             .who = service_.current_user() ? service_.current_user()->username : std::string(),
             .now = now});
    service_.audit("télédéclaration déposée",
                   fmt::format("{} {} · {} · {}", d.kind, d.period, result.receipt.channel,
                               result.receipt.reference));
    tx.commit();
    return result;
}

// Takes the facts of the filing as given: the kind is normalised and checked, but period, amount
// and hash are passed on as they are, and no package is written. Returns the id the store gives
// the row.
std::int64_t Declarations::record_filing(std::string_view kind_text, std::string_view period,
                                         std::int64_t amount_due, std::string_view reference,
                                         std::string_view channel, std::string_view content_hash) {
    service_.require(domain::Permission::Close);
    const std::string kind = domain::upper_ascii(domain::trim(kind_text));
    if (!decl::is_kind(kind))
        throw domain::ValueError(fmt::format("Type de déclaration inconnu : {}", kind));
    const std::string ref = domain::trim(reference);
    // An empty channel becomes "offline"; other text is kept untrimmed.
    const std::string ch = channel.empty() ? std::string("offline") : std::string(channel);
    data::Transaction tx(service_.db());
    const std::int64_t id =
        data::DeclarationStore(service_.db())
            .record_declaration(
                {.kind = kind,
                 .period = std::string(period),
                 .amount_due = amount_due,
                 .status = "filed",
                 .channel = ch,
                 .reference = ref,
                 .content_hash = std::string(content_hash),
                 .who = service_.current_user() ? service_.current_user()->username : std::string(),
                 .now = service_.now().iso().substr(0, 19)});
    service_.audit("télédéclaration enregistrée", fmt::format("{} {} · {}", kind, period, ref));
    tx.commit();
    return id;
}

// A kind made of spaces trims to empty and so asks for all kinds. An unknown kind is not refused
// here, unlike in declaration().
std::vector<data::DeclarationRow> Declarations::declarations_register(std::string_view kind) {
    return data::DeclarationStore(service_.db())
        .declarations(domain::upper_ascii(domain::trim(kind)));
}

// token_saved uses the same comparison as submit_declaration, so the settings screen and the
// filing agree on whether the token can be used.
OnlineFilingSettings Declarations::online_filing() {
    const Config& config = service_.config();
    const std::string endpoint = endpoint_text(config.get_string("dgi_endpoint"));
    return OnlineFilingSettings{
        .online = config.get_bool("dgi_online"),
        .endpoint = endpoint,
        .token_saved =
            !service_.secret("dgi_token").empty() && service_.secret(TOKEN_ENDPOINT) == endpoint,
    };
}

// Validates first, then writes the secret store, and the configuration last, so a refused address
// or a failed secret write ends the call before the configuration changes.
void Declarations::set_online_filing(bool online, std::string_view endpoint_in,
                                     std::optional<std::string_view> token) {
    service_.require(domain::Permission::Config);
    const std::string endpoint = endpoint_text(endpoint_in);
    if (online || !endpoint.empty()) require_https_endpoint(endpoint);
    // Must be read before the slots are overwritten below; afterwards it would compare the new
    // address with itself.
    const bool same_endpoint = service_.secret(TOKEN_ENDPOINT) == endpoint;
    // Three cases: a token given replaces the old one, and a blank one clears it; none given with
    // the same address keeps the old one; none given with a new address leaves this empty, which
    // drops the old one.
    std::string new_token;
    if (token)
        new_token = domain::trim(*token);
    else if (same_endpoint)
        new_token = service_.secret("dgi_token");
    // An empty token also clears the address slot, so no address is kept without a token.
    if (!service_.set_secret("dgi_token", new_token) ||
        !service_.set_secret(TOKEN_ENDPOINT, new_token.empty() ? std::string() : endpoint))
        throw domain::ValueError(
            "Le jeton n'a pas pu être enregistré dans le coffre de ce poste : réglages inchangés.");
    Config& config = service_.config();
    config.set("dgi_online", online);
    config.set("dgi_endpoint", endpoint);
    service_.save_config();
    // Names the address but not the token, which must stay out of the audit trail.
    service_.audit("télédéclaration en ligne",
                   online ? fmt::format("activée · {}", endpoint) : std::string("désactivée"));
}

}  // namespace ledrino::service
