/*
 * Maps the two kinds of third party to their code, label, parent account and side, tidies fiscal
 * identifiers, and works out the next sub-account code and lettering mark. The text overloads
 * convert to the enum and defer to the enum version, so each mapping is written once. Numbers and
 * letters are incremented as strings with a carry from right to left, which spares them any
 * integer limit.
 */
#include "domain/tier.hpp"

#include <algorithm>

#include "domain/text.hpp"

namespace ledrino::domain {

std::string_view kind_code(TierKind kind) {
    return kind == TierKind::Client ? CLIENT : FOURNISSEUR;
}

// Unlike the text overloads below, this reports an unknown code as absent instead of taking it for
// a supplier.
std::optional<TierKind> kind_from_code(std::string_view code) {
    if (code == CLIENT) return TierKind::Client;
    if (code == FOURNISSEUR) return TierKind::Fournisseur;
    return std::nullopt;
}

std::string_view kind_label(TierKind kind) {
    return kind == TierKind::Client ? "Client" : "Fournisseur";
}

std::string_view kind_label(std::string_view kind) {
    // The match is exact, so "Client" with a capital or an empty string gives the supplier label.
    return kind_label(kind == CLIENT ? TierKind::Client : TierKind::Fournisseur);
}

std::string_view base_for(TierKind kind) {
    return kind == TierKind::Client ? CLIENT_BASE : FOURNISSEUR_BASE;
}

std::string_view base_for(std::string_view kind) {
    return base_for(kind == CLIENT ? TierKind::Client : TierKind::Fournisseur);
}

Side side_for(TierKind kind) {
    return kind == TierKind::Client ? Side::Debit : Side::Credit;
}

Side side_for(std::string_view kind) {
    return side_for(kind == CLIENT ? TierKind::Client : TierKind::Fournisseur);
}

bool is_customer_type(std::string_view code) {
    return std::any_of(CUSTOMER_TYPES.begin(), CUSTOMER_TYPES.end(),
                       [&](const CustomerType& type) { return type.code == code; });
}

std::string fiscal_text(std::string_view text, std::size_t max) {
    std::string collapsed;
    collapsed.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool blank = byte < 0x20 || byte == 0x7f || c == ' ';
        if (blank) {
            // A blank is written only after a non-blank, which drops leading ones and merges runs;
            // one trailing space may remain for trim.
            if (!collapsed.empty() && collapsed.back() != ' ') collapsed.push_back(' ');
        } else {
            collapsed.push_back(c);
        }
    }
    // trim also strips Unicode spaces at the ends, which the byte loop copied unchanged.
    std::string tidy = trim(collapsed);
    // Cut at a code-point boundary.
    std::size_t points = 0;
    for (std::size_t i = 0; i < tidy.size(); ++i) {
        if ((static_cast<unsigned char>(tidy[i]) & 0xC0) == 0x80) continue;
        // The count is compared before it is raised, so the cut falls on the character after the
        // last allowed one. "AB CD" with max 3 becomes "AB ", hence the second trim.
        if (points++ == max) {
            tidy.resize(i);
            return trim(tidy);
        }
    }
    return tidy;
}

namespace {

std::string_view without_leading_zeros(std::string_view digits) {
    // A suffix made of zeros alone becomes empty, the form in which next_tier_code holds zero.
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

// Numeric order of two digit strings without leading zeros.
bool number_less(std::string_view a, std::string_view b) {
    // Byte order matches numeric order only at equal length; otherwise the longer number is
    // larger, as 10 is over 9.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string plus_one(std::string_view digits) {
    std::string out(digits);
    // Each 9 turns to 0 and carries left: "199" gives "200", and "999" runs out of digits and gets
    // a leading 1.
    for (std::size_t i = out.size(); i-- > 0;) {
        if (out[i] != '9') {
            ++out[i];
            return out;
        }
        out[i] = '0';
    }
    return "1" + out;
}

}  // namespace

std::string next_tier_code(std::string_view base, std::span<const std::string> codes) {
    std::string_view highest;  // "" = 0
    for (const std::string& code : codes) {
        if (code.size() <= base.size() || std::string_view(code).substr(0, base.size()) != base)
            continue;
        const std::string_view suffix = std::string_view(code).substr(base.size());
        if (!all_digits(suffix)) continue;
        const std::string_view value = without_leading_zeros(suffix);
        if (number_less(highest, value)) highest = value;
    }
    // With 4110009 and 41112 under 411, the suffixes count as 9 and 12, so the result is 4110013.
    // After 9999 the number grows to five digits without padding.
    std::string next = plus_one(highest.empty() ? "0" : highest);
    if (next.size() < 4) next.insert(0, 4 - next.size(), '0');
    return std::string(base) + next;
}

bool is_letter_code(std::string_view letter) {
    return !letter.empty() &&
           std::all_of(letter.begin(), letter.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string next_letter(std::string_view letter) {
    std::string out(letter);
    // Z plays the part of 9 in plus_one. The input is expected to be A–Z or empty, as other
    // characters are not rejected here.
    for (std::size_t i = out.size(); i-- > 0;) {
        if (out[i] < 'Z') {
            ++out[i];
            return out;
        }
        out[i] = 'A';
    }
    return "A" + out;
}

bool letter_after(std::string_view a, std::string_view b) {
    // The comparison is strict, so equal marks give false either way round.
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

}  // namespace ledrino::domain
