/*
 * Turns integer amounts in hundredths, rates and UTF-8 text into the strings that documents
 * display or store. Machine amounts go through plain, which uses integer arithmetic only and so
 * never rounds; the grouped amounts for people are left to domain::format_amount. Shortening and
 * file naming both work on the pieces returned by code_points, so neither cuts a valid multi-byte
 * character in half.
 */
#include "documents/formats.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "domain/money.hpp"

namespace ledrino::documents {

namespace {

std::uint64_t magnitude(std::int64_t minor) {
    // Negates in unsigned arithmetic, because the smallest int64 has no positive counterpart and a
    // plain minus would overflow.
    return minor < 0 ? ~static_cast<std::uint64_t>(minor) + 1 : static_cast<std::uint64_t>(minor);
}

// Two decimals with `point`, no grouping.
std::string plain(std::int64_t minor, char point) {
    const std::uint64_t m = magnitude(minor);
    // The sign is written separately since the whole part may be zero: -50 gives "-0.50". The
    // padding keeps 1205 as "12.05".
    return fmt::format("{}{}{}{:02}", minor < 0 ? "-" : "", m / 100, point, m % 100);
}

// The UTF-8 pieces of one code point each (an invalid byte is its own piece).
std::vector<std::string_view> code_points(std::string_view text) {
    // The pieces are views into `text`, which must outlive them; joined in order they give back
    // the input, even when it is malformed.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (byte >= 0xF0)
            length = 4;
        else if (byte >= 0xE0)
            length = 3;
        else if (byte >= 0xC0)
            length = 2;
        // Must come before the continuation check, which would otherwise read past the end of a
        // truncated character.
        if (i + length > text.size()) length = 1;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace

std::string amt(std::int64_t minor) {
    return plain(minor, '.');
}

std::string amt_fr(std::int64_t minor, std::string_view currency) {
    return domain::format_amount(minor, currency.empty() ? std::string_view("CDF") : currency,
                                 NARROW_NBSP, ",");
}

std::string amt_pdf(std::int64_t minor, std::string_view currency) {
    return domain::format_amount(minor, currency.empty() ? std::string_view("CDF") : currency, NBSP,
                                 ",");
}

std::string fec_amount(std::int64_t minor) {
    return plain(minor, ',');
}

std::string pct_fr(double rate) {
    if (!std::isfinite(rate)) return "0";
    const double percent = rate * 100.0;
    // Six significant digits hide binary noise: 0.07 × 100 is slightly above 7 but prints as "7".
    std::string text = fmt::format("{:.6g}", percent);
    // The exponent form appears for very large or tiny values: 2500000 prints as "2.5e+06" and is
    // redone as "2500000".
    if (text.find_first_of("eE") != std::string::npos) {
        // Far from any real tax rate: fixed notation, trimmed.
        text = fmt::format("{:.6f}", percent);
        if (text.find('.') != std::string::npos) {
            while (!text.empty() && text.back() == '0') text.pop_back();
            if (!text.empty() && text.back() == '.') text.pop_back();
        }
    }
    // A tiny negative such as -0.000000001 trims down to "-0".
    if (text == "-0") text = "0";
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

std::string clip(std::string_view text, std::size_t n) {
    const auto points = code_points(text);
    if (points.size() <= n) return std::string(text);
    // Leaves one place for the ellipsis; the zero case is separate because n - 1 would wrap
    // around.
    std::size_t keep = n == 0 ? 0 : n - 1;
    auto is_space = [&](std::size_t index) { return points[index] == " "; };
    // Cut back to the last space when the cut falls inside a word and a space
    // lies in the second half of the kept part.
    if (keep > 0 && !is_space(keep - 1) && !is_space(keep)) {
        // Searches from keep - 1 down to n / 2. With n = 18, "Fournitures de bureau" would be cut
        // after "bu"; the space at index 14 is found and the result is "Fournitures de…".
        for (std::size_t i = keep; i-- > n / 2;) {
            if (is_space(i)) {
                keep = i;
                break;
            }
        }
    }
    auto trailing = [](std::string_view point) {
        return point == " " || point == "," || point == ";" || point == ":" || point == "-" ||
               point == "\u2014" || point == "(";
    };
    while (keep > 0 && trailing(points[keep - 1])) --keep;
    std::string out;
    for (std::size_t i = 0; i < keep; ++i) out += points[i];
    out += "\u2026";
    return out;
}

std::string safe_file_name(std::string_view text) {
    std::string out;
    for (const auto point : code_points(text)) {
        const auto byte = static_cast<unsigned char>(point[0]);
        const bool refused =
            point.size() == 1 && (byte < 0x20 || byte == 0x7F || point == "/" || point == "\\" ||
                                  point == ":" || point == "*" || point == "?" || point == "\"" ||
                                  point == "<" || point == ">" || point == "|");
        const bool invalid = point.size() == 1 && byte >= 0x80;
        if (refused || invalid) {
            out += '_';
        } else {
            // The limit counts bytes and is tested before a whole code point is added, so an
            // accented letter is kept entire or dropped.
            if (out.size() + point.size() > 120) break;
            out += point;
        }
    }
    // No hidden file, no name made of dots, no blank ends.
    std::size_t start = 0;
    while (start < out.size() && (out[start] == '.' || out[start] == ' ')) ++start;
    out.erase(0, start);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    // Reached for empty input or names such as "...", which the trimming above removes completely.
    if (out.empty()) return "document";
    return out;
}

}  // namespace ledrino::documents
