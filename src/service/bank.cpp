/*
 * Turns bank statement files into stored lines, pairs them with the ledger movements of a treasury
 * account and measures the gap left between statement and book. An import parses the file by its
 * format, stores the lines, then matches everything still unpaired on the account. A line the book
 * lacks can then be booked as a two-line entry whose treasury side is paired with it at once.
 * Database writes sit in a transaction that keeps nothing until its commit, so an early return or
 * an exception undoes them. CSV profiles and learned counterparts live in the configuration
 * instead, outside those transactions.
 */
#include "service/bank.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "data/account_store.hpp"
#include "data/bank_store.hpp"
#include "data/currency_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/treasury_store.hpp"
#include "domain/decimal.hpp"
#include "domain/entry.hpp"
#include "domain/entry_checks.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/refusal_messages.hpp"
#include "domain/text.hpp"
#include "service/currencies.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

namespace bank = domain::bank;
using domain::ValueError;

namespace {

// Configuration keys: renaming either one leaves what users have already saved under the old name
// unread.
constexpr std::string_view CSV_PROFILES = "csv_profiles";
constexpr std::string_view BOOKING_LEARNED = "booking_learned";
// Caps only the short list of reasons; the summary's count and its unread rows still cover the
// whole file.
constexpr std::size_t MAX_UNREAD_REASONS = 10;
// Counted in code points, not bytes, so an accented letter is not cut in half.
constexpr std::size_t MAX_BOOKING_LABEL = 80;

// The profile's fields in the configuration, with their readers and writers.
struct ProfileField {
    // Also the key written in the saved profile: a renamed key is not found on reading, and the
    // field falls back to its default.
    std::string_view key;
    // A row sets exactly one of the two member pointers. Saving takes the flag whenever there is
    // no text pointer, so a row with neither would dereference a null member pointer.
    std::string importers::CsvMapping::*text = nullptr;
    bool importers::CsvMapping::*flag = nullptr;
};

// Reading and saving both walk this table, so a new mapping field needs just one row here to be
// kept in the profile.
constexpr ProfileField PROFILE_FIELDS[] = {
    {"delimiter", &importers::CsvMapping::delimiter},
    {"has_header", nullptr, &importers::CsvMapping::has_header},
    {"date", &importers::CsvMapping::date},
    {"label", &importers::CsvMapping::label},
    {"reference", &importers::CsvMapping::reference},
    {"amount_mode", &importers::CsvMapping::amount_mode},
    {"amount", &importers::CsvMapping::amount},
    {"debit", &importers::CsvMapping::debit},
    {"credit", &importers::CsvMapping::credit},
    {"balance", &importers::CsvMapping::balance},
    {"date_format", &importers::CsvMapping::date_format},
    {"decimal", &importers::CsvMapping::decimal},
    {"thousands", &importers::CsvMapping::thousands},
    {"sign_invert", nullptr, &importers::CsvMapping::sign_invert},
};

}  // namespace

void Bank::check_treasury_account(std::string_view account) {
    data::TreasuryStore(service_.db()).require_treasury(account);
}

// A stored rate of 0 counts as no rate, the same as an unknown currency, so callers get either a
// usable non-zero rate or nothing.
std::optional<double> Bank::book_rate(std::string_view currency) {
    const auto found = data::CurrencyStore(service_.db()).find(currency);
    if (!found || found->rate_to_cdf == 0.0) return std::nullopt;
    return found->rate_to_cdf;
}

// The sign follows the book: a debit of 500 and a credit of 0 give +500, money into the account;
// the reverse gives -500. The central currency is passed without a rate of its own, and the rate
// is looked up again on each call.
std::int64_t Bank::net_in(const bank::BankLine& line, std::string_view currency) {
    const std::string central = service_.currency();
    return bank::central_in(line.debit - line.credit, line.currency, line.rate, currency, central,
                            currency == central ? std::nullopt : book_rate(currency));
}

// Gives the matcher the same signed nets as net_in, but fetches the statement currency's rate
// once, before the loop, so all movements of one import are converted at the same rate.
std::vector<bank::BookMovement> Bank::unpointed_movements(std::string_view account,
                                                          std::string_view currency) {
    const std::string central = service_.currency();
    const std::optional<double> statement_rate =
        currency == central ? std::nullopt : book_rate(currency);
    std::vector<bank::BookMovement> out;
    for (const auto& line : data::BankStore(service_.db()).unpointed_lines(account)) {
        out.push_back({line.line_id, line.entry_date,
                       bank::central_in(line.net, line.currency, line.rate, currency, central,
                                        statement_rate)});
    }
    return out;
}

// The order matters: the file is read and parsed before the transaction opens, so a file that
// cannot be read leaves the book alone and holds no lock. A preview runs the same storing and
// matching as a real import, which is how its figures agree with it.
StatementImportSummary Bank::import_and_match(std::string_view account,
                                              const std::filesystem::path& file,
                                              const StatementImportOptions& options) {
    service_.require(domain::Permission::Post);
    check_treasury_account(account);
    const std::string text = importers::read_statement_text(file);
    StatementImportSummary summary;
    summary.format = importers::statement_format(file, text);
    importers::ParsedStatement parsed;
    switch (summary.format) {
        case importers::StatementFormat::Ofx:
            parsed = importers::parse_ofx(text);
            break;
        case importers::StatementFormat::Mt940:
            parsed = importers::parse_mt940(text);
            break;
        // Only CSV needs a mapping from the user; one given in the options wins over the account's
        // saved profile and is not saved here.
        case importers::StatementFormat::Csv:
            parsed = importers::parse_csv_statement(
                text, options.mapping ? *options.mapping : csv_profile(account));
            break;
    }
    const std::string central = service_.currency();
    // A CSV takes its currency from the options, the other formats from the file itself. The code
    // is trimmed and upper-cased, so " usd " becomes "USD" and compares equal to the book's code.
    summary.currency = domain::upper_ascii(domain::trim(
        summary.format == importers::StatementFormat::Csv ? options.currency : parsed.currency));
    // Runs after the trim, so a currency made only of spaces also falls back to the central one.
    if (summary.currency.empty()) summary.currency = central;
    summary.parsed = parsed.lines.size();
    summary.unread = parsed.unread.size();
    for (std::size_t i = 0; i < parsed.unread.size() && i < MAX_UNREAD_REASONS; ++i) {
        summary.unread_reasons.push_back(parsed.unread[i].reason);
    }
    // Moves the rows out of the parsed statement, so the count and the reasons above have to be
    // taken first.
    summary.unread_rows = std::move(parsed.unread);

    // This return comes before the transaction: no import is recorded, the matching figures stay
    // at 0, and the unread rows still tell the user why nothing was found.
    if (summary.parsed == 0 && !options.keep_empty) return summary;

    data::Transaction tx(service_.db());
    data::BankStore store(service_.db());
    const data::StatementImportResult stored = store.create_statement_import(
        account, file.string(), parsed.lines, parsed.closing, summary.currency);
    summary.inserted = stored.inserted;
    summary.skipped = stored.duplicates;
    summary.closing = stored.closing;

    // Read after the new lines are stored, so it holds them together with the lines left unpaired
    // by earlier imports; one of those can be matched now if its movement has since been entered.
    const std::vector<bank::StatementItem> waiting = store.unmatched_statement_items(account);
    const std::vector<bank::BookMovement> movements =
        unpointed_movements(account, summary.currency);
    const bank::MatchResult match = bank::match_statement(waiting, movements, options.window_days);
    store.apply_statement_matches(match.pairs, bank::MATCHED);
    // The three figures describe the whole account after matching, not just this file: to_book and
    // outstanding may include older lines and movements.
    summary.matched = match.pairs.size();
    summary.to_book = match.unmatched_statement.size();
    summary.outstanding = match.unmatched_book.size();
    if (options.preview) return summary;  // rolled back with the guard
    // Reached only by a real import, since a preview has returned above, and placed before the
    // commit, so no import is committed without having gone through the audit call.
    service_.audit(
        "relevé importé",
        fmt::format("{} — {} : {} ligne(s) lue(s), {} importée(s), {} doublon(s), {} rapprochée(s)",
                    account, file.filename().string(), summary.parsed, summary.inserted,
                    summary.skipped, summary.matched));
    tx.commit();
    return summary;
}

// Starts from the default mapping and overwrites only the fields found with the right type. A
// missing profile, a missing key or a value of the wrong type, such as a text where a flag is due,
// therefore keeps the default instead of failing.
importers::CsvMapping Bank::csv_profile(std::string_view account) const {
    importers::CsvMapping mapping;
    const nlohmann::ordered_json profiles = service_.config().get_json(CSV_PROFILES);
    if (!profiles.is_object()) return mapping;
    const auto found = profiles.find(std::string(account));
    if (found == profiles.end() || !found->is_object()) return mapping;
    for (const ProfileField& field : PROFILE_FIELDS) {
        const auto value = found->find(std::string(field.key));
        if (value == found->end()) continue;
        if (field.text && value->is_string()) mapping.*field.text = value->get<std::string>();
        if (field.flag && value->is_boolean()) mapping.*field.flag = value->get<bool>();
    }
    return mapping;
}

// Replaces the account's profile as a whole but keeps the other accounts' profiles, because the
// full object is read, changed in one place and written back.
void Bank::save_csv_profile(std::string_view account, const importers::CsvMapping& mapping) {
    service_.require(domain::Permission::Post);
    nlohmann::ordered_json profile = nlohmann::ordered_json::object();
    for (const ProfileField& field : PROFILE_FIELDS) {
        if (field.text)
            profile[std::string(field.key)] = mapping.*field.text;
        else
            profile[std::string(field.key)] = mapping.*field.flag;
    }
    nlohmann::ordered_json profiles = service_.config().get_json(CSV_PROFILES);
    // Anything other than an object under the key, including nothing at all, is replaced by a
    // fresh object before the account is added.
    if (!profiles.is_object()) profiles = nlohmann::ordered_json::object();
    profiles[std::string(account)] = std::move(profile);
    service_.config().set(CSV_PROFILES, profiles);
    service_.save_config();
}

// The currency of the account's last statement, or the central currency when there is none to go
// by; reconciliations use it as their default.
std::string Bank::statement_currency(std::string_view account) {
    return data::BankStore(service_.db())
        .last_statement_currency(account)
        .value_or(service_.currency());
}

std::vector<bank::StoredStatementLine> Bank::statement_lines(std::string_view account) {
    return data::BankStore(service_.db()).statement_lines(account);
}

std::optional<bank::StoredStatementLine> Bank::statement_line(std::int64_t id) {
    return data::BankStore(service_.db()).statement_line(id);
}

std::optional<std::int64_t> Bank::statement_closing(std::string_view account) {
    return data::BankStore(service_.db()).statement_closing(account);
}

std::vector<std::pair<std::string, std::string>> Bank::bank_accounts() {
    return data::BankStore(service_.db()).bank_accounts();
}

std::vector<bank::BankLine> Bank::bank_lines(std::string_view account,
                                             std::optional<domain::Date> up_to) {
    return data::BankStore(service_.db()).bank_lines(account, up_to);
}

void Bank::set_pointe(const std::vector<std::int64_t>& line_ids, bool pointe) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    data::BankStore(service_.db()).set_pointe(line_ids, pointe);
    tx.commit();
}

// Hands the learned patterns to the domain rule, which makes the choice. Entries whose value is
// not a string are passed over, so a hand-edited configuration does not break suggestions.
std::string Bank::suggest_counterpart(std::string_view label) const {
    std::vector<std::pair<std::string, std::string>> learned;
    const nlohmann::ordered_json stored = service_.config().get_json(BOOKING_LEARNED);
    if (stored.is_object()) {
        for (const auto& [pattern, account] : stored.items()) {
            if (account.is_string()) learned.emplace_back(pattern, account.get<std::string>());
        }
    }
    return bank::suggest_counterpart(label, learned);
}

// All refusals about the line, the counterpart and the treasury account come before the
// transaction. Posting the entry and pairing the line then succeed or fail together, so a line
// cannot be marked booked without its entry.
std::int64_t Bank::book_statement_line(std::int64_t statement_line_id, std::string_view counterpart,
                                       std::string_view treasury) {
    service_.require(domain::Permission::Post);
    check_treasury_account(treasury);
    data::BankStore store(service_.db());
    const std::optional<bank::StoredStatementLine> line = store.statement_line(statement_line_id);
    if (!line) throw ValueError("Ligne de relevé introuvable.");
    if (!data::AccountStore(service_.db()).name(counterpart)) {
        throw ValueError(fmt::format("Compte de contrepartie inconnu : {}", counterpart));
    }
    // Only an unmatched line may be booked; without this test a second call would post the same
    // bank movement twice.
    if (line->status != bank::UNMATCHED) {
        throw ValueError(
            "Cette ligne de relevé est déjà rapprochée ou comptabilisée : il n'y a rien à "
            "comptabiliser.");
    }
    const std::string central = service_.currency();
    // A line stored without a currency is taken to be in the central one, and so gets the rate 1.
    const std::string currency = line->currency.empty() ? central : line->currency;
    const double rate = currency == central ? 1.0 : Currencies(service_).rate_for(currency, true);
    // The entry's amount is positive and in central currency; the sign only picks the sides below.
    // A line of -1250 becomes 12.50, and at a rate of 2 that is 25.00, posted as 2500 minor units.
    // Decimal arithmetic avoids floating-point drift in the product.
    const domain::Decimal major(line->amount < 0 ? -line->amount : line->amount, 2);
    const std::int64_t amount = domain::to_minor(major * domain::Decimal::from_double(rate));
    const std::string label =
        domain::first_code_points("Relevé : " + line->label, MAX_BOOKING_LABEL);

    domain::JournalEntry entry;
    entry.entry_date = line->op_date;
    entry.journal_code = "BQ";
    entry.description = label;
    entry.currency = currency;
    entry.rate = domain::entry_rate(currency, central, rate);
    // A bank charge of -1250 debits the counterpart and credits the treasury account; interest of
    // +1250 does the reverse. Both lines carry the same amount, so the entry balances by
    // construction.
    const bool money_out = line->amount < 0;
    entry.lines.emplace_back(std::string(money_out ? counterpart : treasury), label, amount, 0);
    entry.lines.emplace_back(std::string(money_out ? treasury : counterpart), label, 0, amount);

    data::Transaction tx(service_.db());
    const std::int64_t entry_id = service_.repo().post(entry);
    // The pairing is with a ledger line, not with the entry, so the treasury side has to be looked
    // up once posting has given it an id. The exception below leaves before the commit and takes
    // the posted entry with it.
    const std::optional<std::int64_t> treasury_line =
        store.entry_line_on_account(entry_id, treasury);
    if (!treasury_line)
        throw ValueError(fmt::format("Le compte de trésorerie {} manque à l'écriture.", treasury));
    store.apply_statement_match(statement_line_id, *treasury_line, bank::BOOKED);
    tx.commit();
    service_.mark_chain();

    // The entry is booked whatever follows: remembering the counterpart for the
    // next suggestion is a convenience whose failure is told, not thrown.
    if (const std::string key = bank::learned_key(line->label); !key.empty()) {
        // The whole object is read and written back, so the other patterns survive; booking a line
        // with the same key again replaces the earlier counterpart.
        try {
            nlohmann::ordered_json learned = service_.config().get_json(BOOKING_LEARNED);
            if (!learned.is_object()) learned = nlohmann::ordered_json::object();
            learned[key] = std::string(counterpart);
            service_.config().set(BOOKING_LEARNED, learned);
            service_.save_config();
        } catch (const std::exception& error) {
            service_.notify(fmt::format(
                "La ligne est comptabilisée, mais la contrepartie n'a pas pu être retenue pour "
                "les prochaines suggestions : {}",
                error.what()));
        }
    }
    return entry_id;
}

// Compares the book up to the given date, today by default, with the balance supplied by the
// caller. It stores nothing; save_reconciliation does that.
bank::Reconciliation Bank::reconciliation(std::string_view account, std::int64_t statement_balance,
                                          std::optional<domain::Date> date,
                                          std::string_view currency) {
    check_treasury_account(account);
    const domain::Date at = date.value_or(service_.today());
    const std::string in = currency.empty() ? statement_currency(account) : std::string(currency);
    std::vector<bank::PointedNet> nets;
    // The pointed flag travels with each converted net, so the domain can tell movements the bank
    // has confirmed from those still outstanding.
    for (const auto& line : bank_lines(account, at))
        nets.push_back({net_in(line, in), line.pointe});
    return bank::reconcile(std::string(account), at, in, statement_balance, nets);
}

std::int64_t Bank::save_reconciliation(const bank::Reconciliation& r) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    const std::int64_t id = data::BankStore(service_.db()).save_reconciliation(r);
    service_.audit("rapprochement enregistré",
                   fmt::format("{} au {} — écart {}", r.account_code,
                               domain::iso_date(r.statement_date), r.ecart()));
    tx.commit();
    return id;
}

std::vector<bank::SavedReconciliation> Bank::reconciliations(std::string_view account) {
    return data::BankStore(service_.db()).reconciliations(account);
}

// One row for each bank account that has something to show. The statement balance is the stored
// closing or, failing that, the one in the first saved reconciliation listed.
std::vector<AccountReconciliationSummary> Bank::reconciliation_overview(
    std::optional<domain::Date> date) {
    const domain::Date at = date.value_or(service_.today());
    data::BankStore store(service_.db());
    std::vector<AccountReconciliationSummary> out;
    for (const auto& [code, name] : store.bank_accounts()) {
        const std::vector<bank::BankLine> lines = store.bank_lines(code, at);
        std::optional<std::int64_t> statement = store.statement_closing(code);
        if (!statement) {
            const auto saved = store.reconciliations(code);
            if (!saved.empty()) statement = saved.front().statement_balance;
        }
        // An account with neither movements nor a known statement balance is left out; either one
        // is enough to list it.
        if (lines.empty() && !statement) continue;
        const std::string currency = statement_currency(code);
        std::vector<bank::PointedNet> nets;
        std::size_t unpointed = 0;
        for (const auto& line : lines) {
            nets.push_back({net_in(line, currency), line.pointe});
            unpointed += !line.pointe;
        }
        // Without a statement balance the calculation runs against 0 just to obtain the book
        // balance. The row keeps its statement empty and is never shown as reconciled, even if the
        // gap comes out at 0.
        const bank::Reconciliation r =
            bank::reconcile(code, at, currency, statement.value_or(0), nets);
        out.push_back({code, name, currency, r.book_balance, statement, r.ecart(),
                       statement.has_value() && r.is_reconciled(), unpointed});
    }
    return out;
}

}  // namespace ledrino::service
