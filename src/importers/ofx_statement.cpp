// OFX and QFX statements, SGML (closing tags optional) or XML, read as a flat
// run of tags in one pass: no tree is built, so a file costs memory in
// proportion to its lines only.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "importers/bank_statement.hpp"
#include "importers/statement_amount.hpp"
#include "importers/statement_parsing.hpp"

namespace ledrino::importers {

namespace {

// Aggregates deeper than this are no bank statement.
constexpr int kMaxDepth = 64;

// Both text fields are refilled by each call to next. The name is an owned copy, while the value
// is a view into the text given to the reader, so it stays usable after later calls for as long as
// that text lives.
struct Tag {
    std::string name;  // upper-cased
    bool closing = false;
    std::string_view value;  // text after the tag up to the next "<" or line end, trimmed
};

// Pull reader of the tags of an OFX text.
class TagReader {
public:
    explicit TagReader(std::string_view text) : text_(text) {}

    // Leaves the position just after the ">" of the tag returned, so the search for the next "<"
    // passes over the value by itself. "<NAME>SHOP" followed on the next line by "<MEMO>CARD"
    // gives NAME with SHOP, then MEMO with CARD, without any closing tag. An unfinished tag at the
    // end of the text ends the reading like the end itself.
    bool next(Tag& tag) {
        while (true) {
            const auto open = text_.find('<', pos_);
            if (open == std::string_view::npos) return false;
            const auto close = text_.find('>', open + 1);
            if (close == std::string_view::npos) return false;
            pos_ = close + 1;
            std::string_view name = text_.substr(open + 1, close - open - 1);
            // Processing instructions and declarations, such as the XML prolog, carry no data.
            if (name.empty() || name.front() == '?' || name.front() == '!') continue;
            tag.closing = name.front() == '/';
            if (tag.closing) name.remove_prefix(1);
            // Attributes are cut off here, so that the name alone is compared.
            if (const auto space = name.find_first_of(" \t\r\n"); space != std::string_view::npos) {
                name = name.substr(0, space);
            }
            tag.name = domain::upper_ascii(name);
            const auto end = text_.find_first_of("<\r\n", pos_);
            tag.value = domain::trim_view(
                text_.substr(pos_, end == std::string_view::npos ? end : end - pos_));
            return true;
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Names that the text closes somewhere: the aggregates, whose depth counts.
std::set<std::string> closed_names(std::string_view text) {
    // This needs a pass of its own: when a tag opens, nothing yet tells whether it will be closed
    // further on.
    std::set<std::string> names;
    TagReader reader(text);
    Tag tag;
    while (reader.next(tag)) {
        if (tag.closing) names.insert(tag.name);
    }
    return names;
}

// An absent field means that the tag was not met, an empty view that it was met without a value.
// The views point into the statement's text.
struct Transaction {
    std::optional<std::string_view> posted, amount, name, memo, fitid;
};

// Only the first eight characters count: "20240315120000" gives 15 March 2024, and a time or zone
// after them is ignored. The digit test comes first because std::stoi throws on text that is not a
// number.
std::optional<domain::Date> ofx_date(std::string_view value) {
    if (value.size() < 8 || !domain::all_digits(value.substr(0, 8))) return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t n) {
        return std::stoi(std::string(value.substr(at, n)));
    };
    return domain::make_date(number(0, 4), static_cast<unsigned>(number(4, 2)),
                             static_cast<unsigned>(number(6, 2)));
}

std::optional<std::int64_t> ofx_amount(std::string_view value) {
    // parse_amount reads a blank cell as 0; here a blank amount must count as unreadable instead.
    if (domain::trim_view(value).empty()) return std::nullopt;
    std::string s(value);
    // Both decimal marks are accepted, with no thousands separator: "-12,50" becomes "-12.50",
    // while "1,234.56" becomes "1.234.56" and is refused by parse_amount.
    for (char& c : s) {
        if (c == ',') c = '.';
    }
    return parse_amount(s, ".", "");
}

std::string ofx_label(const Transaction& t) {
    std::string label(t.name.value_or(""));
    // A memo that repeats the name exactly is left out, so the label does not say the same thing
    // twice.
    if (t.memo && !t.memo->empty() && *t.memo != label) label += " — " + std::string(*t.memo);
    // Spaces and dashes left at either end when the name or the memo is empty.
    static constexpr std::string_view kDash = "—";
    std::string_view s = label;
    // Each pass trims blanks and takes at most one dash from each end, until a pass removes
    // nothing. An empty name with the memo "CARD" starts as " — CARD" and ends as "CARD".
    while (true) {
        const auto before = s.size();
        s = domain::trim_view(s);
        if (s.starts_with(kDash)) s.remove_prefix(kDash.size());
        if (s.ends_with(kDash)) s.remove_suffix(kDash.size());
        if (s.size() == before) break;
    }
    std::string cleaned = detail::clean_text(s);
    return cleaned.empty() ? "Opération" : cleaned;
}

}  // namespace

ParsedStatement parse_ofx(std::string_view text) {
    // In SGML a value tag may never be closed; counting it would make depth grow with each
    // transaction until an ordinary statement was refused. In XML the values are closed too, and
    // their opening and closing tags cancel out.
    const std::set<std::string> aggregates = closed_names(text);
    ParsedStatement out;
    bool seen_ofx = false, seen_bank_statement = false, seen_investment = false;
    bool in_ledger_balance = false, in_status = false;
    std::string status_severity;
    std::string_view status_message, error_message;
    std::optional<Transaction> current;
    int depth = 0;

    // Runs at the closing STMTTRN, at the next opening one and at the end of the text, so a
    // transaction left open is still kept. The reset makes a second call harmless.
    const auto finish_transaction = [&] {
        if (!current) return;
        const auto date = current->posted ? ofx_date(*current->posted) : std::nullopt;
        const auto amount = current->amount ? ofx_amount(*current->amount) : std::nullopt;
        // A missing tag and an unreadable value are treated alike: the transaction is listed as
        // unread with its reason instead of vanishing from the result.
        if (!date || !amount) {
            const char* reason = !date && !amount ? "date illisible et montant illisible"
                                 : !date          ? "date illisible"
                                                  : "montant illisible";
            out.unread.push_back({0, "STMTTRN", reason});
        } else {
            out.lines.push_back({*date, ofx_label(*current), *amount,
                                 detail::clean_text(current->fitid.value_or("")), std::nullopt});
        }
        current.reset();
    };

    TagReader reader(text);
    Tag tag;
    while (reader.next(tag)) {
        if (aggregates.contains(tag.name)) {
            depth += tag.closing ? -1 : 1;
            if (depth > kMaxDepth) {
                throw domain::ValueError(
                    "Fichier OFX illisible : ses éléments sont imbriqués sur plus de " +
                    std::to_string(kMaxDepth) + " niveaux.");
            }
        }
        const std::string& name = tag.name;
        if (tag.closing) {
            if (name == "STMTTRN")
                finish_transaction();
            else if (name == "LEDGERBAL")
                in_ledger_balance = false;
            else if (name == "STATUS") {
                in_status = false;
                // The first error status wins. It is only put aside here, because it matters at
                // the end if no statement was found.
                if (status_severity == "ERROR" && error_message.empty()) {
                    error_message = status_message.empty() ? std::string_view("erreur sans message")
                                                           : status_message;
                }
            }
            continue;
        }
        if (name == "OFX")
            seen_ofx = true;
        else if (name == "STMTRS" || name == "CCSTMTRS")
            seen_bank_statement = true;
        else if (name == "INVSTMTRS")
            seen_investment = true;
        else if (name == "CURDEF") {
            // The first currency that is not empty is kept for the whole result.
            if (out.currency.empty()) out.currency = domain::upper_ascii(tag.value);
        } else if (name == "STMTTRN") {
            finish_transaction();
            current.emplace();
        } else if (name == "LEDGERBAL")
            in_ledger_balance = true;
        else if (name == "BALAMT") {
            // BALAMT also occurs in other balances, such as the available one, hence the flag. If
            // several ledger balances appear, the last one with a value decides.
            if (in_ledger_balance && !tag.value.empty()) out.closing = ofx_amount(tag.value);
        } else if (name == "STATUS") {
            in_status = true;
            // Cleared at each opening, so that a severity or message from an earlier STATUS cannot
            // be taken for this one's.
            status_severity.clear();
            status_message = {};
        } else if (in_status && name == "SEVERITY")
            status_severity = domain::upper_ascii(tag.value);
        else if (in_status && name == "MESSAGE")
            status_message = tag.value;
        else if (current) {
            // The first occurrence of each field wins, even when its value is empty; a repeated
            // tag inside the same transaction does not replace it.
            if (name == "DTPOSTED" && !current->posted)
                current->posted = tag.value;
            else if (name == "TRNAMT" && !current->amount)
                current->amount = tag.value;
            else if (name == "NAME" && !current->name)
                current->name = tag.value;
            else if (name == "MEMO" && !current->memo)
                current->memo = tag.value;
            else if (name == "FITID" && !current->fitid)
                current->fitid = tag.value;
        }
    }
    finish_transaction();

    if (!seen_ofx)
        throw domain::ValueError(
            "Ce fichier n'est pas un relevé OFX : aucun élément <OFX> n'y figure.");
    // A file that holds both kinds of statement passes.
    if (seen_investment && !seen_bank_statement) {
        throw domain::ValueError(
            "Ce fichier OFX est un relevé de titres (portefeuille), pas un relevé de compte "
            "bancaire.");
    }
    // Transactions found outside a known statement element are enough to accept the file. The
    // bank's own error message is shown only when there is neither statement nor transaction.
    if (!seen_bank_statement && out.lines.empty() && out.unread.empty()) {
        if (!error_message.empty()) {
            throw domain::ValueError("La banque a répondu par une erreur au lieu d'un relevé : « " +
                                     detail::quoted_excerpt(error_message, 160) + " ».");
        }
        throw domain::ValueError("Ce fichier OFX ne contient aucun relevé de compte.");
    }
    detail::sort_by_date(out.lines);
    return out;
}

}  // namespace ledrino::importers
