/*
 * Turns a cash receipt into its journal entry and writes amounts in French words.
 * cash_receipt_entry converts the amount once, lets split_ttc cut the result into net and VAT, and
 * has receipt_journal pick the journal. amount_in_words_fr separates units from hundredths, and
 * integer_in_words_fr spells each number in groups of three digits through below_thousand and
 * below_hundred. No state is kept between calls; the word tables are constant.
 */
#include "domain/receipt.hpp"

#include <fmt/format.h>

#include <array>

#include "domain/decimal.hpp"
#include "domain/invoice.hpp"
#include "domain/text.hpp"

namespace ledrino::domain {

namespace {

constexpr std::array<std::string_view, 20> UNITS{
    "zéro",     "un",     "deux",  "trois",    "quatre",   "cinq",    "six",
    "sept",     "huit",   "neuf",  "dix",      "onze",     "douze",   "treize",
    "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"};
// Entries 0 and 1 are fillers that let the tens digit index directly: numbers below 20 come from
// UNITS, and those from 70 up are built on "soixante" and "quatre-vingt".
constexpr std::array<std::string_view, 7> TENS{"",         "",          "vingt",   "trente",
                                               "quarante", "cinquante", "soixante"};

// Expects n below 100. The seventies and nineties count on from ten in UNITS: 75 gives tens 7 and
// unit 5, so UNITS[15] makes "soixante-quinze", and 95 likewise makes "quatre-vingt-quinze". "et"
// joins 21, 31, 41, 51, 61 and 71, but not 81 or 91.
std::string below_hundred(unsigned n) {
    if (n < 20) return std::string(UNITS[n]);
    const unsigned tens = n / 10;
    const unsigned unit = n % 10;
    if (tens <= 6) {
        std::string out(TENS[tens]);
        if (unit == 1) return out + " et un";
        if (unit > 1) out += "-" + std::string(UNITS[unit]);
        return out;
    }
    if (tens == 7) {
        if (unit == 1) return "soixante et onze";
        return "soixante-" + std::string(UNITS[10 + unit]);
    }
    if (tens == 8) {
        if (unit == 0) return "quatre-vingts";
        return "quatre-vingt-" + std::string(UNITS[unit]);
    }
    return "quatre-vingt-" + std::string(UNITS[10 + unit]);
}

// Expects n below 1000. 100 is "cent" without "un"; the plural s appears only when nothing follows
// within the group, so 200 is "deux cents" and 201 "deux cent un". Zero gives "zéro", which is why
// integer_in_words_fr skips empty groups.
std::string below_thousand(unsigned n) {
    const unsigned hundreds = n / 100;
    const unsigned rest = n % 100;
    if (hundreds == 0) return below_hundred(rest);
    std::string out = hundreds == 1 ? std::string("cent") : std::string(UNITS[hundreds]) + " cent";
    if (rest == 0) {
        if (hundreds > 1) out += "s";
        return out;
    }
    return out + " " + below_hundred(rest);
}

struct CurrencyWords {
    std::string_view code, one, many, minor_one, minor_many;
};
constexpr std::array<CurrencyWords, 7> CURRENCY_WORDS{{
    {"CDF", "franc congolais", "francs congolais", "centime", "centimes"},
    {"USD", "dollar américain", "dollars américains", "cent", "cents"},
    {"EUR", "euro", "euros", "centime", "centimes"},
    {"XAF", "franc CFA", "francs CFA", "centime", "centimes"},
    {"XOF", "franc CFA", "francs CFA", "centime", "centimes"},
    {"GNF", "franc guinéen", "francs guinéens", "centime", "centimes"},
    {"KMF", "franc comorien", "francs comoriens", "centime", "centimes"},
}};

}  // namespace

std::string_view kind_code(ReceiptKind kind) {
    return kind == ReceiptKind::Quittance ? "quittance" : "caisse";
}

// Codes match exactly; any other text gives nullopt rather than a default kind.
std::optional<ReceiptKind> receipt_kind_from_code(std::string_view code) {
    if (code == "caisse") return ReceiptKind::Caisse;
    if (code == "quittance") return ReceiptKind::Quittance;
    return std::nullopt;
}

std::string Receipt::title() const {
    return kind == ReceiptKind::Quittance ? "QUITTANCE DE PAIEMENT" : "REÇU DE CAISSE";
}

TtcSplit split_ttc(std::int64_t ttc_minor, double tva_rate) {
    // The negated test also catches a NaN rate, which then means no VAT.
    if (!(tva_rate > 0)) return {ttc_minor, 0};
    const Decimal divisor = Decimal(1) + Decimal::from_double(tva_rate);
    const std::int64_t ht = Decimal(ttc_minor).divide(divisor, 0, Rounding::HalfUp).to_int64();
    // VAT is the remainder rather than a second rounding, so the parts add up to the input: 1000
    // at a rate of 0.16 gives 862.07, hence 862 and 138.
    return {ht, ttc_minor - ht};
}

std::string_view receipt_journal(std::string_view treasury_account) {
    return treasury_account.starts_with("57") ? "CAI" : "BQ";
}

std::string receipt_stem(int year) {
    return fmt::format("REC-{}-", year);
}

JournalEntry cash_receipt_entry(const Receipt& receipt) {
    // Converting before splitting keeps the debit equal to the credits: a converted amount of
    // 2800000 with a VAT rate of 0.16 splits into 2413793 and 386207, whereas parts converted
    // separately could round apart. The receipt's own tva_minor is not read.
    const std::int64_t converted = convert_half_even(receipt.amount_minor, receipt.rate);
    const TtcSplit split = split_ttc(converted, receipt.tva_rate);
    const std::string motif = trim(receipt.motif);
    const std::string label =
        motif.empty() ? fmt::format("Encaissement {}", trim(receipt.payer)) : motif;
    JournalEntry entry;
    entry.entry_date = receipt.rec_date;
    entry.journal_code = std::string(receipt_journal(receipt.account));
    entry.description = label;
    entry.reference = receipt.number;
    entry.currency = receipt.currency;
    entry.rate = receipt.rate;
    entry.lines.emplace_back(receipt.account, label, converted, 0);
    // Zero credits are left out, so a receipt without VAT gets no VAT line.
    if (split.ht != 0) entry.lines.emplace_back(receipt.counterpart, label, 0, split.ht);
    if (split.tva != 0)
        entry.lines.emplace_back(std::string(OUTPUT_VAT_ACCOUNT), "TVA collectée", 0, split.tva);
    return entry;
}

std::string integer_in_words_fr(std::uint64_t n) {
    if (n == 0) return "zéro";
    const std::uint64_t milliards = n / 1'000'000'000ULL;
    const auto millions = static_cast<unsigned>((n / 1'000'000ULL) % 1000);
    const auto thousands = static_cast<unsigned>((n / 1000) % 1000);
    const auto rest = static_cast<unsigned>(n % 1000);
    std::string out;
    const auto add = [&out](const std::string& part) {
        if (!out.empty()) out += " ";
        out += part;
    };
    // From 1000 milliards up the count is itself spelled by a recursive call: 2000000000000 holds
    // 2000 milliards and reads "deux mille milliards".
    if (milliards > 0)
        add((milliards < 1000 ? below_thousand(static_cast<unsigned>(milliards))
                              : integer_in_words_fr(milliards)) +
            (milliards > 1 ? " milliards" : " milliard"));
    if (millions > 0) add(below_thousand(millions) + (millions > 1 ? " millions" : " million"));
    if (thousands > 0)
        add(thousands == 1 ? std::string("mille") : below_thousand(thousands) + " mille");
    if (rest > 0) add(below_thousand(rest));
    return out;
}

std::string amount_in_words_fr(std::int64_t minor, std::string_view currency) {
    // Negating after the cast to unsigned also gives the right magnitude for the lowest int64
    // value, where a signed negation would overflow.
    const std::uint64_t magnitude =
        minor < 0 ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
    const std::uint64_t units = magnitude / 100;
    const std::uint64_t cents = magnitude % 100;
    // These words remain when the table lacks the currency: the code itself then serves as both
    // singular and plural. The lookup is exact, case included.
    CurrencyWords words{currency, currency, currency, "centime", "centimes"};
    for (const auto& known : CURRENCY_WORDS)
        if (known.code == currency) words = known;
    std::string text =
        integer_in_words_fr(units) + " " + std::string(units <= 1 ? words.one : words.many);
    if (cents != 0)
        text += " et " + integer_in_words_fr(cents) + " " +
                std::string(cents <= 1 ? words.minor_one : words.minor_many);
    // Working on one byte is enough because the number words all begin with an ASCII letter, even
    // "zéro".
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace ledrino::domain
