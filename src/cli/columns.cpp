/*
 * Lays out listing cells by counting UTF-8 code points instead of bytes. The amount columns format
 * a number first and then pass through right.
 */
#include "cli/columns.hpp"

#include "domain/money.hpp"

namespace ledrino::cli {
namespace {

// Bytes of the form 10xxxxxx continue a character: é is C3 A9, and A9 & C0 gives 80, so it counts
// once.
bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::size_t text_width(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if (!is_continuation(c)) ++n;
    return n;
}

std::string left(std::string_view utf8, std::size_t width) {
    std::size_t points = 0;
    std::size_t cut = utf8.size();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(utf8[i]))) continue;
        if (points == width) {
            cut = i;
            break;
        }
        ++points;
    }
    std::string out(utf8.substr(0, cut));
    // points cannot exceed width, because the loop stops at the code point after the last one that
    // fits; the subtraction therefore never wraps.
    out.append(width - points, ' ');
    return out;
}

std::string right(std::string_view utf8, std::size_t width) {
    const std::size_t w = text_width(utf8);
    std::string out(w < width ? width - w : 0, ' ');
    out.append(utf8);
    return out;
}

std::string amount_column(std::int64_t minor, std::size_t width) {
    return right(domain::format_grouped(domain::from_minor(minor), 2), width);
}

std::string whole_amount_column(std::int64_t minor, std::size_t width) {
    return right(domain::format_grouped(domain::from_minor(minor), 0), width);
}

}  // namespace ledrino::cli
