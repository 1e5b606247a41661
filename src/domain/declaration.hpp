#pragma once
// The periodic tax returns as form-shaped records: every line carries its
// official code and label, so one record is shown on screen, printed as a form
// and serialised into the filing package. Building a return from its figures,
// and putting it in another country's words (an indicative summary there).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/decimal.hpp"

namespace ledrino::domain::declaration {

inline constexpr std::array<std::string_view, 5> KINDS{"TVA", "IBP", "IPR", "CNSS", "LIASSE"};
inline constexpr std::array<std::string_view, 3> MONTHLY{"TVA", "IPR", "CNSS"};
inline constexpr std::string_view FORMAT_VERSION = "1.0";
inline constexpr std::string_view INDICATIVE_NOTICE =
    "Barèmes et taux indicatifs : ils n'ont pas été vérifiés par un professionnel du pays. "
    "Faites-les valider par votre expert-comptable ou votre conseil fiscal avant tout dépôt ou "
    "paiement.";

// The official title and authority of a kind; empty for an unknown kind.
std::string_view kind_label(std::string_view kind);
std::string_view kind_authority(std::string_view kind);
bool is_kind(std::string_view kind);
bool is_monthly_kind(std::string_view kind);

// "AAAA-MM" for a monthly kind, "AAAA" for a yearly one.
std::string period_str(std::string_view kind, int year, std::optional<int> month);

struct DeclField {
    std::string code;
    std::string label;
    std::optional<std::int64_t> amount;  // absent for a text-only line
    bool highlight = false;

    friend bool operator==(const DeclField&, const DeclField&) = default;
};

struct DeclSection {
    std::string title;
    std::vector<DeclField> fields;

    DeclSection& add(std::string code, std::string label, std::optional<std::int64_t> amount,
                     bool highlight = false);

    friend bool operator==(const DeclSection&, const DeclSection&) = default;
};

// The taxpayer identity keys of a return, in the order the package writes them.
inline constexpr std::array<std::string_view, 7> TAXPAYER_KEYS{
    "raison_sociale", "nif", "rccm", "idnat", "adresse", "telephone", "email"};

struct Declaration {
    std::string kind;
    std::string period;
    std::vector<DeclSection> sections;
    // echeance, regime, country, country_label, tax_id_label, notice and, for
    // another country than the default, official ("false"), authority, title.
    std::map<std::string, std::string> meta;
    // The taxpayer identity when the return was built (TAXPAYER_KEYS).
    std::map<std::string, std::string> contribuable;
    std::int64_t amount_due = 0;
    std::string reference;  // the filing reference, once filed

    std::string title() const;
    std::string authority() const;
    bool official() const;
    bool is_monthly() const { return is_monthly_kind(kind); }
    std::string meta_text(std::string_view key) const;

    DeclSection& section(std::string title);
    const DeclField* field(std::string_view code) const;

    friend bool operator==(const Declaration&, const Declaration&) = default;
};

// ---- building ----------------------------------------------------------------

// The month's VAT figures with the credit carried in.
struct TvaFigures {
    std::int64_t collectee = 0;
    std::int64_t deductible = 0;
    std::int64_t credit_anterieur = 0;
};
Declaration tva_return(int year, int month, const TvaFigures& f);

struct IbpFigures {
    std::int64_t resultat_avant_impot = 0;
    std::int64_t reintegrations = 0;
    std::int64_t deductions = 0;
    std::int64_t theorique = 0;
    std::int64_t minimum = 0;
    std::int64_t chiffre_affaires = 0;
    std::int64_t du = 0;
    Decimal rate{30, 2};
    Decimal min_rate{1, 2};
};
Declaration ibp_return(int year, const IbpFigures& f);

// The month's payslips added up.
struct PayrollTotals {
    std::int64_t payslips = 0;
    std::int64_t brut = 0;
    std::int64_t ipr = 0;
    std::int64_t cnss_sal = 0;
    std::int64_t cnss_pat = 0;
    std::int64_t inpp = 0;
    std::int64_t onem = 0;
};
Declaration ipr_return(int year, int month, const PayrollTotals& t);
Declaration cnss_return(int year, int month, const PayrollTotals& t);

struct LabelledAmount {
    std::string label;
    std::int64_t amount = 0;
    bool is_balance = false;
};
struct LiasseFigures {
    std::vector<LabelledAmount> actif;  // the three asset masses
    std::int64_t total_actif = 0;
    std::vector<LabelledAmount> passif;  // the four liability masses
    std::int64_t total_passif = 0;
    std::vector<LabelledAmount> sig;  // the SIG lines in order
    std::int64_t tft_opening = 0;
    std::int64_t tft_operating = 0;
    std::int64_t tft_investing = 0;
    std::int64_t tft_financing = 0;
    std::int64_t tft_fx = 0;
    std::int64_t tft_variation = 0;
    std::int64_t tft_closing = 0;
};
Declaration liasse_return(int year, const LiasseFigures& f);

// "30", "0,5": a fraction as a French percentage without superfluous zeros.
std::string rate_fr(const Decimal& fraction);

// ---- another country's words ---------------------------------------------------

struct CountryWords {
    std::string code;
    std::string label;
    std::string tax_id_label;
    std::string ibp;
    std::string ibp_full;
    std::string ipr;
    std::string ipr_full;
    std::string social_fund;
    std::string social_fund_full;
};

// Marks the return with its country and the notice; for a country other than
// the default ("RDC") the return becomes an indicative summary in that
// country's words (no due date, the profile's tax names in codes and labels).
void localize(Declaration& decl, const CountryWords& words);

}  // namespace ledrino::domain::declaration
