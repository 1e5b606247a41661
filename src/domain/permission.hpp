#pragma once
// The rights a role may grant. A right is checked by its value, never by a
// spelling: a misspelt right does not compile.
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace ledrino::domain {

enum class Permission : std::uint8_t {
    Post,           // post entries, third parties, invoices
    Delete,         // delete entries and what owns them
    Close,          // close and reopen years
    Budget,         // edit budgets
    Config,         // company settings, backups, data folder
    ManageUsers,    // create, change and deactivate users
    Guichet,        // sell at the counter till
    GuichetConfig,  // set the till's presets and accounts
};

// The short name a refusal quotes ("post", "manage_users"…).
constexpr std::string_view permission_key(Permission p) {
    switch (p) {
        case Permission::Post:
            return "post";
        case Permission::Delete:
            return "delete";
        case Permission::Close:
            return "close";
        case Permission::Budget:
            return "budget";
        case Permission::Config:
            return "config";
        case Permission::ManageUsers:
            return "manage_users";
        case Permission::Guichet:
            return "guichet";
        case Permission::GuichetConfig:
            return "guichet_config";
    }
    return "?";
}

// A set of rights, one bit each.
class Permissions {
public:
    constexpr Permissions() = default;
    constexpr Permissions(std::initializer_list<Permission> held) {
        for (const Permission p : held) insert(p);
    }
    constexpr bool contains(Permission p) const { return (bits_ & bit(p)) != 0; }
    constexpr void insert(Permission p) { bits_ = static_cast<std::uint16_t>(bits_ | bit(p)); }
    constexpr bool empty() const { return bits_ == 0; }
    friend constexpr bool operator==(Permissions, Permissions) = default;

private:
    static constexpr std::uint16_t bit(Permission p) {
        return static_cast<std::uint16_t>(1u << static_cast<unsigned>(p));
    }
    std::uint16_t bits_ = 0;
};

}  // namespace ledrino::domain
