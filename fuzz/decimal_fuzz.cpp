// The decimal parser and to_minor. Each input is read as a decimal spelling
// and, from its first eight bytes, as a double; a line break splits it into
// two operands for the arithmetic. Only the domain errors may come out.
#include <cmath>
#include <cstring>
#include <string>

#include "domain/decimal.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace ledrino;
using domain::Decimal;

void check_decimal(const Decimal& d, std::string_view input) {
    // to_string then parse gives the same value and the same number of decimals.
    const std::string text = d.to_string();
    const Decimal back = Decimal::parse(text);
    LEDRINO_FUZZ_CHECK(back == d && back.scale() == d.scale() && back.to_string() == text, input);
    LEDRINO_FUZZ_CHECK(d.normalized() == d, input);
    LEDRINO_FUZZ_CHECK((-d).sign() == -d.sign(), input);

    // to_minor of the value and of its spelling agree, and both round half up.
    std::int64_t minor = 0;
    bool converted = true;
    try {
        minor = domain::to_minor(d);
    } catch (const domain::ConversionError&) {
        converted = false;
    }
    try {
        const std::int64_t from_text = domain::to_minor(text);
        LEDRINO_FUZZ_CHECK(converted && from_text == minor, input);
    } catch (const domain::ConversionError&) {
        LEDRINO_FUZZ_CHECK(!converted, input);
    }
    if (converted) {
        LEDRINO_FUZZ_CHECK(domain::from_minor(minor) == d.round(2), input);
        // The rounding moved the value by at most half a hundredth.
        const Decimal gap = (domain::from_minor(minor) - d).abs();
        LEDRINO_FUZZ_CHECK(gap <= Decimal(5, 3), input);
    }
    for (int places = 0; places < 4; ++places) {
        try {
            const Decimal r = d.round(places, domain::Rounding::HalfEven);
            LEDRINO_FUZZ_CHECK(r.scale() == places, input);
        } catch (const domain::ConversionError&) {
        }
    }
    (void)d.to_double();
    (void)d.is_integer();
}

void arithmetic(const Decimal& a, const Decimal& b, std::string_view input) {
    try {
        const Decimal sum = a + b;
        try {
            LEDRINO_FUZZ_CHECK(sum - b == a, input);
        } catch (const domain::ConversionError&) {
        }
    } catch (const domain::ConversionError&) {
    }
    try {
        const Decimal product = a * b;
        LEDRINO_FUZZ_CHECK(product.sign() == a.sign() * b.sign(), input);
    } catch (const domain::ConversionError&) {
    }
    try {
        const Decimal quotient = a.divide(b, 6, domain::Rounding::HalfUp);
        LEDRINO_FUZZ_CHECK(quotient.scale() == 6, input);
    } catch (const domain::ValueError&) {  // zero divisor, overflow
    }
    const auto order = a <=> b;
    LEDRINO_FUZZ_CHECK((b <=> a) == (0 <=> order), input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);

    try {
        const Decimal d = Decimal::parse(input);
        check_decimal(d, input);
    } catch (const domain::ConversionError&) {
    }
    try {
        (void)domain::to_minor(input);
    } catch (const domain::ConversionError&) {
    }

    if (const auto cut = input.find('\n'); cut != std::string_view::npos) {
        try {
            const Decimal a = Decimal::parse(input.substr(0, cut));
            const Decimal b = Decimal::parse(input.substr(cut + 1));
            arithmetic(a, b, input);
        } catch (const domain::ConversionError&) {
        }
    }

    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        const std::string repr = domain::float_repr(value);
        try {
            const Decimal d = Decimal::from_double(value);
            LEDRINO_FUZZ_CHECK(std::isfinite(value), repr);
            // The shortest round-trip spelling reads back as the same double.
            LEDRINO_FUZZ_CHECK(d.to_double() == value, repr);
            (void)domain::to_minor(value);
        } catch (const domain::ConversionError&) {
        }
    }
    return 0;
}
