/*
 * Reads and writes payroll rows in the database, turning each result row into a domain object. The
 * SELECTs share a column list per table, and a matching reader picks the values out by position,
 * so list and reader change together. A payslip starts as "calcule", moves to "comptabilise" when
 * linked to its posting entry and to "paye" when linked to its payment entry; detach_entry walks
 * those steps back. Writes that touch several rows together run inside a transaction. The
 * personnel account is looked up in the posted entry first, with the book's plan codes as the
 * fallback.
 */
#include "data/payslip_store.hpp"

#include "data/seeding.hpp"
#include "data/sqlite.hpp"

namespace ledrino::data {

namespace payroll = domain::payroll;

namespace {

// The order is a contract with payslip_of, which reads positions 0 to 16: a column added in the
// middle shifts those after it. The prefixes require the query to name payslips `p` and employees
// `e`.
constexpr const char* PAYSLIP_COLUMNS =
    "p.id, p.employee_id, p.year, p.month, p.base, p.primes, p.brut, p.cnss_sal, p.ipr, p.net, "
    "p.cnss_pat, p.inpp, p.onem, p.status, p.entry_id, p.paid_entry_id, e.name";

// Expects a statement standing on a row, so callers step first and check the result.
payroll::Payslip payslip_of(const Statement& st) {
    payroll::Payslip p;
    p.id = st.get_int64(0);
    p.employee_id = st.get_int64(1);
    p.year = static_cast<int>(st.get_int64(2));
    p.month = static_cast<int>(st.get_int64(3));
    p.base = st.get_int64(4);
    p.primes = st.get_int64(5);
    p.brut = st.get_int64(6);
    p.cnss_sal = st.get_int64(7);
    p.ipr = st.get_int64(8);
    p.net = st.get_int64(9);
    p.cnss_pat = st.get_int64(10);
    p.inpp = st.get_int64(11);
    p.onem = st.get_int64(12);
    p.status = payroll::status_from_key(st.get_text(13));
    // Both links are nullable: an absent value means no such entry is linked, which an ordinary
    // integer could not tell from an id.
    p.entry_id = st.get<std::optional<std::int64_t>>(14);
    p.paid_entry_id = st.get<std::optional<std::int64_t>>(15);
    // Comes from a LEFT JOIN, so the column is NULL when no employee row matches the payslip.
    p.employee_name = st.get_text(16);
    return p;
}

// Positions 0 to 7 follow EMPLOYEE_COLUMNS in the same way.
payroll::Employee employee_of(const Statement& st) {
    payroll::Employee e;
    e.id = st.get_int64(0);
    e.name = st.get_text(1);
    e.poste = st.get_text(2);
    e.matricule = st.get_text(3);
    e.cnss_number = st.get_text(4);
    e.base_salary = st.get_int64(5);
    e.dependents = static_cast<int>(st.get_int64(6));
    // A stored 0 or null reads as one part.
    const double parts = st.is_null(7) ? 0 : st.get_double(7);
    // A negative value also becomes 1.0, while 0.5 stays 0.5. insert_employee applies the same
    // rule when writing.
    e.parts = parts > 0 ? parts : 1.0;
    return e;
}

// COALESCE turns a NULL text into an empty one before it reaches employee_of. The names carry no
// table prefix, so the list suits queries on employees alone.
constexpr const char* EMPLOYEE_COLUMNS =
    "id, name, COALESCE(poste, ''), COALESCE(matricule, ''), COALESCE(cnss_number, ''), "
    "base_salary, dependents, parts";

}  // namespace

// ---- employees --------------------------------------------------------------

std::vector<payroll::Employee> PayslipStore::employees() {
    Statement st = db_.prepare(std::string("SELECT ") + EMPLOYEE_COLUMNS +
                               " FROM employees WHERE active = 1 ORDER BY name, id");
    std::vector<payroll::Employee> out;
    while (st.step()) out.push_back(employee_of(st));
    return out;
}

// Unlike employees(), this does not filter on `active`, so an inactive employee is still found by
// id.
std::optional<payroll::Employee> PayslipStore::employee(std::int64_t id) {
    Statement st =
        db_.prepare(std::string("SELECT ") + EMPLOYEE_COLUMNS + " FROM employees WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return employee_of(st);
}

// The id in `e` is ignored: the database assigns one, and the row starts active.
std::int64_t PayslipStore::insert_employee(const payroll::Employee& e) {
    db_.execute(
        "INSERT INTO employees (name, poste, matricule, cnss_number, base_salary, dependents, "
        "parts, active) VALUES (?, ?, ?, ?, ?, ?, ?, 1)",
        e.name, e.poste, e.matricule, e.cnss_number, e.base_salary,
        static_cast<std::int64_t>(e.dependents), e.parts > 0 ? e.parts : 1.0);
    // Read right after the insert, since a later insert on the same connection would change the
    // answer.
    return db_.last_insert_rowid();
}

// The payslips go first, so none is left pointing at a removed employee, and the transaction ties
// the two deletes together. The state of the payslips is not looked at; has_posted_payslips
// answers that for a caller who needs to know.
void PayslipStore::delete_employee(std::int64_t id) {
    Transaction tx(db_);
    db_.execute("DELETE FROM payslips WHERE employee_id = ?", id);
    db_.execute("DELETE FROM employees WHERE id = ?", id);
    tx.commit();
}

// The presence of a row is the answer, not the 1 it holds. Either sign is enough: a state past
// "calcule", or a posting link.
bool PayslipStore::has_posted_payslips(std::int64_t employee_id) {
    return db_
        .query_value<std::int64_t>(
            "SELECT 1 FROM payslips WHERE employee_id = ? AND (status <> 'calcule' OR "
            "entry_id IS NOT NULL) LIMIT 1",
            employee_id)
        .has_value();
}

// ---- payslips -------------------------------------------------------------------

std::vector<payroll::Payslip> PayslipStore::payslips(std::optional<int> year,
                                                     std::optional<int> month) {
    // `WHERE 1` is true for each row, so either filter can be appended with AND whether or not the
    // other is there.
    std::string sql = std::string("SELECT ") + PAYSLIP_COLUMNS +
                      " FROM payslips p LEFT JOIN employees e ON e.id = p.employee_id WHERE 1";
    if (year) sql += " AND p.year = ?";
    if (month) sql += " AND p.month = ?";
    sql += " ORDER BY p.year DESC, p.month DESC, p.id DESC";
    Statement st = db_.prepare(sql);
    // Placeholders are numbered in the order the filters were appended: with only a month given,
    // the month is parameter 1.
    int index = 1;
    if (year) st.bind(index++, static_cast<std::int64_t>(*year));
    if (month) st.bind(index++, static_cast<std::int64_t>(*month));
    std::vector<payroll::Payslip> out;
    while (st.step()) out.push_back(payslip_of(st));
    return out;
}

std::optional<payroll::Payslip> PayslipStore::payslip(std::int64_t id) {
    Statement st = db_.prepare(std::string("SELECT ") + PAYSLIP_COLUMNS +
                               " FROM payslips p LEFT JOIN employees e ON e.id = p.employee_id "
                               "WHERE p.id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return payslip_of(st);
}

std::optional<payroll::Payslip> PayslipStore::payslip_for(std::int64_t employee_id, int year,
                                                          int month) {
    Statement st = db_.prepare(std::string("SELECT ") + PAYSLIP_COLUMNS +
                               " FROM payslips p LEFT JOIN employees e ON e.id = p.employee_id "
                               "WHERE p.employee_id = ? AND p.year = ? AND p.month = ?");
    st.bind_all(employee_id, static_cast<std::int64_t>(year), static_cast<std::int64_t>(month));
    if (!st.step()) return std::nullopt;
    return payslip_of(st);
}

// Employee, year and month identify the payslip; the id, state and entry links carried by `p` are
// not written. Recomputing a posted month therefore changes its figures but leaves it posted.
std::int64_t PayslipStore::save_payslip(const payroll::Payslip& p) {
    const auto year = static_cast<std::int64_t>(p.year);
    const auto month = static_cast<std::int64_t>(p.month);
    if (const auto existing = db_.query_value<std::int64_t>(
            "SELECT id FROM payslips WHERE employee_id = ? AND year = ? AND month = ?",
            p.employee_id, year, month)) {
        db_.execute(
            "UPDATE payslips SET base = ?, primes = ?, brut = ?, cnss_sal = ?, ipr = ?, net = ?, "
            "cnss_pat = ?, inpp = ?, onem = ? WHERE id = ?",
            p.base, p.primes, p.brut, p.cnss_sal, p.ipr, p.net, p.cnss_pat, p.inpp, p.onem,
            *existing);
        return *existing;
    }
    // The state is fixed to "calcule" and the two entry links are left out of the column list, so
    // a new payslip starts unposted.
    db_.execute(
        "INSERT INTO payslips (employee_id, year, month, base, primes, brut, cnss_sal, ipr, net, "
        "cnss_pat, inpp, onem, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'calcule')",
        p.employee_id, year, month, p.base, p.primes, p.brut, p.cnss_sal, p.ipr, p.net, p.cnss_pat,
        p.inpp, p.onem);
    return db_.last_insert_rowid();
}

// Link and state change in one statement, so they cannot disagree halfway. An unknown id updates
// nothing.
void PayslipStore::set_posted(std::int64_t id, std::int64_t entry_id) {
    db_.execute("UPDATE payslips SET entry_id = ?, status = 'comptabilise' WHERE id = ?", entry_id,
                id);
}

// The posting link stays in place, which lets detach_entry return the payslip to "comptabilise" if
// the payment goes.
void PayslipStore::set_paid(std::int64_t id, std::int64_t paid_entry_id) {
    db_.execute("UPDATE payslips SET paid_entry_id = ?, status = 'paye' WHERE id = ?",
                paid_entry_id, id);
}

void PayslipStore::delete_payslip(std::int64_t id) {
    db_.execute("DELETE FROM payslips WHERE id = ?", id);
}

const domain::PlanCodes& PayslipStore::plan_codes() {
    return uses_legacy_chart(db_) ? domain::LEGACY_CODES : domain::OHADA_CODES;
}

// ---- entries ----------------------------------------------------------------------

std::string PayslipStore::personnel_due_account(std::optional<std::int64_t> entry_id,
                                                std::int64_t net) {
    // The credit must equal the net exactly, and the lowest line id wins if several match. A net
    // of 150000 credited to 421 gives "421" even when the book's plan code is now 422.
    if (entry_id) {
        if (auto code = db_.query_value<std::string>(
                "SELECT account_code FROM entry_lines WHERE entry_id = ? "
                "AND account_code IN ('421', '422') AND credit = ? ORDER BY id LIMIT 1",
                *entry_id, net))
            return *code;
    }
    return std::string(plan_codes().personnel_due);
}

std::string PayslipStore::personnel_due_account(std::int64_t payslip_id) {
    Statement st = db_.prepare("SELECT entry_id, net FROM payslips WHERE id = ?");
    st.bind(1, payslip_id);
    // An unknown payslip has no entry to search, so this goes straight to the book's own account.
    if (!st.step()) return personnel_due_account(std::nullopt, 0);
    const auto entry_id = st.get<std::optional<std::int64_t>>(0);
    const std::int64_t net = st.get_int64(1);
    // Gives up the statement before the next query; both values were copied out above because the
    // row goes with it.
    st = Statement();
    return personnel_due_account(entry_id, net);
}

// The payment is undone before the posting. Were one entry linked as both, the payslip would end
// at "calcule"; in the reverse order it would end at "comptabilise" with no posting link.
void PayslipStore::detach_entry(std::int64_t entry_id) {
    Transaction tx(db_);
    db_.execute(
        "UPDATE payslips SET paid_entry_id = NULL, status = 'comptabilise' "
        "WHERE paid_entry_id = ?",
        entry_id);
    db_.execute("UPDATE payslips SET entry_id = NULL, status = 'calcule' WHERE entry_id = ?",
                entry_id);
    tx.commit();
}

}  // namespace ledrino::data
