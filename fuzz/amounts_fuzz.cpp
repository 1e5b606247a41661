// The amount readers of statements (with the separators of a CSV profile) and
// of the till. The first byte picks the profile, the rest is the cell. Neither
// reader may throw; an amount read back from its own display must not change.
#include <string>

#include "domain/money.hpp"
#include "domain/till_amount.hpp"
#include "fuzz_support.hpp"
#include "importers/statement_amount.hpp"

namespace {

using namespace ledrino;

struct Profile {
    std::string_view decimal, thousands;
};
constexpr Profile PROFILES[] = {
    {",", " "}, {".", ","}, {".", ""}, {",", "."}, {".", " "}, {",", ""}, {",", "'"}, {"", ""},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Profile& profile = PROFILES[data[0] % std::size(PROFILES)];
    const std::string_view cell = fuzz::as_text(data + 1, size - 1);

    if (const auto minor = importers::parse_amount(cell, profile.decimal, profile.thousands)) {
        // "1,234.56" and "1 234,56" as the program shows them read back the same.
        const std::string shown = domain::format_amount(*minor, "", ",", ".");
        LEDRINO_FUZZ_CHECK(importers::parse_amount(shown, ".", ",") == minor, shown);
        const std::string french = domain::format_amount(*minor, "", " ", ",");
        LEDRINO_FUZZ_CHECK(importers::parse_amount(french) == minor, french);
    }

    if (const auto minor = domain::till::parse_amount(cell)) {
        LEDRINO_FUZZ_CHECK(*minor >= 0, cell);
        for (const auto& [group, point] : {std::pair{",", "."}, {" ", ","}, {".", ","}}) {
            const std::string shown = domain::format_amount(*minor, "", group, point);
            LEDRINO_FUZZ_CHECK(domain::till::parse_amount(shown) == minor, shown);
        }
    }
    return 0;
}
