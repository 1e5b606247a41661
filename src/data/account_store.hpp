#pragma once
// Reading the chart of accounts, and retitling an account.
#include <optional>
#include <string>
#include <string_view>

namespace ledrino::data {

class Database;

class AccountStore {
public:
    explicit AccountStore(Database& db) : db_(db) {}

    // The account's title; nothing when the chart has no such code.
    std::optional<std::string> name(std::string_view code);
    // Gives the account another title (code, side and state unchanged); false
    // when the chart has no such code.
    bool rename(std::string_view code, std::string_view name);

private:
    Database& db_;
};

}  // namespace ledrino::data
