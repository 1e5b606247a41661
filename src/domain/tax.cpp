/*
 * Reads tax parameters held as JSON, checks them, and computes payroll and profit tax from them
 * with exact decimals. Text from an update file goes through parse_tax_update, which hands each
 * complete version to check_version before returning any. A version's data is laid over the
 * built-in defaults by merge_params, and the merged set feeds the summaries; ipr_scale turns a
 * payroll set into the typed scale that ipr works on. JSON numbers become decimals through
 * number_of, mostly behind a type test made by the caller. The functions share no mutable state,
 * so a result depends on the arguments alone.
 */
#include "domain/tax.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "domain/date.hpp"
#include "domain/digest.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"

namespace ledrino::domain {
namespace {

using nlohmann::json;

// Intermediate quotients (the annual base shared among the parts) keep this
// many decimals before the final rounding to the hundredth.
constexpr int WORKING_PLACES = 12;

// The value must already be known to be a number, as get<double> throws the library's own type
// error on anything else. The unsigned test comes first because the library also answers true to
// is_number_integer for unsigned values, and its parser stores non-negative integers as unsigned.
Decimal number_of(const json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // From 2^63 upwards the cast below would wrap to a negative number, so such a value is
        // refused instead.
        if (n > static_cast<std::uint64_t>(INT64_MAX))
            throw ValueError("Nombre trop grand dans les paramètres fiscaux.");
        return Decimal(static_cast<std::int64_t>(n));
    }
    if (value.is_number_integer()) return Decimal(value.get<std::int64_t>());
    return Decimal::from_double(value.get<double>());
}

// Recursive writer that appends to one shared buffer. It exists beside dump because the library's
// compact form puts no space after commas and colons. {"b":1,"a":[2,null]} comes out as {"a": [2,
// null], "b": 1}.
void append_canonical(std::string& out, const json& value) {
    switch (value.type()) {
        case json::value_t::object: {
            out.push_back('{');
            bool first = true;
            // The library keeps object keys sorted by their UTF-8 bytes, which
            // is the order of their code points.
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ", ";
                first = false;
                // Dumping the key as a JSON string escapes quotes and backslashes; the final false
                // keeps accented letters unescaped.
                out += json(key).dump(-1, ' ', false);
                out += ": ";
                append_canonical(out, item);
            }
            out.push_back('}');
            return;
        }
        case json::value_t::array: {
            out.push_back('[');
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i != 0) out += ", ";
                append_canonical(out, value[i]);
            }
            out.push_back(']');
            return;
        }
        // Floats are spelled by float_repr, not by dump. Integers are a separate JSON type and go
        // to the default branch with strings, booleans and null.
        case json::value_t::number_float:
            out += float_repr(value.get<double>());
            return;
        default:
            out += value.dump(-1, ' ', false);
    }
}

// ---- checking an update file --------------------------------------------------

// Where a JSON text stops parsing, as the user counts (lines and characters).
std::string position_of(std::string_view text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            // UTF-8 continuation bytes (10xxxxxx) do not advance the column, so "é" counts as one
            // character.
            ++column;
        }
    }
    return fmt::format("ligne {}, colonne {}", line, column);
}

// Holds only the prefix that places an error in the update file. The methods that take a key let
// an absent one pass, since the defaults fill it in later; the _value forms check a value
// directly, which serves bracket pairs that have no key of their own.
class VersionChecker {
public:
    VersionChecker(std::size_t index, const TaxVersion& version)
        : where_(fmt::format("Version {} ({}, {})", index, version.tax, version.effective_date)) {}

    // Always throws, and callers rely on it: the code after a failed type test reads the value as
    // if the test had passed.
    [[noreturn]] void fail(std::string_view what) const {
        throw ValueError(fmt::format("{} : {}", where_, what));
    }

    void rate(const json& data, std::string_view key) const {
        if (!data.contains(key)) return;
        rate_value(data.at(std::string(key)), key);
    }
    void rate_value(const json& value, std::string_view key) const {
        // Null is not a number, so a rate that is present cannot be null, unlike an amount.
        if (!value.is_number())
            fail(fmt::format("« {} » doit être un nombre (0.18 pour 18 %).", key));
        const Decimal d = number_of(value);
        if (d < Decimal(0) || d > Decimal(1))
            fail(fmt::format(
                "le taux « {} » doit être compris entre 0 et 1 (0.18 pour 18 %), reçu {}.", key,
                d.to_string()));
    }
    void amount(const json& data, std::string_view key) const {
        if (!data.contains(key)) return;
        amount_value(data.at(std::string(key)), key);
    }
    void amount_value(const json& value, std::string_view key) const {
        // Null stands for "no ceiling": ipr_scale reads it as an open bracket, and decimal_at
        // returns nothing for it.
        if (value.is_null()) return;
        if (!value.is_number() || number_of(value) < Decimal(0))
            fail(fmt::format("« {} » doit être un montant positif ou nul (ou null).", key));
    }

private:
    std::string where_;
};

// Checks kinds and ranges key by key. Keys it does not know pass, as does the data of a tax other
// than these four. The order of the brackets is not tested here; scale_warnings reports on it.
void check_version(std::size_t index, const TaxVersion& v) {
    const VersionChecker check(index, v);
    const json& d = v.data;
    if (v.tax == "tva") {
        check.rate(d, "rate");
    } else if (v.tax == "ibp") {
        check.rate(d, "rate");
        check.rate(d, "min_rate");
    } else if (v.tax == "ipr") {
        check.rate(d, "cap");
        check.rate(d, "dep_reduction");
        if (d.contains("dep_max")) {
            const json& m = d.at("dep_max");
            // The type test must stay first, because number_of needs a number. The upper limit of
            // 100 matches the clamp in ipr_scale.
            if (!m.is_number() || !number_of(m).is_integer() || number_of(m) < Decimal(0) ||
                number_of(m) > Decimal(100))
                check.fail(
                    "« dep_max » doit être un nombre entier de personnes à charge (0 à 100).");
        }
        if (d.contains("brackets")) {
            const json& b = d.at("brackets");
            const char* shape =
                "les tranches doivent être une liste de paires [plafond annuel, taux], le "
                "plafond null pour la dernière tranche.";
            if (!b.is_array()) check.fail(shape);
            for (const json& bracket : b) {
                // The size is tested before [0] and [1] are read, since indexing a constant JSON
                // array out of range is undefined.
                if (!bracket.is_array() || bracket.size() != 2) check.fail(shape);
                check.amount_value(bracket[0], "plafond de tranche");
                check.rate_value(bracket[1], "taux de tranche");
            }
        }
    } else if (v.tax == "social") {
        for (const char* key : {"cnss_employee", "cnss_employer", "inpp", "onem"})
            check.rate(d, key);
        check.amount(d, "plafond");
        if (d.contains("base_deduit_social") && !d.at("base_deduit_social").is_boolean())
            check.fail("« base_deduit_social » doit valoir true ou false.");
        if (d.contains("employer_branches")) {
            const json& branches = d.at("employer_branches");
            const char* shape =
                "« employer_branches » doit être une liste d'objets {label, rate, plafond}.";
            if (!branches.is_array()) check.fail(shape);
            for (const json& branch : branches) {
                // `rate` is the one key a branch must have; `label` and `plafond` may be left out,
                // and `plafond` may also be null.
                if (!branch.is_object() || !branch.contains("rate")) check.fail(shape);
                if (branch.contains("label") && !branch.at("label").is_string()) check.fail(shape);
                check.rate(branch, "rate");
                check.amount(branch, "plafond");
            }
        }
    }
}

// An absent key, a null and a non-number all give nothing, which leaves the fallback to the
// caller. A `params` that is not an object does too, because find then returns end().
std::optional<Decimal> decimal_at(const json& params, std::string_view key) {
    const auto it = params.find(key);
    if (it == params.end() || !it->is_number()) return std::nullopt;
    return number_of(*it);
}

// Whole amounts show no decimals, others show two. The group separator U+202F is a narrow no-break
// space, so a line break cannot split an amount.
std::string grouped_amount(const Decimal& value) {
    const int places = value.is_integer() ? 0 : 2;
    return format_grouped(value, places, "\u202f", ",");
}

}  // namespace

// ---- parameter sets -------------------------------------------------------------

json default_params(std::string_view tax) {
    if (tax == "tva") return json{{"rate", 0.16}};
    if (tax == "ibp") return json{{"rate", 0.30}, {"min_rate", 0.01}};
    // Thresholds are annual: 524160 a year is 43680 a month. Null marks the open top bracket, and
    // without it income above the last threshold would go untaxed.
    if (tax == "ipr")
        return json{
            {"brackets", json::array({json::array({524160, 0.03}), json::array({1428000, 0.15}),
                                      json::array({2700000, 0.30}), json::array({4020000, 0.40}),
                                      json::array({nullptr, 0.50})})},
            {"cap", 0.30},
            {"dep_reduction", 0.02},
            {"dep_max", 9}};
    // There is no `plafond` and no `employer_branches` here; readers take their absence as no
    // ceiling and no extra branches.
    if (tax == "social")
        return json{
            {"cnss_employee", 0.05}, {"cnss_employer", 0.13}, {"inpp", 0.03}, {"onem", 0.002}};
    return json::object();
}

// A null pointer or a version that is not an object gives the defaults alone. {"rate": 0.18} over
// the ibp defaults keeps min_rate at 0.01. A key present with null replaces the default by null;
// it does not bring the default back.
json merge_params(std::string_view tax, const json* version) {
    json params = default_params(tax);
    if (version && version->is_object())
        for (const auto& [key, value] : version->items()) params[key] = value;
    return params;
}

std::string canonical_json(const json& value) {
    std::string out;
    append_canonical(out, value);
    return out;
}

// The hash is taken over `data` as text, so one set spelled with other spacing or key order hashes
// differently. Equal content matches only if both texts have the same spelling, such as the one
// canonical_json writes.
std::string tax_content_hash(std::string_view tax, std::string_view effective_date,
                             std::string_view data) {
    std::string text;
    // The 2 is for the two bars.
    text.reserve(tax.size() + effective_date.size() + data.size() + 2);
    text.append(tax).append("|").append(effective_date).append("|").append(data);
    return sha1_hex(text);
}

// All or nothing: one bad version throws and the versions already accepted are lost with it.
// Skipped items raise no error, so the result may be shorter than the file's list, or empty.
std::vector<TaxVersion> parse_tax_update(std::string_view text) {
    json document;
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // The parser's byte offset is turned into a line and column the user can find in an
        // editor.
        throw ValueError(fmt::format("Contenu JSON illisible ({}).", position_of(text, e.byte)));
    }
    // A single version becomes a list of one, so the loop below handles both shapes.
    if (document.is_object()) document = json::array({std::move(document)});
    const char* shape =
        "Le fichier doit contenir une version de barème (objet JSON) ou une liste de versions.";
    if (!document.is_array()) throw ValueError(shape);
    std::vector<TaxVersion> versions;
    std::size_t index = 0;
    for (json& item : document) {
        if (!item.is_object()) throw ValueError(shape);
        // Counted before the skips, so the number in a message is the item's place in the file: if
        // item 2 is skipped, an error in item 3 still says "Version 3".
        ++index;
        const auto tax = item.find("tax");
        const auto date = item.find("effective_date");
        const auto data = item.find("data");
        // An item without what a version needs is not one: skipped.
        if (tax == item.end() || !tax->is_string() || tax->get<std::string>().empty()) continue;
        // Only a missing, null or empty date skips the item. A date of another type, such as the
        // number 2027, goes on and is refused below with its text in the message.
        if (date == item.end() || date->is_null() ||
            (date->is_string() && date->get<std::string>().empty()))
            continue;
        if (data == item.end() || !data->is_object()) continue;
        // The data is moved out of the document, not copied, so `data` must not be read through
        // its iterator after this. The `tax` and `date` members stay intact.
        TaxVersion version{
            .tax = tax->get<std::string>(),
            .effective_date = date->is_string() ? date->get<std::string>() : date->dump(),
            .data = std::move(*data),
            .source = {}};
        // A missing source, or one that is not text, leaves the field empty and is not an error.
        if (const auto source = item.find("source"); source != item.end() && source->is_string())
            version.source = source->get<std::string>();
        // Versions are compared as text with dates: anything but a real
        // AAAA-MM-JJ day would silently win or lose.
        if (!date->is_string() || !parse_iso_date(version.effective_date))
            throw ValueError(fmt::format(
                "Version {} ({}) : date d'entrée en vigueur invalide « {} » (attendu AAAA-MM-JJ, "
                "par exemple 2027-01-01).",
                index, version.tax, version.effective_date));
        check_version(index, version);
        versions.push_back(std::move(version));
    }
    return versions;
}

// ---- payroll tax -------------------------------------------------------------------

IprScale ipr_scale(const json& params) {
    // Accepts a merged set or a partial one. A key that is present but malformed, null included,
    // throws and does not fall back to the default. Kinds are checked here, but neither the range
    // of the rates nor the order of the thresholds.
    const json defaults = default_params("ipr");
    // Returns references into `params` or `defaults`, so `defaults` has to remain a named local
    // that outlives their use.
    const auto pick = [&](std::string_view key) -> const json& {
        const auto it = params.find(key);
        return it != params.end() ? *it : defaults.at(std::string(key));
    };
    IprScale scale;
    const json& brackets = pick("brackets");
    if (!brackets.is_array()) throw ValueError("Barème de l'impôt sur les salaires illisible.");
    for (const json& b : brackets) {
        if (!b.is_array() || b.size() != 2 || !b[1].is_number() ||
            !(b[0].is_null() || b[0].is_number()))
            throw ValueError("Barème de l'impôt sur les salaires illisible.");
        scale.brackets.push_back(IprBracket{
            .threshold = b[0].is_null() ? std::nullopt : std::optional<Decimal>(number_of(b[0])),
            .rate = number_of(b[1])});
    }
    const json& cap = pick("cap");
    const json& red = pick("dep_reduction");
    const json& max = pick("dep_max");
    if (!cap.is_number() || !red.is_number() || !max.is_number())
        throw ValueError("Paramètres de l'impôt sur les salaires illisibles.");
    scale.cap = number_of(cap);
    scale.dep_reduction = number_of(red);
    // Clamped as a double before the cast, because converting a double that does not fit an int is
    // undefined. 250 becomes 100, -1 becomes 0, and a fraction is cut off.
    scale.dep_max = static_cast<int>(std::clamp<double>(max.get<double>(), 0, 100));
    return scale;
}

// Works from the rounded fields: 35432.06 due on 200000 gives 17.72. The zero test prevents a
// division by zero.
Decimal IprResult::taux_effectif() const {
    if (base.is_zero()) return Decimal(0, 2);
    // Multiplying by 100 before dividing makes the two kept decimals those of the percentage, not
    // of the fraction.
    return (ipr * Decimal(100)).divide(base, 2, Rounding::HalfUp);
}

IprResult ipr(const Decimal& base, int dependents, Periodicite periodicite, const IprScale& scale,
              const Decimal& parts) {
    // Scales the base up to a year and, further down, each result back to the period.
    const Decimal factor(periodicite == Periodicite::Mensuel ? 12 : 1);
    const Decimal annual = base * factor;
    // A zero or negative quotient counts as 1, which also keeps the division below from dividing
    // by zero.
    const Decimal n = parts.sign() > 0 ? parts : Decimal(1);
    const Decimal income = annual.divide(n, WORKING_PLACES, Rounding::HalfEven);

    // Walks the brackets upwards, taxing only the slice of income inside each. With the default
    // scale, 200000 a month is 2400000 a year: 524160 at 3 %, 903840 at 15 % and 972000 at 30 %
    // give 442900.80. Thresholds must rise: `lower` follows each one even when its slice is
    // negative and skipped.
    Decimal scale_tax;
    Decimal lower;
    for (const IprBracket& bracket : scale.brackets) {
        if (!(income > lower)) break;
        // The open bracket ends at the income itself, so `lower` reaches the income and the loop
        // stops on the next turn.
        const Decimal upper = bracket.threshold ? *bracket.threshold : income;
        const Decimal slice = std::min(income, upper) - lower;
        if (slice.sign() > 0) scale_tax += slice * bracket.rate;
        lower = upper;
    }
    // The tax of one part is multiplied back to all parts. An annual base of 2400000 over 2 parts
    // is taxed as 1200000, which is 117100.80, and so 234201.60 in all.
    Decimal gross = scale_tax * n;
    // The cap is measured on the whole annual base, and applies before the
    // family reduction, which is always granted in full.
    gross = std::min(gross, annual * scale.cap);
    // The inner max keeps the upper bound from falling below 0, since clamp is undefined when its
    // bounds are reversed. With a maximum of 9, 12 dependents count as 9 and -1 as 0.
    const int counted = std::clamp(dependents, 0, std::max(scale.dep_max, 0));
    const Decimal reduction = gross * scale.dep_reduction * Decimal(counted);
    // A large reduction could exceed the tax (0.2 for each of 9 dependents is 180 %), so the
    // amount due stops at 0.
    const Decimal due = std::max(gross - reduction, Decimal(0));

    // Each figure is rounded from its exact annual value, so brut less reduction can differ from
    // ipr by a hundredth. Continuing the 200000 example with two dependents: brut 36908.40,
    // reduction 1476.34, ipr 35432.06.
    IprResult r;
    r.base = base.round(2, Rounding::HalfUp);
    r.brut = gross.divide(factor, 2, Rounding::HalfUp);
    r.reduction = reduction.divide(factor, 2, Rounding::HalfUp);
    r.ipr = due.divide(factor, 2, Rounding::HalfUp);
    // Taken from the two rounded figures, so net plus ipr gives back the base exactly: 164567.94
    // here.
    r.net = r.base - r.ipr;
    return r;
}

// ---- profit tax ---------------------------------------------------------------------

IbpDue ibp_due(std::int64_t resultat_fiscal_minor, std::int64_t chiffre_affaires_minor,
               const Decimal& rate, const Decimal& min_rate) {
    IbpDue due;
    // A loss is taxed as 0, not as a negative amount. Amounts are already minor units, so rounding
    // to 0 places is rounding to the smallest unit: 125 at 0.30 is 37.5, giving 38.
    due.theorique = (Decimal(std::max<std::int64_t>(resultat_fiscal_minor, 0)) * rate)
                        .round(0, Rounding::HalfUp)
                        .to_int64();
    // Computed on turnover whatever the result, so a year with a loss can still owe tax. With the
    // 38 above, a turnover of 10000 at 0.01 gives 100, and 100 is due.
    due.minimum = (Decimal(std::max<std::int64_t>(chiffre_affaires_minor, 0)) * min_rate)
                      .round(0, Rounding::HalfUp)
                      .to_int64();
    due.du = std::max(due.theorique, due.minimum);
    return due;
}

// ---- presentation ----------------------------------------------------------------------

std::string percent_text(const Decimal& fraction) {
    // Nothing is rounded: 0.125 becomes 12.5, and 0.30 becomes 30 once its trailing zeros are
    // gone.
    return (fraction * Decimal(100)).normalized().to_string();
}

std::optional<Decimal> param_decimal(const json& params, std::string_view key) {
    return decimal_at(params, key);
}

// A plain sum of rates that leaves out branch ceilings, `inpp` and `onem`. 0.13 with one branch at
// 0.05 gives 0.18. A missing or non-numeric rate counts as 0, and a branch that is not an object
// is passed over.
Decimal employer_total_rate(const json& social) {
    Decimal total = decimal_at(social, "cnss_employer").value_or(Decimal(0));
    const auto branches = social.find("employer_branches");
    if (branches != social.end() && branches->is_array())
        for (const json& branch : *branches)
            if (branch.is_object()) total += decimal_at(branch, "rate").value_or(Decimal(0));
    return total;
}

std::string version_summary(std::string_view tax, std::string_view data, const TaxWords& words) {
    // The whole body sits in the try, so data that parses but holds a malformed scale ends in the
    // same placeholder as broken JSON, and a list of versions can still be shown.
    try {
        const json version = json::parse(data.begin(), data.end());
        if (!version.is_object()) return "(données illisibles)";
        // Merged first, so a version that gives only some keys still shows the defaults for the
        // rest.
        const json p = merge_params(tax, &version);
        const auto pct = [&](std::string_view key) {
            return percent_text(decimal_at(p, key).value_or(Decimal(0)));
        };
        if (tax == "tva") return fmt::format("TVA {} %", pct("rate"));
        if (tax == "ibp")
            return fmt::format("{} {} % · minimum {} % CA", words.ibp, pct("rate"),
                               pct("min_rate"));
        if (tax == "ipr") {
            const IprScale scale = ipr_scale(p);
            return fmt::format("{} {} tranches · plafond {} %", words.ipr, scale.brackets.size(),
                               percent_text(scale.cap));
        }
        if (tax == "social") {
            std::string text = fmt::format("{} {}/{} %", words.social_fund, pct("cnss_employee"),
                                           percent_text(employer_total_rate(p)));
            // A ceiling that is absent, null or zero is left out of the text.
            if (const auto ceiling = decimal_at(p, "plafond"); ceiling && !ceiling->is_zero())
                text += " · plafond " + grouped_amount(*ceiling);
            if (const auto b = p.find("employer_branches");
                b != p.end() && b->is_array() && !b->empty())
                text += fmt::format(" · dont {} branche(s) à plafond propre", b->size());
            // After the merge these two rates fall back to their defaults, so they appear even for
            // a version that does not name them; an explicit 0 hides them.
            if (const auto r = decimal_at(p, "inpp"); r && !r->is_zero())
                text += fmt::format(" · INPP {} %", percent_text(*r));
            if (const auto r = decimal_at(p, "onem"); r && !r->is_zero())
                text += fmt::format(" · ONEM {} %", percent_text(*r));
            return text;
        }
        // For a tax without a summary of its own, the version's data is shown in its stored
        // spelling.
        return canonical_json(version);
    } catch (const std::exception&) {
        return "(données illisibles)";
    }
}

// Expects sets already merged with their defaults: nothing is merged here, and a missing rate
// prints as 0.
std::string in_force_line(int year, const json& tva, const json& ibp, const json& social,
                          const TaxWords& words) {
    const auto pct = [](const json& params, std::string_view key) {
        return percent_text(decimal_at(params, key).value_or(Decimal(0)));
    };
    std::string line =
        fmt::format("En vigueur {} :  TVA {} %   ·   {} {} %   ·   {} {}/{} %", year,
                    pct(tva, "rate"), words.ibp, pct(ibp, "rate"), words.social_fund,
                    pct(social, "cnss_employee"), percent_text(employer_total_rate(social)));
    if (const auto ceiling = decimal_at(social, "plafond"); ceiling && !ceiling->is_zero())
        line += " (plafond " + grouped_amount(*ceiling) + ")";
    return line;
}

// Reports problems without throwing. A set with no `brackets` list gives no warning, so a merged
// set should be passed if the default scale is to be examined.
std::vector<std::string> scale_warnings(const json& ipr_params) {
    std::vector<std::string> warnings;
    const auto brackets = ipr_params.find("brackets");
    if (brackets == ipr_params.end() || !brackets->is_array()) return warnings;
    std::optional<Decimal> previous;
    bool ordered = true;
    for (const json& b : *brackets) {
        // Open and malformed brackets are passed over, so each threshold is compared with the last
        // numeric one before it. Equal thresholds count as ordered; 1000, 3000, 2000 does not, and
        // gives one sentence however many breaks there are.
        if (!b.is_array() || b.empty() || !b[0].is_number()) continue;
        const Decimal threshold = number_of(b[0]);
        if (previous && threshold < *previous) ordered = false;
        previous = threshold;
    }
    if (!ordered) warnings.emplace_back("Les tranches du barème ne sont pas en ordre croissant.");
    if (!brackets->empty()) {
        const json& last = brackets->back();
        // The tests run from shape to content so that [0] is read only on a non-empty array.
        if (!(last.is_array() && !last.empty() && last[0].is_null()))
            warnings.emplace_back(
                "La dernière tranche du barème est bornée : les revenus au-delà ne seraient pas "
                "imposés.");
    }
    return warnings;
}

}  // namespace ledrino::domain
