/*
 * Reads and maintains third parties, their accounts and the lines posted to them. Most queries are
 * assembled from shared SQL fragments that expect the entries table as `e` and the lines as `l`,
 * with values bound separately. Several readers leave out carry-forwards and revaluations, and
 * methods whose results are meant to agree, such as the open items and their net, repeat the same
 * filters. For lettering, line ids are first loaded and checked for exclusion, the highest letter
 * in use is found, and a letter is then written to or cleared from the lines.
 */
#include "data/tier_store.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "data/entry_kind_sql.hpp"
#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// Entries of the closing's carry-forward, of the currency revaluation and of
// the book's opening, over the entries table aliased `e`.
const std::string CARRY_FORWARD_SQL = kind_sql(domain::CARRY_FORWARD);
const std::string REVALUATION_SQL = kind_sql(domain::REVALUATION);
const std::string BOOK_OPENING_SQL = kinds_sql(domain::BOOK_OPENING_KINDS);

// Accounts whose code begins with the code in `column`, as an index range:
// a code beginning with P sorts at or after P and before P followed by the
// byte 0xFF, which no UTF-8 text contains.
std::string below_code(std::string_view account, std::string_view column) {
    // Both arguments are pasted in as SQL text, so they must be column names or parameters, not
    // values. `column` appears twice, which is why a parameter has to be numbered: `?1` is bound
    // once, while a plain `?` would become two. For 401 the range holds 401 itself and 401001, but
    // not 402.
    return fmt::format("({0} >= {1} AND {0} < {1} || CAST(x'FF' AS TEXT))", account, column);
}

// Null and the empty string both mean unlettered; set_letter writes null when it clears.
constexpr std::string_view NOT_LETTERED = "(l.lettre IS NULL OR l.lettre = '')";

// tier_of reads these thirteen columns by position, 0 to 12, and directory adds its balance as
// number 13 by inserting text before " FROM". A new column therefore shifts both. payment_terms is
// left without coalesce so that tier_of can see a null and apply the default.
constexpr std::string_view TIER_COLUMNS =
    "SELECT t.code, t.kind, t.name, coalesce(t.phone, ''), coalesce(t.email, ''),"
    " coalesce(t.address, ''), coalesce(t.tax_id, ''), t.payment_terms, coalesce(t.nif, ''),"
    " coalesce(t.rccm, ''), coalesce(t.id_nat, ''), coalesce(t.customer_type, ''),"
    " t.vat_registered FROM tiers t";

domain::Tier tier_of(const Statement& st) {
    domain::Tier tier;
    tier.code = st.get_text(0);
    // Any stored kind other than the client code is read as Fournisseur.
    tier.kind =
        st.get_text(1) == domain::CLIENT ? domain::TierKind::Client : domain::TierKind::Fournisseur;
    tier.name = st.get_text(2);
    tier.phone = st.get_text(3);
    tier.email = st.get_text(4);
    tier.address = st.get_text(5);
    tier.tax_id = st.get_text(6);
    // Stored empty (or as text by an older program): the default delay.
    tier.payment_terms =
        st.is_null(7) || st.get_text(7).empty() ? domain::DEFAULT_PAYMENT_TERMS : st.get_int64(7);
    tier.nif = st.get_text(8);
    tier.rccm = st.get_text(9);
    tier.id_nat = st.get_text(10);
    tier.customer_type = st.get_text(11);
    tier.vat_registered = st.get_int64(12) != 0;
    return tier;
}

// A count of 3 gives "?,?,?". Its caller works through non-empty slices, so the list inside IN is
// not empty.
std::string ids_placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i ? ",?" : "?";
    return out;
}

}  // namespace

std::vector<std::string> TierStore::codes_with_prefix(std::string_view prefix) {
    Statement st =
        db_.prepare("SELECT code FROM accounts WHERE code LIKE ? ESCAPE '\\' ORDER BY code");
    // Escaping makes a '%' or '_' within the prefix match itself; the added '%' is the only
    // wildcard.
    st.bind_text(1, escape_like(prefix) + "%");
    std::vector<std::string> codes;
    while (st.step()) {
        // LIKE ignores ASCII case; the prefix is compared exactly here.
        std::string code = st.get_text(0);
        if (code.starts_with(prefix)) codes.push_back(std::move(code));
    }
    return codes;
}

// Writes the third party's row alone. The account of the same code is not created here, although
// delete_tier removes both.
void TierStore::insert_tier(const domain::Tier& tier) {
    db_.execute(
        "INSERT INTO tiers (code, kind, name, phone, email, address, tax_id, payment_terms,"
        " nif, rccm, id_nat, customer_type, vat_registered)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        tier.code, domain::kind_code(tier.kind), tier.name, tier.phone, tier.email, tier.address,
        tier.tax_id, tier.payment_terms, tier.nif, tier.rccm, tier.id_nat, tier.customer_type,
        tier.vat_registered);
}

std::optional<domain::Tier> TierStore::get_tier(std::string_view code) {
    Statement st = db_.prepare(std::string(TIER_COLUMNS) + " WHERE t.code = ?");
    st.bind_text(1, code);
    if (!st.step()) return std::nullopt;
    return tier_of(st);
}

bool TierStore::update_identity(std::string_view code, const TierIdentityUpdate& update) {
    // Checked first because an update with no field set runs no statement, and so could not show
    // whether the code exists.
    if (!get_tier(code)) return false;
    // An empty optional leaves the column as it is, while a present but empty string overwrites
    // it. The column name is formatted into the SQL since names cannot be bound; it comes from the
    // literals below.
    const auto set = [&](const char* column, const std::optional<std::string>& value) {
        if (value)
            db_.execute(fmt::format("UPDATE tiers SET {} = ? WHERE code = ?", column), *value,
                        code);
    };
    set("nif", update.nif);
    set("rccm", update.rccm);
    set("id_nat", update.id_nat);
    set("customer_type", update.customer_type);
    set("tax_id", update.tax_id);
    if (update.vat_registered)
        db_.execute("UPDATE tiers SET vat_registered = ? WHERE code = ?",
                    static_cast<std::int64_t>(*update.vat_registered ? 1 : 0), code);
    return true;
}

std::vector<domain::Tier> TierStore::tiers_with_free_text_identity() {
    // One filled field among nif, rccm and id_nat is enough to leave a third party out, and a
    // tax_id made of spaces counts as empty.
    Statement st = db_.prepare(std::string(TIER_COLUMNS) +
                               " WHERE trim(coalesce(t.tax_id, '')) <> ''"
                               " AND coalesce(t.nif, '') = '' AND coalesce(t.rccm, '') = ''"
                               " AND coalesce(t.id_nat, '') = '' ORDER BY t.code");
    std::vector<domain::Tier> out;
    while (st.step()) out.push_back(tier_of(st));
    return out;
}

bool TierStore::set_payment_terms(std::string_view code, std::int64_t days) {
    // SQLite counts a matched row even if its value stays the same, so setting the delay already
    // stored still returns true.
    return db_.execute("UPDATE tiers SET payment_terms = ? WHERE code = ?", days, code) > 0;
}

bool TierStore::delete_tier(std::string_view code) {
    // The third party goes first and decides the outcome: when no such row exists, an account with
    // that code is left alone. Entry lines are not looked at here; account_has_lines answers that
    // question.
    if (db_.execute("DELETE FROM tiers WHERE code = ?", code) == 0) return false;
    db_.execute("DELETE FROM accounts WHERE code = ?", code);
    return true;
}

bool TierStore::account_has_lines(std::string_view code) {
    // Matches the code exactly, so lines on longer codes beginning with it do not count.
    return db_
        .query_value<std::int64_t>("SELECT 1 FROM entry_lines WHERE account_code = ? LIMIT 1", code)
        .has_value();
}

// The balance is the net of all lines on accounts beginning with the third party's code, less the
// carry-forward part: totals of 500 with 200 carried forward give 300. Each side is summed in its
// own subquery, since joining both sets of rows directly would multiply them. The left joins and
// coalesce give 0 to a third party without movement.
std::vector<DirectoryRow> TierStore::directory(std::optional<domain::TierKind> kind) {
    // Totals per account come from account_totals; the carry-forward lines,
    // few, are taken back off.
    const std::string sql = fmt::format(
        "{0}"
        " LEFT JOIN (SELECT t2.code AS code, sum(a.debit - a.credit) AS net FROM tiers t2"
        "  JOIN account_totals a ON {1} GROUP BY t2.code) tot ON tot.code = t.code"
        " LEFT JOIN (SELECT t3.code AS code, sum(l.debit - l.credit) AS net FROM tiers t3"
        "  JOIN entry_lines l ON {2} JOIN entries e ON e.id = l.entry_id"
        "  WHERE {3} GROUP BY t3.code) cf ON cf.code = t.code"
        " {4} ORDER BY t.kind, t.code",
        std::string(TIER_COLUMNS)
            .replace(TIER_COLUMNS.find(" FROM"), 0, ", coalesce(tot.net, 0) - coalesce(cf.net, 0)"),
        below_code("a.account_code", "t2.code"), below_code("l.account_code", "t3.code"),
        CARRY_FORWARD_SQL, kind ? "WHERE t.kind = ?" : "");
    Statement st = db_.prepare(sql);
    // The parameter exists in the SQL only when a kind was given, so it is bound under the same
    // condition.
    if (kind) st.bind_text(1, domain::kind_code(*kind));
    std::vector<DirectoryRow> rows;
    while (st.step())
        rows.push_back(DirectoryRow{.tier = tier_of(st), .balance = st.get_int64(13)});
    return rows;
}

std::vector<TiersAccountRow> TierStore::accounts_with_movements(std::string_view prefix) {
    // Testing debit and credit apart keeps an account that moved 100 each way, although its net is
    // zero. Revaluation entries count here, unlike in open_items.
    const std::string sql = fmt::format(
        "SELECT l.account_code, coalesce(a.name, ''), sum(l.debit), sum(l.credit)"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        " LEFT JOIN accounts a ON a.code = l.account_code"
        " WHERE {} AND NOT {}"
        " GROUP BY l.account_code HAVING sum(l.debit) <> 0 OR sum(l.credit) <> 0"
        " ORDER BY l.account_code",
        below_code("l.account_code", "?1"), CARRY_FORWARD_SQL);
    Statement st = db_.prepare(sql);
    st.bind_text(1, prefix);
    std::vector<TiersAccountRow> rows;
    while (st.step())
        rows.push_back(TiersAccountRow{.code = st.get_text(0),
                                       .name = st.get_text(1),
                                       .debit = st.get_int64(2),
                                       .credit = st.get_int64(3)});
    return rows;
}

namespace {

// Reads by position the seven columns that open_items and open_items_after both select; their
// lists must stay in this order.
OpenItem open_item(Statement& st) {
    return OpenItem{.line_id = st.get_int64(0),
                    .entry_date = st.get_text(1),
                    .description = st.get_text(2),
                    .reference = st.get_text(3),
                    .debit = st.get_int64(4),
                    .credit = st.get_int64(5),
                    .lettre = st.get_text(6)};
}

}  // namespace

std::vector<OpenItem> TierStore::open_items(std::string_view code) {
    // Lettered lines are returned too, with their letter, so telling settled from unsettled is
    // left to the caller.
    const std::string sql = fmt::format(
        "SELECT l.id, e.entry_date, coalesce(e.description, ''), coalesce(e.reference, ''),"
        " l.debit, l.credit, coalesce(l.lettre, '')"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        " WHERE l.account_code = ? AND NOT {} AND NOT {}"
        " ORDER BY e.entry_date, l.id",
        CARRY_FORWARD_SQL, REVALUATION_SQL);
    Statement st = db_.prepare(sql);
    st.bind_text(1, code);
    std::vector<OpenItem> items;
    while (st.step()) items.push_back(open_item(st));
    return items;
}

std::vector<OpenItem> TierStore::open_items_after(std::string_view code, const OpenItem* after,
                                                  std::size_t limit) {
    // Pages by position in the sort order instead of by offset. After a line dated 2024-03-05 with
    // id 17, the next page starts with id 18 or higher on that day, then later dates. The
    // condition must follow the same two keys as ORDER BY, or lines would be skipped or repeated
    // between pages.
    const std::string sql = fmt::format(
        "SELECT l.id, e.entry_date, coalesce(e.description, ''), coalesce(e.reference, ''),"
        " l.debit, l.credit, coalesce(l.lettre, '')"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        " WHERE l.account_code = ?1 AND NOT {} AND NOT {}"
        " AND (?2 IS NULL OR e.entry_date > ?2 OR (e.entry_date = ?2 AND l.id > ?3))"
        " ORDER BY e.entry_date, l.id LIMIT ?4",
        CARRY_FORWARD_SQL, REVALUATION_SQL);
    Statement st = db_.prepare(sql);
    st.bind_text(1, code);
    // Only the date and line id of `after` are used. With a null date the first test is true for
    // every line, whatever the id, which gives the first page.
    if (after) {
        st.bind_text(2, after->entry_date);
        st.bind_int64(3, after->line_id);
    } else {
        st.bind_null(2);
        st.bind_int64(3, 0);
    }
    st.bind_int64(4, static_cast<std::int64_t>(limit));
    std::vector<OpenItem> items;
    // Reserves the whole limit at once, so it should be a page size and not a huge number meaning
    // "everything".
    items.reserve(limit);
    while (st.step()) items.push_back(open_item(st));
    return items;
}

std::int64_t TierStore::open_items_net(std::string_view code) {
    // Same filters as open_items, so the result equals debits minus credits over its rows; a
    // change to one belongs in the other.
    const std::string sql = fmt::format(
        "SELECT coalesce(sum(l.debit - l.credit), 0)"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        " WHERE l.account_code = ? AND NOT {} AND NOT {}",
        CARRY_FORWARD_SQL, REVALUATION_SQL);
    Statement st = db_.prepare(sql);
    st.bind_text(1, code);
    return st.step() ? st.get_int64(0) : 0;
}

// Pairs with releve_lines, which leaves out every book opening: an opening dated inside the window
// counts here instead, so adding the lines gives the balance at the end of the window. With an
// opening of 100, a February line of 40 and a March line of 25, a March window opens at 140 and
// ends at 165. Without a first date, book openings alone make up the result.
std::int64_t TierStore::releve_opening(std::string_view code, std::optional<std::string> first,
                                       std::optional<std::string> last) {
    // Before the window (carry-forward left out), or a book opening up to its end.
    const std::string sql = fmt::format(
        "SELECT coalesce(sum(l.debit - l.credit), 0)"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        " WHERE l.account_code = ?1 AND NOT {0} AND ("
        "  (?2 IS NOT NULL AND e.entry_date < ?2 AND NOT {1})"
        "  OR ({2} AND (?3 IS NULL OR e.entry_date <= ?3)))",
        REVALUATION_SQL, CARRY_FORWARD_SQL, BOOK_OPENING_SQL);
    Statement st = db_.prepare(sql);
    // A missing bound has to reach the SQL as null, which the IS NULL tests rely on.
    st.bind_all(code, first, last);
    // A sum without GROUP BY yields one row even when no line matches, so the result of the step
    // is not tested.
    st.step();
    return st.get_int64(0);
}

std::vector<ReleveRow> TierStore::releve_lines(std::string_view code,
                                               std::optional<std::string> first,
                                               std::optional<std::string> last) {
    // A blank line label falls back to the entry's description. Sorting by entry id before line id
    // keeps the lines of one entry together when several share a date.
    const std::string sql = fmt::format(
        "SELECT e.entry_date, e.journal_code, coalesce(e.reference, ''),"
        " CASE WHEN trim(coalesce(l.label, '')) = '' THEN coalesce(e.description, '')"
        " ELSE l.label END, l.debit, l.credit, coalesce(l.lettre, '')"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        " WHERE l.account_code = ?1 AND NOT {} AND NOT {} AND NOT {}"
        " AND (?2 IS NULL OR e.entry_date >= ?2) AND (?3 IS NULL OR e.entry_date <= ?3)"
        " ORDER BY e.entry_date, e.id, l.id",
        REVALUATION_SQL, CARRY_FORWARD_SQL, BOOK_OPENING_SQL);
    Statement st = db_.prepare(sql);
    st.bind_all(code, first, last);
    std::vector<ReleveRow> rows;
    while (st.step())
        rows.push_back(ReleveRow{.entry_date = st.get_text(0),
                                 .journal_code = st.get_text(1),
                                 .reference = st.get_text(2),
                                 .description = st.get_text(3),
                                 .debit = st.get_int64(4),
                                 .credit = st.get_int64(5),
                                 .lettre = st.get_text(6)});
    return rows;
}

// Returns the unlettered lines of accounts 40 and 41, grouped by account and then by due date.
// Names are loaded first and attached while reading; the size of that range decides how the lines
// are fetched.
std::vector<ScheduleRow> TierStore::schedule_rows() {
    // The names once per account rather than once per line.
    std::unordered_map<std::string, std::string> names;
    {
        // The first half covers accounts, preferring the third party's name; the second adds third
        // parties that have no account row, and NOT EXISTS keeps a code from appearing in both.
        Statement st = db_.prepare(
            "SELECT a.code, coalesce(t.name, a.name, '') FROM accounts a"
            " LEFT JOIN tiers t ON t.code = a.code WHERE a.code >= '40' AND a.code < '42'"
            " UNION ALL SELECT t.code, t.name FROM tiers t"
            " WHERE t.code >= '40' AND t.code < '42'"
            " AND NOT EXISTS (SELECT 1 FROM accounts a WHERE a.code = t.code)");
        while (st.step()) names.emplace(st.get_text(0), st.get_text(1));
    }
    // When the third-party lines are a good part of the book, one pass over the
    // lines in the order they are stored (and over their entries, stored in the
    // same order) beats fetching each line and its entry from the account
    // index, which visits every page of the book once per account.
    const std::int64_t in_range =
        db_.query_value<std::int64_t>(
               "SELECT count(*) FROM entry_lines WHERE account_code >= '40' AND account_code < '42'")
            .value_or(0);
    // The highest id stands for the size of the book, as it is much cheaper to get than a count.
    // Gaps left by deleted lines make it larger than the real number, which leans the choice
    // towards the index.
    const std::int64_t all = db_.query_value<std::int64_t>("SELECT max(id) FROM entry_lines").value_or(0);
    // True when the range exceeds a tenth of the book: with 10000 as the highest id, 1500 lines
    // lead to a scan and 1000 do not. The choice affects speed alone, since the filters and the
    // order are the same.
    const bool scan = in_range * 10 > all;
    // The sort uses the raw due_date, and SQLite places nulls first, so lines without a due date
    // lead their account although the column shows them as empty text.
    const std::string sql = fmt::format(
        "SELECT l.account_code, l.id, e.entry_date, coalesce(e.due_date, ''),"
        " coalesce(e.reference, ''),"
        " CASE WHEN trim(coalesce(l.label, '')) = '' THEN coalesce(e.description, '')"
        " ELSE l.label END, l.debit, l.credit"
        " FROM entry_lines l {} JOIN entries e ON e.id = l.entry_id"
        " WHERE l.account_code >= '40' AND l.account_code < '42' AND {} AND NOT {} AND NOT {}"
        " ORDER BY l.account_code, e.due_date, l.id",
        scan ? "NOT INDEXED" : "", NOT_LETTERED, CARRY_FORWARD_SQL, REVALUATION_SQL);
    Statement st = db_.prepare(sql);
    std::vector<ScheduleRow> rows;
    // in_range also counts lettered and excluded lines, so it is at least the number of rows to
    // come.
    rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(in_range, 0)));
    // Points into `names`, which is no longer changed from here on, so the pointer stays valid
    // across rows.
    const std::string* name = nullptr;
    while (st.step()) {
        ScheduleRow row{.code = st.get_text(0),
                        .name = {},
                        .line_id = st.get_int64(1),
                        .entry_date = st.get_text(2),
                        .due_date = st.get_text(3),
                        .reference = st.get_text(4),
                        .description = st.get_text(5),
                        .debit = st.get_int64(6),
                        .credit = st.get_int64(7)};
        // Rows arrive sorted by account, so a code differing from the last stored row starts a new
        // account and calls for one lookup. Without that order the lookups would multiply. A code
        // not found leaves the name empty.
        if (rows.empty() || rows.back().code != row.code) {
            const auto found = names.find(row.code);
            name = found == names.end() ? nullptr : &found->second;
        }
        if (name) row.name = *name;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Applies the same filters as schedule_rows to one exact account, but orders by entry date, not
// due date.
std::vector<AgeRow> TierStore::age_rows(std::string_view code) {
    const std::string sql = fmt::format(
        "SELECT l.id, e.entry_date, l.debit, l.credit"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        " WHERE l.account_code = ? AND {} AND NOT {} AND NOT {}"
        " ORDER BY e.entry_date, l.id",
        NOT_LETTERED, CARRY_FORWARD_SQL, REVALUATION_SQL);
    Statement st = db_.prepare(sql);
    st.bind_text(1, code);
    std::vector<AgeRow> rows;
    while (st.step())
        rows.push_back(AgeRow{.line_id = st.get_int64(0),
                              .entry_date = st.get_text(1),
                              .debit = st.get_int64(2),
                              .credit = st.get_int64(3)});
    return rows;
}

// Excluded lines are returned with a flag and not filtered out, so a caller can tell them from ids
// that do not exist. The latter produce nothing, and the result can be shorter than the input.
std::vector<LetterableLine> TierStore::lines(std::span<const std::int64_t> line_ids) {
    // In slices, to stay under the engine's limit on bound parameters.
    constexpr std::size_t SLICE = 500;
    std::vector<LetterableLine> found;
    // With 1200 ids the slices hold 500, 500 and 200; min shortens the last one.
    for (std::size_t start = 0; start < line_ids.size(); start += SLICE) {
        const std::span<const std::int64_t> slice =
            line_ids.subspan(start, std::min(SLICE, line_ids.size() - start));
        const std::string sql = fmt::format(
            "SELECT l.id, l.account_code, l.debit, l.credit, ({} OR {})"
            " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
            " WHERE l.id IN ({})",
            CARRY_FORWARD_SQL, REVALUATION_SQL, ids_placeholders(slice.size()));
        // The text varies with the number of placeholders, so caching it would keep a separate
        // statement for each slice size.
        Statement st = db_.prepare_uncached(sql);
        for (std::size_t i = 0; i < slice.size(); ++i)
            st.bind_int64(static_cast<int>(i + 1), slice[i]);
        while (st.step())
            found.push_back(LetterableLine{.line_id = st.get_int64(0),
                                           .account_code = st.get_text(1),
                                           .debit = st.get_int64(2),
                                           .credit = st.get_int64(3),
                                           .excluded = st.get_int64(4) != 0});
    }
    // The queries set no order and the slices follow the caller's, so the ascending order by line
    // id comes from this sort.
    std::sort(found.begin(), found.end(), [](const LetterableLine& a, const LetterableLine& b) {
        return a.line_id < b.line_id;
    });
    return found;
}

// The ranking is left to domain::letter_after and not to SQL's text order, and stored values that
// are not letter codes are passed over. `highest` starts empty, and stays so when the account has
// no valid letter.
std::string TierStore::highest_letter(std::string_view code) {
    Statement st = db_.prepare(
        "SELECT DISTINCT lettre FROM entry_lines WHERE account_code = ? AND lettre <> ''");
    st.bind_text(1, code);
    std::string highest;
    while (st.step()) {
        std::string letter = st.get_text(0);
        if (domain::is_letter_code(letter) && domain::letter_after(letter, highest))
            highest = std::move(letter);
    }
    return highest;
}

// An empty letter clears the lines. No transaction is opened here, so the lines change as one only
// within a transaction held by the caller.
void TierStore::set_letter(std::span<const std::int64_t> line_ids, std::string_view letter) {
    Statement st = db_.prepare("UPDATE entry_lines SET lettre = ? WHERE id = ?");
    for (std::int64_t id : line_ids) {
        if (letter.empty())
            st.bind_null(1);
        else
            st.bind_text(1, letter);
        st.bind_int64(2, id);
        st.run();
        // SQLite refuses new bindings on a statement that has run until it is reset, so each turn
        // ends with this.
        st.reset();
    }
}

}  // namespace ledrino::data
