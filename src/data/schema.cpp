#include "data/schema.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "data/period_sums.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"

namespace ledrino::data {

namespace {

// "now" defaults: the engine's UTC clock as AAAA-MM-JJ HH:MM:SS (CURRENT_TIMESTAMP).
constexpr std::array<TableDefinition, 39> TABLES{{
    {"users", R"(CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE,
    display_name TEXT DEFAULT '',
    role TEXT NOT NULL DEFAULT 'comptable',
    password_hash TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"audit_log", R"(CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT,
    action TEXT NOT NULL,
    detail TEXT DEFAULT '',
    at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"recovery_codes", R"(CREATE TABLE IF NOT EXISTS recovery_codes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    code_hash TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    used_at TEXT))"},
    {"accounts", R"(CREATE TABLE IF NOT EXISTS accounts (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    side TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1))"},
    {"journals", R"(CREATE TABLE IF NOT EXISTS journals (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL))"},
    {"currencies", R"(CREATE TABLE IF NOT EXISTS currencies (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    symbol TEXT NOT NULL,
    rate_to_cdf REAL NOT NULL DEFAULT 1,
    rate_date TEXT))"},
    {"cost_centers", R"(CREATE TABLE IF NOT EXISTS cost_centers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL))"},
    {"entries", R"(CREATE TABLE IF NOT EXISTS entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_date TEXT NOT NULL,
    journal_code TEXT NOT NULL REFERENCES journals(code),
    description TEXT NOT NULL,
    reference TEXT DEFAULT '',
    currency TEXT NOT NULL DEFAULT 'CDF' REFERENCES currencies(code),
    rate REAL NOT NULL DEFAULT 1,
    due_date TEXT,
    cost_center_id INTEGER REFERENCES cost_centers(id),
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    created_by TEXT,
    chain_hash TEXT,
    reversal_of INTEGER,
    reversal_reason TEXT DEFAULT '',
    reviewed_by TEXT,
    reviewed_at TEXT,
    reversal_origin TEXT DEFAULT '',
    entry_number TEXT))"},
    {"entry_sequences", R"(CREATE TABLE IF NOT EXISTS entry_sequences (
    year INTEGER PRIMARY KEY,
    last INTEGER NOT NULL))"},
    // The highest entry id whose stored number the numbering at opening has
    // already read: later openings read only the entries written since.
    {"numbering_state", R"(CREATE TABLE IF NOT EXISTS numbering_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    numbers_read_to INTEGER NOT NULL))"},
    {"entry_lines", R"(CREATE TABLE IF NOT EXISTS entry_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
    account_code TEXT NOT NULL REFERENCES accounts(code),
    label TEXT DEFAULT '',
    debit INTEGER NOT NULL DEFAULT 0,
    credit INTEGER NOT NULL DEFAULT 0,
    lettre TEXT,
    pointe INTEGER NOT NULL DEFAULT 0))"},
    // Sums of every line per account, kept by the triggers below in the same
    // transaction as the lines themselves: the trial balance of a whole book
    // reads a few hundred rows instead of every line.
    {"account_totals", R"(CREATE TABLE IF NOT EXISTS account_totals (
    account_code TEXT PRIMARY KEY,
    debit INTEGER NOT NULL DEFAULT 0,
    credit INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID)"},
    // Sums of the lines per month, journal, account and entry kind, and the
    // cash moved per month and cash-flow heading, kept by the triggers of
    // period_sums: a report of a period reads its whole months here.
    {"period_totals", R"(CREATE TABLE IF NOT EXISTS period_totals (
    month TEXT NOT NULL,
    journal_code TEXT NOT NULL,
    account_code TEXT NOT NULL,
    kind INTEGER NOT NULL,
    debit INTEGER NOT NULL DEFAULT 0,
    credit INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (month, journal_code, account_code, kind)) WITHOUT ROWID)"},
    {"flow_totals", R"(CREATE TABLE IF NOT EXISTS flow_totals (
    month TEXT NOT NULL,
    kind INTEGER NOT NULL,
    heading INTEGER NOT NULL,
    amount INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (month, kind, heading)) WITHOUT ROWID)"},
    // A row only inside a batch's transaction: the batch adds its sums per
    // month at its end.
    {"kept_sums_pause", R"(CREATE TABLE IF NOT EXISTS kept_sums_pause (
    id INTEGER PRIMARY KEY CHECK (id = 1)))"},
    {"attachments", R"(CREATE TABLE IF NOT EXISTS attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
    filename TEXT NOT NULL,
    size INTEGER NOT NULL DEFAULT 0,
    data BLOB NOT NULL,
    added_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    added_by TEXT))"},
    {"recurring_entries", R"(CREATE TABLE IF NOT EXISTS recurring_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    journal_code TEXT NOT NULL DEFAULT 'OD',
    description TEXT DEFAULT '',
    data TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"statement_imports", R"(CREATE TABLE IF NOT EXISTS statement_imports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_code TEXT NOT NULL REFERENCES accounts(code),
    source_file TEXT,
    imported_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    period_start TEXT,
    period_end TEXT,
    opening_balance INTEGER,
    closing_balance INTEGER,
    n_lines INTEGER NOT NULL DEFAULT 0))"},
    {"statement_lines", R"(CREATE TABLE IF NOT EXISTS statement_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    import_id INTEGER REFERENCES statement_imports(id) ON DELETE CASCADE,
    account_code TEXT NOT NULL,
    op_date TEXT NOT NULL,
    label TEXT DEFAULT '',
    reference TEXT DEFAULT '',
    amount INTEGER NOT NULL,
    running_balance INTEGER,
    status TEXT NOT NULL DEFAULT 'unmatched',
    matched_line_id INTEGER,
    dedup_hash TEXT,
    currency TEXT NOT NULL DEFAULT 'CDF'))"},
    {"reconciliations", R"(CREATE TABLE IF NOT EXISTS reconciliations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_code TEXT NOT NULL REFERENCES accounts(code),
    statement_date TEXT NOT NULL,
    statement_balance INTEGER NOT NULL,
    book_balance INTEGER NOT NULL,
    ecart INTEGER NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"tiers", R"(CREATE TABLE IF NOT EXISTS tiers (
    code TEXT PRIMARY KEY REFERENCES accounts(code),
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    phone TEXT DEFAULT '',
    email TEXT DEFAULT '',
    address TEXT DEFAULT '',
    tax_id TEXT DEFAULT '',
    payment_terms INTEGER DEFAULT 30,
    nif TEXT DEFAULT '',
    rccm TEXT DEFAULT '',
    id_nat TEXT DEFAULT '',
    customer_type TEXT DEFAULT '',
    vat_registered INTEGER NOT NULL DEFAULT 0))"},
    {"reminders", R"(CREATE TABLE IF NOT EXISTS reminders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tier_code TEXT NOT NULL,
    level INTEGER NOT NULL DEFAULT 1,
    amount INTEGER NOT NULL DEFAULT 0,
    as_of TEXT NOT NULL,
    note TEXT DEFAULT '',
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"budget_lines", R"(CREATE TABLE IF NOT EXISTS budget_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    year INTEGER NOT NULL,
    account_code TEXT NOT NULL REFERENCES accounts(code),
    month INTEGER NOT NULL DEFAULT 0,
    amount INTEGER NOT NULL DEFAULT 0,
    note TEXT DEFAULT '',
    UNIQUE (year, account_code, month)))"},
    {"inventory_count_lines", R"(CREATE TABLE IF NOT EXISTS inventory_count_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    year INTEGER NOT NULL,
    count_date TEXT NOT NULL,
    account_code TEXT NOT NULL REFERENCES accounts(code),
    label TEXT NOT NULL,
    quantity TEXT NOT NULL DEFAULT '0',
    unit_cost INTEGER NOT NULL DEFAULT 0,
    note TEXT DEFAULT '',
    counted_by TEXT DEFAULT '',
    updated_at TEXT))"},
    {"tax_tables", R"(CREATE TABLE IF NOT EXISTS tax_tables (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tax TEXT NOT NULL,
    effective_date TEXT NOT NULL,
    data TEXT NOT NULL,
    source TEXT DEFAULT '',
    country TEXT,
    content_hash TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"fiscal_certificates", R"(CREATE TABLE IF NOT EXISTS fiscal_certificates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    document_kind TEXT NOT NULL,
    document_id INTEGER NOT NULL,
    document_number TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT 'manuel',
    state TEXT NOT NULL DEFAULT 'certified',
    counterparty_nif TEXT NOT NULL DEFAULT '',
    def_nid TEXT NOT NULL,
    def_code TEXT NOT NULL,
    qr_payload TEXT NOT NULL DEFAULT '',
    certified_at TEXT NOT NULL,
    request_digest TEXT NOT NULL DEFAULT '',
    verified_state TEXT NOT NULL DEFAULT 'non_verifiee',
    note TEXT NOT NULL DEFAULT '',
    created_by TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (document_kind, document_id)))"},
    {"fiscal_tax_groups", R"(CREATE TABLE IF NOT EXISTS fiscal_tax_groups (
    country TEXT NOT NULL,
    effective_date TEXT NOT NULL,
    group_code TEXT NOT NULL,
    label TEXT NOT NULL DEFAULT '',
    rate REAL NOT NULL,
    nature TEXT NOT NULL DEFAULT 'taxable',
    PRIMARY KEY (country, effective_date, group_code)))"},
    {"declarations", R"(CREATE TABLE IF NOT EXISTS declarations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    period TEXT NOT NULL,
    amount_due INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'generated',
    reference TEXT,
    channel TEXT,
    content_hash TEXT,
    filed_by TEXT,
    filed_at TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"closures", R"(CREATE TABLE IF NOT EXISTS closures (
    year INTEGER PRIMARY KEY,
    closed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    resultat INTEGER NOT NULL DEFAULT 0,
    cloture_entry_id INTEGER,
    anouveaux_entry_id INTEGER,
    affectation_entry_id INTEGER,
    seal_hash TEXT,
    seal_last_id INTEGER,
    seal_entry_count INTEGER,
    seal_tb_sig TEXT,
    sealed_at TEXT,
    sealed_by TEXT))"},
    {"employees", R"(CREATE TABLE IF NOT EXISTS employees (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    poste TEXT DEFAULT '',
    matricule TEXT DEFAULT '',
    base_salary INTEGER NOT NULL DEFAULT 0,
    dependents INTEGER NOT NULL DEFAULT 0,
    cnss_number TEXT DEFAULT '',
    parts REAL NOT NULL DEFAULT 1.0,
    active INTEGER NOT NULL DEFAULT 1))"},
    {"payslips", R"(CREATE TABLE IF NOT EXISTS payslips (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    month INTEGER NOT NULL,
    base INTEGER NOT NULL,
    primes INTEGER NOT NULL DEFAULT 0,
    brut INTEGER NOT NULL,
    cnss_sal INTEGER NOT NULL,
    ipr INTEGER NOT NULL,
    net INTEGER NOT NULL,
    cnss_pat INTEGER NOT NULL,
    inpp INTEGER NOT NULL,
    onem INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'calcule',
    entry_id INTEGER,
    paid_entry_id INTEGER,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (employee_id, year, month)))"},
    {"assets", R"(CREATE TABLE IF NOT EXISTS assets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    category_account TEXT NOT NULL REFERENCES accounts(code),
    acquisition_date TEXT NOT NULL,
    cost INTEGER NOT NULL,
    duration_years INTEGER NOT NULL,
    method TEXT NOT NULL DEFAULT 'lineaire',
    residual INTEGER NOT NULL DEFAULT 0,
    amort_account TEXT NOT NULL REFERENCES accounts(code),
    dotation_account TEXT NOT NULL DEFAULT '681' REFERENCES accounts(code),
    disposal_date TEXT,
    disposal_price INTEGER,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"dotations", R"(CREATE TABLE IF NOT EXISTS dotations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    amount INTEGER NOT NULL,
    entry_id INTEGER,
    UNIQUE (asset_id, year)))"},
    {"invoices", R"(CREATE TABLE IF NOT EXISTS invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    number TEXT,
    kind TEXT NOT NULL DEFAULT 'facture',
    client_code TEXT NOT NULL REFERENCES accounts(code),
    inv_date TEXT NOT NULL,
    due_date TEXT,
    currency TEXT NOT NULL DEFAULT 'CDF',
    rate REAL NOT NULL DEFAULT 1,
    status TEXT NOT NULL DEFAULT 'brouillon',
    notes TEXT DEFAULT '',
    entry_id INTEGER,
    origin_invoice_id INTEGER REFERENCES invoices(id),
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"invoice_lines", R"(CREATE TABLE IF NOT EXISTS invoice_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
    description TEXT NOT NULL,
    quantity REAL NOT NULL DEFAULT 1,
    unit_price INTEGER NOT NULL DEFAULT 0,
    tva_rate REAL NOT NULL DEFAULT 0.16,
    account_code TEXT NOT NULL DEFAULT '701',
    tva_nature TEXT NOT NULL DEFAULT 'taxable'))"},
    {"receipts", R"(CREATE TABLE IF NOT EXISTS receipts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    number TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'caisse',
    rec_date TEXT NOT NULL,
    payer TEXT NOT NULL DEFAULT '',
    amount_minor INTEGER NOT NULL DEFAULT 0,
    tva_minor INTEGER NOT NULL DEFAULT 0,
    tva_rate REAL NOT NULL DEFAULT 0,
    currency TEXT NOT NULL DEFAULT 'CDF',
    rate REAL NOT NULL DEFAULT 1,
    motif TEXT DEFAULT '',
    mode TEXT DEFAULT 'Espèces',
    account TEXT DEFAULT '',
    counterpart TEXT DEFAULT '',
    tier_code TEXT DEFAULT '',
    invoice_id INTEGER REFERENCES invoices(id) ON DELETE SET NULL,
    invoice_number TEXT DEFAULT '',
    entry_id INTEGER,
    status TEXT NOT NULL DEFAULT 'active',
    void_entry_id INTEGER,
    created_by TEXT DEFAULT '',
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
    {"guichet_presets", R"(CREATE TABLE IF NOT EXISTS guichet_presets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT NOT NULL UNIQUE,
    label TEXT NOT NULL,
    unit_label TEXT NOT NULL DEFAULT 'unité(s)',
    revenue_account TEXT NOT NULL,
    treasury_account TEXT NOT NULL,
    tva_rate REAL NOT NULL DEFAULT 0,
    currency TEXT NOT NULL DEFAULT '',
    active INTEGER NOT NULL DEFAULT 1,
    builtin INTEGER NOT NULL DEFAULT 0,
    created_by TEXT DEFAULT '',
    lines_json TEXT NOT NULL DEFAULT '',
    activated_by TEXT NOT NULL DEFAULT ''))"},
    {"guichet_operations", R"(CREATE TABLE IF NOT EXISTS guichet_operations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    number TEXT NOT NULL,
    preset_id INTEGER NOT NULL REFERENCES guichet_presets(id),
    op_date TEXT NOT NULL,
    kind TEXT NOT NULL,
    quantity INTEGER NOT NULL DEFAULT 1,
    amount_minor INTEGER NOT NULL,
    tva_minor INTEGER NOT NULL DEFAULT 0,
    currency TEXT NOT NULL DEFAULT 'CDF',
    rate REAL NOT NULL DEFAULT 1,
    entry_id INTEGER,
    customer TEXT NOT NULL DEFAULT '',
    tier_code TEXT NOT NULL DEFAULT '',
    created_by TEXT DEFAULT '',
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"},
}};

constexpr std::array<std::string_view, 21> INDEXES{{
    "CREATE INDEX IF NOT EXISTS ix_audit_at ON audit_log(at)",
    "CREATE INDEX IF NOT EXISTS ix_stmt_acct ON statement_lines(account_code)",
    "CREATE INDEX IF NOT EXISTS ix_stmt_hash ON statement_lines(account_code, dedup_hash)",
    "CREATE INDEX IF NOT EXISTS ix_att_entry ON attachments(entry_id)",
    "CREATE INDEX IF NOT EXISTS ix_reminders_tier ON reminders(tier_code)",
    "CREATE INDEX IF NOT EXISTS ix_inventory_count_date ON inventory_count_lines(count_date)",
    "CREATE INDEX IF NOT EXISTS ix_tax_lookup ON tax_tables(tax, effective_date)",
    "CREATE INDEX IF NOT EXISTS ix_guichet_ops_date ON guichet_operations(op_date)",
    "CREATE INDEX IF NOT EXISTS ix_invlines_inv ON invoice_lines(invoice_id)",
    "CREATE INDEX IF NOT EXISTS ix_lines_entry ON entry_lines(entry_id)",
    "CREATE INDEX IF NOT EXISTS ix_lines_account ON entry_lines(account_code)",
    "CREATE INDEX IF NOT EXISTS ix_entries_date ON entries(entry_date)",
    "CREATE INDEX IF NOT EXISTS ix_decl_kind ON declarations(kind, period)",
    // The filing register keeps one row per return and period.
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_declarations_period ON declarations(kind, period)",
    // The entries still waiting for their chain hash: normally none, so the
    // check at every opening costs one look-up instead of a pass over the book.
    "CREATE INDEX IF NOT EXISTS ix_entries_unchained ON entries(id)"
    " WHERE chain_hash IS NULL OR chain_hash = ''",
    // Entry kinds (carry-forwards, closings, openings) are found by journal.
    "CREATE INDEX IF NOT EXISTS ix_entries_journal ON entries(journal_code, entry_date)",
    // Invoices and receipts are found by number, and their payments and
    // reversals by the entries' reference; the next number of a sequence is
    // read per length of number, one look-up each.
    "CREATE INDEX IF NOT EXISTS ix_invoices_number ON invoices(length(number), number)",
    "CREATE INDEX IF NOT EXISTS ix_invoices_origin ON invoices(origin_invoice_id)",
    "CREATE INDEX IF NOT EXISTS ix_receipts_number ON receipts(length(number), number)",
    "CREATE INDEX IF NOT EXISTS ix_guichet_ops_number ON guichet_operations(length(number), "
    "number)",
    "CREATE INDEX IF NOT EXISTS ix_entries_reference ON entries(reference)",
}};

// Whatever writes the lines (this program, an older version of it, a repair
// by hand), the database itself keeps account_totals in step with them. A sum
// that would leave the 64-bit range stops the write (the engine would
// otherwise turn it into an inexact REAL), and so does an amount that is not
// an integer.
#define LEDRINO_TOTAL_TOO_LARGE "RAISE(ABORT, 'total trop élevé pour être enregistré')"
#define LEDRINO_ADD_CHECKED(column)                                                             \
    "CASE WHEN excluded." column " > 0 AND " column " > 9223372036854775807 - excluded." column \
    " THEN " LEDRINO_TOTAL_TOO_LARGE " ELSE " column " + excluded." column " END"
// clang-format off
constexpr std::array<std::string_view, 5> BOOK_TRIGGERS{{
    "CREATE TRIGGER IF NOT EXISTS tr_account_totals_insert AFTER INSERT ON entry_lines\n"
    "BEGIN\n"
    "    INSERT INTO account_totals (account_code, debit, credit)\n"
    "        VALUES (NEW.account_code, NEW.debit, NEW.credit)\n"
    "        ON CONFLICT (account_code) DO UPDATE\n"
    "        SET debit = " LEDRINO_ADD_CHECKED("debit") ",\n"
    "            credit = " LEDRINO_ADD_CHECKED("credit") ";\n"
    "END",
    R"(CREATE TRIGGER IF NOT EXISTS tr_account_totals_delete AFTER DELETE ON entry_lines
BEGIN
    UPDATE account_totals SET debit = debit - OLD.debit, credit = credit - OLD.credit
        WHERE account_code = OLD.account_code;
END)",
    "CREATE TRIGGER IF NOT EXISTS tr_account_totals_update\n"
    "AFTER UPDATE OF account_code, debit, credit ON entry_lines\n"
    "BEGIN\n"
    "    UPDATE account_totals SET debit = debit - OLD.debit, credit = credit - OLD.credit\n"
    "        WHERE account_code = OLD.account_code;\n"
    "    INSERT INTO account_totals (account_code, debit, credit)\n"
    "        VALUES (NEW.account_code, NEW.debit, NEW.credit)\n"
    "        ON CONFLICT (account_code) DO UPDATE\n"
    "        SET debit = " LEDRINO_ADD_CHECKED("debit") ",\n"
    "            credit = " LEDRINO_ADD_CHECKED("credit") ";\n"
    "END",
    "CREATE TRIGGER IF NOT EXISTS tr_entry_lines_integer_insert BEFORE INSERT ON entry_lines\n"
    "WHEN typeof(NEW.debit) <> 'integer' OR typeof(NEW.credit) <> 'integer'\n"
    "BEGIN SELECT RAISE(ABORT, 'montant non entier refusé'); END",
    "CREATE TRIGGER IF NOT EXISTS tr_entry_lines_integer_update\n"
    "BEFORE UPDATE OF debit, credit ON entry_lines\n"
    "WHEN typeof(NEW.debit) <> 'integer' OR typeof(NEW.credit) <> 'integer'\n"
    "BEGIN SELECT RAISE(ABORT, 'montant non entier refusé'); END",
}};
// clang-format on
#undef LEDRINO_ADD_CHECKED
#undef LEDRINO_TOTAL_TOO_LARGE

// The triggers as earlier versions wrote them (as the engine stores them,
// without "IF NOT EXISTS"): still ours, replaced at the next opening that writes.
constexpr std::array<std::string_view, 2> FORMER_TRIGGERS{{
    R"(CREATE TRIGGER tr_account_totals_insert AFTER INSERT ON entry_lines
BEGIN
    INSERT INTO account_totals (account_code, debit, credit)
        VALUES (NEW.account_code, NEW.debit, NEW.credit)
        ON CONFLICT (account_code) DO UPDATE
        SET debit = debit + excluded.debit, credit = credit + excluded.credit;
END)",
    R"(CREATE TRIGGER tr_account_totals_update
AFTER UPDATE OF account_code, debit, credit ON entry_lines
BEGIN
    UPDATE account_totals SET debit = debit - OLD.debit, credit = credit - OLD.credit
        WHERE account_code = OLD.account_code;
    INSERT INTO account_totals (account_code, debit, credit)
        VALUES (NEW.account_code, NEW.debit, NEW.credit)
        ON CONFLICT (account_code) DO UPDATE
        SET debit = debit + excluded.debit, credit = credit + excluded.credit;
END)",
}};

}  // namespace

std::span<const TableDefinition> schema_tables() {
    return TABLES;
}

std::span<const std::string_view> schema_indexes() {
    return INDEXES;
}

void create_tables(Database& db) {
    for (const auto& table : TABLES) db.exec(table.create_sql);
}

void create_indexes(Database& db) {
    for (std::string_view sql : INDEXES) db.exec(sql);
}

namespace {

// The name a "CREATE ... IF NOT EXISTS <name> ON ..." statement creates.
std::string_view created_name(std::string_view sql) {
    constexpr std::string_view marker = "IF NOT EXISTS ";
    const auto start = sql.find(marker) + marker.size();
    const auto end = sql.find_first_of(" \n", start);
    return sql.substr(start, end - start);
}

bool exists(Database& db, std::string_view type, std::string_view name) {
    return db
        .query_value<int>("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?", type, name)
        .has_value();
}

// The CREATE statement of the object as the engine keeps it, or nothing.
std::optional<std::string> stored_sql(Database& db, std::string_view type, std::string_view name) {
    return db.query_value<std::string>("SELECT sql FROM sqlite_master WHERE type = ? AND name = ?",
                                       type, name);
}

// The engine keeps a CREATE statement without its "IF NOT EXISTS".
std::string as_stored(std::string_view sql) {
    std::string out(sql);
    constexpr std::string_view clause = "IF NOT EXISTS ";
    if (const auto at = out.find(clause); at != std::string::npos) out.erase(at, clause.size());
    return out;
}

bool own_trigger(std::string_view stored) {
    for (std::string_view sql : BOOK_TRIGGERS)
        if (stored == as_stored(sql)) return true;
    for (std::string_view sql : period_sum_triggers())
        if (stored == as_stored(sql)) return true;
    for (std::string_view sql : former_period_sum_triggers())
        if (stored == as_stored(sql)) return true;
    for (std::string_view sql : FORMER_TRIGGERS)
        if (stored == sql) return true;
    return false;
}

bool account_totals_missing(Database& db) {
    return !db.query_value<int>("SELECT 1 FROM account_totals LIMIT 1") &&
           db.query_value<int>("SELECT 1 FROM entry_lines LIMIT 1");
}

}  // namespace

bool schema_incomplete(Database& db) {
    // The arrays may be longer than their rows: unused slots are empty.
    for (const auto& table : TABLES)
        if (!table.name.empty() && !exists(db, "table", table.name)) return true;
    for (std::string_view sql : INDEXES)
        if (!sql.empty() && !exists(db, "index", created_name(sql))) return true;
    for (std::string_view sql : BOOK_TRIGGERS)
        if (stored_sql(db, "trigger", created_name(sql)) != as_stored(sql)) return true;
    for (std::string_view sql : period_sum_triggers())
        if (stored_sql(db, "trigger", created_name(sql)) != as_stored(sql)) return true;
    return account_totals_missing(db) || period_sums_missing(db);
}

void keep_account_totals(Database& db) {
    // A book that had lines before the table existed gets its sums once.
    if (account_totals_missing(db))
        db.exec(
            "INSERT INTO account_totals (account_code, debit, credit)"
            " SELECT account_code, sum(debit), sum(credit) FROM entry_lines GROUP BY account_code");
    for (std::string_view sql : BOOK_TRIGGERS) {
        const std::string_view name = created_name(sql);
        const auto stored = stored_sql(db, "trigger", name);
        if (stored == as_stored(sql)) continue;
        // An earlier version's body (anything else stops the opening before).
        if (stored) db.exec("DROP TRIGGER " + std::string(name));
        db.exec(sql);
    }
    // Likewise the sums per month, filled before their triggers exist.
    if (period_sums_missing(db)) rebuild_period_sums(db);
    for (std::string_view sql : period_sum_triggers()) {
        const std::string_view name = created_name(sql);
        const auto stored = stored_sql(db, "trigger", name);
        if (stored == as_stored(sql)) continue;
        if (stored) db.exec("DROP TRIGGER " + std::string(name));
        db.exec(sql);
    }
}

void refuse_foreign_book(Database& db) {
    Statement st = db.prepare(
        "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
        "ORDER BY type, name");
    bool any_table = false, any_of_ours = false;
    std::vector<std::string> foreign_code;
    while (st.step()) {
        const std::string type = st.get_text(0), name = st.get_text(1), sql = st.get_text(2);
        if (type == "table") {
            any_table = true;
            for (const auto& table : TABLES)
                if (!table.name.empty() && table.name == name) any_of_ours = true;
        } else if (type == "trigger" || type == "view") {
            if (!own_trigger(sql))
                foreign_code.push_back(
                    fmt::format("{} « {} »", type == "view" ? "vue" : "déclencheur", name));
        }
    }
    st.reset();
    if (any_table && !any_of_ours)
        throw domain::ValueError(
            "Ce fichier n'est pas un livre Ledrino : c'est la base SQLite d'un autre programme. "
            "Il n'a pas été ouvert ni modifié.");
    const std::int64_t version = db.query_value<std::int64_t>("PRAGMA user_version").value_or(0);
    if (version > BOOK_FORMAT_VERSION)
        throw domain::ValueError(fmt::format(
            "Ce livre a été enregistré par une version plus récente de Ledrino (format {}, cette "
            "version lit jusqu'au format {}). Il n'a pas été ouvert ni modifié : installez la "
            "version à jour.",
            version, BOOK_FORMAT_VERSION));
    if (!foreign_code.empty())
        throw domain::ValueError(fmt::format(
            "Le livre contient du code qui n'est pas celui de Ledrino ({}) : il n'a pas été "
            "ouvert ni modifié et ce code n'a pas été exécuté. Retirez-le ou restaurez une "
            "sauvegarde.",
            fmt::join(foreign_code, ", ")));
}

void mark_book_format(Database& db) {
    if (db.query_value<std::int64_t>("PRAGMA user_version").value_or(0) < BOOK_FORMAT_VERSION)
        db.exec(fmt::format("PRAGMA user_version = {}", BOOK_FORMAT_VERSION));
}

}  // namespace ledrino::data
