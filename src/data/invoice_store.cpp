/*
 * Stores invoices and their lines through SQL, finds the next document number, and reads from the
 * ledger entries what has been paid. A single column list feeds the function that builds an
 * invoice header, and the list queries share one select and one function that adds the totals.
 * Undoing a payment takes two calls: payment_invoice_of while the entry still exists, then
 * reopen_invoice_after_payment_removed with what it returned. That last method opens its own
 * transaction; the other writes run their statements in whatever transaction the caller holds.
 */
#include "data/invoice_store.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// header_from reads these columns by position, so a change of order here needs the same change
// there. COALESCE turns a NULL number or NULL notes into empty text.
constexpr std::string_view HEADER_COLUMNS =
    "id, COALESCE(number, ''), kind, client_code, inv_date, due_date, currency, rate, status, "
    "COALESCE(notes, ''), entry_id, origin_invoice_id";

// Fills the header and leaves the lines empty. An unknown kind code becomes Facture, an unknown
// status code Draft and an unreadable invoice date a default Date, so an update of an invoice read
// that way stores the fallback.
domain::Invoice header_from(const Statement& st) {
    domain::Invoice inv;
    inv.id = st.get_int64(0);
    inv.number = st.get_text(1);
    inv.kind =
        domain::invoice_kind_from_code(st.get_text(2)).value_or(domain::InvoiceKind::Facture);
    inv.client_code = st.get_text(3);
    inv.inv_date = domain::parse_iso_date(st.get_text(4)).value_or(domain::Date{});
    // An absent due date and one that cannot be parsed both end as no due date.
    if (!st.is_null(5)) inv.due_date = domain::parse_iso_date(st.get_text(5));
    inv.currency = st.get_text(6);
    inv.rate = st.get_double(7);
    inv.status =
        domain::invoice_status_from_code(st.get_text(8)).value_or(domain::InvoiceStatus::Draft);
    inv.notes = st.get_text(9);
    if (!st.is_null(10)) inv.entry_id = st.get_int64(10);
    if (!st.is_null(11)) inv.origin_invoice_id = st.get_int64(11);
    return inv;
}

std::optional<std::string> iso_or_null(const std::optional<domain::Date>& date) {
    if (!date) return std::nullopt;
    return domain::iso_date(*date);
}

// An unnumbered document is stored with NULL, which fails the SQL comparisons on number, so it
// matches no look-up by number.
std::optional<std::string> number_or_null(const std::string& number) {
    if (number.empty()) return std::nullopt;
    return number;
}

// "?, ?, …" for n parameters.
std::string placeholders(std::size_t n) {
    // Three parameters give "?, ?, ?". Zero would give empty text, but the callers return before
    // this on an empty list.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

}  // namespace

// Takes the greatest number of each length, because text order agrees with numeric order only
// between numbers of equal length. With the stem "X-", the stored X-9 and X-10 compare as text
// with X-9 on top; here length 3 yields X-9, length 4 yields X-10, and both go to
// next_document_number as candidates.
std::string next_stored_number(Database& db, NumberedTable table, std::string_view stem) {
    const std::string_view name = table == NumberedTable::Invoices   ? "invoices"
                                  : table == NumberedTable::Receipts ? "receipts"
                                                                     : "guichet_operations";
    // The stem's upper bound: the same text with its last character raised.
    std::string upper(stem);
    // The stem must not be empty, since back() needs a character. "X-" becomes "X.", and in byte
    // order the texts from "X-" up to but excluding "X." are those that begin with "X-".
    upper.back() = static_cast<char>(upper.back() + 1);
    // The longest number in the whole table, whatever its stem, bounds the loop below. When no
    // number is longer than the stem there is no row, and the candidates stay empty.
    const auto longest = db.query_value<std::int64_t>(
        fmt::format("SELECT length(number) FROM {} WHERE length(number) > ? "
                    "ORDER BY length(number) DESC LIMIT 1",
                    name),
        static_cast<std::int64_t>(stem.size()));
    std::vector<std::string> candidates;
    if (longest) {
        // substr counts from 1, so ?4 is the first character after the stem: 3 for "X-". The GLOB
        // test drops a number such as X-1a, whose remainder is not all digits.
        Statement st = db.prepare(fmt::format(
            "SELECT number FROM {} WHERE length(number) = ?1 AND number >= ?2 AND number < ?3 "
            "AND substr(number, ?4) NOT GLOB '*[^0-9]*' ORDER BY number DESC LIMIT 1",
            name));
        for (auto length = static_cast<std::int64_t>(stem.size()) + 1; length <= *longest;
             ++length) {
            // The statement is reused for each length, and SQLite refuses new bindings on one that
            // has been stepped but not reset.
            st.reset();
            st.bind_all(length, stem, upper, static_cast<std::int64_t>(stem.size()) + 1);
            if (st.step()) candidates.push_back(st.get_text(0));
        }
    }
    return domain::next_document_number(stem, candidates);
}

std::int64_t InvoiceStore::insert(const domain::Invoice& inv) {
    db_.execute(
        "INSERT INTO invoices (number, kind, client_code, inv_date, due_date, currency, rate, "
        "status, notes, entry_id, origin_invoice_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        number_or_null(inv.number), domain::kind_code(inv.kind), inv.client_code,
        domain::iso_date(inv.inv_date), iso_or_null(inv.due_date), inv.currency, inv.rate,
        domain::status_code(inv.status), inv.notes, inv.entry_id, inv.origin_invoice_id);
    // Read before the lines go in, because each inserted line replaces the last rowid with its
    // own.
    const std::int64_t id = db_.last_insert_rowid();
    insert_lines(id, inv.lines);
    return id;
}

// Writes the lines in vector order and ignores their id fields, as the table assigns new ones.
// get() reads lines by id, so the order of insertion carries the order of the lines.
void InvoiceStore::insert_lines(std::int64_t id, const std::vector<domain::InvoiceLine>& lines) {
    Statement st = db_.prepare(
        "INSERT INTO invoice_lines (invoice_id, description, quantity, unit_price, tva_rate, "
        "account_code, tva_nature) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const auto& line : lines) {
        st.reset();
        st.bind_all(id, line.description, line.quantity, line.unit_price, line.tva_rate,
                    line.account_code, line.tva_nature);
        st.run();
    }
}

// Needs an invoice whose id is set. The entry link, like the origin, is not among the updated
// columns, so a changed entry_id in the argument is not stored; set_issued writes that one.
void InvoiceStore::update(const domain::Invoice& inv) {
    db_.execute(
        "UPDATE invoices SET number = ?, kind = ?, client_code = ?, inv_date = ?, due_date = ?, "
        "currency = ?, rate = ?, status = ?, notes = ? WHERE id = ?",
        number_or_null(inv.number), domain::kind_code(inv.kind), inv.client_code,
        domain::iso_date(inv.inv_date), iso_or_null(inv.due_date), inv.currency, inv.rate,
        domain::status_code(inv.status), inv.notes, *inv.id);
    // All lines are deleted and inserted again, so line ids read before an update must not be used
    // after it.
    db_.execute("DELETE FROM invoice_lines WHERE invoice_id = ?", *inv.id);
    insert_lines(*inv.id, inv.lines);
}

// Reads the header first and returns nothing when the id is unknown. An invoice without lines is
// still returned, with an empty vector.
std::optional<domain::Invoice> InvoiceStore::get(std::int64_t id) {
    std::optional<domain::Invoice> inv;
    {
        Statement st =
            db_.prepare(fmt::format("SELECT {} FROM invoices WHERE id = ?", HEADER_COLUMNS));
        st.bind(1, id);
        if (!st.step()) return std::nullopt;
        inv = header_from(st);
    }
    Statement st = db_.prepare(
        "SELECT id, description, quantity, unit_price, tva_rate, account_code, tva_nature "
        "FROM invoice_lines WHERE invoice_id = ? ORDER BY id");
    st.bind(1, id);
    while (st.step()) {
        domain::InvoiceLine line;
        line.id = st.get_int64(0);
        line.description = st.get_text(1);
        line.quantity = st.get_double(2);
        line.unit_price = st.get_int64(3);
        line.tva_rate = st.get_double(4);
        line.account_code = st.get_text(5);
        line.tva_nature = st.get_text(6);
        inv->lines.push_back(std::move(line));
    }
    return inv;
}

bool InvoiceStore::exists(std::int64_t id) {
    return db_.query_value<std::int64_t>("SELECT 1 FROM invoices WHERE id = ?", id).has_value();
}

// Equal numbers have equal lengths, so the length test costs no match; it offers SQLite the same
// length(number) term that next_stored_number searches by, for an index on that expression to
// serve.
std::optional<std::int64_t> InvoiceStore::id_of_number(std::string_view number) {
    return db_.query_value<std::int64_t>(
        "SELECT id FROM invoices WHERE length(number) = length(?1) AND number = ?1 "
        "ORDER BY id LIMIT 1",
        number);
}

namespace {

// Expects a bound statement, not yet stepped, with the columns of SUMMARY_SELECT. It reads all the
// rows first, then goes once through the lines to add up the totals, and keeps the order of the
// query.
std::vector<InvoiceSummary> summaries(Database& db, Statement& st) {
    std::vector<InvoiceSummary> rows;
    rows.reserve(256);
    std::int64_t highest = 0;
    while (st.step()) {
        InvoiceSummary& row = rows.emplace_back();
        row.id = st.get_int64(0);
        row.number = st.get_text(1);
        row.kind =
            domain::invoice_kind_from_code(st.get_text(2)).value_or(domain::InvoiceKind::Facture);
        row.inv_date = st.get_text(3);
        row.client_code = st.get_text(4);
        row.client_name = st.get_text(5);
        row.status =
            domain::invoice_status_from_code(st.get_text(6)).value_or(domain::InvoiceStatus::Draft);
        row.currency = st.get_text(7);
        highest = std::max(highest, row.id);
    }
    if (rows.empty()) return rows;
    // Row of each id (ids are the table's rowids: dense enough for a plain index).
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    // For rows with ids 7 and 3 this holds 8 slots: at[7] is 0, at[3] is 1 and the rest are NONE.
    // Its size follows the highest id listed, not the number of rows.
    std::vector<std::size_t> at(static_cast<std::size_t>(highest) + 1, NONE);
    for (std::size_t i = 0; i < rows.size(); ++i) at[static_cast<std::size_t>(rows[i].id)] = i;
    // Totals are the lines' own roundings, summed as the documents sum them.
    Statement lines = db.prepare(
        rows.size() == 1
            ? std::string("SELECT invoice_id, quantity, unit_price, tva_rate FROM invoice_lines "
                          "WHERE invoice_id = ?")
            : std::string("SELECT invoice_id, quantity, unit_price, tva_rate FROM invoice_lines"));
    // One invoice reads just its own lines. Two or more read the whole table once, and the test in
    // the loop skips lines of invoices that are not listed.
    if (rows.size() == 1) lines.bind(1, rows.front().id);
    while (lines.step()) {
        const std::int64_t id = lines.get_int64(0);
        // The range tests must come before the look-up, since an id above the highest listed lies
        // outside the vector.
        if (id <= 0 || id > highest || at[static_cast<std::size_t>(id)] == NONE) continue;
        const domain::LineAmounts amounts =
            domain::line_amounts(lines.get_double(1), lines.get_int64(2), lines.get_double(3));
        rows[at[static_cast<std::size_t>(id)]].total_ttc += amounts.ht + amounts.tva;
    }
    return rows;
}

// client_code may name a third party or an account, hence the two joins; being LEFT joins, they
// keep an invoice whose code matches neither. The columns are read by position in summaries().
constexpr std::string_view SUMMARY_SELECT =
    "SELECT i.id, COALESCE(i.number, ''), i.kind, i.inv_date, i.client_code, "
    "COALESCE(t.name, a.name, ''), i.status, i.currency FROM invoices i "
    "LEFT JOIN tiers t ON t.code = i.client_code LEFT JOIN accounts a ON a.code = i.client_code ";

}  // namespace

// The placeholder exists only when a status is given, so the bind below depends on the same
// condition. Dates are stored as ISO text, whose text order is date order.
std::vector<InvoiceSummary> InvoiceStore::list(std::optional<domain::InvoiceStatus> status) {
    Statement st = db_.prepare(fmt::format("{} {} ORDER BY i.inv_date DESC, i.id DESC",
                                           SUMMARY_SELECT, status ? "WHERE i.status = ?" : ""));
    if (status) st.bind(1, domain::status_code(*status));
    return summaries(db_, st);
}

std::vector<InvoiceSummary> InvoiceStore::duplicate_candidates(const domain::Invoice& inv) {
    Statement st = db_.prepare(
        fmt::format("{} WHERE i.kind = ?1 AND i.id <> ?2 AND ((i.number = ?3 AND ?3 <> '') OR "
                    "(i.client_code = ?4 AND i.inv_date = ?5)) ORDER BY i.inv_date DESC, i.id DESC",
                    SUMMARY_SELECT));
    // An invoice not yet saved passes -1, because comparing with NULL would reject every row. With
    // an empty number, the test on ?3 leaves only the match by customer and date.
    st.bind_all(domain::kind_code(inv.kind), inv.id.value_or(-1), inv.number, inv.client_code,
                domain::iso_date(inv.inv_date));
    return summaries(db_, st);
}

// Lines go first, so that none is left pointing at a deleted invoice between the two statements.
void InvoiceStore::remove(std::int64_t id) {
    db_.execute("DELETE FROM invoice_lines WHERE invoice_id = ?", id);
    db_.execute("DELETE FROM invoices WHERE id = ?", id);
}

// Reserves nothing: until the number is written to a row, a second call reads the same rows and
// gives the same answer.
std::string InvoiceStore::next_number(domain::InvoiceKind kind, int year) {
    return next_stored_number(db_, NumberedTable::Invoices, domain::invoice_stem(kind, year));
}

// Status, number and entry change in one statement, so no row is seen as issued without its
// number. The previous status is not checked.
void InvoiceStore::set_issued(std::int64_t id, std::string_view number, std::int64_t entry_id) {
    db_.execute("UPDATE invoices SET status = 'emise', number = ?, entry_id = ? WHERE id = ?",
                number, entry_id, id);
}

// Accepts any change of status and leaves the number and the entry link as they are.
void InvoiceStore::set_status(std::int64_t id, domain::InvoiceStatus status) {
    db_.execute("UPDATE invoices SET status = ? WHERE id = ?", domain::status_code(status), id);
}

std::vector<domain::Invoice> InvoiceStore::credit_notes_of(std::int64_t id) {
    // The ids are gathered and their statement closed before get() runs its own queries for each
    // note.
    std::vector<std::int64_t> ids;
    {
        Statement st = db_.prepare(
            "SELECT id FROM invoices WHERE origin_invoice_id = ? AND kind = 'avoir' "
            "AND status <> 'brouillon' ORDER BY id");
        st.bind(1, id);
        while (st.step()) ids.push_back(st.get_int64(0));
    }
    std::vector<domain::Invoice> notes;
    for (std::int64_t note : ids)
        if (auto inv = get(note)) notes.push_back(std::move(*inv));
    return notes;
}

// A payment credits the customer's account, so it counts as positive: a credit of 100 gives 100,
// and a later debit of 100 under the same reference and in one of these journals brings it back to
// 0.
std::int64_t InvoiceStore::settled_on(std::string_view account, std::string_view number) {
    return db_
        .query_value<std::int64_t>(
            "SELECT COALESCE(SUM(l.credit - l.debit), 0) FROM entries e "
            "JOIN entry_lines l ON l.entry_id = e.id WHERE e.reference = ? "
            "AND e.journal_code IN ('BQ', 'CAI') AND l.account_code = ?",
            number, account)
        .value_or(0);
}

// The sign is the opposite of settled_on: 120 debited and 50 credited give 70. A reference
// repeated in the list counts once, since IN only tests membership. Each reference takes one bound
// parameter, and SQLite limits how many a statement may have.
std::int64_t InvoiceStore::net_debit(std::string_view account,
                                     std::span<const std::string> references) {
    if (references.empty()) return 0;
    Statement st = db_.prepare(fmt::format(
        "SELECT COALESCE(SUM(l.debit - l.credit), 0) FROM entries e "
        "JOIN entry_lines l ON l.entry_id = e.id WHERE l.account_code = ? AND e.reference IN ({})",
        placeholders(references.size())));
    st.bind(1, account);
    // Parameter 1 is the account, so the references start at 2.
    int i = 2;
    for (const auto& reference : references) st.bind(i++, reference);
    // A sum without GROUP BY yields one row even when nothing matches, and COALESCE makes it 0, so
    // the result of step() needs no test.
    st.step();
    return st.get_int64(0);
}

// Both NULL and empty text count as unlettered. An empty list of references returns no lines
// without a query.
std::vector<CustomerLine> InvoiceStore::unlettered_lines(std::string_view account,
                                                         std::span<const std::string> references) {
    std::vector<CustomerLine> lines;
    if (references.empty()) return lines;
    Statement st = db_.prepare(fmt::format(
        "SELECT l.id, l.debit, l.credit FROM entries e JOIN entry_lines l ON l.entry_id = e.id "
        "WHERE l.account_code = ? AND (l.lettre IS NULL OR l.lettre = '') "
        "AND e.reference IN ({}) ORDER BY l.id",
        placeholders(references.size())));
    st.bind(1, account);
    int i = 2;
    for (const auto& reference : references) st.bind(i++, reference);
    while (st.step()) lines.push_back({st.get_int64(0), st.get_int64(1), st.get_int64(2)});
    return lines;
}

// If entry 6 reverses payment 5, neither qualifies: 6 has reversal_of set and 5 is named by it. A
// new payment 9 under the same reference is then the answer; without it there is none.
std::optional<std::int64_t> InvoiceStore::payment_entry(std::string_view number) {
    return db_.query_value<std::int64_t>(
        "SELECT e.id FROM entries e WHERE e.reference = ?1 AND e.journal_code IN ('BQ', 'CAI') "
        "AND e.reversal_of IS NULL "
        "AND NOT EXISTS (SELECT 1 FROM entries r WHERE r.reversal_of = e.id) "
        "ORDER BY e.id DESC LIMIT 1",
        number);
}

// Goes from the entry to its reference, from the reference to the invoice, then back to the
// entry's lines; a miss at any of these steps returns nothing.
std::optional<InvoicePayment> InvoiceStore::payment_invoice_of(std::int64_t entry_id) {
    std::string reference;
    {
        Statement st = db_.prepare(
            "SELECT COALESCE(reference, '') FROM entries WHERE id = ? "
            "AND journal_code IN ('BQ', 'CAI')");
        st.bind(1, entry_id);
        if (!st.step()) return std::nullopt;
        reference = st.get_text(0);
    }
    if (reference.empty()) return std::nullopt;
    InvoicePayment payment;
    {
        // The first ? is parameter 1, so ?1 reuses it and one bind fills both. Only the kind
        // 'facture' is accepted, so a reference to a credit note finds nothing.
        Statement st = db_.prepare(
            "SELECT id, client_code, status FROM invoices WHERE number = ? AND kind = 'facture' "
            "AND length(number) = length(?1) ORDER BY id LIMIT 1");
        st.bind(1, reference);
        if (!st.step()) return std::nullopt;
        payment.invoice_id = st.get_int64(0);
        payment.client_account = st.get_text(1);
        payment.status = st.get_text(2);
    }
    Statement st = db_.prepare(
        "SELECT lettre FROM entry_lines WHERE entry_id = ? AND account_code = ? AND credit > 0");
    st.bind_all(entry_id, payment.client_account);
    // Set by each credit line on the client account, lettered or not. A payment without lettering
    // is therefore returned with an empty set of letters, while an entry that does not credit the
    // client is not taken as a payment.
    bool credits_client = false;
    while (st.step()) {
        credits_client = true;
        if (!st.is_null(0) && !st.get_text(0).empty()) payment.letters.insert(st.get_text(0));
    }
    if (!credits_client) return std::nullopt;
    return payment;
}

void InvoiceStore::reopen_invoice_after_payment_removed(const InvoicePayment& payment) {
    // Lettering and status change together. Each letter is cleared on every line of the account
    // that carries it, not just on the lines of the payment, so the invoice's own line becomes
    // open again too.
    Transaction tx(db_);
    // The lettering the payment completed no longer balances.
    for (const auto& letter : payment.letters)
        db_.execute("UPDATE entry_lines SET lettre = NULL WHERE account_code = ? AND lettre = ?",
                    payment.client_account, letter);
    // The first test uses the status noted earlier, the one in the SQL the status now, so an
    // invoice that has left 'payee' in between is not touched.
    if (payment.status == "payee")
        db_.execute("UPDATE invoices SET status = 'emise' WHERE id = ? AND status = 'payee'",
                    payment.invoice_id);
    tx.commit();
}

}  // namespace ledrino::data
