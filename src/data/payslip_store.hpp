#pragma once
// The stored side of payslips, as far as the entries need it: the account a
// net pay was credited to, and a payslip's state when its entries go.
#include <cstdint>
#include <optional>
#include <string>

namespace ledrino::data {

class Database;

class PayslipStore {
public:
    explicit PayslipStore(Database& db) : db_(db) {}

    // The account a payslip's net pay was credited to (421 or 422 line of its
    // entry whose credit equals the net), else the book's personnel account.
    std::string personnel_due_account(std::int64_t payslip_id);
    std::string personnel_due_account(std::optional<std::int64_t> entry_id, std::int64_t net);

    // The deleted entry was a payslip's payment (back to "comptabilise") or
    // its posting (back to "calcule").
    void detach_entry(std::int64_t entry_id);

private:
    Database& db_;
};

}  // namespace ledrino::data
