/*
 * Covers the tax scales from raw parameters to the text shown for them. Stored or imported JSON is
 * laid over built-in defaults, and the income tax and profit tax are computed from the result.
 * Other tests pin the canonical text and hash of a version, the refusals given when an update file
 * is read, and the one-line summaries. Most figures are compared as printed text, so rounding and
 * the number of decimals are part of what is checked.
 */
#include "domain/tax.hpp"

#include <gtest/gtest.h>

#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

using nlohmann::json;

// Building from text keeps a value such as 0.30 exact, which a binary double could not.
Decimal dec(const char* text) {
    return Decimal::parse(text);
}

// Built once and only read afterwards; the worked values below depend on the default brackets and
// cap.
const IprScale DEFAULT_SCALE = ipr_scale(default_params("ipr"));

// Filled by position: the inputs up to `parts`, then the four expected results. These are strings,
// so "0.00" and "0" would not match.
struct IprCase {
    const char* name;
    const char* base;
    int dependents;
    Periodicite period;
    const char* parts;
    const char* brut;
    const char* reduction;
    const char* due;
    const char* taux;
};

TEST(Ipr, WorkedValuesBracketEdgesDependentsAndPeriods) {
    const IprCase cases[] = {
        // The published worked values (default scale, monthly).
        {"100k", "100000.00", 0, Periodicite::Mensuel, "1", "9758.40", "0.00", "9758.40", "9.76"},
        {"100k, 2 dependents", "100000.00", 2, Periodicite::Mensuel, "1", "9758.40", "390.34",
         "9368.06", "9.37"},
        {"100k, 2 parts", "100000.00", 0, Periodicite::Mensuel, "2", "4516.80", "0.00", "4516.80",
         "4.52"},
        {"capped", "2000000.00", 0, Periodicite::Mensuel, "1", "600000.00", "0.00", "600000.00",
         "30.00"},
        {"capped, 3 dependents", "2000000.00", 3, Periodicite::Mensuel, "1", "600000.00",
         "36000.00", "564000.00", "28.20"},
        // Bracket edges, annual: the top of the first bracket, one unit into the second.
        {"first bracket top", "524160", 0, Periodicite::Annuel, "1", "15724.80", "0.00", "15724.80",
         "3.00"},
        {"into second bracket", "524161", 0, Periodicite::Annuel, "1", "15724.95", "0.00",
         "15724.95", "3.00"},
        {"top bracket", "4520000", 0, Periodicite::Annuel, "1", "1310900.80", "0.00", "1310900.80",
         "29.00"},
        {"cap reached", "5020000", 0, Periodicite::Annuel, "1", "1506000.00", "0.00", "1506000.00",
         "30.00"},
        // Dependents beyond the maximum count as the maximum; negative as none.
        {"12 dependents", "100000.00", 12, Periodicite::Mensuel, "1", "9758.40", "1756.51",
         "8001.89", "8.00"},
        {"negative dependents", "100000.00", -3, Periodicite::Mensuel, "1", "9758.40", "0.00",
         "9758.40", "9.76"},
        // Parts that are not positive count as one; a family quotient of 1.5.
        {"zero parts", "100000.00", 0, Periodicite::Mensuel, "0", "9758.40", "0.00", "9758.40",
         "9.76"},
        {"1.5 parts", "100000.00", 0, Periodicite::Mensuel, "1.5", "7137.60", "0.00", "7137.60",
         "7.14"},
        {"zero base", "0", 2, Periodicite::Mensuel, "1", "0.00", "0.00", "0.00", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IprResult r = ipr(dec(c.base), c.dependents, c.period, DEFAULT_SCALE, dec(c.parts));
        EXPECT_EQ(r.brut.to_string(), c.brut);
        // Each dependent takes 2 % off the tax after the cap: three on 600 000.00 give 36 000.00.
        // Twelve give 18 %, the same as nine, so the count stops there.
        EXPECT_EQ(r.reduction.to_string(), c.reduction);
        EXPECT_EQ(r.ipr.to_string(), c.due);
        EXPECT_EQ(r.net, r.base - r.ipr);
        // The rate is a percentage of the base after the reduction, and a zero base gives 0.00
        // instead of a division by zero.
        EXPECT_EQ(r.taux_effectif().to_string(), c.taux);
    }
}

TEST(Ipr, ABoundedScaleTaxesNothingAboveItsLastThresholdAndIsWarnedAbout) {
    // The first 1000 gives 100 and the next 1000 gives 200, while the remaining 8000 of the base
    // adds nothing. A cap of 1 is 100 % and so cannot hide the effect.
    const json bounded = {{"brackets", {{1000, 0.10}, {2000, 0.20}}}, {"cap", 1}};
    const IprResult r = ipr(dec("10000"), 0, Periodicite::Annuel, ipr_scale(bounded));
    EXPECT_EQ(r.ipr.to_string(), "300.00");
    EXPECT_EQ(scale_warnings(bounded),
              std::vector<std::string>{"La dernière tranche du barème est bornée : les revenus "
                                       "au-delà ne seraient pas imposés."});
    // The last bracket is open here, so only the order is reported.
    const json unordered = {{"brackets", {{2000, 0.10}, {1000, 0.20}, {nullptr, 0.3}}}};
    EXPECT_EQ(scale_warnings(unordered),
              std::vector<std::string>{"Les tranches du barème ne sont pas en ordre croissant."});
    EXPECT_TRUE(scale_warnings(default_params("ipr")).empty());
}

TEST(IbpDue, RateAgainstTheTurnoverMinimum) {
    // 1 000 000.00 of result and 50 000 000.00 of turnover at the defaults.
    const IbpDue due = ibp_due(100'000'000, 5'000'000'000);
    EXPECT_EQ(due.theorique, 30'000'000);
    EXPECT_EQ(due.minimum, 50'000'000);
    EXPECT_EQ(due.du, 50'000'000);
    // A loss: nothing on the result, the minimum is due; halves round up.
    const IbpDue loss = ibp_due(-500, 150, dec("0.30"), dec("0.01"));
    EXPECT_EQ(loss.theorique, 0);
    EXPECT_EQ(loss.minimum, 2);  // 1.5 -> 2
    EXPECT_EQ(loss.du, 2);
    EXPECT_EQ(ibp_due(105, 0, dec("0.30")).theorique, 32);  // 31.5 -> 32
}

TEST(TaxParams, DefaultsAndTheOverlayKeyByKey) {
    // A null pointer means that there is no version to overlay, and the defaults come back
    // unchanged.
    EXPECT_EQ(merge_params("ipr", nullptr), default_params("ipr"));
    // An unknown tax yields an empty object, not an exception.
    EXPECT_EQ(default_params("other"), json::object());
    const json ibp_rate_only = {{"rate", 0.25}};
    const json ibp = merge_params("ibp", &ibp_rate_only);
    EXPECT_EQ(ibp.at("rate"), 0.25);
    // The version is silent on this key, so the default remains.
    EXPECT_EQ(ibp.at("min_rate"), 0.01);
    // A version's scale replaces the whole default scale.
    const json scale = {{"brackets", {{nullptr, 0.1}}}};
    // One bracket, not one added to the defaults: arrays are replaced whole, while the missing cap
    // is still filled in.
    EXPECT_EQ(merge_params("ipr", &scale).at("brackets").size(), 1u);
    EXPECT_EQ(merge_params("ipr", &scale).at("cap"), 0.30);
}

// The hash is taken over the canonical text, so a change in key order, spacing or number format
// would give another hash for the same data.
TEST(TaxParams, CanonicalTextAndContentHashMatchTheStoredForm) {
    // Expected values from Python: json.dumps(sort_keys=True, ensure_ascii=False) and SHA-1.
    const json tva = {{"rate", 0.18}};
    EXPECT_EQ(canonical_json(tva), R"({"rate": 0.18})");
    EXPECT_EQ(tax_content_hash("tva", "2027-01-01", canonical_json(tva)),
              "050480635ae456736e6d2fa5bb02c47d4af4e489");
    const json social = json::parse(R"({"z": [true, "a\"b\n"], "y": null, "x": 1.0,
        "plafond": 3375000, "inpp": 0, "cnss_employee": 0.063,
        "employer_branches": [{"rate": 0.0575, "plafond": 75000, "label": "Prestations familiales é"}]})");
    // Keys are sorted at both levels, but lists keep their order. 1.0 keeps its decimal, integers
    // gain none, and the accented letter stays unescaped.
    EXPECT_EQ(canonical_json(social),
              R"({"cnss_employee": 0.063, "employer_branches": [{"label": "Prestations familiales )"
              R"(é", "plafond": 75000, "rate": 0.0575}], "inpp": 0, "plafond": 3375000, "x": 1.0, )"
              R"("y": null, "z": [true, "a\"b\n"]})");
    EXPECT_EQ(tax_content_hash("social", "2000-01-01", canonical_json(social)),
              "7b51c022bbe4efd82bd8908be33d23d8fb9643d3");
}

TEST(TaxUpdate, OneObjectOrAListAndItemsWithoutWhatAVersionNeedsAreSkipped) {
    const auto one = parse_tax_update(
        R"({"tax": "tva", "effective_date": "2027-01-01", "data": {"rate": 0.18}, "source": "LF 2027"})");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].source, "LF 2027");
    const auto list = parse_tax_update(R"([
        {"tax": "tva", "effective_date": "2027-01-01", "data": {"rate": 0.18}},
        {"effective_date": "2027-01-01", "data": {"rate": 0.2}},
        {"tax": "ibp", "effective_date": "2027-01-01", "data": [1]},
        {"tax": "ibp", "data": {"rate": 0.2}},
        {"tax": "autre", "effective_date": "2027-01-01", "data": {"x": -5}}])");
    // The first and last items remain. The others lack a tax, have a list as data, or lack a date.
    // The last one also shows that an unfamiliar tax is kept without a range check on its -5.
    // ASSERT stops the test here, before an index past the end.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].tax, "autre");
    EXPECT_TRUE(parse_tax_update("[]").empty());
}

// An object lacking a field is skipped, but a field that is present and wrong refuses the file.
// The version number counts from 1 by position in the list. The unfinished JSON has 15 characters,
// so the error is placed at column 16, just past its end.
TEST(TaxUpdate, WhatWouldResolveWronglyIsRefusedWithItsPlace) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"tax": "tva", )", "Contenu JSON illisible (ligne 1, colonne 16)."},
        {"42",
         "Le fichier doit contenir une version de barème (objet JSON) ou une liste de versions."},
        {R"([{"tax": "tva", "effective_date": "2027-01-01", "data": {}}, 3])",
         "Le fichier doit contenir une version de barème (objet JSON) ou une liste de versions."},
        {R"({"tax": "tva", "effective_date": "2027-02-30", "data": {"rate": 0.18}})",
         "Version 1 (tva) : date d'entrée en vigueur invalide « 2027-02-30 » (attendu "
         "AAAA-MM-JJ, par exemple 2027-01-01)."},
        {R"([{"tax": "tva", "effective_date": "2027-01-01", "data": {}},
            {"tax": "tva", "effective_date": "01/01/2028", "data": {"rate": 0.18}}])",
         "Version 2 (tva) : date d'entrée en vigueur invalide « 01/01/2028 » (attendu "
         "AAAA-MM-JJ, par exemple 2027-01-01)."},
        {R"({"tax": "tva", "effective_date": 20270101, "data": {"rate": 0.18}})",
         "Version 1 (tva) : date d'entrée en vigueur invalide « 20270101 » (attendu AAAA-MM-JJ, "
         "par exemple 2027-01-01)."},
        {R"({"tax": "tva", "effective_date": "2027-01-01", "data": {"rate": -0.18}})",
         "Version 1 (tva, 2027-01-01) : le taux « rate » doit être compris entre 0 et 1 (0.18 "
         "pour 18 %), reçu -0.18."},
        {R"({"tax": "tva", "effective_date": "2027-01-01", "data": {"rate": 18}})",
         "Version 1 (tva, 2027-01-01) : le taux « rate » doit être compris entre 0 et 1 (0.18 "
         "pour 18 %), reçu 18."},
        {R"({"tax": "ibp", "effective_date": "2027-01-01", "data": {"min_rate": "1%"}})",
         "Version 1 (ibp, 2027-01-01) : « min_rate » doit être un nombre (0.18 pour 18 %)."},
        {R"({"tax": "ipr", "effective_date": "2027-01-01", "data": {"brackets": [[1000, 0.1], [null]]}})",
         "Version 1 (ipr, 2027-01-01) : les tranches doivent être une liste de paires [plafond "
         "annuel, taux], le plafond null pour la dernière tranche."},
        {R"({"tax": "social", "effective_date": "2027-01-01", "data": {"plafond": -1}})",
         "Version 1 (social, 2027-01-01) : « plafond » doit être un montant positif ou nul (ou "
         "null)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_tax_update(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            // Converting to std::string makes this compare the characters; with two C strings
            // EXPECT_EQ would compare the pointers.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(TaxSummary, OneLinePerVersionInTheCountrysWords) {
    const TaxWords words{.ibp = "IS", .ipr = "ITS", .social_fund = "CNPS"};
    EXPECT_EQ(version_summary("tva", R"({"rate": 0.18})", words), "TVA 18 %");
    // The 1 % comes from the defaults, so a summary describes the merged parameters and not just
    // the stored text.
    EXPECT_EQ(version_summary("ibp", R"({"rate": 0.25})", words), "IS 25 % · minimum 1 % CA");
    EXPECT_EQ(version_summary("ipr", "{}", words), "ITS 5 tranches · plafond 30 %");
    // The employer's share adds the branch rate: 7.7 + 5.75 = 13.45. The zero INPP and ONEM rates
    // are left out, and the ceiling is grouped with narrow no-break spaces, which an ordinary
    // space would not match.
    EXPECT_EQ(
        version_summary("social",
                        R"({"cnss_employee": 0.063, "cnss_employer": 0.077, "plafond": 3375000,
                                  "inpp": 0, "onem": 0,
                                  "employer_branches": [{"label": "PF", "rate": 0.0575}]})",
                        words),
        "CNPS 6.3/13.45 % · plafond 3\u202f375\u202f000 · dont 1 branche(s) à plafond propre");
    EXPECT_EQ(version_summary("social", "{}", words), "CNPS 5/13 % · INPP 3 % · ONEM 0.2 %");
    // Unreadable text gives a placeholder here, whereas parse_tax_update throws, so one bad row
    // does not stop a list from being shown.
    EXPECT_EQ(version_summary("tva", "{oops", words), "(données illisibles)");
}

}  // namespace
}  // namespace ledrino::domain
