/*
 * Answers each report by turning a Scope into a data::ScopeFilter and passing it to a query, after
 * checking the codes and months given. Trial-balance rows are the base of both statements: they
 * give the income statement, whose result then enters the balance sheet. Line reports stream to a
 * sink, and the overloads returning vectors collect that same stream. A long ledger can instead be
 * indexed once, then read in pages cut from the index.
 */
#include "reports/ledger_reports.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "data/report_queries.hpp"
#include "data/sqlite.hpp"
#include "domain/account.hpp"
#include "domain/errors.hpp"
#include "domain/journal.hpp"
#include "domain/refusal_messages.hpp"
#include "domain/text.hpp"

namespace ledrino::reports {

namespace {

std::vector<TrialBalanceRow> to_rows(std::vector<data::AccountTotals> totals) {
    std::vector<TrialBalanceRow> rows;
    rows.reserve(totals.size());
    for (auto& t : totals)
        rows.push_back({std::move(t.code), std::move(t.name), t.debit, t.credit});
    return rows;
}

// Checked after normalising, so a code that normalises to nothing is refused too; as a prefix, an
// empty code would match every account.
std::string account_code_or_throw(std::string_view code) {
    std::string normalized = domain::normalize_code(code);
    if (normalized.empty()) throw domain::ValueError("Indiquez un numéro de compte.");
    return normalized;
}

// No month means no month filter. 3 gives "03", as wide as the month in an AAAA-MM-JJ date.
std::optional<std::string> month_text(std::optional<int> month) {
    if (!month) return std::nullopt;
    if (*month < 1 || *month > 12)
        throw domain::ValueError(fmt::format("Mois invalide : {} (attendu 1 à 12).", *month));
    return fmt::format("{:02d}", *month);
}

// For an unknown code the result is a view of the argument itself, so it must not outlive the
// caller's string.
std::string_view journal_name(std::string_view code) {
    for (const auto& journal : domain::JOURNALS)
        if (journal.code == code) return journal.name;
    return code;
}

// Report totals are added with a check: a book whose figures together pass
// the 64-bit range says so instead of printing a wrapped total.
void add_to_total(std::int64_t& total, std::int64_t amount) {
    // On overflow the builtin still stores the wrapped sum, so `total` is meaningless after the
    // throw; callers here keep it in a local that is discarded.
    if (__builtin_add_overflow(total, amount, &total))
        throw domain::ValueError(std::string(domain::TOTAL_TOO_LARGE_TO_SHOW));
}

}  // namespace

// "601" gives 6. An empty code or a leading letter gives 0, a class both statements skip.
int TrialBalanceRow::account_class() const {
    return !code.empty() && code[0] >= '0' && code[0] <= '9' ? code[0] - '0' : 0;
}

std::int64_t TrialBalance::total_debit() const {
    std::int64_t total = 0;
    for (const auto& row : rows) add_to_total(total, row.debit);
    return total;
}

std::int64_t TrialBalance::total_credit() const {
    std::int64_t total = 0;
    for (const auto& row : rows) add_to_total(total, row.credit);
    return total;
}

// Summed account by account, not taken from the column totals: rows of 100/40 and 10/70
// (debit/credit) total 110 in both columns, but 60 in debit balances.
std::int64_t TrialBalance::total_solde_debiteur() const {
    std::int64_t total = 0;
    for (const auto& row : rows) add_to_total(total, row.solde_debiteur());
    return total;
}

std::int64_t TrialBalance::total_solde_crediteur() const {
    std::int64_t total = 0;
    for (const auto& row : rows) add_to_total(total, row.solde_crediteur());
    return total;
}

bool TrialBalance::is_balanced() const {
    return total_debit() == total_credit() && total_solde_debiteur() == total_solde_crediteur();
}

std::int64_t BalanceSheet::total_actif() const {
    std::int64_t total = 0;
    for (const auto& line : actif) add_to_total(total, line.amount);
    return total;
}

std::int64_t BalanceSheet::total_passif() const {
    std::int64_t total = 0;
    for (const auto& line : passif) add_to_total(total, line.amount);
    return total;
}

TrialBalance trial_balance(data::Database& db, const Scope& scope, bool pre_closing) {
    const auto filter = scope_filter(scope, {.flows = false, .pre_closing = pre_closing});
    return TrialBalance{to_rows(data::account_totals(db, filter))};
}

namespace {

// Leaves `running` alone: the stream accumulates it, a page takes it from the index, and both must
// set it themselves.
void fill_ledger_line(const data::ReportLine& line, LedgerLine& out) {
    out.entry_date = line.entry_date;
    out.journal_code = line.journal_code;
    out.description = line.description;
    out.debit = line.debit;
    out.credit = line.credit;
    out.entry_id = line.entry_id;
    out.entry_number = line.entry_number;
    out.account_code = line.account_code;
}

}  // namespace

// The balance is updated before the line is handed over: a debit of 500 then a credit of 200 shows
// 500, then 300. One LedgerLine is refilled for all rows, so a sink that keeps a line must copy
// it. The sink's answer goes back to the query, where false ends the read.
void grand_livre(data::Database& db, std::string_view code, const Scope& scope, bool include_sub,
                 const LedgerLineSink& sink) {
    const std::string account = account_code_or_throw(code);
    LedgerLine out;
    data::for_each_account_line(db, scope_filter(scope), account, include_sub,
                                [&](const data::ReportLine& line) {
                                    fill_ledger_line(line, out);
                                    out.running += line.debit - line.credit;
                                    return sink(out);
                                });
}

LedgerIndex grand_livre_index(data::Database& db, std::string_view code, const Scope& scope,
                              bool include_sub) {
    const std::string account = account_code_or_throw(code);
    LedgerIndex index;
    std::int64_t running = 0;
    data::for_each_account_line_amount(db, scope_filter(scope), account, include_sub,
                                       [&](std::int64_t line_id, std::int64_t net) {
                                           running += net;
                                           index.line_ids.push_back(line_id);
                                           index.running.push_back(running);
                                       });
    return index;
}

std::vector<LedgerLine> grand_livre_page(data::Database& db, const LedgerIndex& index,
                                         std::size_t first, std::size_t count) {
    // The end is cut to the index: of 250 lines, first 200 and count 100 give positions 200 to
    // 249.
    if (first >= index.size()) return {};
    const std::size_t end = std::min(index.size(), first + count);
    const std::vector<std::int64_t> ids(index.line_ids.begin() + first,
                                        index.line_ids.begin() + end);
    // Positions are those in the whole index, since the running balance is looked up there;
    // subtracting `first` gives the slot in the page.
    std::unordered_map<std::int64_t, std::size_t> position;
    position.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) position.emplace(ids[i], first + i);

    // Slots restore ledger order whatever order the query delivers rows in. A line that no longer
    // exists leaves its slot empty.
    std::vector<std::optional<LedgerLine>> slots(ids.size());
    data::for_each_line_by_id(db, ids, [&](const data::ReportLine& line) {
        const std::size_t at = position.at(line.line_id);
        LedgerLine& out = slots[at - first].emplace();
        fill_ledger_line(line, out);
        // Lines before the page are not read, so the balance comes from the index and stays as it
        // was when that was built.
        out.running = index.running[at];
        return true;
    });
    std::vector<LedgerLine> page;
    page.reserve(ids.size());
    for (auto& slot : slots)
        if (slot) page.push_back(std::move(*slot));
    return page;
}

std::vector<LedgerLine> grand_livre(data::Database& db, std::string_view code, const Scope& scope,
                                    bool include_sub) {
    std::vector<LedgerLine> lines;
    grand_livre(db, code, scope, include_sub, [&lines](const LedgerLine& line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

// The default options count the closing entry, so in a closed year a class 6 or 7 account can
// differ here from the income statement, which leaves it out.
std::vector<TrialBalanceRow> account_composition(data::Database& db, std::string_view code,
                                                 const Scope& scope) {
    // The trial balance's own query narrowed to the codes, so the trace of a
    // parent account always agrees with the balance.
    const std::string account = account_code_or_throw(code);
    return to_rows(data::account_totals(db, scope_filter(scope), account));
}

// Net is debit minus credit: charges add it, products subtract it. A credit of 1000 on 70 gives
// products 1000, a debit of 600 on 60 gives charges 600, and the result is 400. An account with
// the opposite balance lowers its own side instead of changing sides.
IncomeStatement income_statement_from_rows(const std::vector<TrialBalanceRow>& rows) {
    IncomeStatement statement;
    for (const auto& row : rows) {
        const int account_class = row.account_class();
        if (account_class < 6 || account_class > 8) continue;
        const std::int64_t net = row.debit - row.credit;
        // Prefixes cover sub-accounts, so "8210" follows 82. A bare "8" matches none of them and
        // counts as a charge.
        const bool product = account_class == 7 || row.code.starts_with("82") ||
                             row.code.starts_with("84") || row.code.starts_with("86") ||
                             row.code.starts_with("88");
        if (product)
            statement.produits -= net;
        else
            statement.charges += net;
    }
    return statement;
}

IncomeStatement income_statement(data::Database& db, const Scope& scope) {
    return income_statement_from_rows(trial_balance(db, scope, true).rows);
}

// The balance decides the side, not the class: an overdrawn bank account in class 5 lands in
// passif, and a zero balance gives no line. `resultat` must come from the same pre-closing rows,
// or the two sides stop agreeing.
BalanceSheet balance_sheet_from_rows(const std::vector<TrialBalanceRow>& rows,
                                     std::int64_t resultat) {
    BalanceSheet sheet;
    for (const auto& row : rows) {
        const int account_class = row.account_class();
        if (account_class < 1 || account_class > 5) continue;
        if (row.solde_debiteur() != 0)
            sheet.actif.push_back({row.code, row.name, row.solde_debiteur()});
        else if (row.solde_crediteur() != 0)
            sheet.passif.push_back({row.code, row.name, row.solde_crediteur()});
    }
    // A loss also goes to passif, as a negative amount: capital of 500 and a loss of 100 total
    // 400.
    if (resultat != 0) {
        sheet.passif.push_back(
            {"12/129",
             resultat > 0 ? "Résultat de l'exercice (bénéfice)" : "Résultat de l'exercice (perte)",
             resultat});
    }
    return sheet;
}

BalanceSheet balance_sheet(data::Database& db, const Scope& scope) {
    // One read serves both the balances and the result.
    const TrialBalance tb = trial_balance(db, scope, true);
    return balance_sheet_from_rows(tb.rows, income_statement_from_rows(tb.rows).resultat());
}

void journal_general(data::Database& db, const Scope& scope,
                     std::optional<std::string_view> journal_code, std::optional<int> month,
                     const JournalRowSink& sink, const std::optional<EntryPosition>& after_entry) {
    // Named locals hold `mm` and `journal` because the query is given views of them.
    const std::optional<std::string> mm = month_text(month);
    // " ach " becomes "ACH". A blank code is still passed on as a filter; an absent one means all
    // journals.
    std::optional<std::string> journal;
    if (journal_code) journal = domain::upper_ascii(domain::trim(*journal_code));
    JournalRow out;
    data::for_each_journal_line(
        db, scope_filter(scope), journal ? std::optional<std::string_view>(*journal) : std::nullopt,
        mm ? std::optional<std::string_view>(*mm) : std::nullopt,
        [&](const data::ReportLine& line) {
            out.entry_id = line.entry_id;
            out.entry_date = line.entry_date;
            out.journal_code = line.journal_code;
            out.reference = line.reference;
            out.account_code = line.account_code;
            out.description = line.description;
            out.debit = line.debit;
            out.credit = line.credit;
            out.entry_number = line.entry_number;
            return sink(out);
        },
        after_entry);
}

std::vector<JournalRow> journal_general(data::Database& db, const Scope& scope,
                                        std::optional<std::string_view> journal_code,
                                        std::optional<int> month) {
    std::vector<JournalRow> rows;
    journal_general(db, scope, journal_code, month, [&rows](const JournalRow& row) {
        rows.push_back(row);
        return true;
    });
    return rows;
}

std::vector<JournalTotals> journal_centralisateur(data::Database& db, const Scope& scope,
                                                  std::optional<int> month) {
    const std::optional<std::string> mm = month_text(month);
    std::vector<JournalTotals> totals;
    for (auto& sums : data::journal_sums(
             db, scope_filter(scope), mm ? std::optional<std::string_view>(*mm) : std::nullopt)) {
        // Copied before the next line moves the code away: for an unknown journal, the name is a
        // view of that very string.
        std::string name(journal_name(sums.journal_code));
        totals.push_back({std::move(sums.journal_code), std::move(name), sums.debit, sums.credit});
    }
    return totals;
}

JournalTotals journals_total(const std::vector<JournalTotals>& journals) {
    JournalTotals total;
    for (const auto& journal : journals) {
        add_to_total(total.debit, journal.debit);
        add_to_total(total.credit, journal.credit);
    }
    return total;
}

// A blank code answers false here, where the ledger reports throw.
bool has_sub_accounts(data::Database& db, std::string_view code) {
    const std::string account = domain::normalize_code(code);
    if (account.empty()) return false;
    return data::has_longer_codes(db, account);
}

}  // namespace ledrino::reports
