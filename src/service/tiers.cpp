/*
 * Manages customers and suppliers with their ledger accounts, reports on what they owe or are
 * owed, and letters the lines that balance each other. A new tier is created at once when this
 * service holds the lock; otherwise its input is queued as JSON and later replayed through the
 * same add_tier, so both ways meet the same checks. Writes that change the book put their audit
 * row in the same transaction, and a throw before the commit abandons the change. Reports fetch
 * rows from the store and leave the calculation to functions of the reports namespace.
 */
#include "service/tiers.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/account_creation.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/fiscal_references.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/ledrino_service.hpp"
#include "service/outbox.hpp"
#include "service/queued_writes.hpp"

namespace ledrino::service {

namespace {

using domain::ValueError;

// The limit itself is accepted: 0 and 3650 pass, -1 and 3651 are refused.
constexpr std::int64_t MAX_PAYMENT_TERMS = 3650;

// Turns the code into its enumerated kind or throws, so callers past this point need no test for
// an unknown kind. submit_tier calls it just for the throw.
domain::TierKind checked_kind(std::string_view kind) {
    const std::optional<domain::TierKind> found = domain::kind_from_code(kind);
    if (!found) throw ValueError("Type de tiers : client | fournisseur");
    return *found;
}

void check_terms(std::int64_t days) {
    if (days < 0 || days > MAX_PAYMENT_TERMS)
        throw ValueError(
            fmt::format("Délai de paiement invalide : {} jours. Indiquez un nombre entre 0 et {}.",
                        days, MAX_PAYMENT_TERMS));
}

// Empty is valid and means that the type was not specified; update_tier_identity writes it so in
// its audit text.
void check_customer_type(std::string_view type) {
    if (!type.empty() && !domain::is_customer_type(type))
        throw ValueError(fmt::format("Type de client « {} » inconnu.", type));
}

// A missing key and a value of another type both give an empty string. The reader of a queued tier
// thus does not fail on one field, and add_tier refuses the input if that field was required.
std::string json_text(const nlohmann::ordered_json& data, const char* key) {
    const auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Ids 4 and 9 give "4, 9", for the audit texts of the lettering.
std::string lines_text(std::span<const std::int64_t> ids) {
    std::string out;
    for (std::int64_t id : ids) out += fmt::format("{}{}", out.empty() ? "" : ", ", id);
    return out;
}

}  // namespace

// Writes the input as typed, without trimming or defaults, since add_tier applies both at replay.
// The keys must stay equal to those tier_from_queue looks for: a renamed key would be read back as
// an absent field, without an error.
nlohmann::ordered_json tier_queue_form(const TierInput& input) {
    nlohmann::ordered_json data{{"kind", input.kind},       {"name", input.name},
                                {"phone", input.phone},     {"email", input.email},
                                {"address", input.address}, {"tax_id", input.tax_id}};
    // An absent delay is written as null rather than as the default, so that the replay can still
    // tell that none was chosen.
    data["payment_terms"] =
        input.payment_terms ? nlohmann::ordered_json(*input.payment_terms) : nullptr;
    data["nif"] = input.nif;
    data["rccm"] = input.rccm;
    data["id_nat"] = input.id_nat;
    data["customer_type"] = input.customer_type;
    data["vat_registered"] = input.vat_registered;
    return data;
}

TierInput tier_from_queue(const nlohmann::ordered_json& data) {
    // Only a value that is not an object is refused here. Inside an object, a field that is
    // missing or of the wrong type keeps the default of TierInput.
    if (!data.is_object()) throw ValueError("Tiers en file d'attente illisible.");
    TierInput input{.kind = json_text(data, "kind"), .name = json_text(data, "name")};
    input.phone = json_text(data, "phone");
    input.email = json_text(data, "email");
    input.address = json_text(data, "address");
    input.tax_id = json_text(data, "tax_id");
    // Null is not an integer, so a delay queued as null stays absent and add_tier puts in the
    // default.
    if (const auto it = data.find("payment_terms"); it != data.end() && it->is_number_integer())
        input.payment_terms = it->get<std::int64_t>();
    input.nif = json_text(data, "nif");
    input.rccm = json_text(data, "rccm");
    input.id_nat = json_text(data, "id_nat");
    input.customer_type = json_text(data, "customer_type");
    if (const auto it = data.find("vat_registered"); it != data.end() && it->is_boolean())
        input.vat_registered = it->get<bool>();
    return input;
}

std::string replay_add_tier(LedrinoService& service, const nlohmann::ordered_json& data) {
    // The replay passes through add_tier and so repeats the right check and the validations; the
    // account code is chosen at this moment, not when the tier was queued.
    const domain::Tier tier = Tiers(service).add_tier(tier_from_queue(data));
    return fmt::format("tiers {} « {} »", tier.code, tier.name);
}

data::TierStore Tiers::store() {
    // Each call builds a store on the service's one database, so a store made while a transaction
    // is open on it works inside that transaction.
    return data::TierStore(service_.db());
}

// ---------------------------------------------------------------------------
// Directory

domain::Tier Tiers::add_tier(const TierInput& input) {
    // The right and the input are checked before the transaction opens, so a typing mistake does
    // not touch the book.
    service_.require(domain::Permission::Post);
    domain::Tier tier;
    tier.kind = checked_kind(input.kind);
    tier.name = domain::trim(input.name);
    // Tested after trimming, so a name made of spaces is refused like an empty one.
    if (tier.name.empty()) throw ValueError("Saisissez un nom.");
    check_customer_type(input.customer_type);
    tier.payment_terms = input.payment_terms.value_or(domain::DEFAULT_PAYMENT_TERMS);
    // Checked after the default is filled in, so the value tested is the value stored.
    check_terms(tier.payment_terms);
    tier.phone = domain::trim(input.phone);
    tier.email = domain::trim(input.email);
    tier.address = domain::trim(input.address);
    tier.tax_id = domain::trim(input.tax_id);
    // The three fiscal numbers go through fiscal_text, as in update_tier_identity, so that a
    // number is stored in the same form whichever method wrote it.
    tier.nif = domain::fiscal_text(input.nif);
    tier.rccm = domain::fiscal_text(input.rccm);
    tier.id_nat = domain::fiscal_text(input.id_nat);
    tier.customer_type = input.customer_type;
    tier.vat_registered = input.vat_registered;

    data::Transaction tx(service_.db());
    data::TierStore tiers = store();
    const std::string_view base = domain::base_for(tier.kind);
    // The next code is worked out from the codes under the kind's base account, in the same
    // transaction as the insertions that use it.
    tier.code = domain::next_tier_code(base, tiers.codes_with_prefix(base));
    // The tier needs an account of its own. If the code is already taken, the creation stops
    // rather than attach the tier to an existing account that may carry other movements.
    if (!data::add_account_if_absent(service_.db(), tier.code, tier.name,
                                     domain::side_for(tier.kind)))
        throw ValueError(fmt::format("Le compte {} existe déjà.", tier.code));
    tiers.insert_tier(tier);
    service_.audit("création tiers", fmt::format("{} {} « {} » (délai {} j)", tier.code,
                                                 tier.kind_label(), tier.name, tier.payment_terms));
    // The account, the tier and the audit row appear together; without this line none of them
    // would be kept.
    tx.commit();
    return tier;
}

SubmitTierResult Tiers::submit_tier(const TierInput& input) {
    // Holding the lock allows a direct write, and the result then carries the finished tier with
    // its code.
    if (service_.holds_lock()) return SubmitTierResult{.queued = false, .tier = add_tier(input)};
    // The user hears of a mistake now rather than from the review file.
    checked_kind(input.kind);
    // These checks repeat those of add_tier without storing their result. A rule added there
    // should be added here too, or the mistake would surface only at replay.
    if (domain::trim(input.name).empty()) throw ValueError("Saisissez un nom.");
    check_customer_type(input.customer_type);
    check_terms(input.payment_terms.value_or(domain::DEFAULT_PAYMENT_TERMS));
    QueuedWrites(service_).queue_write(OP_ADD_TIER, tier_queue_form(input));
    // No tier is returned, because its code does not exist until the queued write is replayed.
    return SubmitTierResult{.queued = true, .tier = std::nullopt};
}

void Tiers::set_payment_terms(std::string_view code, std::int64_t days) {
    service_.require(domain::Permission::Post);
    check_terms(days);
    data::Transaction tx(service_.db());
    // An unknown code is not an error here: nothing is audited, nothing is committed and the
    // caller is not told.
    if (store().set_payment_terms(code, days)) {
        service_.audit("délai de paiement", fmt::format("{} → {} j", code, days));
        tx.commit();
    }
}

void Tiers::delete_tier(std::string_view code) {
    service_.require(domain::Permission::Delete);
    data::Transaction tx(service_.db());
    data::TierStore tiers = store();
    // Loaded before the deletion because the audit text below still needs the name once the row is
    // gone.
    const std::optional<domain::Tier> tier = tiers.get_tier(code);
    if (!tier) throw ValueError(fmt::format("Tiers {} introuvable.", code));
    // Accounting lines are tested first, to give a precise reason; the other uses of the account
    // are left to the database constraints below.
    if (tiers.account_has_lines(code))
        throw ValueError("Ce tiers a des mouvements comptables et ne peut être supprimé.");
    try {
        tiers.delete_tier(code);
    } catch (const data::DatabaseError& error) {
        // A constraint violation means that something still refers to the account, which becomes a
        // sentence for the user. Other database errors, such as a failed write, are passed on
        // unchanged.
        if (!error.is_constraint()) throw;
        throw ValueError(fmt::format(
            "Le compte {} de ce tiers est encore utilisé (facture, immobilisation, budget…) : "
            "le tiers ne peut être supprimé.",
            code));
    }
    service_.audit("suppression tiers", fmt::format("{} « {} »", tier->code, tier->name));
    tx.commit();
}

domain::Tier Tiers::update_tier_identity(std::string_view code,
                                         const data::TierIdentityUpdate& update) {
    service_.require(domain::Permission::Post);
    // Checked in trimmed form, since that is the form stored further down; " x " and "x" must get
    // the same answer.
    if (update.customer_type) check_customer_type(domain::trim(*update.customer_type));
    // The caller's update is const, so the tidying is done on a copy. Fields left absent remain
    // absent and are not turned into empty text.
    data::TierIdentityUpdate tidy = update;
    for (std::optional<std::string>* field : {&tidy.nif, &tidy.rccm, &tidy.id_nat})
        if (*field) **field = domain::fiscal_text(**field);
    if (tidy.customer_type) tidy.customer_type = domain::trim(*tidy.customer_type);
    // The free-text field has its own length limit, distinct from the default used for the three
    // numbers above.
    if (tidy.tax_id) tidy.tax_id = domain::fiscal_text(*tidy.tax_id, domain::TAX_ID_MAX);
    data::Transaction tx(service_.db());
    data::TierStore tiers = store();
    if (!tiers.update_identity(code, tidy))
        throw ValueError(fmt::format("Tiers {} introuvable.", code));
    // Read back in the same transaction, so the audit row and the returned tier show the complete
    // stored identity and not just the changed fields. The result is dereferenced without a test
    // because the update has just found this code.
    const domain::Tier tier = *tiers.get_tier(code);
    const auto or_dash = [](const std::string& text) {
        return text.empty() ? std::string("—") : text;
    };
    service_.audit("identité fiscale du tiers",
                   fmt::format("{} : NIF {} · RCCM {} · Id. Nat. {} · {} · TVA {}", tier.code,
                               or_dash(tier.nif), or_dash(tier.rccm), or_dash(tier.id_nat),
                               tier.customer_type.empty() ? std::string("type non précisé")
                                                          : tier.customer_type,
                               tier.vat_registered ? "oui" : "non"));
    tx.commit();
    return tier;
}

std::vector<TaxIdProposal> Tiers::split_tax_ids(bool apply) {
    // A preview with `apply` false writes nothing and so asks for no right.
    if (apply) service_.require(domain::Permission::Post);
    // When applying, Immediate takes the write lock at the start, so no other connection can
    // change the tiers between the reading and the updates. A preview uses Deferred, which reads
    // without claiming that lock.
    data::Transaction tx(
        service_.db(), apply ? data::TransactionMode::Immediate : data::TransactionMode::Deferred);
    data::TierStore tiers = store();
    std::vector<TaxIdProposal> proposals;
    for (const domain::Tier& tier : tiers.tiers_with_free_text_identity()) {
        const domain::fiscal::TaxIdSplit split = domain::fiscal::split_tax_id(tier.tax_id);
        // A text in which no number was recognised gives no proposal and is left as it is.
        if (!split.found) continue;
        proposals.push_back(
            {tier.code, tier.name, tier.tax_id, split.nif, split.rccm, split.id_nat, split.rest});
        // The update names the three split numbers only; the original free text and the
        // unrecognised rest go into the proposal for the caller to show.
        if (apply)
            tiers.update_identity(tier.code,
                                  {.nif = split.nif, .rccm = split.rccm, .id_nat = split.id_nat});
    }
    // One audit row covers the whole run, and a run that found nothing leaves no trace.
    if (apply && !proposals.empty())
        service_.audit(
            "identité fiscale des tiers",
            fmt::format("{} tiers répartis depuis l'ancien champ libre", proposals.size()));
    tx.commit();
    return proposals;
}

std::optional<std::int64_t> Tiers::payment_terms_for(std::string_view account) {
    const std::optional<domain::Tier> tier = store().get_tier(account);
    // An absent value means the account is not a tier's, which differs from a tier whose delay is
    // 0 days.
    if (!tier) return std::nullopt;
    return tier->payment_terms;
}

std::optional<domain::Tier> Tiers::get_tier(std::string_view code) {
    return store().get_tier(code);
}

std::vector<data::DirectoryRow> Tiers::directory(std::optional<domain::TierKind> kind) {
    return store().directory(kind);
}

// ---------------------------------------------------------------------------
// Reports

reports::Releve Tiers::releve_tiers(std::string_view code, std::optional<int> year) {
    // Without a year both bounds stay absent and the statement is not limited in time. For 2024
    // they become 2024-01-01 and 2024-12-31; the year is padded to four digits so that dates keep
    // their order as text.
    std::optional<std::string> first;
    std::optional<std::string> last;
    if (year) {
        first = fmt::format("{:04}-01-01", *year);
        last = fmt::format("{:04}-12-31", *year);
    }
    // The opening balance and the lines are two queries; one read transaction gives them the same
    // snapshot, so an entry committed in between cannot be in one and missing from the other.
    data::Transaction read(service_.db(), data::TransactionMode::Deferred);
    data::TierStore tiers = store();
    const std::int64_t opening = tiers.releve_opening(code, first, last);
    const std::vector<data::ReleveRow> rows = tiers.releve_lines(code, first, last);
    read.commit();
    return reports::releve_from_rows(code, opening, rows);
}

std::vector<data::TiersAccountRow> Tiers::tiers_accounts(std::string_view prefix) {
    return store().accounts_with_movements(prefix);
}

std::vector<reports::EcheanceItem> Tiers::echeancier(std::optional<domain::Date> as_of,
                                                     std::optional<domain::TierKind> kind) {
    // The rows are fetched for both kinds; the kind and the reference date are applied by the
    // report function, with today as the default date.
    const std::vector<data::ScheduleRow> rows = store().schedule_rows();
    return reports::echeancier_from_rows(rows, as_of.value_or(service_.today()), kind);
}

std::array<reports::AgeBucket, 4> Tiers::aged_balance(std::string_view code,
                                                      std::optional<domain::Date> as_of) {
    const std::vector<data::AgeRow> rows = store().age_rows(code);
    return reports::aged_balance_from_rows(code, rows, as_of.value_or(service_.today()));
}

std::vector<reports::OverdueClient> Tiers::overdue_clients(std::optional<domain::Date> as_of) {
    // Built on the schedule so that both reports share one reading of what is due; suppliers are
    // left out by the kind passed here.
    const std::vector<reports::EcheanceItem> items = echeancier(as_of, domain::TierKind::Client);
    return reports::overdue_by_client(items);
}

// ---------------------------------------------------------------------------
// Lettering

std::vector<data::OpenItem> Tiers::open_items(std::string_view code) {
    return store().open_items(code);
}

std::vector<data::OpenItem> Tiers::open_items_after(std::string_view code,
                                                    const data::OpenItem* after, std::size_t limit) {
    return store().open_items_after(code, after, limit);
}

std::int64_t Tiers::open_items_net(std::string_view code) {
    return store().open_items_net(code);
}

std::string Tiers::lettrer(std::string_view code, std::span<const std::int64_t> line_ids) {
    service_.require(domain::Permission::Post);
    // The set removes repeated ids and sorts them: 9, 4, 9 becomes 4, 9. Without it a line
    // selected twice would count twice in the balance, and the walk below, which expects ascending
    // ids, would fail.
    const std::set<std::int64_t> unique(line_ids.begin(), line_ids.end());
    if (unique.empty()) throw ValueError("Sélectionnez au moins deux lignes qui s'équilibrent.");
    const std::vector<std::int64_t> ids(unique.begin(), unique.end());

    data::Transaction tx(service_.db());
    data::TierStore tiers = store();
    const std::vector<data::LetterableLine> lines = tiers.lines(ids);
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::size_t next = 0;
    for (std::int64_t id : ids) {
        if (next >= lines.size() || lines[next].line_id != id)
            throw ValueError(fmt::format("Ligne {} introuvable.", id));
        const data::LetterableLine& line = lines[next++];
        // The letter belongs to one account, so a line of another account is refused even if the
        // amounts would balance.
        if (line.account_code != code)
            throw ValueError(
                fmt::format("La ligne {} n'est pas une ligne du compte {} (compte {}).", id, code,
                            line.account_code));
        if (line.excluded)
            throw ValueError(fmt::format(
                "La ligne {} appartient à un report à nouveau ou à une réévaluation : elle ne se "
                "lettre pas.",
                id));
        debit += line.debit;
        credit += line.credit;
    }
    // A debit of 500 on one line against credits of 300 and 200 on two others gives 500 on both
    // sides and passes. The comparison is exact, in whole minor units, with no tolerance.
    if (debit != credit) throw ValueError("Le lettrage doit équilibrer (Σdébit = Σcrédit).");
    // The letter follows the highest one used on this account, so two accounts may carry the same
    // letter. It is read in the transaction that assigns it, which keeps the choice and the write
    // together.
    const std::string letter = domain::next_letter(tiers.highest_letter(code));
    tiers.set_letter(ids, letter);
    service_.audit("lettrage", fmt::format("{} {} : lignes {} ({})", code, letter, lines_text(ids),
                                           domain::format_amount(debit, service_.currency())));
    tx.commit();
    return letter;
}

void Tiers::delettrer(std::span<const std::int64_t> line_ids) {
    service_.require(domain::Permission::Post);
    const std::set<std::int64_t> unique(line_ids.begin(), line_ids.end());
    // An empty selection is quietly accepted, unlike in lettrer, since there is nothing to undo
    // and no audit row to write.
    if (unique.empty()) return;
    const std::vector<std::int64_t> ids(unique.begin(), unique.end());
    data::Transaction tx(service_.db());
    data::TierStore tiers = store();
    const std::vector<data::LetterableLine> lines = tiers.lines(ids);
    // The ids are unique, so fewer lines than ids means that some do not exist. The loop is there
    // to name the first one: its position holds another id or lies past the end of the lines.
    if (lines.size() != ids.size()) {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (i >= lines.size() || lines[i].line_id != ids[i])
                throw ValueError(fmt::format("Ligne {} introuvable.", ids[i]));
    }
    // An empty letter takes the lines out of their lettering. No account is compared here, so the
    // ids may come from several accounts.
    tiers.set_letter(ids, "");
    service_.audit("délettrage", fmt::format("lignes {}", lines_text(ids)));
    tx.commit();
}

}  // namespace ledrino::service
