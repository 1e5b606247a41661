/*
 * Turns a requested year, date range or neither into a checked Period, and that into the filter
 * the ledger queries apply. The constructor does the checking and a Period has no setters, so the
 * functions below read it without checking again. They look for a range first, then a year, and
 * otherwise cover all periods. Days are compared as AAAA-MM-JJ text, whose alphabetical order is
 * date order.
 */
#include "reports/period.hpp"

#include <fmt/format.h>

#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::reports {

namespace {

using domain::Date;
using domain::iso_date;

// Used for open ends: as text, no day of the years 1 to 9999 falls outside these two.
constexpr std::string_view FIRST_DAY = "0000-01-01";
constexpr std::string_view LAST_DAY = "9999-12-31";

// Blank text means no bound, but unreadable text throws, so a typing mistake does not silently
// widen the period.
std::optional<Date> parse_bound(std::string_view text, std::string_view what) {
    const std::string trimmed = domain::trim(text);
    if (trimmed.empty()) return std::nullopt;
    if (auto date = domain::parse_iso_date(trimmed)) return date;
    throw domain::ConversionError(
        fmt::format("Date de {} invalide : « {} » (attendu AAAA-MM-JJ).", what, trimmed));
}

// The same day one year earlier; 29 February becomes 28 February.
std::optional<Date> year_before(const Date& date) {
    const int year = static_cast<int>(date.year()) - 1;
    const unsigned month = static_cast<unsigned>(date.month());
    const unsigned day = static_cast<unsigned>(date.day());
    if (auto same = domain::make_date(year, month, day)) return same;
    // Between valid years just 29 February can be missing, so one day less is enough: 2024-02-29
    // gives 2023-02-28.
    return domain::make_date(year, month, day - 1);
}

}  // namespace

Period::Period(std::optional<int> year, std::optional<Date> start, std::optional<Date> end,
               std::string label)
    : year_(year), start_(start), end_(end), label_(std::move(label)) {
    // Checked even when a range will override the year.
    if (year_ && (*year_ < 1 || *year_ > 9999))
        throw domain::ValueError(fmt::format("Exercice invalide : {} (attendu 1 à 9999).", *year_));
    if (start_ && end_ && *start_ > *end_)
        throw domain::ValueError(
            fmt::format("La date de début ({}) est postérieure à la date de fin ({}).",
                        iso_date(*start_), iso_date(*end_)));
}

Period Period::of_year(int year, std::string label) {
    return Period(year, std::nullopt, std::nullopt, std::move(label));
}

Period Period::range(std::optional<Date> start, std::optional<Date> end, std::string label) {
    return Period(std::nullopt, start, end, std::move(label));
}

std::string Period::title() const {
    if (!label_.empty()) return label_;
    if (is_range())
        return fmt::format("du {} au {}", start_ ? iso_date(*start_) : "…",
                           end_ ? iso_date(*end_) : "…");
    if (year_) return fmt::format("exercice {}", *year_);
    return "toutes périodes";
}

Period make_period(std::optional<int> year, std::string_view start, std::string_view end,
                   std::string label) {
    // C++ leaves the order of these two calls open, so when both dates are invalid either message
    // may come.
    return Period(year, parse_bound(start, "début"), parse_bound(end, "fin"), std::move(label));
}

Scope::Scope(int year) : period_(Period::of_year(year)) {}

Scope::Scope(std::optional<int> year) {
    if (year) period_ = Period::of_year(*year);
}

Scope::Scope(Period period) : period_(std::move(period)) {}

std::optional<Date> window_start(const Scope& scope) {
    const Period& p = scope.period();
    // A range with no start gives no value, even if it also carries a year.
    if (p.is_range()) return p.start();
    if (p.is_year()) return domain::make_date(*p.year(), 1, 1);
    return std::nullopt;
}

std::pair<std::string, std::string> window_bounds(const Scope& scope) {
    const Period& p = scope.period();
    if (p.is_range())
        return {p.start() ? iso_date(*p.start()) : std::string(FIRST_DAY),
                p.end() ? iso_date(*p.end()) : std::string(LAST_DAY)};
    // Padding keeps text order right: year 800 gives "0800-01-01".
    if (p.is_year())
        return {fmt::format("{:04d}-01-01", *p.year()), fmt::format("{:04d}-12-31", *p.year())};
    return {std::string(FIRST_DAY), std::string(LAST_DAY)};
}

data::ScopeFilter scope_filter(const Scope& scope, ScopeOptions options) {
    data::ScopeFilter filter;
    const Period& p = scope.period();
    if (p.is_range()) {
        if (p.start()) filter.first_day = iso_date(*p.start());
        if (p.end()) filter.last_day = iso_date(*p.end());
    } else if (p.is_year()) {
        const auto [first, last] = window_bounds(scope);
        filter.first_day = first;
        filter.last_day = last;
    }
    if (auto start = window_start(scope)) filter.window_start = iso_date(*start);
    filter.flows = options.flows;
    filter.pre_closing = options.pre_closing;
    return filter;
}

std::optional<Scope> previous_period(const Scope& scope) {
    const Period& p = scope.period();
    if (p.is_range()) {
        // The conditions assign on purpose: an open end stays open, while a given bound that
        // cannot move back cancels the whole comparison.
        std::optional<Date> start, end;
        if (p.start() && !(start = year_before(*p.start()))) return std::nullopt;
        if (p.end() && !(end = year_before(*p.end()))) return std::nullopt;
        return Scope(Period::range(start, end));
    }
    if (p.is_year()) {
        if (*p.year() <= 1) return std::nullopt;
        return Scope(*p.year() - 1);
    }
    return std::nullopt;
}

// A carry-forward restates earlier entries already counted here. For the window of 2024, an
// ordinary entry of 2023-11-05 counts, a carry-forward of 2023-01-01 does not, and a book opening
// of 2024-03-01 does.
bool in_opening_balance(std::string_view date, std::string_view journal, std::string_view reference,
                        std::string_view start, std::string_view end) {
    return (date < start && !is_carry_forward(journal, reference)) ||
           (is_book_opening(journal, reference) && date <= end);
}

bool in_scope(const Scope& scope, ScopeOptions options, std::string_view date,
              std::string_view journal, std::string_view reference) {
    const data::ScopeFilter filter = scope_filter(scope, options);
    if (filter.first_day && date < *filter.first_day) return false;
    if (filter.last_day && date > *filter.last_day) return false;
    if (options.flows && is_book_opening(journal, reference)) return false;
    // A carry-forward counts on the window's first day alone. In a range from 2023-07-01 to
    // 2024-06-30, one dated 2024-01-01 would repeat amounts the range already holds.
    if (is_carry_forward(journal, reference)) {
        if (options.flows || !filter.window_start || date != *filter.window_start) return false;
    }
    if (options.pre_closing && is_closing(journal, reference)) return false;
    return true;
}

}  // namespace ledrino::reports
