#include "data/upgrades.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "data/schema.hpp"
#include "data/sqlite.hpp"
#include "seed/starter_currencies.hpp"

namespace ledrino::data {

namespace {

struct Column {
    std::string_view name;
    std::string_view definition;  // type and constraints, as ALTER TABLE ADD COLUMN accepts them
};

bool contains(const std::vector<std::string>& columns, std::string_view name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// The steps run either for real or only to tell whether one would change the
// file: an opening with nothing to upgrade must not ask for the write lock.
struct Upgrader {
    Database& db;
    bool apply = true;
    bool pending = false;  // a step found something to do

    // Adds, in order, each column the table lacks; returns the names added.
    std::vector<std::string_view> add_missing(std::string_view table,
                                              std::initializer_list<Column> wanted) {
        std::vector<std::string_view> added;
        const std::vector<std::string> present = db.table_columns(table);
        if (present.empty()) return added;  // no such table: nothing to upgrade
        for (const Column& column : wanted) {
            if (contains(present, column.name)) continue;
            pending = true;
            if (apply)
                db.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", quote_identifier(table),
                                    quote_identifier(column.name), column.definition));
            added.push_back(column.name);
        }
        return added;
    }
};

bool was_added(const std::vector<std::string_view>& added, std::string_view name) {
    return std::find(added.begin(), added.end(), name) != added.end();
}

// The uniqueness rule of budget lines changed from (year, account) to (year,
// account, month): a table constraint cannot be altered, so the old table is
// moved aside, the current one created, and every old row copied as a
// whole-year line (month 0).
void rebuild_budget_lines(Upgrader& up) {
    Database& db = up.db;
    const std::vector<std::string> old_columns = db.table_columns("budget_lines");
    if (old_columns.empty() || contains(old_columns, "month")) return;
    up.pending = true;
    if (!up.apply) return;

    std::string aside = "budget_lines_before_month";
    for (int n = 2; db.table_exists(aside); ++n)
        aside = fmt::format("budget_lines_before_month_{}", n);
    db.exec(fmt::format("ALTER TABLE budget_lines RENAME TO {}", quote_identifier(aside)));

    for (const auto& table : schema_tables())
        if (table.name == "budget_lines") db.exec(table.create_sql);

    // Copy what both shapes have; an old table without some column gets the
    // current default for it.
    const std::vector<std::string> new_columns = db.table_columns("budget_lines");
    std::string target, source;
    for (const std::string& column : new_columns) {
        if (column == "month" || !contains(old_columns, column)) continue;
        const std::string quoted = quote_identifier(column);
        target += quoted + ", ";
        source += quoted + ", ";
    }
    db.exec(fmt::format("INSERT INTO budget_lines ({}month) SELECT {}0 FROM {} ORDER BY rowid",
                        target, source, quote_identifier(aside)));
    db.exec(fmt::format("DROP TABLE {}", quote_identifier(aside)));
}

void run_upgrades(Upgrader& up) {
    Database& db = up.db;
    // 1
    up.add_missing("entry_lines", {{"lettre", "TEXT"}, {"pointe", "INTEGER NOT NULL DEFAULT 0"}});
    // 2
    up.add_missing("closures", {{"affectation_entry_id", "INTEGER"}});
    // 3
    up.add_missing("entries", {{"due_date", "TEXT"},
                               {"reversal_of", "INTEGER"},
                               {"reversal_reason", "TEXT DEFAULT ''"},
                               {"reviewed_by", "TEXT"},
                               {"reviewed_at", "TEXT"},
                               {"reversal_origin", "TEXT DEFAULT ''"},
                               {"entry_number", "TEXT"}});
    // 4
    up.add_missing("tiers", {{"payment_terms", "INTEGER DEFAULT 30"},
                             {"nif", "TEXT DEFAULT ''"},
                             {"rccm", "TEXT DEFAULT ''"},
                             {"id_nat", "TEXT DEFAULT ''"},
                             {"customer_type", "TEXT DEFAULT ''"},
                             {"vat_registered", "INTEGER NOT NULL DEFAULT 0"}});
    // 5
    up.add_missing("invoice_lines", {{"tva_nature", "TEXT NOT NULL DEFAULT 'taxable'"}});
    // 6
    up.add_missing("entries", {{"rate", "REAL NOT NULL DEFAULT 1"},
                               {"cost_center_id", "INTEGER REFERENCES cost_centers(id)"}});
    // 7
    up.add_missing("invoices", {{"origin_invoice_id", "INTEGER REFERENCES invoices(id)"}});
    // 8: null = the existing versions count for every country
    up.add_missing("tax_tables", {{"country", "TEXT"}});
    // 9
    up.add_missing("employees", {{"parts", "REAL NOT NULL DEFAULT 1.0"}});
    // 10
    up.add_missing("assets", {{"disposal_date", "TEXT"}, {"disposal_price", "INTEGER"}});
    // 11
    up.add_missing("statement_lines", {{"currency", "TEXT NOT NULL DEFAULT 'CDF'"}});
    // 12: hashes stay null; the integrity chain fills them when the book is opened
    up.add_missing("entries", {{"created_by", "TEXT"}, {"chain_hash", "TEXT"}});
    // 13
    up.add_missing("closures", {{"seal_hash", "TEXT"},
                                {"seal_last_id", "INTEGER"},
                                {"seal_entry_count", "INTEGER"},
                                {"seal_tb_sig", "TEXT"},
                                {"sealed_at", "TEXT"},
                                {"sealed_by", "TEXT"}});
    // 14
    rebuild_budget_lines(up);
    // 15
    if (was_added(up.add_missing("currencies", {{"rate_to_cdf", "REAL NOT NULL DEFAULT 1"}}),
                  "rate_to_cdf") &&
        up.apply) {
        for (const auto& currency : seed::SEED_CURRENCIES)
            db.execute("UPDATE currencies SET rate_to_cdf = ? WHERE code = ?", currency.rate,
                       currency.code);
    }
    // null date: every existing rate counts as indicative
    up.add_missing("currencies", {{"rate_date", "TEXT"}});
    // 16
    up.add_missing("guichet_presets", {{"lines_json", "TEXT NOT NULL DEFAULT ''"}});
    if (was_added(up.add_missing("guichet_presets", {{"activated_by", "TEXT NOT NULL DEFAULT ''"}}),
                  "activated_by") &&
        up.apply) {
        // Only presets already in use stay visible at the till.
        db.exec(
            "UPDATE guichet_presets SET active = 0 WHERE builtin = 1 AND NOT EXISTS "
            "(SELECT 1 FROM guichet_operations o WHERE o.preset_id = guichet_presets.id)");
    }
    // 17
    up.add_missing("guichet_operations", {{"customer", "TEXT NOT NULL DEFAULT ''"},
                                          {"tier_code", "TEXT NOT NULL DEFAULT ''"}});
    // 18
    up.add_missing("receipts", {{"tva_minor", "INTEGER NOT NULL DEFAULT 0"},
                                {"tva_rate", "REAL NOT NULL DEFAULT 0"},
                                {"status", "TEXT NOT NULL DEFAULT 'active'"},
                                {"void_entry_id", "INTEGER"}});
    // 19: one register row per return and period, the filed one kept (else the
    // newest), before the unique index is made
    if (db.table_exists("declarations") &&
        db.query_value<int>("SELECT 1 FROM declarations GROUP BY kind, period"
                            " HAVING COUNT(*) > 1 LIMIT 1")) {
        up.pending = true;
        if (up.apply)
            db.exec(
                "DELETE FROM declarations WHERE id NOT IN (SELECT (SELECT k.id FROM"
                " declarations k WHERE k.kind = d.kind AND k.period = d.period"
                " ORDER BY k.status = 'filed' DESC, k.id DESC LIMIT 1)"
                " FROM declarations d GROUP BY d.kind, d.period)");
    }
}

}  // namespace

void upgrade_schema(Database& db) {
    Upgrader up{db};
    run_upgrades(up);
}

bool upgrade_needed(Database& db) {
    Upgrader up{db, false};
    run_upgrades(up);
    return up.pending;
}

}  // namespace ledrino::data
