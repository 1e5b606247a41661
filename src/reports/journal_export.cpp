/*
 * Writes the journal in scope as plain-text accounting: a header, then one dated transaction per
 * entry with one posting per line. Stored text is flattened to a single line, then rid of
 * characters that would have a meaning at its place in the output. Lines gather in a buffer that
 * goes to the sink block by block, while each entry's net is checked when the next one starts or
 * the journal ends. An unbalanced entry throws, possibly after earlier blocks have left.
 */
#include "reports/journal_export.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "data/report_queries.hpp"
#include "domain/errors.hpp"

namespace ledrino::reports {

namespace {

// Pieces reach the sink in blocks of about this size.
constexpr std::size_t SINK_BLOCK = 64 * 1024;

bool is_blank_like(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CC:  // tabs, newlines, other controls
        case UTF8PROC_CATEGORY_ZS:  // no-break and other spaces
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return true;
        default:
            return false;
    }
}

void append_code_point(std::string& out, utf8proc_int32_t cp) {
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(cp, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

// Replaces each byte of `from` found in `text` by the byte at the same place in `to`.
void replace_bytes(std::string& text, std::string_view from, std::string_view to) {
    for (char& c : text) {
        // The position found in `from` indexes `to`, so `to` must be at least as long. The callers
        // pass ASCII only, and ASCII bytes never occur inside a multi-byte UTF-8 character, so
        // accented letters stay whole.
        const auto at = from.find(c);
        if (at != std::string_view::npos) c = to[at];
    }
}

void drop_leading(std::string& text, std::string_view bytes) {
    const auto first = text.find_first_not_of(bytes);
    text.erase(0, first == std::string::npos ? text.size() : first);
    // A leading character dropped may leave a space in front.
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
}

bool all_ascii_letters(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

}  // namespace

std::string flatten_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A blank is held back until a visible character follows, so runs shrink to one space and the
    // ends are trimmed: tab, "a", two newlines, "b", space gives "a b".
    bool pending_space = false;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n < 0) {  // not UTF-8: one byte read as the replacement character
            cp = 0xFFFD;
            // Advancing by one byte keeps the loop moving and lets the bytes after it be decoded
            // on their own.
            n = 1;
        }
        p += n;
        left -= n;
        if (is_blank_like(cp)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        append_code_point(out, cp);
    }
    return out;
}

// The result must read as one account name: ':' would split it into sub-accounts, ';' could open a
// comment, and a leading bracket or mark would change the posting. Code 411 with "Clients: Nord"
// gives "411 Clients- Nord".
std::string ledger_account_name(std::string_view code, std::string_view title) {
    std::string name = flatten_text(code);
    const std::string clean_title = flatten_text(title);
    if (!clean_title.empty()) {
        if (!name.empty()) name.push_back(' ');
        name += clean_title;
    }
    replace_bytes(name, ":;", "-,");
    drop_leading(name, "([*! ");
    return name.empty() ? std::string("sans-compte") : name;
}

std::string ledger_description(std::string_view entry_number, std::string_view reference,
                               std::string_view description) {
    std::string head = flatten_text(entry_number);
    const std::string ref = flatten_text(reference);
    if (!ref.empty()) {
        if (!head.empty()) head.push_back(' ');
        head += ref;
    }
    // Number "12", reference "F-7" and text "Loyer" give "12 F-7 | Loyer"; the bar is left out
    // when either side is empty.
    const std::string text = flatten_text(description);
    std::string out = head;
    if (!text.empty()) out += head.empty() ? text : " | " + text;
    replace_bytes(out, ";", ",");
    // A leading '*' or '!' would be read as a status mark and '(' as the start of a transaction
    // code.
    drop_leading(out, "(*! ");
    return out;
}

std::string ledger_comment(std::string_view text) {
    std::string out = flatten_text(text);
    // In a comment, a colon may be read as a tag and square brackets as a date.
    replace_bytes(out, ":[]", "-()");
    return out;
}

std::string ledger_commodity(std::string_view currency) {
    // A symbol with digits, spaces or signs needs quotes, so A1 is written "A1", while letters
    // alone stand bare. Inner quotes are removed, as they would end the symbol early.
    if (all_ascii_letters(currency)) return std::string(currency);
    std::string inner = flatten_text(currency);
    std::erase(inner, '"');
    return inner.empty() ? std::string() : "\"" + inner + "\"";
}

std::string ledger_amount(std::int64_t minor, std::string_view commodity) {
    // Through the unsigned magnitude so that the most negative value has one.
    const std::uint64_t magnitude =
        minor < 0 ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
    // The sign is written apart, since −5 has a quotient of 0 and would lose it: the result is
    // "-0.05".
    std::string out = fmt::format("{}{}.{:02d}", minor < 0 ? "-" : "", magnitude / 100,
                                  static_cast<unsigned>(magnitude % 100));
    if (!commodity.empty()) {
        out.push_back(' ');
        out += commodity;
    }
    return out;
}

JournalExportCounts export_journal(data::Database& db, const Scope& scope,
                                   std::string_view currency, const TextSink& sink) {
    const std::map<std::string, std::string> titles = data::account_titles(db);
    std::unordered_map<std::string, std::string> names;  // code → account name, as met
    const std::string commodity = ledger_commodity(currency);

    std::string block;
    block.reserve(SINK_BLOCK + 4096);
    // Called after a whole line, so blocks end at a line end and may run past SINK_BLOCK; the
    // extra reserve leaves room for that.
    auto flush_if_full = [&] {
        if (block.size() >= SINK_BLOCK) {
            sink(block);
            block.clear();
        }
    };

    fmt::format_to(std::back_inserter(block), "; Journal exporté par Ledrino — {}\n; Devise : {}\n",
                   ledger_comment(scope.title()), ledger_comment(currency));

    JournalExportCounts counts;
    // A negative value means no entry has been met yet, so entry ids are taken to be 0 or more.
    std::int64_t current_entry = -1;
    std::string current_label;  // number or id, for the message of an unbalanced entry
    std::string current_date;
    std::int64_t net = 0;  // Σ(debit − credit) of the current entry

    auto close_entry = [&] {
        if (current_entry < 0) return;
        if (net != 0)
            throw domain::ValueError(fmt::format(
                "L'écriture {} du {} n'est pas équilibrée (écart de {}) : export interrompu.",
                current_label, current_date, ledger_amount(net, commodity)));
    };

    // The lines of an entry must arrive one after another: a change of id closes the entry, and a
    // split one would be checked on part of its lines.
    data::for_each_journal_line(
        db, scope_filter(scope), std::nullopt, std::nullopt, [&](const data::ReportLine& line) {
            if (line.entry_id != current_entry) {
                close_entry();
                current_entry = line.entry_id;
                current_label = line.entry_number.empty() ? fmt::format("n° {}", line.entry_id)
                                                          : line.entry_number;
                current_date = line.entry_date;
                net = 0;
                ++counts.entries;
                fmt::format_to(
                    std::back_inserter(block), "\n{} {}\n", line.entry_date,
                    ledger_description(line.entry_number, line.reference, line.entry_description));
            }
            auto found = names.find(line.account_code);
            if (found == names.end()) {
                const auto title = titles.find(line.account_code);
                found = names
                            .emplace(line.account_code,
                                     ledger_account_name(line.account_code,
                                                         title == titles.end()
                                                             ? std::string_view()
                                                             : std::string_view(title->second)))
                            .first;
            }
            std::int64_t amount = 0;
            // Debits come out positive and credits negative. Both steps are checked, since a
            // wrapped net could come back to 0 and pass as balanced.
            if (__builtin_sub_overflow(line.debit, line.credit, &amount) ||
                __builtin_add_overflow(net, amount, &net))
                throw domain::ValueError(fmt::format(
                    "L'écriture {} du {} porte un montant hors limites : export interrompu.",
                    current_label, current_date));
            block += "    ";
            block += found->second;
            block += "    ";
            block += ledger_amount(amount, commodity);
            // The line's own label, when it says more than the entry's description.
            if (line.description != line.entry_description) {
                const std::string comment = ledger_comment(line.description);
                if (!comment.empty()) {
                    block += "  ; ";
                    block += comment;
                }
            }
            block.push_back('\n');
            ++counts.lines;
            flush_if_full();
            return true;
        });
    // No later line closes the last entry, so it is checked here, before the remaining text goes
    // out.
    close_entry();
    if (!block.empty()) sink(block);
    return counts;
}

}  // namespace ledrino::reports
