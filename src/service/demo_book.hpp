#pragma once
// The demonstration book: a small trading company's first quarter of 2025,
// filled through the ordinary operations of the service into a book of its
// own, with sign-in names whose passwords are drawn at random and given once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ledrino::service {

class LedrinoService;

inline constexpr std::string_view DEMO_DATA_DIR = "ledrino_data_demo";
inline constexpr std::string_view DEMO_COMPANY = "Congo Trading SARL";
// Length of a demonstration password (letters and digits that cannot be mistaken).
inline constexpr std::size_t DEMO_PASSWORD_LENGTH = 14;

// The demonstration folder beside the book's own data folder (the configured
// one, else ./ledrino_data).
std::filesystem::path demo_data_dir(const std::filesystem::path& machine_dir = {});

struct DemoUser {
    std::string username;
    std::string role;
    std::string password;  // in clear only here, to be shown once
};

struct DemoSummary {
    std::int64_t entries = 0;  // of 2025
    std::int64_t invoices = 0;
    std::int64_t employees = 0;
    std::int64_t assets = 0;
    std::int64_t cost_centers = 0;
    std::int64_t tiers = 0;
    bool balanced = false;  // the trial balance of 2025
    std::vector<DemoUser> users;
};

// A random password of `length` characters from a CSPRNG, with at least a
// lower-case letter, an upper-case letter and a digit.
std::string random_demo_password(std::size_t length = DEMO_PASSWORD_LENGTH);

// How many entries the book holds (a demonstration book already made has some).
std::int64_t book_entry_count(LedrinoService& service);

// Fills the book when it has no entry yet, all of it or nothing, and returns
// what it holds; nothing when the book already has entries. The users are
// stored with their password hashes only.
std::optional<DemoSummary> seed_demo(LedrinoService& service);

}  // namespace ledrino::service
