// The command-line argument parsers: each input is one argument as typed.
// Only CliInputError may come out; what is accepted must read back as typed.
#include <cmath>
#include <string>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "domain/date.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace ledrino;

// The decimal spelling of a whole number as arg_int should have read it:
// sign "+" and leading zeros dropped, "-0" is 0.
std::string canonical_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    if (text == "0") negative = false;
    return (negative ? "-" : "") + std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw = fuzz::as_text(data, size);
    const std::string_view trimmed = domain::trim_view(raw);

    try {
        const domain::Date date = cli::arg_date(raw);
        LEDRINO_FUZZ_CHECK(domain::iso_date(date) == trimmed, raw);
    } catch (const cli::CliInputError&) {
    }

    try {
        const int year = cli::arg_year(raw);
        LEDRINO_FUZZ_CHECK(year >= 1900 && year <= 2200, raw);
        LEDRINO_FUZZ_CHECK(std::to_string(year) == canonical_integer(trimmed), raw);
    } catch (const cli::CliInputError&) {
    }

    try {
        if (const auto year = cli::optional_year(raw))
            LEDRINO_FUZZ_CHECK(*year >= 1900 && *year <= 2200, raw);
    } catch (const cli::CliInputError&) {
    }

    try {
        const std::int64_t value = cli::arg_int(raw);
        LEDRINO_FUZZ_CHECK(std::to_string(value) == canonical_integer(trimmed), raw);
    } catch (const cli::CliInputError&) {
    }

    try {
        const domain::Decimal amount = cli::arg_amount(raw);
        // Callers convert with to_minor, which may only refuse with its own error.
        try {
            (void)domain::to_minor(amount);
        } catch (const domain::ConversionError&) {
        }
    } catch (const cli::CliInputError&) {
    }

    try {
        const double rate = cli::arg_rate(raw);
        LEDRINO_FUZZ_CHECK(std::isfinite(rate), raw);
    } catch (const cli::CliInputError&) {
    }
    return 0;
}
