/*
 * Holds the starter accounts as three fixed tables and builds two lists from them. The seed for
 * one book joins the common table with exactly one of the two numbering variants, while the list
 * of standard codes merges all three tables and drops repeats. Rows that name no side get one from
 * the account code only when resolved_side() is called. The lists copy views, not text, which
 * stays valid because the views point at string literals.
 */
#include "seed/starter_chart.hpp"

#include <algorithm>

namespace ledrino::seed {

namespace {
constexpr auto D = domain::Side::Debit;
constexpr auto C = domain::Side::Credit;
// A row marked DEFAULT stores no side at all, so a change in the domain's rule for codes also
// changes that row. D and C pin the side whatever the rule says.
constexpr std::optional<domain::Side> DEFAULT = std::nullopt;
}  // namespace

// A side written in the table wins, and the code rule is asked only when there is none. Thus 409
// gives Debit from its row, while 101 has an absent side and takes what default_side_for("101")
// returns.
domain::Side StarterAccount::resolved_side() const {
    return side ? *side : domain::default_side_for(code);
}

// The size is repeated in the header's extern declaration, so adding a row means changing both
// numbers. A size larger than the number of rows would still compile and leave rows with an empty
// code, which would sort to the front of every seed. Pinned sides matter where neighbours differ:
// 401 is Credit but 409 is Debit, and 4441 is Credit but 4449 is Debit.
const std::array<StarterAccount, 58> COMMON_ACCOUNTS{{
    {"101", "Capital social", DEFAULT},
    {"162", "Emprunts et dettes auprès des établissements de crédit", DEFAULT},
    {"221", "Terrains", DEFAULT},
    {"231", "Bâtiments", DEFAULT},
    {"241", "Matériel et outillage industriel et commercial", DEFAULT},
    {"244", "Matériel et mobilier de bureau", DEFAULT},
    {"245", "Matériel de transport", DEFAULT},
    {"281", "Amortissements des immobilisations incorporelles", C},
    {"282", "Amortissements des terrains", C},
    {"283", "Amortissements des bâtiments et installations", C},
    {"2831", "Amortissements des bâtiments", C},
    {"284", "Amortissements du matériel", C},
    {"2841", "Amortissements du matériel et outillage industriel", C},
    {"2844", "Amortissements du matériel et mobilier", C},
    {"2845", "Amortissements du matériel de transport", C},
    {"311", "Marchandises", DEFAULT},
    {"321", "Matières premières", DEFAULT},
    {"401", "Fournisseurs", C},
    {"409", "Fournisseurs débiteurs (avances)", D},
    {"411", "Clients", D},
    {"419", "Clients créditeurs (avances reçues)", C},
    {"431", "Sécurité sociale (CNSS)", C},
    {"441", "État, impôt sur les bénéfices", C},
    {"443", "État, TVA facturée", C},
    {"4431", "État, TVA facturée (collectée)", C},
    {"444", "État, TVA due ou crédit de TVA", DEFAULT},
    {"4441", "État, TVA due", C},
    {"4449", "État, crédit de TVA à reporter", D},
    {"445", "État, TVA récupérable", D},
    {"4452", "État, TVA récupérable sur achats", D},
    {"465", "Associés, dividendes à payer", C},
    {"471", "Compte d'attente / à régulariser", DEFAULT},
    {"521", "Banques", DEFAULT},
    {"5211", "Banque, compte en devises étrangères", DEFAULT},
    {"531", "Chèques postaux", DEFAULT},
    {"571", "Caisse", DEFAULT},
    {"601", "Achats de marchandises", DEFAULT},
    {"602", "Achats de matières premières", DEFAULT},
    {"605", "Autres achats (fournitures, eau, électricité)", DEFAULT},
    {"611", "Transports", DEFAULT},
    {"622", "Locations et charges locatives", DEFAULT},
    {"624", "Entretien, réparations et maintenance", DEFAULT},
    {"627", "Services bancaires", DEFAULT},
    {"641", "Impôts et taxes", DEFAULT},
    {"661", "Rémunérations du personnel", DEFAULT},
    {"664", "Charges sociales", DEFAULT},
    {"681", "Dotations aux amortissements d'exploitation", DEFAULT},
    {"701", "Ventes de marchandises", DEFAULT},
    {"706", "Services vendus", DEFAULT},
    {"707", "Produits accessoires", DEFAULT},
    {"771", "Revenus financiers (intérêts perçus)", DEFAULT},
    {"812", "Valeurs comptables des cessions d'immobilisations", D},
    {"822", "Produits des cessions d'immobilisations", C},
    {"831", "Charges hors activités ordinaires", D},
    {"841", "Produits hors activités ordinaires", C},
    {"871", "Participation des travailleurs", D},
    {"881", "Subventions d'équilibre", C},
    {"891", "Impôts sur les bénéfices de l'exercice", D},
}};

// No code here may also appear in the common table, because seed_accounts() joins the two without
// removing duplicates.
const std::array<StarterAccount, 15> OFFICIAL_ACCOUNTS{{
    {"106", "Écarts de réévaluation", DEFAULT},
    {"111", "Réserve légale", DEFAULT},
    {"118", "Autres réserves", DEFAULT},
    {"1188", "Réserves diverses", DEFAULT},
    {"121", "Report à nouveau créditeur", DEFAULT},
    {"129", "Report à nouveau débiteur", D},
    {"131", "Résultat net : bénéfice", DEFAULT},
    {"139", "Résultat net : perte", D},
    {"421", "Personnel, avances et acomptes", D},
    {"422", "Personnel, rémunérations dues", C},
    {"433", "Autres organismes sociaux (INPP, ONEM)", C},
    {"442", "État, autres impôts et taxes", C},
    {"447", "État, impôts retenus à la source (IPR)", C},
    {"781", "Transferts de charges d'exploitation", DEFAULT},
    {"798", "Reprises d'amortissements", DEFAULT},
}};

// Six codes also exist in the official table, mostly with another meaning: 106, 129, 421, 442, 447
// and 781. For example 421 is pay owed (Credit) here but staff advances (Debit) there, and 442 and
// 447 trade roles. A code alone therefore does not tell what the account is; the variant must be
// known too.
const std::array<StarterAccount, 12> LEGACY_ACCOUNTS{{
    {"106", "Réserves", DEFAULT},
    {"1061", "Réserve légale", DEFAULT},
    {"1068", "Autres réserves", DEFAULT},
    {"110", "Report à nouveau (solde créditeur)", DEFAULT},
    {"119", "Report à nouveau (solde débiteur)", D},
    {"120", "Résultat net : bénéfice", DEFAULT},
    {"129", "Résultat net : perte", D},
    {"421", "Personnel, rémunérations dues", C},
    {"438", "Autres organismes sociaux (INPP, ONEM)", C},
    {"442", "État, IPR à reverser (retenues salaires)", C},
    {"447", "État, impôts et taxes", C},
    {"781", "Reprises d'amortissements et provisions", DEFAULT},
}};

// The result has 70 rows for a legacy book (58 + 12) and 73 for the others (58 + 15).
std::vector<StarterAccount> seed_accounts(bool legacy) {
    std::vector<StarterAccount> rows(COMMON_ACCOUNTS.begin(), COMMON_ACCOUNTS.end());
    if (legacy)
        rows.insert(rows.end(), LEGACY_ACCOUNTS.begin(), LEGACY_ACCOUNTS.end());
    else
        rows.insert(rows.end(), OFFICIAL_ACCOUNTS.begin(), OFFICIAL_ACCOUNTS.end());
    // Codes compare as text, not as numbers, so a sub-account lands right after its parent: 283,
    // 2831, 284. The sort need not be stable, since no code occurs twice within one seed.
    std::sort(rows.begin(), rows.end(),
              [](const StarterAccount& a, const StarterAccount& b) { return a.code < b.code; });
    return rows;
}

std::vector<std::string_view> standard_codes() {
    std::vector<std::string_view> codes;
    for (const auto& a : COMMON_ACCOUNTS) codes.push_back(a.code);
    for (const auto& a : OFFICIAL_ACCOUNTS) codes.push_back(a.code);
    for (const auto& a : LEGACY_ACCOUNTS) codes.push_back(a.code);
    std::sort(codes.begin(), codes.end());
    // std::unique only drops equal neighbours, so the sort has to come first. The 85 codes
    // gathered shrink to 79, as six are shared by the two variants.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

}  // namespace ledrino::seed
