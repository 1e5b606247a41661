/*
 * Records tax or other returns by kind and period, and reads them back. Writing first looks for
 * the newest row of the pair, then inserts or updates it, which is why the two steps belong in one
 * transaction held by the caller. Empty texts go in as NULL and come out as empty again, so
 * callers handle plain strings only.
 */
#include "data/declaration_store.hpp"

namespace ledrino::data {

namespace {

std::optional<std::string> or_null(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// read_row fills DeclarationRow by position, so this list, the indexes there and the order of the
// struct's fields must change together.
constexpr std::string_view COLUMNS =
    "SELECT id, kind, period, amount_due, status, COALESCE(reference, ''),"
    " COALESCE(channel, ''), COALESCE(content_hash, ''), COALESCE(filed_by, ''),"
    " COALESCE(filed_at, '') FROM declarations";

DeclarationRow read_row(Statement& st) {
    return {st.get<std::int64_t>(0), st.get<std::string>(1), st.get<std::string>(2),
            st.get<std::int64_t>(3), st.get<std::string>(4), st.get<std::string>(5),
            st.get<std::string>(6),  st.get<std::string>(7), st.get<std::string>(8),
            st.get<std::string>(9)};
}

}  // namespace

std::int64_t DeclarationStore::record_declaration(const DeclarationRecord& r) {
    const bool filed = r.status == "filed";
    // A time given with a generation is dropped: only a filing carries a filing time.
    const std::optional<std::string> filed_at = filed ? or_null(r.now) : std::nullopt;
    // Should several rows share the pair, the highest id is taken, the same row that declaration()
    // returns.
    const auto existing = db_.query_value<std::int64_t>(
        "SELECT id FROM declarations WHERE kind = ? AND period = ? ORDER BY id DESC LIMIT 1",
        r.kind, r.period);
    if (!existing) {
        db_.execute(
            "INSERT INTO declarations (kind, period, amount_due, status, reference, channel,"
            " content_hash, filed_by, filed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            r.kind, r.period, r.amount_due, r.status, or_null(r.reference), or_null(r.channel),
            or_null(r.content_hash), or_null(r.who), filed_at);
        // Read straight after the INSERT, before another insert on the connection can change it.
        return db_.last_insert_rowid();
    }
    // A row already filed is overwritten too, so a second filing replaces the first one's amount,
    // reference and time.
    if (filed) {
        db_.execute(
            "UPDATE declarations SET amount_due = ?, status = 'filed', reference = ?,"
            " channel = ?, content_hash = ?, filed_by = ?, filed_at = ? WHERE id = ?",
            r.amount_due, or_null(r.reference), or_null(r.channel), or_null(r.content_hash),
            or_null(r.who), filed_at, *existing);
    } else {
        // For a filed row the status test matches nothing, so the update has no effect, yet the id
        // is still returned. The result alone does not tell the caller whether anything was
        // written.
        db_.execute(
            "UPDATE declarations SET amount_due = ?, content_hash = ?"
            " WHERE id = ? AND status <> 'filed'",
            r.amount_due, or_null(r.content_hash), *existing);
    }
    return *existing;
}

std::vector<DeclarationRow> DeclarationStore::declarations(std::string_view kind) {
    // Both texts are built once, on the first call, and reused afterwards.
    static const std::string all = std::string(COLUMNS) + " ORDER BY period DESC, kind, id DESC";
    static const std::string one =
        std::string(COLUMNS) + " WHERE kind = ? ORDER BY period DESC, kind, id DESC";
    Statement st = db_.prepare(kind.empty() ? all : one);
    // The unfiltered text has no placeholder, so there is nothing to bind for it.
    if (!kind.empty()) st.bind_all(kind);
    std::vector<DeclarationRow> out;
    while (st.step()) out.push_back(read_row(st));
    return out;
}

std::optional<DeclarationRow> DeclarationStore::declaration(std::string_view kind,
                                                            std::string_view period) {
    static const std::string sql =
        std::string(COLUMNS) + " WHERE kind = ? AND period = ? ORDER BY id DESC LIMIT 1";
    Statement st = db_.prepare(sql);
    st.bind_all(kind, period);
    if (!st.step()) return std::nullopt;
    return read_row(st);
}

}  // namespace ledrino::data
