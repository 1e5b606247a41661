/*
 * Holds the country table and answers questions about it. The table is built once, on first use,
 * and country_profiles() is the single way in: profile() searches it and choices() lists it.
 * plan_account_names() derives the country-dependent names of three ledger accounts from a
 * profile, and plan_name_variants() runs that over the whole table to collect the names an account
 * can have. Table order has meaning, since the first entry is the fallback for an unknown code and
 * the lists follow the same order.
 */
#include "seed/country_profiles.hpp"

#include <algorithm>

namespace ledrino::seed {
namespace {

// The rate of 1.0 serves two roles: the book's own currency, and the other CFA franc at par. One
// constant per franc is enough only as long as that parity holds.
constexpr ProfileCurrency XOF{"XOF", "Franc CFA (BCEAO)", "CFA", 1.0};
constexpr ProfileCurrency XAF{"XAF", "Franc CFA (BEAC)", "FCFA", 1.0};

// The euro (fixed parity) and the dollar, in CFA francs.
std::vector<ProfileCurrency> cfa_zone(const ProfileCurrency& own, const ProfileCurrency& other) {
    // The book's own currency comes first, at 1.0, and the other rates are amounts of it for one
    // foreign unit: 100 EUR make 65,595.7 CFA francs. Because both francs are at par, the same
    // euro and dollar figures fit either zone.
    return {own, {"EUR", "Euro", "€", 655.957}, {"USD", "Dollar américain", "$", 610.0}, other};
}
// A book kept in one CFA franc also meets the other, at par.
std::vector<ProfileCurrency> west_african_cfa() { return cfa_zone(XOF, XAF); }
// Same list with the roles swapped, so that XAF leads and XOF becomes the foreign currency at par.
std::vector<ProfileCurrency> central_african_cfa() { return cfa_zone(XAF, XOF); }

// Builds the whole table by value; country_profiles() calls it once and keeps the result.
// Designated initializers must follow the declaration order of the fields, so a new field has to
// be placed in each entry at the same position as in the struct.
std::vector<CountryProfile> make_profiles() {
    // Keep RDC first, since profile() falls back to the first entry, and keep the codes unique,
    // since a search stops at the first match. Where starter_currencies is filled, its first
    // element is the default_currency at rate 1.0 and the others are priced in it: for GIN, one
    // euro is 9300 GNF. RDC leaves the list empty. A country in a CFA zone must pair XOF with
    // west_african_cfa() and XAF with central_african_cfa(), or the list would lead with the wrong
    // franc.
    return {
        {.code = "RDC",
         .label = "République démocratique du Congo",
         .default_currency = "CDF",
         .tax_baseline = "baseline.json",
         .tax_id_label = "NIF",
         .labels = {.tva = "TVA",
                    .ibp = "IBP",
                    .ibp_full = "Impôt sur les Bénéfices et Profits (IBP)",
                    .ipr = "IPR",
                    .ipr_full = "Impôt Professionnel sur les Rémunérations (IPR)",
                    .social_fund = "CNSS",
                    .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = {},
         .mobile_money = {"MPESA", "AIRTEL", "ORANGE", "AFRICELL"}},
        {.code = "CIV",
         .label = "Côte d'Ivoire",
         .default_currency = "XOF",
         .tax_baseline = "civ_baseline.json",
         .tax_id_label = "N° CC",
         .labels = {.tva = "TVA",
                    .ibp = "IS",
                    .ibp_full = "Impôt sur les Bénéfices Industriels et Commerciaux (IS/BIC)",
                    .ipr = "ITS",
                    .ipr_full = "Impôt sur les Traitements et Salaires (ITS)",
                    .social_fund = "CNPS",
                    .social_fund_full = "Caisse Nationale de Prévoyance Sociale (CNPS)"},
         .starter_currencies = west_african_cfa(),
         .mobile_money = {"ORANGE_CI", "MTN_CI", "MOOV_CI", "WAVE_CI"}},
        {.code = "SEN",
         .label = "Sénégal",
         .default_currency = "XOF",
         .tax_baseline = "sen_baseline.json",
         .tax_id_label = "NINEA",
         .labels = {.tva = "TVA",
                    .ibp = "IS",
                    .ibp_full = "Impôt sur les Sociétés (IS)",
                    .ipr = "IR",
                    .ipr_full = "Impôt sur le Revenu — traitements et salaires (IR)",
                    .social_fund = "IPRES",
                    .social_fund_full = "Institution de Prévoyance Retraite du Sénégal (IPRES) / "
                                        "Caisse de Sécurité Sociale (CSS)"},
         .starter_currencies = west_african_cfa(),
         .mobile_money = {"ORANGE_SN", "FREE_SN", "WAVE_SN"}},
        {.code = "CMR",
         .label = "Cameroun",
         .default_currency = "XAF",
         .tax_baseline = "cmr_baseline.json",
         .tax_id_label = "NIU",
         .labels =
             {.tva = "TVA",
              .ibp = "IS",
              .ibp_full = "Impôt sur les Sociétés (IS)",
              .ipr = "IRPP",
              .ipr_full =
                  "Impôt sur le Revenu des Personnes Physiques — traitements et salaires (IRPP)",
              .social_fund = "CNPS",
              .social_fund_full = "Caisse Nationale de Prévoyance Sociale (CNPS)"},
         .starter_currencies = central_african_cfa(),
         .mobile_money = {"MTN_CM", "ORANGE_CM"}},
        {.code = "NER",
         .label = "Niger",
         .default_currency = "XOF",
         .tax_baseline = "ner_baseline.json",
         .tax_id_label = "NIF",
         .labels = {.tva = "TVA",
                    .ibp = "IS",
                    .ibp_full = "Impôt sur les Sociétés (IS)",
                    .ipr = "IUTS",
                    .ipr_full = "Impôt Unique sur les Traitements et Salaires (IUTS)",
                    .social_fund = "CNSS",
                    .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = west_african_cfa(),
         .mobile_money = {"ORANGE_NE", "AIRTEL_NE", "MOOV_NE"}},
        {.code = "MLI",
         .label = "Mali",
         .default_currency = "XOF",
         .tax_baseline = "mli_baseline.json",
         .tax_id_label = "NIF",
         .labels = {.tva = "TVA",
                    .ibp = "IS",
                    .ibp_full = "Impôt sur les Sociétés (IS)",
                    .ipr = "ITS",
                    .ipr_full = "Impôt sur les Traitements et Salaires (ITS)",
                    .social_fund = "INPS",
                    .social_fund_full = "Institut National de Prévoyance Sociale (INPS)"},
         .starter_currencies = west_african_cfa(),
         .mobile_money = {"ORANGE_ML", "MOOV_ML"}},
        {.code = "BFA",
         .label = "Burkina Faso",
         .default_currency = "XOF",
         .tax_baseline = "bfa_baseline.json",
         .tax_id_label = "IFU",
         .labels = {.tva = "TVA",
                    .ibp = "IS",
                    .ibp_full = "Impôt sur les Sociétés (IS)",
                    .ipr = "IUTS",
                    .ipr_full = "Impôt Unique sur les Traitements et Salaires (IUTS)",
                    .social_fund = "CNSS",
                    .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = west_african_cfa(),
         .mobile_money = {"ORANGE_BF", "MOOV_BF"}},
        {.code = "TCD",
         .label = "Tchad",
         .default_currency = "XAF",
         .tax_baseline = "tcd_baseline.json",
         .tax_id_label = "NIF",
         .labels =
             {.tva = "TVA",
              .ibp = "IS",
              .ibp_full = "Impôt sur les Sociétés (IS)",
              .ipr = "IRPP",
              .ipr_full =
                  "Impôt sur le Revenu des Personnes Physiques — traitements et salaires (IRPP)",
              .social_fund = "CNPS",
              .social_fund_full = "Caisse Nationale de Prévoyance Sociale (CNPS)"},
         .starter_currencies = central_african_cfa(),
         .mobile_money = {"AIRTEL_TD", "MOOV_TD"}},
        {.code = "TGO",
         .label = "Togo",
         .default_currency = "XOF",
         .tax_baseline = "tgo_baseline.json",
         .tax_id_label = "NIF",
         .labels = {.tva = "TVA",
                    .ibp = "IS",
                    .ibp_full = "Impôt sur les Sociétés (IS)",
                    .ipr = "ITS",
                    .ipr_full = "Impôt sur les Traitements et Salaires (ITS)",
                    .social_fund = "CNSS",
                    .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = west_african_cfa(),
         .mobile_money = {"TMONEY_TG", "FLOOZ_TG"}},
        {.code = "BEN",
         .label = "Bénin",
         .default_currency = "XOF",
         .tax_baseline = "ben_baseline.json",
         .tax_id_label = "IFU",
         .labels = {.tva = "TVA",
                    .ibp = "IS",
                    .ibp_full = "Impôt sur les Sociétés (IS)",
                    .ipr = "ITS",
                    .ipr_full = "Impôt sur les Traitements et Salaires (ITS)",
                    .social_fund = "CNSS",
                    .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = west_african_cfa(),
         .mobile_money = {"MTN_BJ", "MOOV_BJ"}},
        {.code = "GAB",
         .label = "Gabon",
         .default_currency = "XAF",
         .tax_baseline = "gab_baseline.json",
         .tax_id_label = "NIF",
         .labels =
             {.tva = "TVA",
              .ibp = "IS",
              .ibp_full = "Impôt sur les Sociétés (IS)",
              .ipr = "IRPP",
              .ipr_full =
                  "Impôt sur le Revenu des Personnes Physiques — traitements et salaires (IRPP)",
              .social_fund = "CNSS",
              .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = central_african_cfa(),
         .mobile_money = {"AIRTEL_GA", "MOOV_GA"}},
        {.code = "COG",
         .label = "Congo",
         .default_currency = "XAF",
         .tax_baseline = "cog_baseline.json",
         .tax_id_label = "NIU",
         .labels =
             {.tva = "TVA",
              .ibp = "IS",
              .ibp_full = "Impôt sur les Sociétés (IS)",
              .ipr = "IRPP",
              .ipr_full =
                  "Impôt sur le Revenu des Personnes Physiques — traitements et salaires (IRPP)",
              .social_fund = "CNSS",
              .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = central_african_cfa(),
         .mobile_money = {"MTN_CG", "AIRTEL_CG"}},
        {.code = "GNQ",
         .label = "Guinée équatoriale",
         .default_currency = "XAF",
         .tax_baseline = "gnq_baseline.json",
         .tax_id_label = "NIF",
         .labels =
             {.tva = "TVA",
              .ibp = "IS",
              .ibp_full = "Impôt sur les Sociétés (IS)",
              .ipr = "IRPP",
              .ipr_full =
                  "Impôt sur le Revenu des Personnes Physiques — traitements et salaires (IRPP)",
              .social_fund = "INSESO",
              .social_fund_full = "Instituto Nacional de Seguridad Social (INSESO)"},
         .starter_currencies = central_african_cfa(),
         .mobile_money = {"ORANGE_GQ"}},
        {.code = "GIN",
         .label = "Guinée",
         .default_currency = "GNF",
         .tax_baseline = "gin_baseline.json",
         .tax_id_label = "NIF",
         .labels =
             {.tva = "TVA",
              .ibp = "IS",
              .ibp_full = "Impôt sur les Sociétés (IS)",
              .ipr = "IRPP",
              .ipr_full =
                  "Impôt sur le Revenu des Personnes Physiques — traitements et salaires (IRPP)",
              .social_fund = "CNSS",
              .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = {{"GNF", "Franc guinéen", "FG", 1.0},
                                {"EUR", "Euro", "€", 9300.0},
                                {"USD", "Dollar américain", "$", 8600.0}},
         .mobile_money = {"ORANGE_GN", "MTN_GN"}},
        {.code = "GNB",
         .label = "Guinée-Bissau",
         .default_currency = "XOF",
         .tax_baseline = "gnb_baseline.json",
         .tax_id_label = "NIF",
         .labels =
             {.tva = "TVA",
              .ibp = "IS",
              .ibp_full = "Impôt sur les Sociétés (IS)",
              .ipr = "IRPP",
              .ipr_full =
                  "Impôt sur le Revenu des Personnes Physiques — traitements et salaires (IRPP)",
              .social_fund = "INPS",
              .social_fund_full = "Instituto Nacional de Previdência Social (INPS)"},
         .starter_currencies = west_african_cfa(),
         .mobile_money = {"ORANGE_GW", "MTN_GW"}},
        {.code = "CAF",
         .label = "République centrafricaine",
         .default_currency = "XAF",
         .tax_baseline = "caf_baseline.json",
         .tax_id_label = "NIF",
         .labels =
             {.tva = "TVA",
              .ibp = "IS",
              .ibp_full = "Impôt sur les Sociétés (IS)",
              .ipr = "IRPP",
              .ipr_full =
                  "Impôt sur le Revenu des Personnes Physiques — traitements et salaires (IRPP)",
              .social_fund = "CNSS",
              .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = central_african_cfa(),
         .mobile_money = {"ORANGE_CF", "MOOV_CF"}},
        {.code = "COM",
         .label = "Comores",
         .default_currency = "KMF",
         .tax_baseline = "com_baseline.json",
         .tax_id_label = "NIF",
         .labels =
             {.tva = "TVA",
              .ibp = "IS",
              .ibp_full = "Impôt sur les Bénéfices (IS)",
              .ipr = "IRPP",
              .ipr_full =
                  "Impôt sur le Revenu des Personnes Physiques — traitements et salaires (IRPP)",
              .social_fund = "Caisse de retraite",
              .social_fund_full = "Caisse de retraite et de prévoyance des Comores"},
         .starter_currencies = {{"KMF", "Franc comorien", "FC", 1.0},
                                {"EUR", "Euro", "€", 491.96775},
                                {"USD", "Dollar américain", "$", 455.0}},
         .mobile_money = {"MOBILEMONEY_KM"}},
    };
}

}  // namespace

// Returns a view, not a copy. References and views taken from it stay usable for the rest of the
// run, because nothing here changes the table after it is built.
std::span<const CountryProfile> country_profiles() {
    // A function-local static is initialized on the first call, once even when threads race for
    // it, so the table is also ready for code that runs during static initialization of other
    // sources. Without `static`, the returned span would point into a destroyed vector.
    static const std::vector<CountryProfile> PROFILES = make_profiles();
    return PROFILES;
}

// Never fails: a code that matches no entry, an empty one included, gives the first profile, RDC.
// The comparison is exact, so "cmr" does not find CMR and also ends up at RDC. A caller that must
// tell an unknown code apart has to compare the returned profile's code with its own.
const CountryProfile& profile(std::string_view code) {
    const auto all = country_profiles();
    // `p` has to be a reference, as the function returns it; a copy made by the loop would be gone
    // by the time the caller reads it.
    for (const auto& p : all)
        if (p.code == code) return p;
    // front() needs a table with at least one entry, which make_profiles() provides.
    return all.front();
}

// Pairs of code and label in table order, not alphabetical: RDC, then CIV, then SEN. The strings
// are borrowed from the static table, so the list is cheap to build and its views outlive it.
std::vector<std::pair<std::string_view, std::string_view>> choices() {
    std::vector<std::pair<std::string_view, std::string_view>> list;
    for (const auto& p : country_profiles()) list.emplace_back(p.code, p.label);
    return list;
}

// Gives three accounts, in this order: social security, other social bodies, and tax withheld from
// salaries. `legacy` changes the number of the second and third, and the wording of the third. For
// CIV the result is 431 "Sécurité sociale (CNPS)", then 433 and 447, or 438 and 442 when legacy.
std::vector<PlanAccountName> plan_account_names(std::string_view code, bool legacy) {
    // An unknown code is not rejected here; it takes the names of the fallback profile.
    const CountryProfile& p = profile(code);
    // Tests the profile that was found, not the argument, so a code that fell back is treated just
    // like the fallback country itself.
    const bool is_default = p.code == DEFAULT_COUNTRY;
    // The default country uses a fixed text, so editing its `ipr` label in the table would not
    // change these names. The explicit std::string on both sides gives the conditional one type
    // and lets the result be joined with literals below.
    const std::string ipr = is_default ? std::string("IPR") : std::string(p.labels.ipr);
    std::vector<PlanAccountName> names;
    // Account 431 keeps its number in both plans. The fund in brackets is fixed for the default
    // country and otherwise comes from the short label, so SEN shows IPRES and not the long text
    // naming two institutions.
    names.push_back({"431", is_default
                                ? std::string("Sécurité sociale (CNSS)")
                                : "Sécurité sociale (" + std::string(p.labels.social_fund) + ")"});
    // The bodies in brackets are named only for the default country; the others share one general
    // name.
    names.push_back(
        {legacy ? "438" : "433", is_default ? std::string("Autres organismes sociaux (INPP, ONEM)")
                                            : std::string("Autres organismes sociaux")});
    // For CMR this gives 447 "État, impôts retenus à la source (IRPP)", or with legacy 442 "État,
    // IRPP à reverser (retenues salaires)".
    names.push_back(
        {legacy ? "442" : "447", legacy ? "État, " + ipr + " à reverser (retenues salaires)"
                                        : "État, impôts retenus à la source (" + ipr + ")"});
    return names;
}

// Collects each distinct name that plan_account_names() can give the account, whatever the country
// or plan. An account it does not produce, such as "701", returns an empty list.
std::vector<std::string> plan_name_variants(std::string_view account) {
    std::vector<std::string> variants;
    // Both plans are tried because 433 and 447 appear only in the current one, 438 and 442 only in
    // the legacy one. Account 431 has the same name in both, so its second pass adds nothing, and
    // NER's "Sécurité sociale (CNSS)" is skipped because RDC already gave it. The check against
    // `variants` keeps first-met order, which a sort followed by unique would lose.
    for (const auto& p : country_profiles())
        for (const bool legacy : {false, true})
            for (const auto& name : plan_account_names(p.code, legacy))
                if (name.code == account && !name.label.empty() &&
                    std::find(variants.begin(), variants.end(), name.label) == variants.end())
                    variants.push_back(name.label);
    // The strings are copies, so the result does not depend on the temporary name lists built in
    // the loop.
    return variants;
}

}  // namespace ledrino::seed
