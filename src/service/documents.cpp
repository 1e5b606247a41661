/*
 * Turns the open book into export files. A typical method vets the target, gathers the figures
 * through the reports or lets the document writer query the database itself, then hands the bytes
 * to an atomic write. CSV, FEC and PDF bodies are streamed through write_streamed, while the
 * workbooks and the HTML page are built whole in memory and passed to write_file_atomically. The
 * checks made here (PDF support, target, account, seal) throw before a temporary file is opened,
 * so a refused export leaves nothing behind.
 */
#include "service/documents.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "data/account_store.hpp"
#include "data/atomic_file.hpp"
#include "data/sqlite.hpp"
#include "documents/etats_html.hpp"
#include "documents/fec.hpp"
#include "documents/integrity_certificate.hpp"
#include "documents/pdf_writer.hpp"
#include "documents/report_csv.hpp"
#include "documents/report_pdf.hpp"
#include "documents/report_xlsx.hpp"
#include "documents/xlsx_writer.hpp"
#include "domain/date.hpp"
#include "domain/errors.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/document_output.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

namespace {

using Path = std::filesystem::path;

}  // namespace

// Called ahead of the target check in the PDF exports, so a workstation that cannot draw PDF
// answers with a usable alternative before any figures are read for the page.
void require_pdf() {
    if (!documents::pdf_available())
        throw domain::ValueError(
            "L'export PDF n'est pas disponible sur ce poste : utilisez l'export HTML puis "
            "« Imprimer → PDF ».");
}

bool DocumentService::pdf_available() {
    return documents::pdf_available();
}

bool DocumentService::excel_available() {
    return documents::excel_available();
}

std::string DocumentService::tax_id_label() const {
    const std::string_view label = CountrySetup(service_).country_profile().tax_id_label;
    return label.empty() ? std::string("NIF") : std::string(label);
}

// Built afresh at each call, so a changed company name or currency shows in the next export. The
// dates come from the service's own today() and now(), not straight from the system clock.
documents::DocumentContext DocumentService::context() const {
    const Config& config = service_.config();
    documents::DocumentContext ctx;
    ctx.company.name = config.get_string("company");
    ctx.company.nif = config.get_string("company_nif");
    ctx.company.rccm = config.get_string("company_rccm");
    ctx.company.idnat = config.get_string("company_idnat");
    ctx.company.address = config.get_string("company_address");
    ctx.company.phone = config.get_string("company_phone");
    ctx.company.email = config.get_string("company_email");
    ctx.company.tax_id_label = tax_id_label();
    ctx.company.country_label = std::string(CountrySetup(service_).country_profile().label);
    ctx.currency = service_.currency();
    ctx.today = domain::iso_date(service_.today());
    const std::string now = service_.now().iso();
    // Keeps the date and the minutes and drops the rest: "2025-03-31T14:05:09" becomes "2025-03-31
    // 14:05". The length test protects substr, which throws when the start lies past the end; a
    // shorter text is kept as it is.
    ctx.now = now.size() >= 16 ? now.substr(0, 10) + " " + now.substr(11, 5) : now;
    return ctx;
}

int DocumentService::default_year() {
    const auto years = service_.years();
    // The maximum is searched for, so the order of years() does not matter: 2023, 2025, 2024 gives
    // 2025. The empty case must be excluded first, because max_element would return end(), which
    // cannot be dereferenced.
    if (!years.empty()) return *std::max_element(years.begin(), years.end());
    return static_cast<int>(service_.today().year());
}

std::string DocumentService::fec_file_name(int year) const {
    return documents::fec_file_name(service_.config().get_string("company_nif"), year);
}

void DocumentService::check_target(const Path& path) const {
    // Replacing the open book by one of its own exports would lose the book.
    const Path database = service_.database_path();
    // SQLite names its write-ahead log and shared-memory file after the database. The log can hold
    // committed changes not yet copied into the main file, so overwriting it would lose entries
    // too.
    const Path own_files[] = {database, database.string() + "-wal", database.string() + "-shm",
                              service_.config_path()};
    for (const auto& own : own_files) {
        std::error_code ignored;
        // Compares the files themselves, not the spelling of the paths, so a relative path or a
        // symbolic link to the book is caught as well. A target that does not exist yet gives
        // false or an error, also read as false, and passes.
        if (std::filesystem::equivalent(path, own, ignored))
            throw domain::ValueError(fmt::format(
                "« {} » est un fichier du livre lui-même : choisissez un autre fichier pour "
                "l'export.",
                path.filename().string()));
    }
}

// Serves both to fetch the title and to refuse an unknown code: the caller gets a name or an
// exception, never an empty placeholder for a missing account.
std::string DocumentService::account_title(std::string_view code) {
    const auto name = data::AccountStore(service_.db()).name(code);
    if (!name) throw domain::ValueError(fmt::format("Compte {} introuvable.", code));
    return *name;
}

Path DocumentService::export_balance_csv(const Path& path, std::optional<int> year) {
    check_target(path);
    // The balance is computed before write_streamed opens its temporary file, so a failing query
    // stops the export without touching the disk.
    const auto balance = reports::trial_balance(service_.db(), reports::Scope(year));
    return write_streamed(path,
                          [&](const auto& sink) { documents::write_balance_csv(balance, sink); });
}

Path DocumentService::export_journal_csv(const Path& path, std::optional<int> year,
                                         std::optional<std::string_view> journal_code,
                                         std::optional<int> month) {
    check_target(path);
    // Here the writer queries the database while it streams, so the rows need not all be held by
    // this method. If a query fails midway the exception skips commit(), and the target keeps its
    // previous content.
    return write_streamed(path, [&](const auto& sink) {
        documents::write_journal_csv(service_.db(), reports::Scope(year), journal_code, month,
                                     sink);
    });
}

Path DocumentService::export_grand_livre_csv(std::string_view account_code, const Path& path,
                                             std::optional<int> year) {
    check_target(path);
    // Called only for its exception: the CSV needs no title, but an unknown code must be refused
    // rather than give a ledger file without movements.
    account_title(account_code);
    return write_streamed(path, [&](const auto& sink) {
        documents::write_grand_livre_csv(service_.db(), account_code, reports::Scope(year), sink);
    });
}

Path DocumentService::export_fec(const Path& path, std::optional<int> year) {
    check_target(path);
    return write_streamed(path, [&](const auto& sink) {
        documents::write_fec(service_.db(), year, service_.currency(), sink);
    });
}

Path DocumentService::export_balance_pdf(const Path& path, std::optional<int> year) {
    require_pdf();
    check_target(path);
    const auto balance = reports::trial_balance(service_.db(), reports::Scope(year));
    const auto ctx = context();
    return write_streamed(
        path, [&](const auto& sink) { documents::write_balance_pdf(balance, year, ctx, sink); });
}

Path DocumentService::export_etats_pdf(const Path& path, std::optional<int> year) {
    require_pdf();
    check_target(path);
    const auto statements = reports::financial_statements(service_.db(), reports::Scope(year));
    const auto ctx = context();
    return write_streamed(
        path, [&](const auto& sink) { documents::write_etats_pdf(statements, year, ctx, sink); });
}

Path DocumentService::export_journal_pdf(const Path& path, std::optional<int> year) {
    require_pdf();
    check_target(path);
    const auto ctx = context();
    return write_streamed(path, [&](const auto& sink) {
        documents::write_journal_pdf(service_.db(), year, ctx, sink);
    });
}

Path DocumentService::export_grand_livre_pdf(std::string_view account_code, const Path& path,
                                             std::optional<int> year) {
    require_pdf();
    check_target(path);
    // Unlike the CSV export, the title is also passed on to the document, so this one call both
    // validates the code and supplies the name.
    const std::string name = account_title(account_code);
    const auto ctx = context();
    return write_streamed(path, [&](const auto& sink) {
        documents::write_grand_livre_pdf(service_.db(), account_code, name, year, ctx, sink);
    });
}

Path DocumentService::export_balance_xlsx(const Path& path, std::optional<int> year,
                                          const std::optional<reports::Scope>& prior) {
    check_target(path);
    // The whole workbook exists in memory before the file is written, so an error while building
    // it cannot disturb the target. Memory use grows with the size of the workbook.
    const std::string bytes =
        documents::balance_xlsx(service_.db(), reports::Scope(year), prior, context());
    data::write_file_atomically(path, bytes);
    return path;
}

Path DocumentService::export_etats_xlsx(const Path& path, std::optional<int> year,
                                        const std::optional<reports::Scope>& previous) {
    check_target(path);
    const std::string bytes =
        documents::etats_xlsx(service_.db(), reports::Scope(year), previous, context());
    data::write_file_atomically(path, bytes);
    return path;
}

Path DocumentService::export_grand_livre_xlsx(std::string_view account_code, const Path& path,
                                              std::optional<int> year) {
    check_target(path);
    const std::string name = account_title(account_code);
    const std::string bytes = documents::grand_livre_xlsx(service_.db(), account_code, name,
                                                          reports::Scope(year), context());
    data::write_file_atomically(path, bytes);
    return path;
}

Path DocumentService::export_journal_xlsx(const Path& path, std::optional<int> year) {
    check_target(path);
    const std::string bytes =
        documents::journal_xlsx(service_.db(), reports::Scope(year), context());
    data::write_file_atomically(path, bytes);
    return path;
}

Path DocumentService::export_etats_sysco_html(const Path& path, std::optional<int> year) {
    check_target(path);
    const reports::Scope scope(year);
    const auto statements = reports::financial_statements(service_.db(), scope);
    // An absent year means the whole book: 2025 gives "Exercice 2025", no year gives "Tous
    // exercices".
    const std::string period = year ? fmt::format("Exercice {}", *year) : "Tous exercices";
    data::write_file_atomically(path, documents::etats_sysco_html(statements, period, context()));
    return path;
}

Path DocumentService::export_integrity_certificate(int year, const Path& path) {
    // The closure is checked before PDF support and the target, so an unsealed year is refused for
    // that reason first. The same check result is then handed to the certificate, which states
    // what was verified here without a second verification.
    const ClosureCheck check = verify_closure(service_, year);
    if (!check.sealed)
        throw domain::ValueError(fmt::format("L'exercice {} n'est pas scellé.", year));
    require_pdf();
    check_target(path);
    const auto ctx = context();
    return write_streamed(path, [&](const auto& sink) {
        documents::write_integrity_certificate(year, check, ctx, sink);
    });
}

}  // namespace ledrino::service
