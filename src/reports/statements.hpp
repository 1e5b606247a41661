#pragma once
// The SYSCOHADA statements of any scope: the income statement by intermediate
// management balances (SIG), the balance sheet in its seven masses (bilan) and
// the simplified cash-flow table (TFT). Amounts are minor units.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reports/ledger_reports.hpp"
#include "reports/period.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::reports {

// --- SIG ----------------------------------------------------------------------

// Where an account of classes 6, 7 and 8 feeds the SIG.
enum class SigBucket {
    ventes_march,
    prod_vendue,
    subventions,
    prod_immo,
    var_stock_prod,
    prod_fin,
    autres_prod,
    achats_march,
    var_stock_march,
    conso,
    impots,
    transferts,
    autres_charges,
    personnel,
    charges_fin,
    dotations,
    hao_prod,
    hao_charges,
    participation,
    impot,
};

// "ventes_march", "prod_vendue", ...
std::string_view bucket_name(SigBucket bucket);

// '+' buckets take credit − debit, '−' buckets debit − credit.
enum class SigSense : char { Plus = '+', Minus = '-' };

struct SigBucketRule {
    SigBucket bucket;
    SigSense sense;
    friend bool operator==(const SigBucketRule&, const SigBucketRule&) = default;
};

// The bucket of an account code (first matching rule); absent outside classes 6 to 8.
std::optional<SigBucketRule> sig_bucket_of(std::string_view code);

// The row labels of the SIG, in display order.
inline constexpr std::array<std::string_view, 26> SIG_LABELS{
    "Ventes de marchandises",
    "− Achats de marchandises",
    "− Variation de stocks de marchandises",
    "MARGE COMMERCIALE",
    "+ Production de l'exercice",
    "− Consommations de l'exercice (biens & services)",
    "VALEUR AJOUTÉE",
    "+ Subventions d'exploitation",
    "− Impôts et taxes",
    "− Charges de personnel",
    "− Subventions, transferts et charges de programmes",
    "EXCÉDENT BRUT D'EXPLOITATION (EBE)",
    "+ Autres produits / reprises / transferts",
    "− Autres charges",
    "− Dotations aux amortissements et provisions",
    "RÉSULTAT D'EXPLOITATION",
    "+ Produits financiers",
    "− Charges financières",
    "RÉSULTAT FINANCIER",
    "RÉSULTAT DES ACTIVITÉS ORDINAIRES",
    "+ Produits HAO",
    "− Charges HAO",
    "RÉSULTAT HAO",
    "− Participation des travailleurs",
    "− Impôts sur le résultat",
    "RÉSULTAT NET DE L'EXERCICE",
};

// One display row: label, signed amount (charges negative), whether it is a subtotal.
struct SigLine {
    std::string_view label;
    std::int64_t amount = 0;
    bool is_balance = false;
    friend bool operator==(const SigLine&, const SigLine&) = default;
};

struct SIG {
    std::int64_t ventes_march = 0;
    std::int64_t achats_march = 0;
    std::int64_t var_stock_march = 0;
    std::int64_t marge_commerciale = 0;
    std::int64_t production = 0;
    std::int64_t conso_ext = 0;
    std::int64_t valeur_ajoutee = 0;
    std::int64_t subventions = 0;
    std::int64_t impots_taxes = 0;
    std::int64_t charges_personnel = 0;
    std::int64_t transferts = 0;
    std::int64_t ebe = 0;
    std::int64_t autres_produits = 0;
    std::int64_t autres_charges = 0;
    std::int64_t dotations = 0;
    std::int64_t resultat_exploitation = 0;
    std::int64_t produits_fin = 0;
    std::int64_t charges_fin = 0;
    std::int64_t resultat_financier = 0;
    std::int64_t rao = 0;
    std::int64_t hao_produits = 0;
    std::int64_t hao_charges = 0;
    std::int64_t resultat_hao = 0;
    std::int64_t participation = 0;
    std::int64_t impot_resultat = 0;
    std::int64_t resultat_net = 0;

    std::int64_t resultat_avant_impot() const { return resultat_net + impot_resultat; }
    // The 26 rows, in the order and with the labels of SIG_LABELS.
    std::vector<SigLine> lines() const;
};

// The accounts that fed each bucket, amount in the bucket's sense, zero amounts
// left out, in code order.
using SigBuckets = std::map<SigBucket, std::vector<AccountAmount>>;

SigBuckets sig_buckets_from_rows(const std::vector<TrialBalanceRow>& rows);
// From the pre-closing trial balance, so a closed year still shows its statements.
SigBuckets sig_buckets(data::Database& db, const Scope& scope);

SIG sig_from_buckets(const SigBuckets& buckets);
SIG sig(data::Database& db, const Scope& scope);

// The buckets behind a non-balance row of the SIG, for drill-down.
struct SigLineBuckets {
    std::string_view label;
    std::array<SigBucket, 3> slots{};
    std::size_t count = 0;
    std::span<const SigBucket> buckets() const { return {slots.data(), count}; }
};

inline constexpr std::array<SigLineBuckets, 18> SIG_LINE_BUCKETS{{
    {SIG_LABELS[0], {SigBucket::ventes_march}, 1},
    {SIG_LABELS[1], {SigBucket::achats_march}, 1},
    {SIG_LABELS[2], {SigBucket::var_stock_march}, 1},
    {SIG_LABELS[4], {SigBucket::prod_vendue, SigBucket::prod_immo, SigBucket::var_stock_prod}, 3},
    {SIG_LABELS[5], {SigBucket::conso}, 1},
    {SIG_LABELS[7], {SigBucket::subventions}, 1},
    {SIG_LABELS[8], {SigBucket::impots}, 1},
    {SIG_LABELS[9], {SigBucket::personnel}, 1},
    {SIG_LABELS[10], {SigBucket::transferts}, 1},
    {SIG_LABELS[12], {SigBucket::autres_prod}, 1},
    {SIG_LABELS[13], {SigBucket::autres_charges}, 1},
    {SIG_LABELS[14], {SigBucket::dotations}, 1},
    {SIG_LABELS[16], {SigBucket::prod_fin}, 1},
    {SIG_LABELS[17], {SigBucket::charges_fin}, 1},
    {SIG_LABELS[20], {SigBucket::hao_prod}, 1},
    {SIG_LABELS[21], {SigBucket::hao_charges}, 1},
    {SIG_LABELS[23], {SigBucket::participation}, 1},
    {SIG_LABELS[24], {SigBucket::impot}, 1},
}};

// The accounts behind one row label, all its buckets together, by code; empty
// for a balance row or an unknown label.
std::vector<AccountAmount> sig_line_accounts_from_buckets(std::string_view label,
                                                          const SigBuckets& buckets);
std::vector<AccountAmount> sig_line_accounts(data::Database& db, std::string_view label,
                                             const Scope& scope);

// --- Bilan --------------------------------------------------------------------

struct Masse {
    std::string label;
    std::vector<AccountAmount> lines;
    std::int64_t total() const;
};

struct Bilan {
    Masse actif_immobilise{"Actif immobilisé", {}};
    Masse actif_circulant{"Actif circulant", {}};
    Masse tresorerie_actif{"Trésorerie-Actif", {}};
    Masse capitaux_propres{"Capitaux propres", {}};
    Masse dettes_financieres{"Dettes financières", {}};
    Masse passif_circulant{"Passif circulant", {}};
    Masse tresorerie_passif{"Trésorerie-Passif", {}};

    std::int64_t total_actif() const;
    std::int64_t total_passif() const;
    bool is_balanced() const { return total_actif() == total_passif(); }
    std::array<const Masse*, 3> actif_masses() const;
    std::array<const Masse*, 4> passif_masses() const;
};

// Places each row by the class of its code and the side of its balance; the
// result goes to capitaux propres as line "13" when not zero.
Bilan bilan_from_rows(const std::vector<TrialBalanceRow>& rows, std::int64_t resultat);
Bilan bilan(data::Database& db, const Scope& scope);

// --- TFT ----------------------------------------------------------------------

struct CashFlow {
    std::int64_t opening = 0;
    std::int64_t operating = 0;
    std::int64_t investing = 0;
    std::int64_t financing = 0;
    std::int64_t fx = 0;  // revaluation differences on treasury

    std::int64_t variation() const { return operating + investing + financing + fx; }
    std::int64_t closing() const { return opening + variation(); }
};

// Opening from the opening-balance entries of the scope's window; each flow
// entry with a treasury movement classified by its largest counterpart line.
CashFlow cash_flow(data::Database& db, const Scope& scope);

// The three statements of one scope from one consistent read.
struct FinancialStatements {
    SIG sig;
    Bilan bilan;
    CashFlow cash_flow;
};
FinancialStatements financial_statements(data::Database& db, const Scope& scope);

}  // namespace ledrino::reports
