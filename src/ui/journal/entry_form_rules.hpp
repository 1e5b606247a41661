#pragma once
// What the entry forms share: amounts and rates as a person types them, the
// entry's totals, the lines of a foreign-currency entry in the book's
// currency, the pre-posting questions and the queued-write message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "domain/decimal.hpp"
#include "domain/entry.hpp"

class QWidget;

namespace ledrino::service {
class LedrinoService;
}

namespace ledrino::ui {

class ShellContext;

// "1 250,50", "1250.5", "" (zero): the exact decimal; nothing when unreadable.
std::optional<domain::Decimal> typed_amount(std::string_view text);
// Minor units as a field shows them for retyping: "16000.00".
std::string plain_amount(std::int64_t minor);
// A rate without trailing zeros: "2850", "0.0004".
std::string rate_text(double rate);

// (debit, credit) totals of the lines.
std::pair<std::int64_t, std::int64_t> totals_of(const std::vector<domain::EntryLine>& lines);
// The lines, an empty label taking the entry's description.
std::vector<domain::EntryLine> labelled_lines(const std::vector<domain::EntryLine>& lines,
                                              const std::string& description);
// The pre-posting warnings of the entry: asks only when one of them is a
// warning (not a mere notice). True when the entry may be posted.
bool confirm_warnings(QWidget* parent, service::LedrinoService& service,
                      const domain::JournalEntry& entry);

// What the user reads when the entry went to the queue.
QString queued_message(service::LedrinoService& service);

// The detail of a posted entry, in a window of its own.
void show_entry_detail(QWidget* parent, ShellContext& shell, const domain::JournalEntry& entry);

}  // namespace ledrino::ui
