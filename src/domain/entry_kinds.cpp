/*
 * Tests a journal and reference pair against the EntryKind constants; the named predicates all end
 * in is_kind, for one kind or for an array of kinds until one matches.
 */
#include "domain/entry_kinds.hpp"

#include "domain/text.hpp"

namespace ledrino::domain {

bool is_kind(const EntryKind& kind, std::string_view journal, std::string_view reference) {
    // The journal is compared as written, case included, whatever the match mode.
    if (!kind.journal.empty() && journal != kind.journal) return false;
    switch (kind.match) {
        case ReferenceMatch::Exact:
            return reference == kind.reference;
        case ReferenceMatch::ExactAnyCase:
            // Only the incoming reference is upper-cased, so a kind compared this way needs its
            // constant in upper case.
            return upper_ascii(reference) == kind.reference;
        case ReferenceMatch::PrefixAnyCase:
            // substr stops at the end of a short reference, which then simply differs.
            // "reeval-2025" is cut to "reeval-" and matches "REEVAL-".
            return upper_ascii(reference.substr(0, kind.reference.size())) == kind.reference;
        case ReferenceMatch::Prefix:
            return reference.starts_with(kind.reference);
    }
    return false;
}

bool is_carry_forward(std::string_view journal, std::string_view reference) {
    return is_kind(CARRY_FORWARD, journal, reference);
}

bool is_closing(std::string_view journal, std::string_view reference) {
    return is_kind(CLOSING, journal, reference);
}

bool is_revaluation(std::string_view journal, std::string_view reference) {
    return is_kind(REVALUATION, journal, reference);
}

bool is_book_opening(std::string_view journal, std::string_view reference) {
    return is_any_kind(BOOK_OPENING_KINDS, journal, reference);
}

bool is_opening(std::string_view journal, std::string_view reference) {
    return is_any_kind(OPENING_KINDS, journal, reference);
}

bool is_reserved_reference(std::string_view journal, std::string_view reference) {
    return is_any_kind(RESERVED_KINDS, journal, reference);
}

}  // namespace ledrino::domain
