/*
 * Keeps bank statements, the marks on ledger lines and saved reconciliations in the database, over
 * one shared connection. An import writes its own record first, then the lines not yet known for
 * the account; these start as 'unmatched', which is the state the matching queries look for.
 * Pairing then changes both sides: the statement line takes a status and a ledger line id, and the
 * ledger line gets its pointe flag. No method here opens a transaction, so a caller that needs
 * several writes to stand or fall together must hold one around them.
 */
#include "data/bank_store.hpp"

#include <algorithm>
#include <map>

#include "data/entry_kind_sql.hpp"
#include "data/sqlite.hpp"
#include "domain/entry_kinds.hpp"

namespace ledrino::data {

namespace bank = domain::bank;

namespace {

// Text that is not a valid ISO date gives a default Date instead of an error, so one bad row does
// not stop a whole listing.
domain::Date date_of(const std::string& text) {
    return domain::parse_iso_date(text).value_or(domain::Date{});
}

// read_statement_line reads these columns by position, so a change in their order must be made in
// both places. The text ends with a space because callers append their WHERE clause directly.
constexpr std::string_view STATEMENT_COLUMNS =
    "SELECT id, COALESCE(import_id, 0), account_code, op_date, COALESCE(label, ''), "
    "COALESCE(reference, ''), amount, running_balance, status, matched_line_id, currency "
    "FROM statement_lines ";

StoredStatementLine read_statement_line(const Statement& st) {
    StoredStatementLine l;
    l.id = st.get_int64(0);
    l.import_id = st.get_int64(1);
    l.account_code = st.get_text(2);
    l.op_date = date_of(st.get_text(3));
    l.label = st.get_text(4);
    l.reference = st.get_text(5);
    l.amount = st.get_int64(6);
    // Left unset when null, not turned into 0 as import_id is: a balance of 0 is a real value and
    // must stay distinct from a missing one.
    if (!st.is_null(7)) l.running_balance = st.get_int64(7);
    l.status = st.get_text(8);
    if (!st.is_null(9)) l.matched_line_id = st.get_int64(9);
    l.currency = st.get_text(10);
    return l;
}

}  // namespace

// The steps depend on each other: the import row comes first because each line stores its id, and
// the line count is written last, once duplicates are known.
StatementImportResult BankStore::create_statement_import(
    std::string_view account, std::string_view source,
    const std::vector<bank::StatementLine>& lines, std::optional<std::int64_t> closing,
    std::string_view currency) {
    StatementImportResult result;
    result.closing = closing;
    if (!result.closing) {
        // Last means last in the order of the vector, not by date: balances 100, none, 250, none
        // give 250. If no line has one, closing stays empty and is stored as null.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->running_balance) {
                result.closing = it->running_balance;
                break;
            }
        }
    }
    // Lines may come in any date order, so the period is the smallest and largest date found.
    // Without lines, both ends are stored as null.
    std::optional<domain::Date> first, last;
    for (const auto& l : lines) {
        if (!first || l.op_date < *first) first = l.op_date;
        if (!last || *last < l.op_date) last = l.op_date;
    }
    db_.execute(
        "INSERT INTO statement_imports (account_code, source_file, period_start, period_end, "
        "closing_balance, n_lines) VALUES (?, ?, ?, ?, ?, 0)",
        account, source, first ? std::optional(domain::iso_date(*first)) : std::nullopt,
        last ? std::optional(domain::iso_date(*last)) : std::nullopt, result.closing);
    // Read before any line is inserted, since those inserts would change the last row id.
    result.import_id = db_.last_insert_rowid();

    Statement known =
        db_.prepare("SELECT 1 FROM statement_lines WHERE account_code = ? AND dedup_hash = ?");
    Statement insert = db_.prepare(
        "INSERT INTO statement_lines (import_id, account_code, op_date, label, reference, amount, "
        "running_balance, status, dedup_hash, currency) VALUES (?, ?, ?, ?, ?, ?, ?, 'unmatched', "
        "?, ?)");
    // Lets identical operations in one file be stored separately. Three equal lines get the plain
    // hash, then the hashes for occurrences 2 and 3. Importing the file again yields the same
    // three keys, so all three count as duplicates; a file with a fourth equal line would add just
    // that one.
    std::map<std::string, int> occurrences;  // first-occurrence key → times seen in this file
    for (const auto& l : lines) {
        const std::string first_key =
            bank::dedup_hash(account, l.op_date, l.amount, l.label, l.reference);
        // Counted before the lookup, so lines already stored also advance the number; otherwise a
        // later twin would get the wrong key.
        const int occurrence = ++occurrences[first_key];
        const std::string key =
            occurrence == 1
                ? first_key
                : bank::dedup_hash(account, l.op_date, l.amount, l.label, l.reference, occurrence);
        // A statement that has been stepped must be reset before it takes new values.
        known.reset();
        known.bind_all(account, key);
        if (known.step()) {
            ++result.duplicates;
            continue;
        }
        insert.reset();
        insert.bind_all(result.import_id, account, domain::iso_date(l.op_date), l.label,
                        l.reference, l.amount, l.running_balance, key, currency);
        insert.run();
        ++result.inserted;
    }
    // Counts inserted lines only. A file whose lines are all known still leaves an import row,
    // with 0 lines, and its closing balance can be the one statement_closing returns.
    db_.execute("UPDATE statement_imports SET n_lines = ? WHERE id = ?",
                static_cast<std::int64_t>(result.inserted), result.import_id);
    return result;
}

std::vector<StoredStatementLine> BankStore::statement_lines(std::string_view account) {
    std::vector<StoredStatementLine> out;
    // Dates are stored as ISO text, so sorting the text sorts by day; the id settles equal dates.
    Statement st =
        db_.prepare(std::string(STATEMENT_COLUMNS) + "WHERE account_code = ? ORDER BY op_date, id");
    st.bind_all(account);
    while (st.step()) out.push_back(read_statement_line(st));
    return out;
}

std::optional<StoredStatementLine> BankStore::statement_line(std::int64_t id) {
    Statement st = db_.prepare(std::string(STATEMENT_COLUMNS) + "WHERE id = ?");
    st.bind_all(id);
    if (!st.step()) return std::nullopt;
    return read_statement_line(st);
}

std::vector<bank::StatementItem> BankStore::unmatched_statement_items(std::string_view account) {
    std::vector<bank::StatementItem> out;
    Statement st = db_.prepare(
        "SELECT id, op_date, amount FROM statement_lines WHERE account_code = ? AND status = "
        "'unmatched' "
        "ORDER BY op_date, id");
    st.bind_all(account);
    while (st.step()) out.push_back({st.get_int64(0), date_of(st.get_text(1)), st.get_int64(2)});
    return out;
}

// Most recent goes by operation date, then id, not by import: an old statement imported late does
// not change the answer.
std::optional<std::string> BankStore::last_statement_currency(std::string_view account) {
    return db_.query_value<std::string>(
        "SELECT currency FROM statement_lines WHERE account_code = ? ORDER BY op_date DESC, id "
        "DESC LIMIT 1",
        account);
}

// Here the latest import wins, whatever its period: January imported after February gives
// January's closing balance.
std::optional<std::int64_t> BankStore::statement_closing(std::string_view account) {
    return db_.query_value<std::int64_t>(
        "SELECT closing_balance FROM statement_imports WHERE account_code = ? AND closing_balance "
        "IS NOT NULL "
        "ORDER BY id DESC LIMIT 1",
        account);
}

// The condition is pasted into the SQL as it stands, so it must be fixed text from the code, begin
// with AND and hold no placeholder: parameter 1 is the account and parameter 2 the optional date.
std::vector<BankLine> BankStore::ledger_lines(std::string_view account, std::string_view condition,
                                              std::optional<domain::Date> up_to) {
    // A line with a null or empty label shows its entry's description instead.
    std::string sql =
        "SELECT l.id, e.entry_date, e.journal_code, COALESCE(NULLIF(l.label, ''), e.description), "
        "COALESCE(e.reference, ''), l.debit, l.credit, l.pointe, e.rate, e.currency "
        "FROM entry_lines l JOIN entries e ON e.id = l.entry_id WHERE l.account_code = ? AND NOT " +
        kind_sql(domain::CARRY_FORWARD) + " " + std::string(condition);
    // The limit day itself is included.
    if (up_to) sql += " AND e.entry_date <= ?";
    sql += " ORDER BY e.entry_date, l.id";
    Statement st = db_.prepare(sql);
    st.bind(1, account);
    if (up_to) st.bind(2, domain::iso_date(*up_to));
    std::vector<BankLine> out;
    while (st.step()) {
        out.push_back({st.get_int64(0), date_of(st.get_text(1)), st.get_text(2), st.get_text(3),
                       st.get_text(4), st.get_int64(5), st.get_int64(6), st.get_int64(7) != 0,
                       st.get_double(8), st.get_text(9)});
    }
    return out;
}

std::vector<BankLine> BankStore::bank_lines(std::string_view account,
                                            std::optional<domain::Date> up_to) {
    return ledger_lines(account, "AND NOT " + kind_sql(domain::REVALUATION), up_to);
}

// Unlike bank_lines, this keeps revaluation entries. The net is signed: a credit of 500 with no
// debit gives -500.
std::vector<BankStore::UnpointedLine> BankStore::unpointed_lines(std::string_view account) {
    Statement st = db_.prepare(
        "SELECT l.id, e.entry_date, l.debit - l.credit, e.currency, e.rate "
        "FROM entry_lines l JOIN entries e ON e.id = l.entry_id "
        "WHERE l.account_code = ? AND l.pointe = 0 AND NOT " +
        kind_sql(domain::CARRY_FORWARD));
    st.bind_all(account);
    std::vector<UnpointedLine> out;
    std::string currency;
    while (st.step()) {
        // Nearly every line of an account is in one or two currencies: one
        // string kept per run of the same code instead of one per line.
        if (currency != st.get_text(3)) currency = st.get_text(3);
        out.push_back({st.get_int64(0), date_of(st.get_text(1)), st.get_int64(2), currency,
                       st.get_double(4)});
    }
    // Sorted here rather than by the database: no temporary tree of every row.
    std::sort(out.begin(), out.end(), [](const UnpointedLine& a, const UnpointedLine& b) {
        // Line ids are unique, so no two rows compare equal and the order is the same on each
        // call, although std::sort is not stable.
        return a.entry_date != b.entry_date ? a.entry_date < b.entry_date : a.line_id < b.line_id;
    });
    return out;
}

void BankStore::apply_statement_match(std::int64_t statement_line_id, std::int64_t entry_line_id,
                                      std::string_view status) {
    apply_statement_matches({{statement_line_id, entry_line_id}}, status);
}

// Both updates go by id alone, and an id that matches no row changes nothing and raises no error
// here. A status other than 'unmatched' takes the line out of unmatched_statement_items.
void BankStore::apply_statement_matches(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs, std::string_view status) {
    Statement statement_line =
        db_.prepare("UPDATE statement_lines SET status = ?, matched_line_id = ? WHERE id = ?");
    Statement entry_line = db_.prepare("UPDATE entry_lines SET pointe = 1 WHERE id = ?");
    for (const auto& [statement_id, line_id] : pairs) {
        statement_line.reset();
        statement_line.bind_all(status, line_id, statement_id);
        statement_line.run();
        entry_line.reset();
        entry_line.bind_all(line_id);
        entry_line.run();
    }
}

// Touches only the ledger side: removing the mark leaves the status and matched_line_id of a
// paired statement line as they were.
void BankStore::set_pointe(const std::vector<std::int64_t>& line_ids, bool pointe) {
    Statement st = db_.prepare("UPDATE entry_lines SET pointe = ? WHERE id = ?");
    for (const std::int64_t id : line_ids) {
        st.reset();
        st.bind_all(pointe, id);
        st.run();
    }
}

std::optional<std::int64_t> BankStore::entry_line_on_account(std::int64_t entry_id,
                                                             std::string_view account) {
    return db_.query_value<std::int64_t>(
        "SELECT id FROM entry_lines WHERE entry_id = ? AND account_code = ? ORDER BY id LIMIT 1",
        entry_id, account);
}

// The ecart is computed now and stored, so reconciliations returns the figure as it was at saving,
// even if the ledger changes later.
std::int64_t BankStore::save_reconciliation(const bank::Reconciliation& r) {
    db_.execute(
        "INSERT INTO reconciliations (account_code, statement_date, statement_balance, "
        "book_balance, ecart) "
        "VALUES (?, ?, ?, ?, ?)",
        r.account_code, domain::iso_date(r.statement_date), r.statement_balance, r.book_balance,
        r.ecart());
    return db_.last_insert_rowid();
}

std::vector<SavedReconciliation> BankStore::reconciliations(std::string_view account) {
    // Newest statement date first; of several saved for the same date, the last saved comes first.
    Statement st = db_.prepare(
        "SELECT id, account_code, statement_date, statement_balance, book_balance, ecart, "
        "created_at "
        "FROM reconciliations WHERE account_code = ? ORDER BY statement_date DESC, id DESC");
    st.bind_all(account);
    std::vector<SavedReconciliation> out;
    while (st.step()) {
        out.push_back({st.get_int64(0), st.get_text(1), st.get_text(2), st.get_int64(3),
                       st.get_int64(4), st.get_int64(5), st.get_text(6)});
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> BankStore::bank_accounts() {
    // The class is the first character of the code, and codes sort as text: 512 comes before 52.
    Statement st = db_.prepare(
        "SELECT code, name FROM accounts WHERE active = 1 AND code LIKE '5%' ORDER BY code");
    std::vector<std::pair<std::string, std::string>> out;
    while (st.step()) out.emplace_back(st.get_text(0), st.get_text(1));
    return out;
}

}  // namespace ledrino::data
