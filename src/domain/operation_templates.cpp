/*
 * Builds journal entries from the text fields of a form, with one function per kind of operation
 * and a table that describes the operations to the form. A caller finds a row by its key, and the
 * row carries the function that takes the date and the parameters. Sales and purchases first work
 * out HT, VAT and TTC and then write their lines, while the other operations share one debit and
 * one credit line of the same amount. The field names in the table must match those the functions
 * read. Missing or unreadable required fields raise ValueError, whereas an unusable due delay just
 * leaves the due date empty.
 */
#include "domain/operation_templates.hpp"

#include <charconv>

#include <fmt/format.h>

#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::domain {

namespace {

// Longest due delay read from a form; beyond, the text is not a delay.
constexpr std::int64_t MAX_DUE_DAYS = 36600;

// The pointer refers into `params` and is good only while that map lives unchanged. Null means the
// field was not sent, which some callers treat differently from a blank one.
const std::string* param(const TemplateParams& params, std::string_view name) {
    const auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
}

// A blank field fails just like an absent one, and the result is trimmed, so account codes reach
// the entry without surrounding spaces.
std::string required_text(const TemplateParams& params, std::string_view name) {
    const std::string* value = param(params, name);
    if (!value || trim_view(*value).empty())
        throw ValueError(fmt::format("Paramètre manquant : {}.", name));
    return trim(*value);
}

// A missing field is reported by required_text and an unreadable one here, by field name. An
// amount too large for 64 bits surfaces as the ConversionError of to_minor.
std::int64_t amount_minor(const TemplateParams& params, std::string_view name) {
    const std::string text = required_text(params, name);
    const std::optional<Decimal> amount = parse_form_amount(text);
    if (!amount) throw ValueError(fmt::format("Montant invalide : {}", name));
    return to_minor(*amount);
}

std::string text_or(const TemplateParams& params, std::string_view name,
                    std::string_view fallback) {
    // A blank form field counts as absent.
    const std::string* value = param(params, name);
    return value && !trim_view(*value).empty() ? trim(*value) : std::string(fallback);
}

// An absent field means yes but a blank one means no, unlike text_or, where both give the
// fallback. Text outside the listed refusals counts as yes.
bool flag_or_true(const TemplateParams& params, std::string_view name) {
    const std::string* value = param(params, name);
    if (!value) return true;
    const std::string v = upper_ascii(trim_view(*value));
    return !(v == "0" || v == "FALSE" || v == "NON" || v == "NO" || v.empty());
}

// The rate is a fraction from 0 up to but not including 1: "0,16" is accepted and "16" is refused.
// An absent or blank field gives the default rate.
Decimal tva_rate_of(const TemplateParams& params) {
    const std::string* value = param(params, "tva_rate");
    if (!value || trim_view(*value).empty()) return default_tva_rate();
    const std::optional<Decimal> rate = parse_form_amount(*value);
    if (!rate || rate->sign() < 0 || *rate >= Decimal(1))
        throw ValueError(fmt::format("Taux de TVA invalide : {}", *value));
    return *rate;
}

// Returns no date, rather than an error, for an absent, non-numeric, zero, negative or overlong
// delay.
std::optional<Date> due_date(Date date, const TemplateParams& params) {
    const std::string* value = param(params, "echeance_jours");
    if (!value) return std::nullopt;
    const std::string_view text = trim_view(*value);
    std::int64_t days = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    // The whole text must be consumed, so "30 jours" is not read as 30.
    if (error != std::errc{} || end != text.data() + text.size() || days <= 0 ||
        days > MAX_DUE_DAYS)
        return std::nullopt;
    // Adding on the day count carries across months: 31 January 2026 plus 30 days is 2 March 2026.
    return Date(std::chrono::sys_days(date) + std::chrono::days(days));
}

// The entry of the two-line templates: one debit line and one credit line of
// the amount, both labelled with the description.
JournalEntry two_lines(Date date, std::string journal, const TemplateParams& params,
                       std::string_view amount_field, std::string_view debit_field,
                       std::string_view credit_field, std::string_view default_description) {
    // The fields are read in this order, so with several missing the amount is reported first,
    // then the debit account, then the credit account.
    const std::int64_t amount = amount_minor(params, amount_field);
    const std::string debit_account = required_text(params, debit_field);
    const std::string credit_account = required_text(params, credit_field);
    return JournalEntry::simple_minor(
        date, std::move(journal), text_or(params, "description", default_description),
        debit_account, credit_account, amount, text_or(params, "reference", ""));
}

// The three amounts of a sale or purchase in minor units, with ttc always filled as ht plus tva by
// sale_amounts.
struct SaleAmounts {
    std::int64_t ht = 0;
    std::int64_t tva = 0;
    std::int64_t ttc = 0;
};

// VAT is rounded once and TTC is the sum, not a second rounding, so the entry's two sides agree to
// the unit: an HT of 1003 at 0.16 gives 160.48, kept as 160, and a TTC of 1163. With the VAT flag
// off, the rate field is not read at all.
SaleAmounts sale_amounts(const TemplateParams& params) {
    SaleAmounts a;
    a.ht = amount_minor(params, "montant_ht");
    a.tva = flag_or_true(params, "tva") ? tva_of(a.ht, tva_rate_of(params)) : 0;
    if (__builtin_add_overflow(a.ht, a.tva, &a.ttc))
        throw ValueError("Montant trop élevé pour être enregistré.");
    return a;
}

// Fills everything but the lines, which the caller adds afterwards. The description is settled
// here so that the lines can reuse it.
JournalEntry header(Date date, std::string journal, const TemplateParams& params,
                    std::string_view default_description) {
    JournalEntry e;
    e.entry_date = date;
    e.journal_code = std::move(journal);
    e.description = text_or(params, "description", default_description);
    e.reference = text_or(params, "reference", "");
    e.due_date = due_date(date, params);
    return e;
}

}  // namespace

Decimal default_tva_rate() {
    return Decimal(16, 2);
}

// The rate must be a fraction. Below 1 in size, the product cannot outgrow the HT and so fits the
// 64-bit conversion, which has no range check of its own here.
std::int64_t tva_of(std::int64_t ht_minor, const Decimal& rate) {
    return (Decimal(ht_minor) * rate).round(0, Rounding::HalfUp).to_int64();
}

// Accepts amounts as typed in French: "1 234,50" is read as 1234.50. A comma is always the decimal
// mark, never a thousands separator, so "1,234" means 1.234.
std::optional<Decimal> parse_form_amount(std::string_view text) {
    std::string plain;
    for (const char c : trim_view(text)) {
        if (c == ' ') continue;
        plain.push_back(c == ',' ? '.' : c);
    }
    // Non-breaking spaces typed by a spreadsheet or a French keyboard.
    for (const std::string_view space : {"\xC2\xA0", "\xE2\x80\xAF"})
        for (std::size_t at; (at = plain.find(space)) != std::string::npos;)
            plain.erase(at, space.size());
    if (plain.empty()) return std::nullopt;
    // A parse failure becomes an empty result, which lets each caller raise its own message naming
    // the field or the rate.
    try {
        return Decimal::parse(plain);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Debits the counterpart with the TTC and credits the product account with the HT and the VAT
// account with the tax. An HT of 10000 at 0.16 gives a debit of 11600 against credits of 10000 and
// 1600.
JournalEntry vente(Date date, const TemplateParams& params) {
    const SaleAmounts a = sale_amounts(params);
    const std::string counterpart = required_text(params, "compte_contrepartie");
    const std::string product = required_text(params, "compte_produit");
    JournalEntry e = header(date, "VTE", params, "Vente");
    e.lines.emplace_back(counterpart, e.description, a.ttc, 0);
    e.lines.emplace_back(product, e.description, 0, a.ht);
    // With no VAT the line is left out, and the entry still balances because TTC then equals HT.
    if (a.tva != 0) e.lines.emplace_back(std::string(TVA_COLLECTEE), "TVA collectée", 0, a.tva);
    e.validate();
    return e;
}

// Mirrors vente: the charge and the recoverable VAT are debited, and the counterpart is credited
// with the TTC, so 10000 and 1600 stand against 11600.
JournalEntry achat(Date date, const TemplateParams& params) {
    const SaleAmounts a = sale_amounts(params);
    const std::string charge = required_text(params, "compte_charge");
    const std::string counterpart = required_text(params, "compte_contrepartie");
    JournalEntry e = header(date, "ACH", params, "Achat");
    e.lines.emplace_back(charge, e.description, a.ht, 0);
    if (a.tva != 0) e.lines.emplace_back(std::string(TVA_RECUP), "TVA récupérable", a.tva, 0);
    e.lines.emplace_back(counterpart, e.description, 0, a.ttc);
    e.validate();
    return e;
}

JournalEntry depense(Date date, const TemplateParams& params) {
    // Cash paid from the till itself goes to the cash journal; any other
    // account, even a sub-account of the till, to the bank journal.
    const std::string* paid_from = param(params, "compte_paiement");
    // Trimming matches what two_lines does to the same field, so " 571 " still counts as the till.
    // A missing account selects the bank journal here, but no entry results because two_lines then
    // raises an error.
    const bool cash = paid_from && trim_view(*paid_from) == "571";
    return two_lines(date, cash ? "CAI" : "BQ", params, "montant", "compte_charge",
                     "compte_paiement", "Dépense");
}

JournalEntry reglement_client(Date date, const TemplateParams& params) {
    // The account fields go in as debit, then credit: swapping them would reverse the entry. Here
    // the money received is debited and the customer's account credited.
    return two_lines(date, "BQ", params, "montant", "compte_tresorerie", "compte_client",
                     "Règlement client");
}

JournalEntry reglement_fournisseur(Date date, const TemplateParams& params) {
    // The reverse of a customer settlement: the supplier's account is debited and the treasury
    // account credited.
    return two_lines(date, "BQ", params, "montant", "compte_fournisseur", "compte_tresorerie",
                     "Règlement fournisseur");
}

JournalEntry virement_interne(Date date, const TemplateParams& params) {
    // The destination is debited and the source credited, so the destination field comes first,
    // although the form lists the source first.
    return two_lines(date, "OD", params, "montant", "compte_dest", "compte_source",
                     "Virement interne");
}

JournalEntry salaire(Date date, const TemplateParams& params) {
    return two_lines(date, "OD", params, "montant", "compte_charge", "compte_tresorerie",
                     "Salaires");
}

JournalEntry apport_capital(Date date, const TemplateParams& params) {
    return two_lines(date, "AN", params, "montant", "compte_tresorerie", "compte_capital",
                     "Apport en capital");
}

JournalEntry paiement_dividendes(Date date, const TemplateParams& params) {
    return two_lines(date, "BQ", params, "montant", "compte_dividendes", "compte_tresorerie",
                     "Paiement de dividendes");
}

// The table is built on the first call and kept until the program ends, so references to its rows
// stay usable. A row's journal is not handed to its function, which sets its own: depense picks BQ
// when the payment account is not 571, whatever its row says. The functions also read "reference"
// and, for sales and purchases, "tva_rate", which no row lists as a field. Renaming a field here
// requires the same change in the function that reads it.
const std::vector<OperationTemplate>& operation_templates() {
    using K = FieldKind;
    static const std::vector<OperationTemplate> table{
        {"vente",
         "Vente (avec TVA)",
         "VTE",
         "Débit trésorerie/client · Crédit produit + TVA collectée",
         {{"montant_ht", "Montant HT", K::Amount},
          {"tva", "Appliquer TVA 16%", K::Bool, "1"},
          {"compte_contrepartie", "Encaissé sur / Client", K::Account, "571", "45"},
          {"compte_produit", "Compte de produit", K::Account, "701", "7"},
          {"echeance_jours", "Échéance (jours, si à crédit)", K::Text, "0"},
          {"description", "Libellé", K::Text, "Vente"}},
         &vente},
        {"achat",
         "Achat (avec TVA)",
         "ACH",
         "Débit charge + TVA récupérable · Crédit fournisseur",
         {{"montant_ht", "Montant HT", K::Amount},
          {"tva", "Appliquer TVA 16%", K::Bool, "1"},
          {"compte_charge", "Compte de charge/stock", K::Account, "601", "36"},
          {"compte_contrepartie", "Fournisseur / payé sur", K::Account, "401", "45"},
          {"echeance_jours", "Échéance (jours, si à crédit)", K::Text, "0"},
          {"description", "Libellé", K::Text, "Achat"}},
         &achat},
        {"depense",
         "Dépense (caisse/banque)",
         "CAI",
         "Débit charge · Crédit trésorerie",
         {{"montant", "Montant", K::Amount},
          {"compte_charge", "Compte de charge", K::Account, "605", "6"},
          {"compte_paiement", "Payé depuis", K::Account, "571", "5"},
          {"description", "Libellé", K::Text, "Dépense"}},
         &depense},
        {"reglement_client",
         "Règlement reçu d'un client",
         "BQ",
         "Débit trésorerie · Crédit client",
         {{"montant", "Montant", K::Amount},
          {"compte_client", "Client", K::Account, "411", "41"},
          {"compte_tresorerie", "Reçu sur", K::Account, "521", "5"},
          {"description", "Libellé", K::Text, "Règlement client"}},
         &reglement_client},
        {"reglement_fournisseur",
         "Paiement à un fournisseur",
         "BQ",
         "Débit fournisseur · Crédit trésorerie",
         {{"montant", "Montant", K::Amount},
          {"compte_fournisseur", "Fournisseur", K::Account, "401", "40"},
          {"compte_tresorerie", "Payé depuis", K::Account, "521", "5"},
          {"description", "Libellé", K::Text, "Règlement fournisseur"}},
         &reglement_fournisseur},
        {"virement_interne",
         "Virement caisse ↔ banque",
         "OD",
         "Débit compte destination · Crédit compte source",
         {{"montant", "Montant", K::Amount},
          {"compte_source", "Depuis", K::Account, "571", "5"},
          {"compte_dest", "Vers", K::Account, "521", "5"},
          {"description", "Libellé", K::Text, "Virement interne"}},
         &virement_interne},
        {"salaire",
         "Paie / salaires",
         "OD",
         "Débit charges de personnel · Crédit trésorerie",
         {{"montant", "Montant", K::Amount},
          {"compte_charge", "Compte de charge", K::Account, "661", "6"},
          {"compte_tresorerie", "Payé depuis", K::Account, "521", "5"},
          {"description", "Libellé", K::Text, "Salaires"}},
         &salaire},
        {"paiement_dividendes",
         "Paiement de dividendes",
         "BQ",
         "Débit associés, dividendes à payer · Crédit trésorerie",
         {{"montant", "Montant", K::Amount},
          {"compte_dividendes", "Dividendes à payer", K::Account, "465", "46"},
          {"compte_tresorerie", "Payé depuis", K::Account, "521", "5"},
          {"description", "Libellé", K::Text, "Paiement de dividendes"}},
         &paiement_dividendes},
        {"apport_capital",
         "Apport en capital",
         "AN",
         "Débit trésorerie · Crédit capital",
         {{"montant", "Montant", K::Amount},
          {"compte_tresorerie", "Reçu sur", K::Account, "521", "5"},
          {"compte_capital", "Compte de capital", K::Account, "101", "1"},
          {"description", "Libellé", K::Text, "Apport en capital"}},
         &apport_capital},
    };
    return table;
}

// The key must match exactly, including case. The returned reference points into the static table,
// and an unknown key raises ValueError.
const OperationTemplate& operation_template(std::string_view key) {
    for (const auto& t : operation_templates())
        if (t.key == key) return t;
    throw ValueError(fmt::format("Opération inconnue : {}.", key));
}

std::string field_label(std::string_view label, const Decimal& tva_rate) {
    // The rate in percent with at most six significant digits.
    Decimal percent = (tva_rate * Decimal(100)).normalized();
    const std::string whole = percent.abs().round(0, Rounding::Down).to_string();
    // A lone zero before the decimal mark is not a significant digit, so a rate under one percent
    // keeps up to six decimals. For 12.34567 there are two integer digits, which leaves four
    // decimals and gives 12.3457.
    const int integer_digits = whole == "0" ? 0 : static_cast<int>(whole.size());
    percent = percent.round(std::max(0, 6 - integer_digits), Rounding::HalfUp).normalized();
    std::string shown = percent.to_string();
    for (char& c : shown)
        if (c == '.') c = ',';
    shown += " %";

    std::string out;
    std::size_t i = 0;
    while (i < label.size()) {
        if (label[i] >= '0' && label[i] <= '9') {
            std::size_t j = i;
            while (j < label.size() && label[j] >= '0' && label[j] <= '9') ++j;
            std::size_t k = j;
            // One space at most may stand between the number and the percent sign, so both "16%"
            // and "16 %" are recognised.
            if (k < label.size() && label[k] == ' ') ++k;
            if (k < label.size() && label[k] == '%') {
                out += shown;
                // Resumes after the percent sign, because `shown` already brings its own.
                i = k + 1;
                continue;
            }
            // A number with no percent sign after it is copied unchanged. Only the digits next to
            // the sign are replaced, so a label's own rate has to be written without decimals.
            out.append(label.substr(i, j - i));
            i = j;
            continue;
        }
        // Copying byte by byte keeps accented letters intact, since no byte of a multi-byte UTF-8
        // character falls in the range of the digits.
        out.push_back(label[i++]);
    }
    return out;
}

}  // namespace ledrino::domain
