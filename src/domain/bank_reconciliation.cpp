/*
 * Pairs bank statement lines with ledger movements, suggests an account for those left over and
 * totals the gap between bank and book. Amounts are signed integers in minor units; central_in
 * brings a ledger amount into the statement's currency, which has to be done before matching
 * because only equal amounts pair up. Label handling rests on upper_label: learned patterns and
 * labels both pass through it, so their comparison ignores case. The functions keep no state
 * between calls; the keyword table is constant.
 */
#include "domain/bank_reconciliation.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "domain/decimal.hpp"
#include "domain/digest.hpp"
#include "domain/text.hpp"

namespace ledrino::domain::bank {

namespace {

// Days since 1970-01-01, so that a plain subtraction gives the distance between two dates: 31
// January and 1 February are 1 apart.
std::int64_t day_number(Date d) {
    return std::chrono::sys_days(d).time_since_epoch().count();
}

struct KeywordRule {
    std::vector<std::string_view> keywords;
    std::string_view account;
};

// Order matters: the first rule with a keyword in the label wins, so "FRAIS INTERETS" gives 627.
// Keywords must be in upper case because the label is upper-cased before the search, and both
// spellings are listed because upper_label keeps accents.
const std::vector<KeywordRule>& booking_rules() {
    static const std::vector<KeywordRule> rules = {
        {{"AGIOS", "FRAIS", "COMMISSION", "TENUE DE COMPTE", "TENUE", "PRELEVEMENT", "PRÉLÈVEMENT",
          "COTISATION", "ABONNEMENT"},
         "627"},
        {{"INTERET", "INTÉRÊT", "INTERETS", "INTÉRÊTS"}, "771"},
    };
    return rules;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "É" is two bytes but one
// character.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

std::string dedup_hash(std::string_view account, Date date, std::int64_t amount,
                       std::string_view label, std::string_view reference, int occurrence) {
    // The exact text is the key: another separator, field order or date form would make lines
    // already imported look new.
    std::string text;
    text.append(account)
        .append("|")
        .append(iso_date(date))
        .append("|")
        .append(std::to_string(amount));
    text.append("|").append(label).append("|").append(reference);
    if (occurrence > 1) text.append("|").append(std::to_string(occurrence));
    return sha1_hex(text);
}

MatchResult match_statement(const std::vector<StatementItem>& statement,
                            const std::vector<BookMovement>& book, int window_days) {
    // Unused movements per amount, keyed by (day, book position): the nearest
    // date on either side of a statement line is found by one lookup.
    std::map<std::int64_t, std::set<std::pair<std::int64_t, std::size_t>>> unused;
    // The book position in the key keeps two movements of the same day and amount apart, and sorts
    // them in book order.
    for (std::size_t i = 0; i < book.size(); ++i)
        unused[book[i].net].emplace(day_number(book[i].op_date), i);

    MatchResult out;
    std::vector<bool> used(book.size(), false);
    for (const StatementItem& s : statement) {
        const auto bucket = unused.find(s.amount);
        if (bucket == unused.end() || bucket->second.empty()) {
            out.unmatched_statement.push_back(s.id);
            continue;
        }
        auto& candidates = bucket->second;
        const std::int64_t day = day_number(s.op_date);
        // First movement on or after the day, and the last one before it.
        using Candidate = std::set<std::pair<std::int64_t, std::size_t>>::iterator;
        // Position 0 is the lowest possible, so this lands on the first movement of the day itself
        // when there is one.
        const Candidate after = candidates.lower_bound({day, 0});
        std::optional<Candidate> best;
        std::int64_t best_distance = 0;
        const auto consider = [&](Candidate it) {
            const std::int64_t distance = std::abs(it->first - day);
            if (distance > window_days) return;
            // With a line on day 10 and movements on days 8 and 12, both are 2 days away and the
            // lower book position wins.
            if (!best || distance < best_distance ||
                (distance == best_distance && it->second < (*best)->second)) {
                best = it;
                best_distance = distance;
            }
        };
        if (after != candidates.end()) consider(after);
        if (after != candidates.begin()) {
            // The earliest movement of the day before `after` at the same distance comes first in
            // book order.
            auto before = std::prev(after);
            // std::prev gives the last movement of the earlier day. With (8, 2) and (8, 5) in the
            // set it points at (8, 5), and this lookup steps back to (8, 2).
            const auto first_of_day = candidates.lower_bound({before->first, 0});
            consider(first_of_day);
        }
        if (!best) {
            out.unmatched_statement.push_back(s.id);
            continue;
        }
        const std::size_t index = (*best)->second;
        out.pairs.emplace_back(s.id, book[index].line_id);
        // The flag serves the final pass over the book, while the erase below stops a later
        // statement line from taking the same movement.
        used[index] = true;
        candidates.erase(*best);
    }
    for (std::size_t i = 0; i < book.size(); ++i) {
        if (!used[i]) out.unmatched_book.push_back(book[i].line_id);
    }
    return out;
}

std::int64_t central_in(std::int64_t amount, std::string_view entry_currency,
                        std::optional<double> entry_rate, std::string_view statement_currency,
                        std::string_view central, std::optional<double> statement_currency_rate) {
    if (statement_currency.empty() || statement_currency == central) return amount;
    const auto divided = [&](double rate) {
        // Rounded to a whole minor unit, ties to even: 5 at a rate of 2 gives 2, and 7 gives 4.
        return Decimal(amount).divide(Decimal::from_double(rate), 0, Rounding::HalfEven).to_int64();
    };
    // An entry without a currency skips this branch and uses its own rate. The zero tests here and
    // below keep the division from getting a zero divisor.
    if (!entry_currency.empty() && entry_currency != statement_currency &&
        statement_currency_rate && *statement_currency_rate != 0.0) {
        return divided(*statement_currency_rate);
    }
    if (!entry_rate || *entry_rate == 0.0) return amount;
    return divided(*entry_rate);
}

std::string upper_label(std::string_view text) {
    // ASCII letters, then the lower-case Latin-1 letters (U+00E0..U+00FE but
    // U+00F7), which are two bytes C3 A0..BE: upper-case is C3 80..9E.
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            // Each replacement has the same byte length, so the string is changed in place and
            // indexes stay valid.
            out[i] = static_cast<char>(c - 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            const auto next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7)
                out[i + 1] = static_cast<char>(next - 0x20);
            // The second byte belongs to the character just handled and must not be read as the
            // start of another. "é" (C3 A9) becomes "É" (C3 89).
            ++i;
        }
    }
    return out;
}

std::string learned_key(std::string_view label) {
    // Trimming comes before the cut, so outer spaces do not use up the 60 characters.
    return first_code_points(upper_label(trim_view(label)), 60);
}

std::string suggest_counterpart(std::string_view label,
                                const std::vector<std::pair<std::string, std::string>>& learned) {
    const std::string upper = upper_label(label);
    const std::string* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& [pattern, account] : learned) {
        const std::string key = upper_label(trim_view(pattern));
        const std::size_t length = code_points(key);
        // Only a strictly longer pattern replaces the best one, so among equal lengths the first
        // in the learned order stays. Length is counted in characters, so accents do not help a
        // short pattern reach the minimum.
        if (length < LEARNED_MIN_LEN || length <= best_length) continue;
        if (upper.find(key) != std::string::npos) {
            best = &account;
            best_length = length;
        }
    }
    // A learned pattern beats the keyword rules, even when a keyword is in the label too.
    if (best) return *best;
    for (const KeywordRule& rule : booking_rules()) {
        for (const std::string_view keyword : rule.keywords) {
            if (upper.find(keyword) != std::string::npos) return std::string(rule.account);
        }
    }
    return std::string(FALLBACK_COUNTERPART);
}

Reconciliation reconcile(std::string account_code, Date statement_date, std::string currency,
                         std::int64_t statement_balance, const std::vector<PointedNet>& lines) {
    Reconciliation r;
    r.account_code = std::move(account_code);
    r.statement_date = statement_date;
    r.currency = std::move(currency);
    r.statement_balance = statement_balance;
    // Each line counts in the book balance, but only unpointed ones explain a gap. With a
    // statement balance of 1000 and lines of 1000 (pointed), +300 and −100, the book shows 1200,
    // the unpointed net is 200 and ecart() is 0.
    for (const PointedNet& line : lines) {
        r.book_balance += line.net;
        if (line.pointe) continue;
        // Both totals are kept as positive sums: subtracting a negative net raises the credit
        // total.
        if (line.net >= 0)
            r.unpointed_debit += line.net;
        else
            r.unpointed_credit -= line.net;
    }
    return r;
}

}  // namespace ledrino::domain::bank
