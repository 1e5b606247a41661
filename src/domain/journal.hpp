#pragma once
// The six journals an entry can belong to; no other journal code exists.
#include <array>
#include <string_view>

namespace ledrino::domain {

struct JournalInfo {
    std::string_view code;
    std::string_view name;
};

inline constexpr std::array<JournalInfo, 6> JOURNALS{{
    {"ACH", "Journal des achats"},
    {"VTE", "Journal des ventes"},
    {"BQ", "Journal de banque"},
    {"CAI", "Journal de caisse"},
    {"OD", "Opérations diverses"},
    {"AN", "À-nouveaux (report d'ouverture)"},
}};

constexpr bool is_journal(std::string_view code) {
    for (const auto& j : JOURNALS)
        if (j.code == code) return true;
    return false;
}

}  // namespace ledrino::domain
