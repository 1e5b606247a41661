#pragma once
// The system entries the program recognises by their journal and reference:
// the carry-forward and the closing entry of a closed year, the openings of
// the book's history, the currency revaluation, an asset's disposal. Only
// their own features write them; reports leave some of them out of a period,
// posting refuses their references to everybody else. Every test of a kind,
// in C++ or in SQL, is built from the constants below.
#include <array>
#include <string_view>

namespace ledrino::domain {

enum class ReferenceMatch {
    Exact,          // the reference as written
    ExactAnyCase,   // the reference, ASCII letters compared upper-case
    PrefixAnyCase,  // a reference beginning with it, compared upper-case
    Prefix,         // a reference beginning with it, as written
};

struct EntryKind {
    std::string_view journal;  // empty: any journal
    std::string_view reference;
    ReferenceMatch match = ReferenceMatch::Exact;
};

// Carry-forward of a closing: AN "A-NOUVEAU".
inline constexpr EntryKind CARRY_FORWARD{"AN", "A-NOUVEAU", ReferenceMatch::Exact};
// The closing entry of a year: OD "CLOTURE".
inline constexpr EntryKind CLOSING{"OD", "CLOTURE", ReferenceMatch::Exact};
// Opening balance sheet of the book's history: AN "BILAN-INITIAL".
inline constexpr EntryKind INITIAL_BALANCE_SHEET{"AN", "BILAN-INITIAL",
                                                 ReferenceMatch::ExactAnyCase};
// Trial-balance take-over at a date: AN "REPRISE-…".
inline constexpr EntryKind BALANCE_TAKEOVER{"AN", "REPRISE-", ReferenceMatch::PrefixAnyCase};
// Opening balance of one account: OD "BAL-…".
inline constexpr EntryKind ACCOUNT_OPENING{"OD", "BAL-", ReferenceMatch::PrefixAnyCase};
// Currency revaluation or its reversal: OD "REEVAL-…".
inline constexpr EntryKind REVALUATION{"OD", "REEVAL-", ReferenceMatch::PrefixAnyCase};
// An asset's disposal: "CESSION-…" in whatever journal it was written.
inline constexpr EntryKind ASSET_DISPOSAL{"", "CESSION-", ReferenceMatch::Prefix};

// Openings of the book's history, counted in every later opening balance.
inline constexpr std::array BOOK_OPENING_KINDS{INITIAL_BALANCE_SHEET, BALANCE_TAKEOVER};
// Every opening written by the balance imports.
inline constexpr std::array OPENING_KINDS{INITIAL_BALANCE_SHEET, BALANCE_TAKEOVER, ACCOUNT_OPENING};
// References nobody may post by hand: the openings and the revaluation.
inline constexpr std::array RESERVED_KINDS{REVALUATION, INITIAL_BALANCE_SHEET, BALANCE_TAKEOVER,
                                           ACCOUNT_OPENING};

// Whether an entry of this journal and reference (absent = empty) is of the kind.
bool is_kind(const EntryKind& kind, std::string_view journal, std::string_view reference);
template <std::size_t N>
bool is_any_kind(const std::array<EntryKind, N>& kinds, std::string_view journal,
                 std::string_view reference) {
    for (const auto& kind : kinds)
        if (is_kind(kind, journal, reference)) return true;
    return false;
}

bool is_carry_forward(std::string_view journal, std::string_view reference);
bool is_closing(std::string_view journal, std::string_view reference);
bool is_revaluation(std::string_view journal, std::string_view reference);
// BILAN-INITIAL or REPRISE-… in AN.
bool is_book_opening(std::string_view journal, std::string_view reference);
// The book openings and BAL-… in OD.
bool is_opening(std::string_view journal, std::string_view reference);
// A revaluation or an opening.
bool is_reserved_reference(std::string_view journal, std::string_view reference);

}  // namespace ledrino::domain
