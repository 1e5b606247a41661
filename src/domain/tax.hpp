#pragma once
// Tax parameters and the two shared tax formulas.
//
// A parameter set is a JSON object per tax key (`tva`, `ibp`, `ipr`,
// `social`): rates are decimal fractions (0.16 is 16 %), amounts and
// thresholds major units of the book's currency. The set in force at a date is
// the built-in default of the tax overlaid, key by key, by the dated version in
// force. Versions come from update files (one version object or a list).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/decimal.hpp"

namespace ledrino::domain {

inline constexpr std::array<std::string_view, 4> TAX_KEYS{"tva", "ibp", "ipr", "social"};

// The built-in parameter set of a tax key; empty for any other key.
nlohmann::json default_params(std::string_view tax);

// The defaults of `tax` with every key of `version` laid over them whole (a
// version's `brackets` replaces the whole scale).
nlohmann::json merge_params(std::string_view tax, const nlohmann::json* version);

// The stored spelling of a parameter set: keys sorted, ", " between items and
// ": " after keys, non-ASCII characters written as themselves.
std::string canonical_json(const nlohmann::json& value);

// Lower-case hex SHA-1 of "tax|effective_date|data" (UTF-8): what makes two
// versions the same content, whatever their source or country.
std::string tax_content_hash(std::string_view tax, std::string_view effective_date,
                             std::string_view data);

// One dated version of a tax's parameters.
struct TaxVersion {
    std::string tax;
    std::string effective_date;  // AAAA-MM-JJ, in force from that day on
    nlohmann::json data;         // an object
    std::string source;
};

// Largest update file read (a baseline holds a few kilobytes).
inline constexpr std::size_t MAX_TAX_UPDATE_BYTES = 1024 * 1024;

// The versions of an update file's text, all checked before any is used.
// ValueError with a French sentence for text that is not JSON, a top-level
// value that is neither an object nor a list of objects, a date that is not a
// real AAAA-MM-JJ day, or a known parameter of the wrong kind (a rate outside
// 0 … 1, a negative amount, a malformed scale). An item that lacks `tax`,
// `effective_date` or an object `data` is skipped.
std::vector<TaxVersion> parse_tax_update(std::string_view text);

// ---- payroll tax ------------------------------------------------------------

// One bracket of the annual scale: upper bound (none for the open top) and rate.
struct IprBracket {
    std::optional<Decimal> threshold;
    Decimal rate;
};

struct IprScale {
    std::vector<IprBracket> brackets;
    Decimal cap;            // ceiling of the gross tax, fraction of the annual base
    Decimal dep_reduction;  // reduction of the tax per dependent
    int dep_max = 9;        // most dependents counted
};

// The scale of an `ipr` parameter set; a key that is absent takes its default.
// ValueError when a present key is malformed.
IprScale ipr_scale(const nlohmann::json& params);

enum class Periodicite { Mensuel, Annuel };

struct IprResult {
    Decimal base;       // as given
    Decimal brut;       // gross tax of the period
    Decimal reduction;  // family reduction of the period
    Decimal ipr;        // tax due of the period
    Decimal net;        // base less tax due
    // Tax due as a percentage of the base, two decimals; 0 for a zero base.
    Decimal taux_effectif() const;
};

// Progressive annual scale on the annualised base divided by the family
// quotient `parts` (1 when not positive), capped at `cap` of the annual base,
// less `dep_reduction` per dependent (0 … dep_max); each result rounded half
// up to 0.01 after being brought back to the period.
IprResult ipr(const Decimal& base, int dependents, Periodicite periodicite, const IprScale& scale,
              const Decimal& parts = Decimal(1));

// ---- profit tax -------------------------------------------------------------

struct IbpDue {
    std::int64_t theorique = 0;  // minor units
    std::int64_t minimum = 0;
    std::int64_t du = 0;
};

// Rate on the fiscal result (0 when negative) against the minimum rate on the
// turnover; each rounded half up to the minor unit; the larger is due.
IbpDue ibp_due(std::int64_t resultat_fiscal_minor, std::int64_t chiffre_affaires_minor,
               const Decimal& rate = Decimal(30, 2), const Decimal& min_rate = Decimal(1, 2));

// ---- presentation -----------------------------------------------------------

// The country's words used in summaries.
struct TaxWords {
    std::string_view ibp;
    std::string_view ipr;
    std::string_view social_fund;
};

// A fraction as a percentage without superfluous zeros: 0.16 -> "16", 0.002 -> "0.2".
std::string percent_text(const Decimal& fraction);
// The number of a parameter as an exact decimal; absent when it is not a number.
std::optional<Decimal> param_decimal(const nlohmann::json& params, std::string_view key);
// Employer rate shown for a social set: `cnss_employer` plus every branch's rate.
Decimal employer_total_rate(const nlohmann::json& social);

// One line of the versions list: "TVA 16 %", "IBP 30 % · minimum 1 % CA"…;
// "(données illisibles)" for stored data that does not parse.
std::string version_summary(std::string_view tax, std::string_view data, const TaxWords& words);

// "En vigueur {year} :  TVA 16 %   ·   IBP 30 %   ·   CNSS 5/13 %", with
// " (plafond …)" when the social set has a ceiling: the resolved sets of the
// three taxes on 31 December of the year.
std::string in_force_line(int year, const nlohmann::json& tva, const nlohmann::json& ibp,
                          const nlohmann::json& social, const TaxWords& words);

// Inconsistencies of the payroll scale in force, as finished sentences.
std::vector<std::string> scale_warnings(const nlohmann::json& ipr_params);

}  // namespace ledrino::domain
