/*
 * Answers the questions behind the VAT figures with SQL over entries, entry lines and invoices,
 * and writes nothing. The monthly movement and the deduction list share one exclusion condition
 * and the same 445 range, so over a given span both rest on the same entries. The carried-credit
 * balance instead runs over all dates and leaves out carry-forwards alone. Dates are compared as
 * year-month-day text, which sorts in calendar order, and both ends of a span are included.
 */
#include "data/tax_settlement_store.hpp"

#include "data/entry_kind_sql.hpp"
#include "domain/entry_kinds.hpp"

namespace ledrino::data {

namespace {

// Entries the month's VAT leaves out: the month's own settlement, the
// carry-forwards of a closing and the book's openings.
std::string excluded_entries() {
    // The month is taken from the entry's own date: an entry dated 2024-03-31 is left out when its
    // reference is TVA-2024-03. COALESCE matters because a null reference would make the
    // comparison null, and NOT of null would drop the entry from the results. The terms are joined
    // by bare ORs, so a caller has to put the whole text in parentheses, and the entries table
    // must be aliased `e`.
    return "COALESCE(e.reference, '') = 'TVA-' || substr(e.entry_date, 1, 7) OR " +
           kind_sql(domain::CARRY_FORWARD) + " OR " + kinds_sql(domain::BOOK_OPENING_KINDS);
}

// Codes beginning with 443 or 445, as ranges the account index can serve.
constexpr std::string_view VAT_ACCOUNTS =
    "((l.account_code >= '443' AND l.account_code < '444') OR"
    " (l.account_code >= '445' AND l.account_code < '446'))";

}  // namespace

std::vector<domain::settlement::MonthVat> TaxSettlementStore::month_vat(std::string_view from,
                                                                        std::string_view to) {
    // VAT_ACCOUNTS lets in two ranges, so a single bound per CASE is enough to tell them apart.
    // The signs are opposite so that the usual side of each counts as positive: a 443 line
    // crediting 1600 and a 445 line debiting 600 in one month give 1600 and 600. A month without
    // such lines yields no row, not a row of zeros.
    static const std::string sql =
        "SELECT CAST(substr(e.entry_date, 1, 4) AS INTEGER),"
        " CAST(substr(e.entry_date, 6, 2) AS INTEGER),"
        " SUM(CASE WHEN l.account_code < '444' THEN l.credit - l.debit ELSE 0 END),"
        " SUM(CASE WHEN l.account_code >= '445' THEN l.debit - l.credit ELSE 0 END)"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        " WHERE " +
        std::string(VAT_ACCOUNTS) + " AND e.entry_date >= ? AND e.entry_date <= ? AND NOT (" +
        excluded_entries() +
        ")"
        " GROUP BY substr(e.entry_date, 1, 7) ORDER BY substr(e.entry_date, 1, 7)";
    Statement st = db_.prepare(sql);
    st.bind_all(from, to);
    std::vector<domain::settlement::MonthVat> out;
    // Columns are passed on by position, so the select list and this order have to change
    // together.
    while (st.step())
        out.push_back({static_cast<int>(st.get<std::int64_t>(0)),
                       static_cast<int>(st.get<std::int64_t>(1)), st.get<std::int64_t>(2),
                       st.get<std::int64_t>(3)});
    return out;
}

std::int64_t TaxSettlementStore::carried_credit_balance() {
    // The upper bound works because ':' is the character right after '9': 4449 and 44491 fall
    // inside the range, 4450 outside. As the sum covers all dates, a carry-forward would count an
    // earlier balance a second time. Book openings stay in, unlike in month_vat. With no matching
    // line SUM is null, which COALESCE turns into 0.
    static const std::string sql =
        "SELECT COALESCE(SUM(l.debit - l.credit), 0)"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        " WHERE l.account_code >= '4449' AND l.account_code < '444:' AND NOT " +
        kind_sql(domain::CARRY_FORWARD);
    return db_.query_value<std::int64_t>(sql).value_or(0);
}

bool TaxSettlementStore::reference_taken(std::string_view reference) {
    // The selected 1 has no meaning of its own; a row coming back is the answer, and LIMIT 1 stops
    // at the first match.
    return db_
        .query_value<std::int64_t>("SELECT 1 FROM entries WHERE reference = ? LIMIT 1", reference)
        .has_value();
}

std::vector<TvaDeductionLine> TaxSettlementStore::deduction_lines(std::string_view from,
                                                                  std::string_view to) {
    // `moved` nets the 445 lines of each entry, so one that debits and credits 160 disappears.
    // `supplier` takes the 401 line with the lowest id, and being a scalar subquery it gives null,
    // not a missing row, when there is none; the entry then stays in the list with empty supplier
    // fields. The left joins likewise keep an entry whose supplier has no third-party record.
    static const std::string sql =
        "WITH moved AS ("
        "  SELECT e.id AS id, SUM(l.debit - l.credit) AS deductible"
        "  FROM entry_lines l JOIN entries e ON e.id = l.entry_id"
        "  WHERE l.account_code >= '445' AND l.account_code < '446'"
        "  AND e.entry_date >= ? AND e.entry_date <= ? AND NOT (" +
        excluded_entries() +
        ")"
        "  GROUP BY e.id HAVING SUM(l.debit - l.credit) <> 0),"
        " supplier AS ("
        "  SELECT m.id AS id, (SELECT s.account_code FROM entry_lines s"
        "   WHERE s.entry_id = m.id AND s.account_code >= '401' AND s.account_code < '402'"
        "   ORDER BY s.id LIMIT 1) AS code FROM moved m)"
        " SELECT e.id, e.entry_date, e.journal_code, COALESCE(e.reference, ''), e.description,"
        " m.deductible, COALESCE(s.code, ''),"
        " CASE WHEN s.code IS NULL THEN ''"
        "  ELSE COALESCE(NULLIF(t.name, ''), a.name, '') END,"
        " CASE WHEN s.code IS NULL THEN ''"
        "  ELSE COALESCE(NULLIF(t.nif, ''), NULLIF(t.tax_id, ''), '') END"
        " FROM moved m JOIN entries e ON e.id = m.id JOIN supplier s ON s.id = m.id"
        " LEFT JOIN tiers t ON t.code = s.code LEFT JOIN accounts a ON a.code = s.code"
        " ORDER BY e.entry_date, e.id";
    Statement st = db_.prepare(sql);
    st.bind_all(from, to);
    std::vector<TvaDeductionLine> out;
    while (st.step()) {
        TvaDeductionLine line;
        line.entry_id = st.get<std::int64_t>(0);
        line.date = st.get<std::string>(1);
        line.journal = st.get<std::string>(2);
        line.reference = st.get<std::string>(3);
        line.label = st.get<std::string>(4);
        line.deductible = st.get<std::int64_t>(5);
        line.supplier_code = st.get<std::string>(6);
        line.supplier = st.get<std::string>(7);
        line.supplier_nif = st.get<std::string>(8);
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<UncertifiedInvoice> TaxSettlementStore::invoices_without_certificate(
    std::string_view from, std::string_view to) {
    // The test on document_kind keeps a certificate of another kind of document with the same id
    // from counting for the invoice. The left join keeps invoices whose client has no third-party
    // record, shown by their client code.
    Statement st = db_.prepare(
        "SELECT i.id, COALESCE(i.number, ''), i.kind, i.client_code, i.inv_date, i.currency,"
        " i.status, COALESCE(NULLIF(t.name, ''), i.client_code)"
        " FROM invoices i LEFT JOIN tiers t ON t.code = i.client_code"
        " WHERE i.status IN ('emise', 'payee') AND i.inv_date >= ? AND i.inv_date <= ?"
        " AND NOT EXISTS (SELECT 1 FROM fiscal_certificates c"
        "  WHERE c.document_kind = 'invoice' AND c.document_id = i.id)"
        " ORDER BY i.inv_date, i.id");
    st.bind_all(from, to);
    std::vector<UncertifiedInvoice> out;
    while (st.step())
        out.push_back({st.get<std::int64_t>(0), st.get<std::string>(1), st.get<std::string>(2),
                       st.get<std::string>(3), st.get<std::string>(4), st.get<std::string>(5),
                       st.get<std::string>(6), st.get<std::string>(7)});
    return out;
}

}  // namespace ledrino::data
