#pragma once
// Treasury accounts (class 5: cash, bank, mobile money) as the entries use them.
#include <cstdint>
#include <string_view>

namespace ledrino::data {

class Database;

class TreasuryStore {
public:
    explicit TreasuryStore(Database& db) : db_(db) {}

    // Ticks the entry's lines on treasury accounts as reconciled.
    void point_treasury_lines(std::int64_t entry_id);
    // A payment is taken from or collected on an existing class-5 account.
    void require_treasury(std::string_view code);

private:
    Database& db_;
};

}  // namespace ledrino::data
