/*
 * Applies the rules of a counter till: it checks a preset's accounts and percentages, converts
 * them to and from JSON, turns a sale or return into entry lines, and ranks customer names. Shares
 * become basis points before they are summed, split or compared between two versions of a preset,
 * so validation and posting work on the same integers, with 10000 for a whole side.
 * build_posting_lines validates the lines first, splits each side's total through allocate, then
 * writes the sides in the order the kind calls for. Broken rules surface as ValueError carrying a
 * French message.
 */
#include "domain/till.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "domain/decimal.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::domain::till {

namespace {

std::string_view side_word(std::string_view side) {
    return side == DEBIT ? "débit" : "crédit";
}

std::string utf8_map(std::string_view text, int options) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                            static_cast<utf8proc_ssize_t>(text.size()), &out,
                                            static_cast<utf8proc_option_t>(options));
    // A negative length is the library's error code, for invalid UTF-8 among others. The text then
    // comes back unchanged, so callers still get a usable key, merely without folding.
    if (n < 0) return std::string(text);
    std::string result(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
    // utf8proc allocates the buffer with malloc and leaves it to the caller, so it is released
    // with free once copied.
    std::free(out);
    return result;
}

std::string fold_case(std::string_view text) {
    // Composing makes a precomposed é equal to e plus a combining accent. Accents are kept, unlike
    // in sort_key, so "Hôtel" and "Hotel" remain different customers.
    return utf8_map(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
}

}  // namespace

std::vector<PresetLine> GuichetPreset::lines() const {
    // Blank text and an empty JSON array both lead to the default lines, whereas unreadable JSON
    // throws from lines_from_json.
    if (!trim(lines_json).empty()) {
        std::vector<PresetLine> stored = lines_from_json(lines_json);
        if (!stored.empty()) return stored;
    }
    return default_lines(revenue_account, treasury_account);
}

bool is_kind(std::string_view kind) {
    return std::ranges::find(KINDS, kind) != std::end(KINDS);
}

std::int64_t basis_points(double share) {
    // NaN and infinities become 0, which validate_lines then refuses as a share that is not
    // positive.
    if (!std::isfinite(share)) return 0;
    return (Decimal::from_double(share) * Decimal(100)).round(0, Rounding::HalfUp).to_int64();
}

std::vector<PresetLine> default_lines(std::string_view revenue, std::string_view treasury) {
    return {{std::string(DEBIT), std::string(treasury), 100, {}},
            {std::string(CREDIT), std::string(revenue), 100, {}}};
}

void validate_lines(std::span<const PresetLine> lines) {
    if (lines.empty())
        throw ValueError(
            "Le guichet doit comporter au moins un compte au débit et un compte au crédit.");
    if (lines.size() > MAX_PRESET_LINES)
        throw ValueError(fmt::format("Un guichet comporte au plus {} comptes.", MAX_PRESET_LINES));
    // Accounts are stored trimmed, so "571" and "571 " count as the same account.
    std::set<std::string> debit_accounts, credit_accounts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const PresetLine& line = lines[i];
        const std::size_t n = i + 1;
        if (line.side != DEBIT && line.side != CREDIT)
            throw ValueError(
                fmt::format("Ligne {} : le sens doit être « débit » ou « crédit ».", n));
        const std::string account = trim(line.account);
        if (account.empty())
            throw ValueError(fmt::format("Ligne {} : le compte est obligatoire.", n));
        // build_posting_lines adds the line for this account itself from the VAT amount it is
        // given.
        if (account == TVA_ACCOUNT)
            throw ValueError(fmt::format(
                "Ligne {} : la TVA collectée (4431) est ajoutée automatiquement d'après le taux ; "
                "ne l'ajoutez pas comme compte du guichet.",
                n));
        // The rounded value is tested, so a share of 0.004 % counts as 0 basis points and is
        // refused.
        if (basis_points(line.share) <= 0)
            throw ValueError(
                fmt::format("Ligne {} ({}) : la part doit être supérieure à 0 %.", n, account));
        // Choosing the sets by the line's side lets one pass catch both a repeat on the same side
        // and an account used on both.
        auto& same = line.side == DEBIT ? debit_accounts : credit_accounts;
        auto& other = line.side == DEBIT ? credit_accounts : debit_accounts;
        if (same.contains(account))
            throw ValueError(
                fmt::format("Le compte {} figure deux fois au {}.", account, side_word(line.side)));
        if (other.contains(account))
            throw ValueError(fmt::format(
                "Le compte {} ne peut pas être à la fois au débit et au crédit.", account));
        same.insert(account);
    }
    for (const std::string_view side : {DEBIT, CREDIT}) {
        std::int64_t total = 0;
        bool any = false;
        for (const PresetLine& line : lines) {
            if (line.side != side) continue;
            any = true;
            total += basis_points(line.share);
        }
        // Tested before the total, so that an empty side gets its own message instead of a
        // complaint about 0 %.
        if (!any)
            throw ValueError(fmt::format("Le guichet doit comporter au moins un compte au {}.",
                                         side_word(side)));
        // Integers allow an exact test. Shares of 33.33, 33.33 and 33.34 sum to 10000 and pass;
        // three times 33.33 gives 9999 and is refused as 99.99 %. allocate depends on this total.
        if (total != 10000)
            throw ValueError(fmt::format(
                "Les parts au {} totalisent {:.6g} % : elles doivent faire 100 % du {}.",
                side_word(side), static_cast<double>(total) / 100.0,
                side == DEBIT ? "TTC encaissé" : "montant HT"));
    }
}

void validate_tva_rate(double rate) {
    // Written as a negation so that NaN, for which both comparisons are false, is refused. The
    // rate is a fraction: 0.16 passes, while 16 does not.
    if (!(rate >= 0 && rate < 1))
        throw ValueError("Le taux de TVA doit être compris entre 0 et 100 %.");
}

void validate_preset(std::string_view label, std::string_view unit, std::string_view revenue,
                     std::string_view treasury, double tva_rate) {
    if (trim(label).empty()) throw ValueError("Le libellé du guichet est obligatoire.");
    if (trim(unit).empty())
        throw ValueError("Le libellé de l'unité (ex. « billet(s) ») est obligatoire.");
    if (trim(revenue).empty()) throw ValueError("Le compte de produit est obligatoire.");
    if (trim(treasury).empty()) throw ValueError("Le compte de trésorerie est obligatoire.");
    // Both accounts are compared trimmed, so a stray space cannot make them look different.
    if (trim(revenue) == trim(treasury))
        throw ValueError("Le compte de produit doit différer du compte de trésorerie.");
    validate_tva_rate(tva_rate);
}

std::pair<std::string, std::string> main_accounts(std::span<const PresetLine> lines) {
    std::string revenue, treasury;
    for (const PresetLine& line : lines) {
        // An empty string means "not found yet", so a line with a blank account is passed over and
        // the next one on that side is used.
        if (line.side == CREDIT && revenue.empty()) revenue = trim(line.account);
        if (line.side == DEBIT && treasury.empty()) treasury = trim(line.account);
    }
    return {revenue, treasury};
}

bool is_plain(std::span<const PresetLine> lines) {
    // Sides and accounts are not examined here. For lines that passed validate_lines, two lines
    // necessarily mean one debit and one credit.
    if (lines.size() != 2) return false;
    return std::ranges::all_of(lines, [](const PresetLine& line) {
        return std::abs(line.share - 100) < 1e-9 && trim(line.label).empty();
    });
}

std::string lines_to_json(std::span<const PresetLine> lines) {
    // ordered_json keeps the keys in the order written below, where the plain json type would sort
    // them by name. The strings must be valid UTF-8, or dump throws.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const PresetLine& line : lines)
        array.push_back({{"side", line.side},
                         {"account", line.account},
                         {"share", line.share},
                         {"label", line.label}});
    return array.dump();
}

std::vector<PresetLine> lines_from_json(std::string_view json) {
    // With exceptions turned off, a syntax error yields a discarded value, which is reported below
    // as a ValueError like the other malformed shapes.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        throw ValueError("Comptes du guichet illisibles.");
    std::vector<PresetLine> lines;
    for (const auto& item : parsed) {
        if (!item.is_object()) throw ValueError("Comptes du guichet illisibles.");
        PresetLine line;
        // A value of the wrong type is treated like a missing one. The line is still returned,
        // with an empty text or a share of 0, even for a share written as the string "50";
        // refusing it is left to validate_lines.
        const auto text = [&](const char* key) {
            const auto it = item.find(key);
            return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        line.side = trim(text("side"));
        line.account = trim(text("account"));
        line.label = trim(text("label"));
        const auto share = item.find("share");
        line.share = share != item.end() && share->is_number() ? share->get<double>() : 0.0;
        lines.push_back(std::move(line));
    }
    return lines;
}

bool accounting_changed(std::span<const PresetLine> before, double rate_before,
                        std::span<const PresetLine> after, double rate_after) {
    // Sorting makes the order of lines irrelevant, and rounding hides tiny differences: 50 and
    // 50.001 both give 5000. Labels take part because they end up in the text of the entry lines.
    const auto normal = [](std::span<const PresetLine> lines) {
        std::vector<std::tuple<std::string, std::string, std::int64_t, std::string>> out;
        for (const PresetLine& l : lines)
            out.emplace_back(l.side, trim(l.account), basis_points(l.share), trim(l.label));
        std::ranges::sort(out);
        return out;
    };
    return normal(before) != normal(after) || std::abs(rate_before - rate_after) > 1e-9;
}

std::string_view journal_for(std::span<const PresetLine> lines) {
    // The second member is the debit-side account: 571 gives CAI and 521 gives BQ. Without a debit
    // line it is empty, which also gives BQ.
    return main_accounts(lines).second.starts_with("57") ? "CAI" : "BQ";
}

std::string operation_label(std::string_view preset_label, std::int64_t quantity,
                            std::string_view unit_label, std::string_view customer) {
    std::string label = fmt::format("{} — {} {}", preset_label, quantity, unit_label);
    if (!trim(customer).empty()) label += fmt::format(" — {}", trim(customer));
    return label;
}

// Expects a total of zero or more and shares that sum to 10000. Rounding down then leaves fewer
// missing units than there are shares, so one extra unit per line at most restores the total.
std::vector<std::int64_t> allocate(std::int64_t total, std::span<const std::int64_t> shares) {
    std::vector<std::int64_t> amounts(shares.size());
    std::vector<std::int64_t> remainders(shares.size());
    std::int64_t given = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        // total × share fits 64 bits for any amount below 9·10^14 minor units.
        const __int128 product = static_cast<__int128>(total) * shares[i];
        // The 128-bit product keeps larger totals exact too. The quotient is the whole units due
        // to the line, and the remainder is the fraction lost, in ten-thousandths of a unit.
        amounts[i] = static_cast<std::int64_t>(product / 10000);
        remainders[i] = static_cast<std::int64_t>(product % 10000);
        given += amounts[i];
    }
    std::vector<std::size_t> order(shares.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted, not amounts, so the result keeps the order of the shares; the stable
    // sort is what lets the earlier line win a tie.
    std::ranges::stable_sort(
        order, [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
    // For 100 over 3333, 3333 and 3334, each line first gets 33 and the remainders are 3300, 3300
    // and 3400. The one missing unit goes to the third line: 33, 33, 34.
    for (std::size_t k = 0; given < total && k < order.size(); ++k, ++given) ++amounts[order[k]];
    return amounts;
}

std::vector<EntryLine> build_posting_lines(std::string_view kind, std::span<const PresetLine> lines,
                                           std::int64_t ttc, std::int64_t ht, std::int64_t tva,
                                           std::string_view label) {
    // Ensures that each side has a line and that its shares sum to 10000, as allocate requires.
    validate_lines(lines);
    // These pointers refer to the caller's lines, which must stay in place until the function
    // returns.
    std::vector<const PresetLine*> debit_side, credit_side;
    for (const PresetLine& line : lines)
        (line.side == DEBIT ? debit_side : credit_side).push_back(&line);
    const auto split = [](const std::vector<const PresetLine*>& side, std::int64_t total) {
        std::vector<std::int64_t> shares;
        for (const PresetLine* line : side) shares.push_back(basis_points(line->share));
        return allocate(total, shares);
    };
    // The split is the same for sales and returns. The entry balances when ttc equals ht plus tva,
    // for example 11600 = 10000 + 1600; that is up to the caller and is not checked here.
    const std::vector<std::int64_t> debit_amounts = split(debit_side, ttc);
    const std::vector<std::int64_t> credit_amounts = split(credit_side, ht);
    const auto text = [&](const PresetLine& line) {
        const std::string precision = trim(line.label);
        return precision.empty() ? std::string(label) : fmt::format("{} — {}", label, precision);
    };
    // Any kind other than VENTE is posted as a return, so callers need to have checked it, for
    // instance with is_kind.
    const bool sale = kind == VENTE;
    std::vector<EntryLine> out;
    // as_debit is separate from the side stored in the preset, since a return posts the
    // credit-side accounts as debits and the reverse.
    const auto add = [&](const std::vector<const PresetLine*>& side,
                         const std::vector<std::int64_t>& amounts, bool as_debit) {
        for (std::size_t i = 0; i < side.size(); ++i) {
            // A small total can leave a line with nothing: 1 minor unit over two halves gives 1
            // and 0, and the second line is dropped.
            if (amounts[i] == 0) continue;
            out.emplace_back(trim(side[i]->account), text(*side[i]), as_debit ? amounts[i] : 0,
                             as_debit ? 0 : amounts[i]);
        }
    };
    if (sale) {
        add(debit_side, debit_amounts, true);
        add(credit_side, credit_amounts, false);
        // The VAT amount is posted as received, without recomputing it from a rate, and comes last
        // for sales and returns alike.
        if (tva != 0) out.emplace_back(std::string(TVA_ACCOUNT), "TVA collectée", 0, tva);
    } else {
        add(credit_side, credit_amounts, true);
        add(debit_side, debit_amounts, false);
        if (tva != 0) out.emplace_back(std::string(TVA_ACCOUNT), "TVA collectée (retour)", tva, 0);
    }
    return out;
}

std::string number_stem(int year) {
    return fmt::format("GCH-{}-", year);
}

std::string sort_key(std::string_view name) {
    // Decomposing splits é into e and a separate mark, which can then be stripped: "Hôtel" becomes
    // "hotel". The result serves for ordering, not for display.
    return utf8_map(name,
                    UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK | UTF8PROC_CASEFOLD);
}

std::vector<std::string> rank_customers(std::vector<CustomerGroup> groups,
                                        std::span<const std::string> tier_names,
                                        std::size_t limit) {
    // Most recent group first, so that a merged group shows its latest spelling.
    std::ranges::sort(groups, [](const CustomerGroup& a, const CustomerGroup& b) {
        return a.latest_id > b.latest_id;
    });
    std::vector<CustomerGroup> merged;
    // Maps a folded name to its position in merged. A position stays valid when the vector grows,
    // which a pointer to an element might not.
    std::map<std::string, std::size_t> index;
    for (CustomerGroup& group : groups) {
        group.name = trim(group.name);
        if (group.name.empty()) continue;
        const std::string key = fold_case(group.name);
        const auto it = index.find(key);
        if (it == index.end()) {
            index.emplace(key, merged.size());
            merged.push_back(std::move(group));
        } else {
            // Groups arrive newest first, so the entry already in merged has the higher latest_id
            // and the spelling to keep; the count is all that needs adding.
            merged[it->second].count += group.count;
        }
    }
    std::ranges::stable_sort(merged, [](const CustomerGroup& a, const CustomerGroup& b) {
        // Swapping a and b makes both criteria descending: the higher count first, then the higher
        // latest_id.
        return std::tie(b.count, b.latest_id) < std::tie(a.count, a.latest_id);
    });
    std::vector<std::string> names;
    for (const CustomerGroup& group : merged) names.push_back(group.name);
    std::vector<std::pair<std::string, std::string>> others;
    for (const std::string& raw : tier_names) {
        std::string name = trim(raw);
        if (name.empty()) continue;
        const std::string key = fold_case(name);
        if (index.contains(key)) continue;
        // From here on the index serves just to tell which names were seen, so the position 0 is
        // never read. Of two tier names that fold alike, the first is kept.
        index.emplace(key, 0);
        // std::move is a mere cast here, and name is emptied inside emplace_back, after sort_key
        // has read it.
        others.emplace_back(sort_key(name), std::move(name));
    }
    std::ranges::stable_sort(others, {}, &std::pair<std::string, std::string>::first);
    for (auto& other : others) names.push_back(std::move(other.second));
    // Cutting after the two lists are joined means the tier names are the first to go when there
    // are too many.
    if (names.size() > limit) names.resize(limit);
    return names;
}

}  // namespace ledrino::domain::till
