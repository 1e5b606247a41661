/*
 * Turns an entry kind into a parenthesised SQL condition on reference and, when the kind names
 * one, journal. Values are written into the text as quoted literals, so the caller has nothing to
 * bind.
 */
#include "data/entry_kind_sql.hpp"

#include <fmt/format.h>

namespace ledrino::data {

namespace {

// The constants are ours, but a quote in one must still not end the literal.
std::string literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Doubling the quote is SQL's escape: d'or becomes 'd''or'.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

}  // namespace

std::string kind_sql(const domain::EntryKind& kind, std::string_view table) {
    const std::string reference = fmt::format("coalesce({}.reference, '')", table);
    const std::string value = literal(kind.reference);
    std::string test;
    // The any-case forms uppercase only the column, so the kind's reference must already be in
    // capitals. The prefix length is counted in bytes here but in characters by substr, so the two
    // agree for ASCII prefixes.
    switch (kind.match) {
        case domain::ReferenceMatch::Exact:
            test = fmt::format("{} = {}", reference, value);
            break;
        case domain::ReferenceMatch::ExactAnyCase:
            test = fmt::format("upper({}) = {}", reference, value);
            break;
        case domain::ReferenceMatch::PrefixAnyCase:
            test = fmt::format("substr(upper({}), 1, {}) = {}", reference, kind.reference.size(),
                               value);
            break;
        case domain::ReferenceMatch::Prefix:
            test = fmt::format("substr({}, 1, {}) = {}", reference, kind.reference.size(), value);
            break;
    }
    // The outer parentheses let the condition be negated or joined with OR without regrouping.
    if (kind.journal.empty()) return "(" + test + ")";
    return fmt::format("({}.journal_code = {} AND {})", table, literal(kind.journal), test);
}

}  // namespace ledrino::data
