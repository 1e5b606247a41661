#pragma once
// Operation templates: the everyday operations of a small business (a sale, a
// purchase, an expense, a settlement, a transfer, salaries, a capital
// contribution, a dividend payment), each with a fixed debit/credit shape, so
// that one amount and a few accounts give a balanced entry with its VAT line.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/date.hpp"
#include "domain/decimal.hpp"
#include "domain/entry.hpp"

namespace ledrino::domain {

inline constexpr std::string_view TVA_COLLECTEE = "4431";  // output VAT
inline constexpr std::string_view TVA_RECUP = "4452";      // recoverable VAT
// 0.16, exact.
Decimal default_tva_rate();

enum class FieldKind { Amount, Bool, Account, Text };

// One input of a template's form.
struct TemplateField {
    std::string_view name;  // key of the value in the parameters
    std::string_view label;
    FieldKind kind;
    std::string_view default_value{};  // "1" ticks a bool
    // Code hint for account fields ("45", "7"…): what the form may narrow its
    // list to; nothing requires it.
    std::string_view account_filter{};
};

// Parameters of a build, as the form's texts: the fields' names, plus
// `reference`, `description`, `tva` ("0"/"1", "true"/"false"), `tva_rate`
// (exact decimal text, default 0.16) and `echeance_jours`. Amounts accept a
// decimal comma.
using TemplateParams = std::map<std::string, std::string, std::less<>>;

using TemplateBuilder = JournalEntry (*)(Date date, const TemplateParams& params);

struct OperationTemplate {
    std::string_view key;
    std::string_view label;
    std::string_view journal;  // shown with the template
    std::string_view help;     // the debit/credit shape in one line
    std::vector<TemplateField> fields;
    TemplateBuilder build;
};

// The nine templates in the order of the operation picker ("vente" first).
const std::vector<OperationTemplate>& operation_templates();
// ValueError "Opération inconnue : {key}." for a key not in the table.
const OperationTemplate& operation_template(std::string_view key);

// The builders. A missing amount or account parameter fails with a
// ValueError naming it; an unreadable amount with "Montant invalide : {name}";
// a zero or negative amount with the line rules of the entry.
JournalEntry vente(Date date, const TemplateParams& params);
JournalEntry achat(Date date, const TemplateParams& params);
JournalEntry depense(Date date, const TemplateParams& params);
JournalEntry reglement_client(Date date, const TemplateParams& params);
JournalEntry reglement_fournisseur(Date date, const TemplateParams& params);
JournalEntry virement_interne(Date date, const TemplateParams& params);
JournalEntry salaire(Date date, const TemplateParams& params);
JournalEntry apport_capital(Date date, const TemplateParams& params);
JournalEntry paiement_dividendes(Date date, const TemplateParams& params);

// VAT of an amount before tax (minor units): HT × rate rounded half up to
// the minor unit.
std::int64_t tva_of(std::int64_t ht_minor, const Decimal& rate);

// An amount typed in a form: surrounding spaces, spaces between thousands and a
// decimal comma accepted; absent when it is not a decimal number.
std::optional<Decimal> parse_form_amount(std::string_view text);

// The label with every "16%" or "16 %" replaced by the rate in percent (at
// most six significant digits, decimal comma) and " %": "Appliquer TVA 18 %".
std::string field_label(std::string_view label, const Decimal& tva_rate);

}  // namespace ledrino::domain
