#pragma once
// Till presets created with every book: built-in, inactive (someone must
// activate one before it is offered at the till), TVA 0, central currency.
#include <array>
#include <string_view>

namespace ledrino::seed {

struct BuiltinPreset {
    std::string_view key;
    std::string_view label;
    std::string_view unit_label;
    std::string_view revenue_account;
    std::string_view treasury_account;
};

extern const std::array<BuiltinPreset, 12> BUILTIN_PRESETS;

}  // namespace ledrino::seed
