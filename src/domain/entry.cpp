/*
 * Builds and checks journal entries from one-sided lines held in minor units. A line is checked
 * once, in its constructor, and has no setters; an entry is an open struct, so its rules hold only
 * at the moment validate runs. simple_minor does both steps for the common two-line case. The
 * totals are added up from the lines at each call, never stored.
 */
#include "domain/entry.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "domain/errors.hpp"
#include "domain/journal.hpp"
#include "domain/text.hpp"

namespace ledrino::domain {

// (100, 0) and (0, 100) pass; (100, 50), (0, 0) and (-5, 0) throw. The messages read account_code_
// because the parameter has already been moved from.
EntryLine::EntryLine(std::string account_code, std::string label, std::int64_t debit,
                     std::int64_t credit)
    : account_code_(std::move(account_code)),
      label_(std::move(label)),
      debit_(debit),
      credit_(credit) {
    if (debit_ < 0 || credit_ < 0) throw InvalidLineError("Debit and credit must be non-negative.");
    if (debit_ != 0 && credit_ != 0)
        throw InvalidLineError(fmt::format(
            "Line on {} has both a debit and a credit; split it into two lines.", account_code_));
    if (debit_ == 0 && credit_ == 0)
        throw InvalidLineError(fmt::format("Line on {} has no amount.", account_code_));
}

// " usd " gives "USD"; a blank code gives the central currency, cleaned the same way. When both
// are blank the result is empty.
std::string resolve_book_currency(std::string_view code, std::string_view central) {
    std::string out = upper_ascii(trim_view(code));
    if (out.empty()) out = upper_ascii(trim_view(central));
    return out;
}

namespace {

// Lines are non-negative, so the only failure is a sum beyond 64 bits.
std::int64_t sum(const std::vector<EntryLine>& lines, std::int64_t (EntryLine::*side)() const) {
    std::int64_t total = 0;
    // The builtin returns true on overflow, so a wrapped total never reaches the balance check.
    for (const auto& line : lines)
        if (__builtin_add_overflow(total, (line.*side)(), &total))
            throw ConversionError("Montant invalide : le total de l'écriture dépasse la capacité.");
    return total;
}

}  // namespace

std::int64_t JournalEntry::total_debit() const {
    return sum(lines, &EntryLine::debit);
}

std::int64_t JournalEntry::total_credit() const {
    return sum(lines, &EntryLine::credit);
}

// An entry without lines also balances, at 0 = 0, which is why validate counts the lines as well.
// May throw when a total overflows.
bool JournalEntry::is_balanced() const {
    return total_debit() == total_credit();
}

Money JournalEntry::amount() const {
    return Money(total_debit(), currency);
}

void JournalEntry::validate() const {
    // A default-built date is not a day; refuse it rather than store "0000-00-00".
    if (!entry_date.ok() || static_cast<int>(entry_date.year()) < 1)
        throw ValueError("Date d'écriture invalide.");
    if (!is_journal(journal_code))
        throw ValueError(fmt::format("Unknown journal '{}'.", journal_code));
    // NaN fails both comparisons, infinities fail the upper bound.
    if (!(rate > 0.0 && rate < 1'000'000'000.0))
        throw ValueError(fmt::format(
            "Taux de change invalide ({}) : un nombre positif est attendu.", float_repr(rate)));
    // Control characters would let a stored text read otherwise than it is,
    // or shift the fingerprint's field separators.
    refuse_control_characters(description, "le libellé de l'écriture");
    refuse_control_characters(reference, "la référence de l'écriture");
    for (const auto& line : lines) {
        refuse_control_characters(line.label(), "le libellé d'une ligne");
        refuse_control_characters(line.account_code(), "le compte d'une ligne");
    }
    if (lines.size() < 2)
        throw UnbalancedEntryError("An entry needs at least two lines (one debit, one credit).");
    // Both totals are kept here, rather than calling is_balanced, because the message shows them.
    const std::int64_t debit = total_debit(), credit = total_credit();
    if (debit != credit)
        throw UnbalancedEntryError(fmt::format("Entry does not balance: debit {} ≠ credit {}.",
                                               from_minor(debit).to_string(),
                                               from_minor(credit).to_string()));
}

JournalEntry JournalEntry::simple_minor(Date date, std::string journal, std::string description,
                                        std::string debit_account, std::string credit_account,
                                        std::int64_t minor, std::string reference,
                                        std::string currency) {
    JournalEntry entry;
    entry.entry_date = date;
    entry.journal_code = std::move(journal);
    // Both lines copy the description, so it may be moved into the entry only afterwards. A zero
    // or negative amount already fails here, in the line's constructor, before validate is
    // reached.
    entry.lines.emplace_back(std::move(debit_account), description, minor, 0);
    entry.lines.emplace_back(std::move(credit_account), description, 0, minor);
    entry.description = std::move(description);
    entry.reference = std::move(reference);
    entry.currency = std::move(currency);
    entry.validate();
    return entry;
}

}  // namespace ledrino::domain
