#pragma once
// Accounts of the SYSCOHADA chart: code, title and normal balance side.
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ledrino::domain {

// Normal balance of an account; the character is what the book stores.
enum class Side : char { Debit = 'D', Credit = 'C', Mixed = 'M' };

std::string_view side_code(Side side);                      // "D", "C" or "M"
std::optional<Side> side_from_code(std::string_view code);  // absent for anything else

// Depreciation and impairment of assets, stocks and treasury: credit whatever the class.
inline constexpr std::array<std::string_view, 4> CONTRA_ASSET_PREFIXES{"28", "29", "39", "59"};

// Side of a code when nobody chose one: contra-asset prefixes (28, 29, 39, 59)
// are credit; otherwise the default of the code's class, Mixed when none.
Side default_side_for(std::string_view code);

// Label of a class 1..9, "Inconnu" otherwise.
std::string_view class_label(int account_class);

// Surrounding white space removed.
std::string normalize_code(std::string_view code);

// Normalises and checks a code; throws ValueError with the first broken rule.
std::string validate_code(std::string_view code);

// The longest strictly shorter prefix of the normalised code that exists, so
// 4110001 hangs under 411 when 411000 does not exist; absent when none does.
std::optional<std::string> nearest_ancestor(std::string_view code,
                                            const std::set<std::string>& existing);

struct Account {
    std::string code{};
    std::string name{};
    Side side = Side::Mixed;

    int account_class() const;  // first digit of the code, 0 when none
    std::string_view class_label() const;
    bool is_balance_sheet() const;     // classes 1..5
    bool is_income_statement() const;  // classes 6..8
};

}  // namespace ledrino::domain
