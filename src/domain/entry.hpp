#pragma once
// Entry lines and journal entries: the unit of everything posted to the book.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/date.hpp"
#include "domain/money.hpp"

namespace ledrino::domain {

// One-sided line in central-currency minor units. The invariant (exactly one
// of debit and credit non-zero, neither negative) is checked at construction
// with InvalidLineError, so an existing line is always valid.
class EntryLine {
public:
    EntryLine(std::string account_code, std::string label, std::int64_t debit, std::int64_t credit);

    const std::string& account_code() const { return account_code_; }
    const std::string& label() const { return label_; }
    std::int64_t debit() const { return debit_; }
    std::int64_t credit() const { return credit_; }

    friend bool operator==(const EntryLine&, const EntryLine&) = default;

private:
    std::string account_code_{};
    std::string label_{};
    std::int64_t debit_ = 0;
    std::int64_t credit_ = 0;
};

// One-sided lines from a major-unit amount (converted with to_minor).
template <class Amount>
EntryLine debit_line(std::string account_code, const Amount& amount, std::string label = {}) {
    return EntryLine(std::move(account_code), std::move(label), to_minor(amount), 0);
}
template <class Amount>
EntryLine credit_line(std::string account_code, const Amount& amount, std::string label = {}) {
    return EntryLine(std::move(account_code), std::move(label), 0, to_minor(amount));
}

// Empty currency: the book's central currency.
inline constexpr std::string_view BOOK_CURRENCY = "";

// The code to store for a currency: trimmed and upper-cased, or the central
// currency when that leaves nothing.
std::string resolve_book_currency(std::string_view code, std::string_view central);

struct JournalEntry {
    Date entry_date{};
    std::string journal_code{};
    std::string description{};
    std::vector<EntryLine> lines{};
    std::string reference{};  // pièce
    std::string currency{BOOK_CURRENCY};
    std::optional<std::int64_t> id{};
    std::optional<Date> due_date{};
    double rate = 1.0;  // central-currency units per unit of `currency`
    std::optional<std::int64_t> cost_center_id{};
    std::optional<std::int64_t> reversal_of{};
    std::string reversal_reason{};
    std::string reversal_origin{};
    std::string number{};  // given by the store at posting
    // Recording time carried by a replayed entry (ISO 8601); the store stamps
    // its own when absent.
    std::optional<std::string> created_at{};

    std::int64_t total_debit() const;
    std::int64_t total_credit() const;
    bool is_balanced() const;
    Money amount() const;  // total debit in the entry's currency

    // Throws at the first broken rule: unknown journal, rate outside
    // ]0, 1 000 000 000[, fewer than two lines, totals that differ.
    void validate() const;

    // Two-line entry (debit line then credit line, both labelled with the
    // description), validated before it is returned.
    template <class Amount>
    static JournalEntry simple(Date date, std::string journal, std::string description,
                               std::string debit_account, std::string credit_account,
                               const Amount& amount, std::string reference = {},
                               std::string currency = std::string(BOOK_CURRENCY)) {
        return simple_minor(date, std::move(journal), std::move(description),
                            std::move(debit_account), std::move(credit_account), to_minor(amount),
                            std::move(reference), std::move(currency));
    }
    static JournalEntry simple_minor(Date date, std::string journal, std::string description,
                                     std::string debit_account, std::string credit_account,
                                     std::int64_t minor, std::string reference = {},
                                     std::string currency = std::string(BOOK_CURRENCY));
};

}  // namespace ledrino::domain
