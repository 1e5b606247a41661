/*
 * Works out an invoice's amounts from its lines, checks the invoice, numbers it and turns it into
 * a journal entry. Each line is rounded to whole minor units in line_amounts, and the totals, the
 * VAT breakdown and the revenue per account add up those rounded values, so they agree with one
 * another. validate refuses amounts that line_amounts would count as 0, and sales_entry does not
 * check again, so validation belongs before posting. A credit note holds positive amounts like an
 * invoice; its entry swaps debit and credit.
 */
#include "domain/invoice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "domain/decimal.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"

namespace ledrino::domain {

namespace {

// Beyond this a line's amount no longer fits the ledger's sums safely
// (10 000 milliards of major units).
constexpr double MAX_LINE_AMOUNT = 1e15;

// 2.5 gives 2 and 3.5 gives 4. The cast is only defined for values that fit 64 bits, which the
// caller checks first.
std::int64_t round_half_even(double value) {
    // nearbyint follows the current rounding mode, which is to-nearest-even.
    return static_cast<std::int64_t>(std::nearbyint(value));
}

// Six significant digits hide binary noise: 0.07 * 100 is slightly above 7 as a double, yet prints
// "7".
std::string rate_percent(double rate) {
    return fmt::format("{:.6g}", rate * 100);
}

bool is_nature(std::string_view nature) {
    return std::find(TVA_NATURES.begin(), TVA_NATURES.end(), nature) != TVA_NATURES.end();
}

// "0042" gives "42"; a text of zeros gives an empty one, which digits_less ranks below any other
// number.
std::string strip_zeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string() : std::string(digits.substr(first));
}

// a < b for digit strings without leading zeros.
bool digits_less(const std::string& a, const std::string& b) {
    // Without leading zeros the longer number is the greater, so "99" comes before "100"; at equal
    // length, text order is numeric order.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// Works on text so that a number of any length can be raised without overflow. The carry runs from
// the right: "199" gives "200". When no digit stops it, a 1 is put in front: "999" gives "1000".
std::string digits_plus_one(std::string digits) {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            break;
        }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
    return digits;
}

}  // namespace

std::string_view kind_code(InvoiceKind kind) {
    return kind == InvoiceKind::Avoir ? "avoir" : "facture";
}

std::optional<InvoiceKind> invoice_kind_from_code(std::string_view code) {
    if (code == "facture") return InvoiceKind::Facture;
    if (code == "avoir") return InvoiceKind::Avoir;
    return std::nullopt;
}

std::string_view status_code(InvoiceStatus status) {
    // Draft leaves the switch and shares the final return, which also answers for a value outside
    // the enumeration.
    switch (status) {
        case InvoiceStatus::Issued:
            return "emise";
        case InvoiceStatus::Paid:
            return "payee";
        case InvoiceStatus::Draft:
            break;
    }
    return "brouillon";
}

std::string_view status_label(InvoiceStatus status) {
    switch (status) {
        case InvoiceStatus::Issued:
            return "Émise";
        case InvoiceStatus::Paid:
            return "Payée";
        case InvoiceStatus::Draft:
            break;
    }
    return "Brouillon";
}

std::optional<InvoiceStatus> invoice_status_from_code(std::string_view code) {
    if (code == "brouillon") return InvoiceStatus::Draft;
    if (code == "emise") return InvoiceStatus::Issued;
    if (code == "payee") return InvoiceStatus::Paid;
    return std::nullopt;
}

// An empty or unknown nature is also labelled as taxable; validate is what refuses an unknown one.
std::string_view tva_nature_label(std::string_view nature) {
    if (nature == "exonere") return "Exonérée";
    if (nature == "export") return "Exportation";
    if (nature == "hors_champ") return "Hors champ";
    return "Taxable";
}

// VAT is taken on the rounded net amount, not on the raw product: 2.5 × 333 is 832.5, rounded to
// 832, and 16 % of that is 133.12, rounded to 133. A value that is not finite or is beyond the
// limit counts as 0, which also keeps it away from the integer cast.
LineAmounts line_amounts(double quantity, std::int64_t unit_price, double tva_rate) {
    const auto rounded = [](double value) -> std::int64_t {
        if (!std::isfinite(value) || std::fabs(value) > MAX_LINE_AMOUNT) return 0;
        return round_half_even(value);
    };
    const std::int64_t ht = rounded(quantity * static_cast<double>(unit_price));
    return {ht, rounded(static_cast<double>(ht) * tva_rate)};
}

std::int64_t InvoiceLine::ht() const {
    return line_amounts(quantity, unit_price, tva_rate).ht;
}

std::int64_t InvoiceLine::tva() const {
    return line_amounts(quantity, unit_price, tva_rate).tva;
}

std::int64_t Invoice::total_ht() const {
    std::int64_t sum = 0;
    for (const auto& line : lines) sum += line.ht();
    return sum;
}

// Adds VAT already rounded line by line, which can differ from VAT on the total: three lines of 3
// at 16 % give 0.48 each, hence 0 in all, where 9 at 16 % would round to 1.
std::int64_t Invoice::total_tva() const {
    std::int64_t sum = 0;
    for (const auto& line : lines) sum += line.tva();
    return sum;
}

std::int64_t Invoice::total_ttc() const {
    return total_ht() + total_tva();
}

std::vector<std::pair<double, std::int64_t>> Invoice::tva_breakdown() const {
    // The map returns the rates in ascending order. Rates are matched as exact doubles, and lines
    // at 0 % get a row too.
    std::map<double, std::int64_t> by_rate;
    for (const auto& line : lines) by_rate[line.tva_rate] += line.tva();
    return {by_rate.begin(), by_rate.end()};
}

// Accounts come out in the order they first appear in the lines, and sales_entry posts revenue in
// that same order.
std::vector<std::pair<std::string, std::int64_t>> Invoice::ht_by_account() const {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& line : lines) {
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const auto& p) { return p.first == line.account_code; });
        if (it == out.end())
            out.emplace_back(line.account_code, line.ht());
        else
            it->second += line.ht();
    }
    return out;
}

// Throws at the first broken rule, line by line; the later tests rely on the earlier ones.
// Messages count lines from 1.
void Invoice::validate() const {
    if (lines.empty()) throw ValueError("Facture sans ligne.");
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const InvoiceLine& line = lines[n];
        const std::size_t i = n + 1;
        const std::string& d = line.description;
        // Written as a negation so that NaN, which fails every comparison, is refused too.
        if (!(line.quantity >= 0))
            throw ValueError(fmt::format(
                "Ligne {} « {} » : quantité négative. Pour annuler une facture, émettez un avoir.",
                i, d));
        if (line.unit_price < 0)
            throw ValueError(fmt::format("Ligne {} « {} » : prix unitaire négatif.", i, d));
        if (!is_nature(line.tva_nature))
            throw ValueError(fmt::format("Ligne {} « {} » : nature de l'opération « {} » inconnue.",
                                         i, d, line.tva_nature));
        // Tested before the range, so a line that should carry no VAT gets this message whatever
        // rate was typed.
        if (line.tva_nature != TAXABLE && line.tva_rate != 0)
            throw ValueError(fmt::format(
                "Ligne {} « {} » : une opération exonérée, à l'exportation ou hors champ n'a pas "
                "de TVA : mettez le taux à 0, ou choisissez « Taxable ».",
                i, d));
        // The negation again catches NaN. The stored rate is a fraction but the message shows a
        // percentage: 0.5 prints as 50.
        if (!(line.tva_rate >= 0 && line.tva_rate <= MAX_TVA_RATE))
            throw ValueError(fmt::format(
                "Ligne {} « {} » : taux de TVA de {} % hors plage (0 à 40 %). Saisissez le taux "
                "en pourcentage, par exemple 16 pour 16 %.",
                i, d, rate_percent(line.tva_rate)));
        // Uses the same limit as line_amounts, so an oversized line is refused here instead of
        // counting as 0 in the totals. Quantity and price are known not to be negative by now, so
        // the upper bound is enough.
        const double amount = line.quantity * static_cast<double>(line.unit_price);
        if (!std::isfinite(amount) || amount > MAX_LINE_AMOUNT)
            throw ValueError(fmt::format(
                "Ligne {} « {} » : montant trop élevé (quantité × prix unitaire).", i, d));
    }
    // A line worth 0 is accepted beside others; only the whole may not be 0. Small amounts can
    // also round away: 0.4 × 1 gives 0.
    if (total_ttc() <= 0)
        throw ValueError(
            "Le total de la facture est nul : vérifiez les quantités et les prix unitaires.");
}

std::string invoice_title(const Invoice& invoice) {
    const bool avoir = invoice.kind == InvoiceKind::Avoir;
    if (invoice.is_draft()) return avoir ? "BROUILLON D'AVOIR" : "BROUILLON DE FACTURE";
    return avoir ? "AVOIR" : "FACTURE";
}

std::string_view number_prefix(InvoiceKind kind) {
    return kind == InvoiceKind::Avoir ? "AV-" : "FAC-";
}

std::string invoice_stem(InvoiceKind kind, int year) {
    return fmt::format("{}{}-", number_prefix(kind), year);
}

// One more than the highest number in use under this stem; gaps are not filled. With
// "FAC-2024-0009" and "FAC-2024-0041" the next is "FAC-2024-0042", and with none it ends in
// "0001".
std::string next_document_number(std::string_view stem, std::span<const std::string> numbers) {
    std::string best;  // digits without leading zeros; empty = 0
    for (const std::string& number : numbers) {
        // A number equal to the stem has to be skipped here: its empty suffix would pass the
        // all-digits test below.
        if (number.size() <= stem.size() || !number.starts_with(stem)) continue;
        const std::string_view suffix = std::string_view(number).substr(stem.size());
        if (!std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string value = strip_zeros(suffix);
        if (digits_less(best, value)) best = std::move(value);
    }
    std::string next = digits_plus_one(best.empty() ? std::string("0") : best);
    // Four digits is a minimum, not a limit: 9999 is followed by 10000, and the comparison by
    // value keeps that one the highest.
    if (next.size() < 4) next.insert(0, 4 - next.size(), '0');
    return std::string(stem) + next;
}

// A rate of 1 returns the amount untouched. Otherwise the product is made in Decimal and rounded
// once, ties to even: 5 at 0.5 is 2.5 and gives 2.
std::int64_t convert_half_even(std::int64_t minor, double rate) {
    if (rate == 1.0) return minor;
    return (Decimal(minor) * Decimal::from_double(rate)).round(0, Rounding::HalfEven).to_int64();
}

// Converts each revenue account and the VAT separately, then takes the client's amount as the sum
// of the converted parts, so debit equals credit. Converting the total instead could leave a gap:
// two accounts of 5 at rate 0.5 give 2 + 2 = 4, while 10 gives 5.
JournalEntry sales_entry(const Invoice& invoice) {
    const bool avoir = invoice.kind == InvoiceKind::Avoir;
    JournalEntry entry;
    entry.entry_date = invoice.inv_date;
    entry.journal_code = "VTE";
    entry.description = fmt::format("{} {}", avoir ? "Avoir" : "Facture", invoice.number);
    entry.reference = invoice.number;
    entry.currency = invoice.currency;
    entry.rate = invoice.rate;
    entry.due_date = invoice.due_date;

    std::vector<std::pair<std::string, std::int64_t>> revenue;
    std::int64_t ttc = 0;
    for (const auto& [account, ht] : invoice.ht_by_account()) {
        const std::int64_t converted = convert_half_even(ht, invoice.rate);
        ttc += converted;
        revenue.emplace_back(account, converted);
    }
    const std::int64_t tva = convert_half_even(invoice.total_tva(), invoice.rate);
    ttc += tva;

    const std::string& label = entry.description;
    // The comparison flips the side for a credit note: the client is debited on an invoice and
    // credited on a credit note, and revenue and VAT do the reverse.
    const auto side = [avoir](std::string account, std::string text, std::int64_t amount,
                              bool debit_on_invoice) {
        const bool debit = debit_on_invoice != avoir;
        return EntryLine(std::move(account), std::move(text), debit ? amount : 0,
                         debit ? 0 : amount);
    };
    entry.lines.push_back(side(invoice.client_code, label, ttc, true));
    // A part that converts to 0 is left out; it added nothing to the client's amount, so the entry
    // still balances.
    for (const auto& [account, amount] : revenue)
        if (amount != 0) entry.lines.push_back(side(account, label, amount, false));
    if (tva != 0)
        entry.lines.push_back(side(std::string(OUTPUT_VAT_ACCOUNT),
                                   avoir ? "TVA collectée (avoir)" : "TVA collectée", tva, false));
    return entry;
}

// Takes no currency from the caller; "XXX" is the ISO 4217 code for no currency.
std::string message_amount(std::int64_t minor) {
    return format_amount(minor, "XXX");
}

}  // namespace ledrino::domain
