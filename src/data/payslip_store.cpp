#include "data/payslip_store.hpp"

#include "data/seeding.hpp"
#include "data/sqlite.hpp"

namespace ledrino::data {

std::string PayslipStore::personnel_due_account(std::optional<std::int64_t> entry_id,
                                                std::int64_t net) {
    if (entry_id) {
        if (auto code = db_.query_value<std::string>(
                "SELECT account_code FROM entry_lines WHERE entry_id = ? "
                "AND account_code IN ('421', '422') AND credit = ? ORDER BY id LIMIT 1",
                *entry_id, net))
            return *code;
    }
    // Personnel, rémunérations dues: 422 in the official numbering, 421 in the older one.
    return uses_legacy_chart(db_) ? "421" : "422";
}

std::string PayslipStore::personnel_due_account(std::int64_t payslip_id) {
    Statement st = db_.prepare("SELECT entry_id, net FROM payslips WHERE id = ?");
    st.bind(1, payslip_id);
    if (!st.step()) return personnel_due_account(std::nullopt, 0);
    const auto entry_id = st.get<std::optional<std::int64_t>>(0);
    const std::int64_t net = st.get_int64(1);
    st = Statement();
    return personnel_due_account(entry_id, net);
}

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
