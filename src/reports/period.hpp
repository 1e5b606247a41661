#pragma once
// The reporting scope every report accepts (a year, all periods, or a date
// range with a label) and the rules that keep the carry-forward, book-opening
// and closing entries from being counted twice.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "data/report_queries.hpp"
#include "domain/date.hpp"
#include "domain/entry_kinds.hpp"

namespace ledrino::reports {

// An immutable reporting scope. When a start or an end is present the date
// range wins and the year is ignored; with none of the three it covers all periods.
class Period {
public:
    Period() = default;  // all periods
    // Throws ValueError for a year outside 1..9999 or a start after the end.
    Period(std::optional<int> year, std::optional<domain::Date> start,
           std::optional<domain::Date> end, std::string label = {});

    static Period of_year(int year, std::string label = {});
    static Period range(std::optional<domain::Date> start, std::optional<domain::Date> end,
                        std::string label = {});

    std::optional<int> year() const { return year_; }
    const std::optional<domain::Date>& start() const { return start_; }
    const std::optional<domain::Date>& end() const { return end_; }
    const std::string& label() const { return label_; }

    bool is_range() const { return start_.has_value() || end_.has_value(); }
    bool is_year() const { return !is_range() && year_.has_value(); }
    bool is_all() const { return !is_range() && !year_.has_value(); }

    // The label when there is one; else "du {start} au {end}" ("…" for an open
    // end), "exercice {year}" or "toutes périodes".
    std::string title() const;

    friend bool operator==(const Period&, const Period&) = default;

private:
    std::optional<int> year_;
    std::optional<domain::Date> start_;
    std::optional<domain::Date> end_;
    std::string label_;
};

// `period(year, start, end, label)` with dates typed as AAAA-MM-JJ text (blank
// = absent). Throws ConversionError for a date that is not a real day, ValueError
// as the constructor.
Period make_period(std::optional<int> year, std::string_view start, std::string_view end,
                   std::string label = {});

// What a report is asked for: an integer year, nothing (all periods) or a Period.
class Scope {
public:
    Scope() = default;               // all periods
    Scope(std::nullopt_t) {}         // NOLINT: all periods, as "no year"
    Scope(int year);                 // NOLINT: a calendar year
    Scope(std::optional<int> year);  // NOLINT: a year, or all periods when absent
    Scope(Period period);            // NOLINT
    static Scope all() { return Scope(); }

    const Period& period() const { return period_; }
    bool is_all() const { return period_.is_all(); }
    bool is_year() const { return period_.is_year(); }
    bool is_range() const { return period_.is_range(); }
    std::string title() const { return period_.title(); }

    friend bool operator==(const Scope&, const Scope&) = default;

private:
    Period period_;
};

// First and last day (AAAA-MM-JJ) of the scope: the year's 1 January and
// 31 December, the range's bounds, 0000-01-01 / 9999-12-31 for an open end or
// for all periods.
std::pair<std::string, std::string> window_bounds(const Scope& scope);

// The first day the scope reads its opening from: 1 January of a year, the
// start of a range; absent for all periods and for a range with no start.
std::optional<domain::Date> window_start(const Scope& scope);

struct ScopeOptions {
    bool flows = false;        // movements only: book openings and carry-forwards left out
    bool pre_closing = false;  // the closing entry left out, so a closed year shows its result
};

// The plain description of which entries the scope counts, for the queries.
data::ScopeFilter scope_filter(const Scope& scope, ScopeOptions options = {});

// The comparable prior scope: for a range, the same range one year earlier
// (29 February becomes 28 February, the label is dropped); for a year, the year
// before; nothing for all periods (or before year 1).
std::optional<Scope> previous_period(const Scope& scope);

// The entry kinds the scopes leave out or count apart (journal and reference).
using domain::is_book_opening;
using domain::is_carry_forward;
using domain::is_closing;
using domain::is_revaluation;

// Whether an entry dated `date` (AAAA-MM-JJ) belongs to the opening balance of
// the window [start, end]: before the start and not a carry-forward, or a book
// opening dated on or before the end.
bool in_opening_balance(std::string_view date, std::string_view journal, std::string_view reference,
                        std::string_view start, std::string_view end);

// Whether the scope counts an entry (the same rule as the queries' filter).
bool in_scope(const Scope& scope, ScopeOptions options, std::string_view date,
              std::string_view journal, std::string_view reference);

}  // namespace ledrino::reports
