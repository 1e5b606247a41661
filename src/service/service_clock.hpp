#pragma once
// The clock of the book's recording times (entry creation, seals, reviews,
// queued entries): the device's time, shown in the configured IANA time zone,
// or an instant an administrator has frozen. Audit rows, lock heartbeats and
// backup names use other clocks.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/date.hpp"

namespace ledrino::service {

class Config;

// A local date and time to the second, with the offset from UTC of its zone
// when one is known (a configured zone, or an offset written in a frozen time).
struct DateTime {
    domain::Date date;
    std::chrono::seconds time_of_day{0};             // 0 to 86399
    std::optional<std::chrono::minutes> utc_offset;  // east of Greenwich positive

    // ISO 8601 to the second: "2025-03-01T10:20:30", then "+01:00" with an offset.
    std::string iso() const;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Reads "AAAA-MM-JJTHH:MM[:SS]" or "AAAA-MM-JJ HH:MM[:SS]" (a fraction of a
// second is accepted and dropped), optionally followed by an offset "Z",
// "+HH:MM", "+HHMM" or "+HH" (or "-"), kept as written; a date alone reads as
// midnight. Absent for anything else, including surrounding spaces.
std::optional<DateTime> parse_iso_datetime(std::string_view text);

struct ClockSettings {
    std::string timezone;         // IANA name; '' = the device's local time
    bool manual = false;          // frozen at manual_datetime
    std::string manual_datetime;  // ISO 8601
};

// The keys `timezone`, `clock_manual` and `clock_manual_dt` of a configuration.
ClockSettings clock_settings(const Config& config);

using DeviceClock = std::function<std::chrono::system_clock::time_point()>;

struct ClockInfo {
    std::string now;       // ISO 8601 to the second
    std::string timezone;  // the trimmed setting
    bool manual = false;   // the clock is frozen (a readable frozen instant is in force)
};

class ServiceClock {
public:
    using SettingsSource = std::function<ClockSettings()>;

    // `settings` is asked at each reading, so a changed setting applies at once.
    explicit ServiceClock(SettingsSource settings,
                          DeviceClock device = &std::chrono::system_clock::now);
    explicit ServiceClock(ClockSettings settings,
                          DeviceClock device = &std::chrono::system_clock::now);

    // The frozen instant exactly as stored when the clock is frozen and the
    // stored text reads as a date-time; otherwise the device's time in the
    // configured zone (with its offset), or the device's local time (without
    // offset) when no zone is set or the name is not a known zone.
    DateTime now() const;
    domain::Date today() const { return now().date; }
    ClockInfo info() const;

private:
    SettingsSource settings_;
    DeviceClock device_;
};

// A UTC time as the engine writes it ("AAAA-MM-JJ HH:MM:SS", audit rows) in
// the book's zone: the configured zone (with its offset), else the device's
// local time. Absent when the text is no date-time.
std::optional<DateTime> book_time_of_utc(std::string_view utc_text, const ClockSettings& settings);

// Offered first, in this order, before every other zone.
inline constexpr std::array<std::string_view, 10> PREFERRED_TIMEZONES{
    "Africa/Kinshasa",    "Africa/Lubumbashi",   "UTC",
    "Africa/Lagos",       "Africa/Johannesburg", "Africa/Nairobi",
    "Europe/Brussels",    "Europe/Paris",        "America/New_York",
    "America/Los_Angeles"};

// PREFERRED_TIMEZONES, then every other zone of the system's time-zone
// database, sorted.
std::vector<std::string> available_timezones();

// Whether the system's time-zone database knows the zone (exact name).
bool is_known_timezone(std::string_view name);

}  // namespace ledrino::service
