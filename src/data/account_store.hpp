#pragma once
// Reading the chart of accounts.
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

private:
    Database& db_;
};

}  // namespace ledrino::data
