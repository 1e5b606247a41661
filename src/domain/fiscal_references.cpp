/*
 * Turns what someone copies from a certified invoice into checked values in one fixed form, and
 * answers related tax questions. A capture is cleaned field by field, and its date goes through
 * one small cursor parser to a fixed-width text that later steps cut by position. A free-text tax
 * identifier is cut into pieces, each tried first by label and then by shape, and what matches
 * neither is kept as leftover text. The rest stands apart: choosing the tax group in force on a
 * day, a digest of an invoice's content, deduction states and a constant table of country regimes.
 * Nothing here keeps mutable state between calls.
 */
#include "domain/fiscal_references.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "domain/digest.hpp"
#include "domain/errors.hpp"
#include "domain/invoice.hpp"
#include "domain/text.hpp"
#include "domain/tier.hpp"

namespace ledrino::domain::fiscal {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Line breaks are left out on purpose of this set: pieces_of cuts at them, while blanks may stay
// inside a piece.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
// The cast matters because tolower is undefined for negative values, which the bytes of accented
// UTF-8 letters are where char is signed.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Reads 1 or 2 digits (or exactly `exact` when given) at `at`; -1 when absent.
int read_number(std::string_view text, std::size_t& at, std::size_t min, std::size_t max) {
    std::size_t n = 0;
    int value = 0;
    while (at + n < text.size() && n < max && is_digit(text[at + n]))
        value = value * 10 + (text[at + n++] - '0');
    // The cursor moves only on success. Digits beyond `max` stay unread, so "123/" read with a
    // maximum of 2 gives 12 and the caller's next expect fails on the 3.
    if (n < min) return -1;
    at += n;
    return value;
}

// Steps over `c` only when it is there, so calls can be chained with || and stop at the first
// mismatch.
bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

std::string clean(std::string_view text, std::size_t max) {
    return fiscal_text(text, max);
}

// Accepts year-first dates with dashes or day-first dates with slashes, with an optional time and
// optional seconds. "26/10/2026 14:05" gives "2026-10-26 14:05:00", and a date alone gets
// 00:00:00. The result keeps this fixed width because moment_of cuts it by position.
std::optional<std::string> read_when(std::string_view raw) {
    std::string text = trim(raw);
    // "2026-10-26T14:05" then follows the same path as the form with a space.
    for (char& c : text)
        if (c == 'T') c = ' ';
    std::size_t at = 0;
    int year = 0, month = 0, day = 0;
    // A dash at index 4 can only follow a four-character year here; "26/10/2026" has a 0 there and
    // is read day first.
    if (text.size() >= 5 && text[4] == '-') {
        year = read_number(text, at, 4, 4);
        if (year < 0 || !expect(text, at, '-')) return std::nullopt;
        month = read_number(text, at, 1, 2);
        if (month < 0 || !expect(text, at, '-')) return std::nullopt;
        day = read_number(text, at, 1, 2);
    } else {
        day = read_number(text, at, 1, 2);
        if (day < 0 || !expect(text, at, '/')) return std::nullopt;
        month = read_number(text, at, 1, 2);
        if (month < 0 || !expect(text, at, '/')) return std::nullopt;
        year = read_number(text, at, 4, 4);
    }
    // The last number of either branch, the day or the year, has not been checked yet, and a -1
    // must not reach the unsigned casts below.
    if (year < 0 || month < 0 || day < 0) return std::nullopt;
    const std::optional<Date> date =
        make_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    if (!date) return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    if (at < text.size()) {
        // Exactly one space separates date and time; a second one makes the hour unreadable and
        // the whole text is refused.
        if (!expect(text, at, ' ')) return std::nullopt;
        hour = read_number(text, at, 1, 2);
        if (hour < 0 || hour > 23 || !expect(text, at, ':')) return std::nullopt;
        minute = read_number(text, at, 1, 2);
        if (minute < 0 || minute > 59) return std::nullopt;
        if (at < text.size()) {
            if (!expect(text, at, ':')) return std::nullopt;
            second = read_number(text, at, 1, 2);
            if (second < 0 || second > 59) return std::nullopt;
        }
        // Leftover characters refuse the text rather than being ignored, as in "14:05:30Z".
        if (at != text.size()) return std::nullopt;
    }
    return fmt::format("{} {:02}:{:02}:{:02}", iso_date(*date), hour, minute, second);
}

std::string parse_when(std::string_view text) {
    if (auto when = read_when(text)) return *when;
    throw ValueError(
        "Date et heure de la facture normalisée illisibles : écrivez par exemple 26/10/2026 "
        "14:05.");
}

namespace {

// Needs a text made by read_when: the offsets 0, 11, 14 and 17 and the unchecked dereference rely
// on its fixed layout. The clock time is taken as it stands, as if it were UTC, with no zone
// offset applied.
std::chrono::sys_seconds moment_of(const std::string& when) {
    const Date date = *parse_iso_date(when.substr(0, 10));
    const int h = std::stoi(when.substr(11, 2));
    const int m = std::stoi(when.substr(14, 2));
    const int s = std::stoi(when.substr(17, 2));
    return std::chrono::sys_days{date} + std::chrono::hours{h} + std::chrono::minutes{m} +
           std::chrono::seconds{s};
}

}  // namespace

// Checks run in order and the first failure throws ValueError, so a caller sees one message at a
// time. The QR payload and the note are optional and only cleaned, and the supplier's NIF is
// looked at for purchases only.
Capture validate_capture(std::string_view nid, std::string_view code, std::string_view when,
                         std::string_view qr_payload, std::string_view note,
                         std::chrono::sys_seconds now, bool purchase,
                         std::string_view supplier_nif) {
    Capture out;
    out.nid = clean(nid, NID_MAX);
    // The test comes after cleaning, so an entry that cleans down to nothing counts as missing.
    if (out.nid.empty())
        throw ValueError(
            "Numéro du dispositif électronique fiscal (NID) obligatoire : il figure sur la "
            "facture normalisée.");
    if (out.nid.find(' ') != std::string::npos)
        throw ValueError(
            "Le numéro du dispositif (NID) ne contient pas d'espace : recopiez-le tel "
            "qu'imprimé.");
    out.code = clean(code, CODE_MAX);
    if (out.code.empty())
        throw ValueError(
            "Code d'authentification de la transaction obligatoire : il figure sur la facture "
            "normalisée.");
    out.certified_at = parse_when(when);
    // One day of tolerance covers local times being compared as UTC. With `now` at 26 October
    // 12:00, anything up to and including 27 October 12:00 passes.
    if (moment_of(out.certified_at) > now + std::chrono::days{1})
        throw ValueError("La date de la facture normalisée est dans le futur.");
    if (purchase) {
        out.counterparty_nif = clean(supplier_nif, NIF_MAX);
        if (out.counterparty_nif.empty())
            throw ValueError(
                "NIF du fournisseur obligatoire : l'administration le rapproche de la facture.");
    }
    out.qr_payload = clean(qr_payload, QR_MAX);
    out.note = clean(note, NOTE_MAX);
    return out;
}

// ---------------------------------------------------------------------------
// Splitting a free-text tax identifier

namespace {

enum class Field { Nif, Rccm, IdNat };

// Cut at runs of ; | , and line breaks, at two or more blanks, and at a "/"
// with blanks on both sides.
std::vector<std::string> pieces_of(std::string_view text) {
    std::vector<std::string> pieces;
    std::string current;
    // Closes the current piece. Empty pieces are dropped, so "a;;b" gives two pieces and the final
    // flush is harmless after a trailing separator.
    const auto flush = [&] {
        std::string piece = trim(current);
        if (!piece.empty()) pieces.push_back(std::move(piece));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ';' || c == '|' || c == ',' || c == '\n' || c == '\r') {
            flush();
            ++i;
            continue;
        }
        if (is_blank(c)) {
            std::size_t end = i;
            while (end < text.size() && is_blank(text[end])) ++end;
            // A wide gap acts as a separator, whereas a single blank may belong to the value, as
            // in "A 1234567 B".
            if (end - i >= 2) {
                flush();
                i = end;
                continue;
            }
            // Only a slash with blanks around it cuts, so the inner slashes of
            // "CD/KIN/RCCM/14-B-1234" survive. Scanning resumes on the blank after the slash,
            // which trimming removes later.
            if (end < text.size() && text[end] == '/' && end + 1 < text.size() &&
                is_blank(text[end + 1])) {
                flush();
                i = end + 1;
                continue;
            }
            current.push_back(c);
            i = end;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    flush();
    return pieces;
}

// Letters of `word` in order, each optionally followed by a dot, with blanks
// allowed between them. Gives where the label ends, or npos.
std::size_t dotted_letters(std::string_view text, std::string_view word) {
    // `word` must be in lower case, since only the text is lowered. "N.I.F." matches "nif" and
    // gives 6. What follows the label is not examined here; labelled_value decides whether it
    // really was one.
    std::size_t at = 0;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (k > 0)
            while (at < text.size() && is_blank(text[at])) ++at;
        if (at >= text.size() || lower(text[at]) != word[k]) return std::string_view::npos;
        ++at;
        if (at < text.size() && text[at] == '.') ++at;
    }
    return at;
}

// "Id national", "Id nationale", "Id. Nat.", "IdNat", any case.
std::size_t id_nat_label(std::string_view text) {
    std::size_t at = 0;
    if (text.size() < 2 || lower(text[0]) != 'i' || lower(text[1]) != 'd')
        return std::string_view::npos;
    at = 2;
    if (at < text.size() && text[at] == '.') ++at;
    while (at < text.size() && is_blank(text[at])) ++at;
    // Longest first: "nat" would also match the start of "nationale" and leave "ionale" behind as
    // if it were the value. For "Id. Nat." the two long words do not fit, "nat" ends at 7 and its
    // dot brings the end to 8.
    for (std::string_view word : {"nationale", "national", "nat"}) {
        // `at` never passes the end of the text, so the subtraction cannot wrap, and this test
        // keeps the comparison below in bounds.
        if (text.size() - at < word.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (lower(text[at + k]) != word[k]) same = false;
        if (!same) continue;
        std::size_t end = at + word.size();
        if (end < text.size() && text[end] == '.') ++end;
        return end;
    }
    return std::string_view::npos;
}

// A label then an optional ":", "." or "-" and a value; the value, or none.
std::optional<std::string> labelled_value(std::string_view piece, std::size_t label_end) {
    // A label with nothing after it carries no value, so the piece is left to the other tests.
    if (label_end == std::string_view::npos || label_end >= piece.size()) return std::nullopt;
    std::size_t at = label_end;
    // A dot already taken as part of the label counts as a separator, so "N.I.F.A1234567B" is
    // accepted.
    const bool label_closed = piece[at - 1] == '.';
    const std::size_t blanks_start = at;
    while (at < piece.size() && is_blank(piece[at])) ++at;
    bool separated = label_closed || at > blanks_start;
    // At most one sign is skipped. In "NIF : A1234567B" the label ends at 3, the blank moves the
    // cursor to 4, and the value starts after the colon.
    if (at < piece.size() && (piece[at] == ':' || piece[at] == '.' || piece[at] == '-')) {
        ++at;
        separated = true;
    }
    if (!separated) return std::nullopt;  // "NIFA…" is no label
    std::string value = clean(piece.substr(at), NIF_MAX);
    if (value.empty()) return std::nullopt;
    return value;
}

// The order matters: "rccm" has to be tried before "rc", because "R.C.C.M. 14" also begins with
// "R.C." and would otherwise give the value "C.M. 14".
std::optional<std::pair<Field, std::string>> labelled(std::string_view piece) {
    if (auto v = labelled_value(piece, dotted_letters(piece, "nif")))
        return std::pair{Field::Nif, *v};
    if (auto v = labelled_value(piece, dotted_letters(piece, "rccm")))
        return std::pair{Field::Rccm, *v};
    if (auto v = labelled_value(piece, dotted_letters(piece, "rc")))
        return std::pair{Field::Rccm, *v};
    if (auto v = labelled_value(piece, id_nat_label(piece))) return std::pair{Field::IdNat, *v};
    return std::nullopt;
}

std::string without_blanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (!is_blank(c)) out.push_back(c);
    return out;
}

// One letter, seven digits, one letter.
bool nif_shaped(std::string_view s) {
    // The length test comes first and makes indexes 0 and 8 valid. "A1234567B" passes.
    if (s.size() != 9 || !is_alpha(s[0]) || !is_alpha(s[8])) return false;
    return std::all_of(s.begin() + 1, s.begin() + 8, is_digit);
}

// 1–2 digits "-" 1–6 letters or digits "-" "N" 3–7 digits, one letter.
bool id_nat_shaped(std::string_view s) {
    std::size_t at = 0;
    // Takes as many matching characters as it can up to `max` and succeeds once `min` is reached.
    // A surplus character is left for the next step to reject.
    const auto run = [&](auto pred, std::size_t min, std::size_t max) {
        std::size_t n = 0;
        while (at < s.size() && n < max && pred(s[at])) ++at, ++n;
        return n >= min;
    };
    const auto alnum = [](char c) { return is_digit(c) || is_alpha(c); };
    if (!run(is_digit, 1, 2) || !expect(s, at, '-')) return false;
    if (!run(alnum, 1, 6) || !expect(s, at, '-')) return false;
    if (at >= s.size() || (s[at] != 'N' && s[at] != 'n')) return false;
    ++at;
    if (!run(is_digit, 3, 7)) return false;
    if (at >= s.size() || !is_alpha(s[at])) return false;
    // Nothing may follow the final letter. "01-F4300-N12345A" is read as 01, F4300, N, 12345 and
    // A, which ends the text.
    return ++at == s.size();
}

// Two letters "/" 2–4 letters "/" ["RCCM/"] two digits "-" a letter "-" 1–7 digits.
bool rccm_shaped(std::string_view s) {
    std::size_t at = 0;
    // Unlike the helper in id_nat_shaped, this one fails at once when a further letter follows the
    // maximum.
    const auto letters = [&](std::size_t min, std::size_t max) {
        std::size_t n = 0;
        while (at < s.size() && n < max && is_alpha(s[at])) ++at, ++n;
        return n >= min && !(at < s.size() && is_alpha(s[at]));
    };
    if (!letters(2, 2) || !expect(s, at, '/')) return false;
    if (!letters(2, 4) || !expect(s, at, '/')) return false;
    // The "RCCM/" part may be absent: "CD/KIN/RCCM/14-B-1234" and "CD/KIN/14-B-1234" both pass.
    if (s.size() - at >= 5 && upper_ascii(s.substr(at, 5)) == "RCCM/") at += 5;
    // The year has two digits only; "2014-B-1" stops after "20", where a dash is expected.
    std::size_t digits = 0;
    while (at < s.size() && digits < 2 && is_digit(s[at])) ++at, ++digits;
    if (digits != 2 || !expect(s, at, '-')) return false;
    if (at >= s.size() || !is_alpha(s[at])) return false;
    ++at;
    if (!expect(s, at, '-')) return false;
    // All digits are counted without a ceiling and the range is tested afterwards, so an eighth
    // digit is refused.
    std::size_t n = 0;
    while (at < s.size() && is_digit(s[at])) ++at, ++n;
    return n >= 1 && n <= 7 && at == s.size();
}

}  // namespace

// Each of the three slots is filled once, by the first piece that fits, and every other piece ends
// up in `rest`, so no piece is dropped. "NIF : A1234567B ; CD/KIN/14-B-1234 ; bureau 3" gives a
// NIF by its label, an RCCM by its shape and "bureau 3" as the rest.
TaxIdSplit split_tax_id(std::string_view text) {
    TaxIdSplit out;
    std::vector<std::string> rest;
    const auto slot = [&](Field f) -> std::string& {
        return f == Field::Nif ? out.nif : f == Field::Rccm ? out.rccm : out.id_nat;
    };
    for (const std::string& piece : pieces_of(text)) {
        // A label is believed whatever the shape of its value. When its slot is already taken, the
        // piece goes on to the shape tests with its label still attached.
        if (const auto found = labelled(piece); found && slot(found->first).empty()) {
            slot(found->first) = found->second;
            continue;
        }
        // Shapes are tested without blanks, so "A 1234567 B" is still recognised as a NIF.
        const std::string compact = without_blanks(piece);
        if (out.nif.empty() && nif_shaped(compact)) {
            out.nif = upper_ascii(compact);
        } else if (out.id_nat.empty() && id_nat_shaped(compact)) {
            // This slot keeps the piece's own spelling after cleaning, while the other two shape
            // matches store the compact upper-case form.
            out.id_nat = clean(piece, NIF_MAX);
        } else if (out.rccm.empty() && rccm_shaped(compact)) {
            out.rccm = upper_ascii(compact);
        } else {
            rest.push_back(piece);
        }
    }
    for (const std::string& piece : rest) out.rest += (out.rest.empty() ? "" : "; ") + piece;
    out.found = !out.nif.empty() || !out.rccm.empty() || !out.id_nat.empty();
    return out;
}

// The raw tax identifier is printed only when none of the three separate fields is filled, which
// avoids showing the same number twice. With nothing filled the result is empty.
std::vector<std::string> identity_lines(const Tier& tier, std::string_view tax_id_label) {
    std::vector<std::string> lines;
    if (!tier.nif.empty()) lines.push_back(fmt::format("{} : {}", tax_id_label, tier.nif));
    if (!tier.rccm.empty()) lines.push_back("RCCM : " + tier.rccm);
    if (!tier.id_nat.empty()) lines.push_back("Id. Nat. : " + tier.id_nat);
    if (lines.empty() && !trim(tier.tax_id).empty())
        lines.push_back(fmt::format("{}/RCCM : {}", tax_id_label, trim(tier.tax_id)));
    return lines;
}

// ---------------------------------------------------------------------------
// Tax groups

std::optional<TaxGroup> tax_group_for(std::span<const TaxGroup> groups, std::string_view country,
                                      double rate, std::string_view nature, Date on) {
    // Dates are compared as ISO text, whose alphabetical order is also the order of time.
    const std::string day = iso_date(on);
    const std::string wanted_country = upper_ascii(trim(country));
    // An empty nature means "taxable" on both sides, in the request and in the group.
    const std::string_view wanted_nature = nature.empty() ? std::string_view("taxable") : nature;
    const TaxGroup* best = nullptr;
    for (const TaxGroup& g : groups) {
        if (upper_ascii(trim(g.country)) != wanted_country) continue;
        const std::string_view g_nature =
            g.nature.empty() ? std::string_view("taxable") : std::string_view(g.nature);
        if (g_nature != wanted_nature) continue;
        // The tolerance lets computed rates match: 0.1 + 0.2 is not exactly 0.3 as a double but
        // still passes.
        if (std::fabs(g.rate - rate) > 1e-9) continue;
        const std::string effective = g.effective_date.substr(0, 10);
        // Groups not yet in force are skipped. An empty effective date sorts before every day, so
        // such a group is eligible but gives way to any dated one.
        if (effective > day) continue;
        // The latest start wins: with groups from 2025-01-01, 2026-01-01 and 2027-01-01, a day in
        // October 2026 selects the second. The strict comparison keeps the first listed group on
        // equal dates.
        if (!best || effective > best->effective_date.substr(0, 10)) best = &g;
    }
    if (!best) return std::nullopt;
    return *best;
}

// ---------------------------------------------------------------------------
// Content digest

namespace {

// Shortest text that reads back to the same double, ".0" on whole values.
std::string json_number(double value) {
    std::string text = fmt::format("{}", value);
    // The "n" in the set catches "inf" and "nan", and the "e" catches exponents, so none of these
    // gets a ".0".
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// Rounds through decimal text and back, which removes computation noise: 0.1 + 0.2 at 6 decimals
// becomes "0.300000" and then the double for 0.3.
double rounded(double value, int decimals) {
    return std::strtod(fmt::format("{:.{}f}", value, decimals).c_str(), nullptr);
}

std::string json_text(std::string_view text) {
    // The `replace` handler turns invalid UTF-8 into the replacement character; the default
    // handler would throw and no digest could be made.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Hashes a canonical JSON text built by hand. Key order, spacing, rounding and number format are
// all part of the result: changing any of them gives the same invoice another digest, which no
// longer equals one computed before.
std::string invoice_digest(const Invoice& invoice) {
    // Keys in sorted order, no spaces, non-ASCII as itself.
    std::string out = "{\"c\":" + json_text(invoice.client_code);
    out += ",\"cur\":" + json_text(invoice.currency);
    out += ",\"d\":" + json_text(iso_date(invoice.inv_date));
    out += ",\"k\":" + json_text(kind_code(invoice.kind));
    out += ",\"l\":[";
    bool first = true;
    // Each line is an array whose positions carry the meaning, and the order of the lines counts
    // too. An empty nature is written as TAXABLE, so leaving it out or stating it gives the same
    // digest.
    for (const InvoiceLine& line : invoice.lines) {
        if (!first) out += ",";
        first = false;
        out += "[" + json_text(line.description) + "," + json_number(rounded(line.quantity, 6)) +
               "," + std::to_string(line.unit_price) + "," +
               json_number(rounded(line.tva_rate, 6)) + "," +
               json_text(line.tva_nature.empty() ? std::string(TAXABLE) : line.tva_nature) + "," +
               json_text(line.account_code) + "]";
    }
    out += "],\"n\":" + json_text(invoice.number);
    out += ",\"r\":" + json_number(rounded(invoice.rate, 8)) + "}";
    return sha256_hex(out);
}

// ---------------------------------------------------------------------------
// Deductions and regimes

DeductionStatus deduction_status(bool recorded, std::string_view verified_state) {
    // Without a record the verified state is ignored. Once recorded, only REFUSED counts against
    // the deduction; any other state, an empty one included, is treated as justified.
    if (!recorded) return DeductionStatus::NonJustifiee;
    return verified_state == REFUSED ? DeductionStatus::Refusee : DeductionStatus::Justifiee;
}

std::string_view deduction_code(DeductionStatus status) {
    // With no default case, compilers can warn when a new status is left out. The empty text after
    // the switch serves only values outside the enumeration.
    switch (status) {
        case DeductionStatus::Justifiee:
            return "justifiee";
        case DeductionStatus::NonJustifiee:
            return "non_justifiee";
        case DeductionStatus::Refusee:
            return "refusee";
    }
    return "";
}

std::string_view deduction_label(DeductionStatus status) {
    switch (status) {
        case DeductionStatus::Justifiee:
            return "Justifiée";
        case DeductionStatus::NonJustifiee:
            return "Sans facture normalisée — risque de rejet";
        case DeductionStatus::Refusee:
            return "Facture refusée par la vérification";
    }
    return "";
}

namespace {

// Country codes must be written in upper case, since regime_for raises only the requested code
// before comparing. The last text of each row has to be a full sentence, because coming_soon
// places it between two others.
constexpr Regime REGIMES[] = {
    {"RDC", "Facture normalisée", "DEF", "DGI", "active",
     "Obligatoire pour les assujettis à la TVA depuis le 1er décembre 2025."},
    {"BEN", "Facture normalisée", "MECeF / e-MECeF", "DGI", "coming",
     "Obligatoire pour les assujettis à la TVA depuis 2019–2021."},
    {"NER", "Facture certifiée", "SECeF", "DGI", "coming",
     "Obligatoire pour les régimes réel et simplifié depuis 2020–2021."},
    {"CIV", "Facture normalisée électronique", "FNE", "DGI", "coming",
     "Obligatoire pour toutes les entreprises depuis décembre 2025."},
    {"COG", "Facture électronique certifiée", "SFEC", "DGID", "coming",
     "Obligatoire depuis le 1er août 2026 ; la facture normalisée papier l'était déjà pour les "
     "assujettis à la TVA."},
    {"GAB", "Facture électronique normalisée", "FEN — DIGITAX", "DGI", "coming",
     "Obligatoire depuis le 1er janvier 2026 ; seule elle ouvre droit à déduction depuis le 1er "
     "juillet 2026."},
    {"MLI", "Facture normalisée", "formulaire papier", "DGI", "coming",
     "Obligatoire sur papier (décret 2022-0733), sauf exemptions."},
    {"BFA", "Facture électronique certifiée", "FEC — SECeF", "DGI", "coming",
     "Annoncée pour les grandes et moyennes entreprises ; la facture normalisée papier "
     "s'applique en attendant."},
    {"TCD", "Facture électronique normalisée", "FEN", "DGI", "coming",
     "Lancée en 2024 ; obligation progressive."},
    {"TGO", "Facture électronique certifiée", "FEC", "OTR", "coming",
     "Prévue par la loi de finances 2026 ; la facture normalisée papier reste la règle."},
    {"SEN", "Facture électronique", "portail de facturation", "DGID", "coming",
     "Prévue par la loi de finances 2025 ; calendrier à fixer par arrêté."},
    {"CMR", "Facture électronique", "plateforme de la DGI", "DGI", "coming",
     "Prévue par la loi de finances 2026 ; plateforme en construction."},
};

}  // namespace

// The view covers a constant table with static lifetime, so it stays valid for the whole run.
std::span<const Regime> regimes() {
    return REGIMES;
}

// The pointer leads into the same table and must not be freed; it is null for a country that is
// not listed.
const Regime* regime_for(std::string_view code) {
    const std::string wanted = upper_ascii(trim(code));
    for (const Regime& r : REGIMES)
        if (r.country == wanted) return &r;
    return nullptr;
}

// The row's status is not consulted, so the caller chooses for which regimes this sentence is
// right.
std::string coming_soon(const Regime& r) {
    return fmt::format(
        "Bientôt disponible — {} ({}, {}). {} Ledrino l'enregistrera dès que la procédure "
        "d'agrément des logiciels de ce pays sera ouverte ; d'ici là, la facture Ledrino reste "
        "une facture simple.",
        r.title, r.system, r.authority, r.rule);
}

}  // namespace ledrino::domain::fiscal
