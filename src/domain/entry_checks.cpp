/*
 * Reduces a journal entry to account, debit and credit triples, runs the pre-posting checks on
 * them, finds entries typed twice and converts lines from a foreign currency. For duplicates,
 * entry_signature sorts the lines, signature_key flattens the result into text, and
 * DuplicateFinder compares only that text. For currencies, entry_in_central settles the code
 * first, then the rate, then the lines, each step reading what the one before it stored. Nothing
 * here posts or refuses an entry: results go back as values.
 */
#include "domain/entry_checks.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "domain/text.hpp"

namespace ledrino::domain {

// __int128 is a compiler extension; __extension__ keeps pedantic builds from warning about it.
__extension__ using int128 = __int128;

std::string_view severity_name(FlagSeverity severity) {
    return severity == FlagSeverity::Warn ? "warn" : "info";
}

std::vector<CheckLine> check_lines(const JournalEntry& entry) {
    std::vector<CheckLine> out;
    out.reserve(entry.lines.size());
    for (const auto& l : entry.lines) out.push_back({l.account_code(), l.debit(), l.credit()});
    return out;
}

std::vector<EntryFlag> flag_entry(Date date, std::string_view journal, std::string_view reference,
                                  std::span<const CheckLine> lines, const FlagContext& context) {
    (void)journal;
    std::vector<EntryFlag> flags;
    auto warn = [&](std::string message) {
        flags.push_back({FlagSeverity::Warn, std::move(message)});
    };
    auto info = [&](std::string message) {
        flags.push_back({FlagSeverity::Info, std::move(message)});
    };

    // Totals in 128 bits: a hand-made entry may hold anything.
    int128 debit = 0, credit = 0;
    for (const auto& l : lines) {
        debit += l.debit;
        credit += l.credit;
    }
    if (debit != credit)
        warn(fmt::format("Écriture déséquilibrée : débit {} ≠ crédit {}.",
                         static_cast<long long>(debit), static_cast<long long>(credit)));
    // An entry without lines totals 0 on both sides, so the balance test above stays silent and
    // this case needs its own.
    if (lines.empty()) warn("Écriture sans ligne.");
    if (date > context.today) warn(fmt::format("Date dans le futur ({}).", iso_date(date)));
    if (context.closed_year)
        warn(fmt::format("Exercice {} clôturé — saisie interdite.", static_cast<int>(date.year())));
    if (context.duplicate_of)
        warn(fmt::format("Ressemble à l'écriture déjà saisie n°{} (doublon ?).",
                         *context.duplicate_of));

    if (trim_view(reference).empty()) info("Aucune pièce justificative (référence vide).");
    // Sets give one message per account, in account order, however many lines repeat it: 512
    // debited on two lines and credited on a third is reported once.
    std::set<std::string> debited, credited;
    for (const auto& l : lines) {
        if (l.debit > 0) debited.insert(l.account);
        if (l.credit > 0) credited.insert(l.account);
    }
    for (const auto& account : debited)
        if (credited.count(account))
            info(fmt::format("Compte {} porté au débit ET au crédit.", account));
    // The threshold itself counts as large: with a threshold of 5000, a debit total of 5000 is
    // flagged and 4999 is not.
    if (context.threshold && debit > 0 && debit >= *context.threshold)
        info("Montant inhabituellement élevé pour cet exercice.");
    return flags;
}

EntrySignature entry_signature(Date date, std::string_view journal, std::vector<CheckLine> lines) {
    // Sorts the by-value copy by account, then debit, then credit, so the order in which the lines
    // were typed does not affect the signature.
    std::sort(lines.begin(), lines.end());
    return EntrySignature{date, std::string(journal), std::move(lines)};
}

std::string signature_key(const EntrySignature& signature) {
    std::string key = iso_date(signature.date);
    key += '\x1f';
    key += signature.journal;
    // The control characters mark where each field ends. Without them account 6 with debit 12 and
    // account 61 with debit 2 would both read "612".
    for (const auto& l : signature.lines) {
        key += '\x1e';
        key += l.account;
        key += fmt::format("\x1f{}\x1f{}", l.debit, l.credit);
    }
    return key;
}

std::optional<std::int64_t> DuplicateFinder::see(std::int64_t id, std::string key) {
    // try_emplace leaves an existing key's id alone, so later repeats still point to the first:
    // ids 3, 7 and 9 under one key return nothing, 3 and 3.
    const auto [it, fresh] = first_.try_emplace(std::move(key), id);
    if (fresh) return std::nullopt;
    return it->second;
}

std::map<std::int64_t, std::int64_t> find_duplicate_groups(std::span<const SignedEntry> entries) {
    // Ids ascending within a signature: the lowest is the first occurrence
    // whatever the order given.
    std::vector<const SignedEntry*> order;
    order.reserve(entries.size());
    for (const auto& e : entries) order.push_back(&e);
    // Sorts pointers, which leaves the caller's span as it was and moves no key text.
    std::sort(order.begin(), order.end(),
              [](const SignedEntry* a, const SignedEntry* b) { return a->id < b->id; });
    DuplicateFinder finder;
    std::map<std::int64_t, std::int64_t> out;
    for (const SignedEntry* e : order)
        if (const auto first = finder.see(e->id, e->key)) out.emplace(e->id, *first);
    return out;
}

std::optional<std::int64_t> large_amount_threshold(std::int64_t entries, std::int64_t debit_sum) {
    if (entries < 5 || debit_sum <= 0) return std::nullopt;
    // Multiplying before dividing keeps the precision: 5 entries totalling 1003 give 10030 / 5 =
    // 2006, where dividing first would give 2000. The product can exceed 64 bits, hence int128.
    const int128 threshold = static_cast<int128>(debit_sum) * 10 / entries;
    // The division can reach 0, as with 100 entries totalling 5 (50 / 100). A threshold of 0 would
    // flag every entry with a debit.
    if (threshold <= 0) return std::nullopt;
    if (threshold > INT64_MAX) return INT64_MAX;
    return static_cast<std::int64_t>(threshold);
}

// ---- foreign currency ----------------------------------------------------------

double entry_rate(std::string_view currency, std::string_view central, double typed_rate) {
    // Both sides of the comparison are normalised, the typed code by resolve_book_currency and the
    // central one by trimming and upper-casing.
    const std::string code = resolve_book_currency(currency, central);
    if (code == upper_ascii(trim_view(central))) return 1.0;
    return typed_rate;
}

std::vector<EntryLine> convert_lines_at_rate(std::span<const EntryLine> lines,
                                             const Decimal& rate) {
    std::vector<EntryLine> out(lines.begin(), lines.end());
    if (rate == Decimal(1)) return out;
    struct Amounts {
        std::int64_t debit, credit;
    };
    std::vector<Amounts> converted;
    converted.reserve(lines.size());
    int128 typed_debit = 0, typed_credit = 0, debit = 0, credit = 0;
    // Half-even rounding at rate 0.1: 25 becomes 2.5 and then 2, 35 becomes 3.5 and then 4.
    auto at_rate = [&](std::int64_t minor) {
        return minor == 0 ? std::int64_t{0}
                          : (Decimal(minor) * rate).round(0, Rounding::HalfEven).to_int64();
    };
    for (const auto& l : lines) {
        typed_debit += l.debit();
        typed_credit += l.credit();
        const Amounts a{at_rate(l.debit()), at_rate(l.credit())};
        debit += a.debit;
        credit += a.credit;
        converted.push_back(a);
    }
    // Lines that did not balance as typed get no correction, so their imbalance stays visible.
    // Example at rate 0.5: debits 5 and 5 become 2 and 2, credit 10 becomes 5; the debit side is 1
    // short and its first line becomes 3.
    if (typed_debit == typed_credit && debit != credit) {
        const bool debit_short = debit < credit;
        const auto gap = static_cast<std::int64_t>(debit_short ? credit - debit : debit - credit);
        // size() stands for "no line found yet".
        std::size_t largest = converted.size();
        for (std::size_t i = 0; i < converted.size(); ++i) {
            const std::int64_t v = debit_short ? converted[i].debit : converted[i].credit;
            const std::int64_t best =
                largest == converted.size()
                    ? 0
                    : (debit_short ? converted[largest].debit : converted[largest].credit);
            // The strict comparison keeps the first of equal amounts and passes over zeros, so a
            // credit line is never given a debit or the reverse. If the short side has no positive
            // amount, no line is changed.
            if (v > best) largest = i;
        }
        if (largest != converted.size())
            (debit_short ? converted[largest].debit : converted[largest].credit) += gap;
    }
    out.clear();
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.emplace_back(lines[i].account_code(), lines[i].label(), converted[i].debit,
                         converted[i].credit);
    return out;
}

JournalEntry entry_in_central(JournalEntry typed, std::string_view central) {
    typed.currency = resolve_book_currency(typed.currency, central);
    typed.rate = entry_rate(typed.currency, central, typed.rate);
    // A rate that is NaN, infinite, zero or negative skips the conversion: the lines stay as typed
    // and the entry keeps that rate.
    if (typed.rate != 1.0 && std::isfinite(typed.rate) && typed.rate > 0)
        typed.lines = convert_lines_at_rate(typed.lines, Decimal::from_double(typed.rate));
    return typed;
}

}  // namespace ledrino::domain
