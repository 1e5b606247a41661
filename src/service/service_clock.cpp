/*
 * Turns an instant into the local date and time recorded in a book, and reads such times back from
 * text. A reading asks for the settings, then tries a frozen text, the configured zone and the
 * device's local time in that order; a frozen text that does not parse or a zone that cannot be
 * found falls through to the next step. Converting a stored UTC text shares the last two steps and
 * ignores freezing. The date-time parser accepts no surrounding spaces, so its callers here trim
 * first.
 */
#include "service/service_clock.hpp"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include <date/tz.h>
#include <fmt/format.h>

#include "domain/text.hpp"
#include "service/config.hpp"

namespace ledrino::service {

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

bool is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}

// Two digits at `pos`, or -1.
int two_digits(std::string_view text, std::size_t pos) {
    // The length is tested before any character is read, so callers may pass a position at or past
    // the end and get -1.
    if (pos + 2 > text.size() || !is_digit(text[pos]) || !is_digit(text[pos + 1])) return -1;
    return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

// "Z", "+HH:MM", "+HHMM" or "+HH" (or "-"), the whole of `text`.
std::optional<minutes> parse_offset(std::string_view text) {
    if (text == "Z" || text == "z") return minutes{0};
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    const int hours = two_digits(text, 1);
    int mins = 0;
    // "+HH" alone keeps the minutes at 0.
    if (text.size() == 3) {
    } else if (text.size() == 6 && text[3] == ':') {
        mins = two_digits(text, 4);
    } else if (text.size() == 5) {
        mins = two_digits(text, 3);
    } else {
        return std::nullopt;
    }
    // A -1 from two_digits is refused here too: "+05:3" has five characters, takes the "+HHMM"
    // branch, and fails because ":" is not a digit.
    if (hours < 0 || hours > 23 || mins < 0 || mins > 59) return std::nullopt;
    const minutes offset{hours * 60 + mins};
    return text[0] == '-' ? -offset : offset;
}

// `local` is wall-clock time carried in a sys_seconds, already shifted by the offset. Flooring
// keeps the time of day within 0 to 86399 even before 1970: -1 second gives 1969-12-31 and 86399.
DateTime from_local_seconds(std::chrono::sys_seconds local, std::optional<minutes> offset) {
    const auto day = std::chrono::floor<std::chrono::days>(local);
    return DateTime{std::chrono::year_month_day{day}, local - day, offset};
}

// The device's own local time (TZ variable or the system setting), no offset.
DateTime device_local(std::chrono::system_clock::time_point instant) {
    const std::time_t since_epoch =
        static_cast<std::time_t>(std::chrono::floor<seconds>(instant).time_since_epoch().count());
    std::tm local{};
    // If the system cannot convert the instant, its UTC date and time are used instead, still
    // without an offset.
    if (!::localtime_r(&since_epoch, &local))
        return from_local_seconds(std::chrono::floor<seconds>(instant), std::nullopt);
    const auto date =
        domain::make_date(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                          static_cast<unsigned>(local.tm_mday));
    if (!date) return from_local_seconds(std::chrono::floor<seconds>(instant), std::nullopt);
    // A leap second shown as :60 is folded into :59.
    const int second = std::min(local.tm_sec, 59);
    return DateTime{*date, seconds{local.tm_hour * 3600 + local.tm_min * 60 + second},
                    std::nullopt};
}

const date::time_zone* find_zone(std::string_view name) {
    // Names the database lists but that are not zones one would choose.
    if (name.empty() || name == "localtime" || name == "posixrules" || name == "Factory")
        return nullptr;
    // locate_zone throws on an unknown name; turning that into null lets callers treat an unset,
    // excluded or unknown zone alike.
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;  // unknown name, or no time-zone database on this system
    }
}

}  // namespace

std::string DateTime::iso() const {
    const auto t = time_of_day.count();
    std::string text = fmt::format("{}T{:02d}:{:02d}:{:02d}", domain::iso_date(date), t / 3600,
                                   t / 60 % 60, t % 60);
    if (utc_offset) {
        const auto total = utc_offset->count();
        // The sign is split off before dividing, so that -90 minutes gives "-01:30" and not a sign
        // on both parts.
        const auto magnitude = total < 0 ? -total : total;
        text +=
            fmt::format("{}{:02d}:{:02d}", total < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
    return text;
}

std::optional<DateTime> parse_iso_datetime(std::string_view text) {
    if (text.size() < 10) return std::nullopt;
    const std::optional<domain::Date> date = domain::parse_iso_date(text.substr(0, 10));
    if (!date) return std::nullopt;
    if (text.size() == 10) return DateTime{*date, seconds{0}, std::nullopt};
    if (text[10] != 'T' && text[10] != ' ') return std::nullopt;
    const int hour = two_digits(text, 11);
    // Sixteen characters are the shortest text with a time, "2025-03-01T10:20"; checking this
    // first makes the read of position 13 valid.
    if (hour < 0 || hour > 23 || text.size() < 16 || text[13] != ':') return std::nullopt;
    const int minute = two_digits(text, 14);
    if (minute < 0 || minute > 59) return std::nullopt;
    std::size_t pos = 16;
    int second = 0;
    if (pos < text.size() && text[pos] == ':') {
        second = two_digits(text, pos + 1);
        if (second < 0 || second > 59) return std::nullopt;
        pos += 3;
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
            // A separator must be followed by at least one digit. The fraction is skipped, not
            // rounded: "10:20:30.9" stays at 30 seconds.
            const std::size_t start = ++pos;
            while (pos < text.size() && is_digit(text[pos])) ++pos;
            if (pos == start) return std::nullopt;
        }
    }
    std::optional<minutes> offset;
    // Whatever remains must be an offset in full, so trailing characters make the whole text
    // invalid.
    if (pos < text.size()) {
        offset = parse_offset(text.substr(pos));
        if (!offset) return std::nullopt;
    }
    return DateTime{*date, seconds{hour * 3600 + minute * 60 + second}, offset};
}

ClockSettings clock_settings(const Config& config) {
    return ClockSettings{config.get_string("timezone"), config.get_bool("clock_manual"),
                         config.get_string("clock_manual_dt")};
}

ServiceClock::ServiceClock(SettingsSource settings, DeviceClock device)
    : settings_(std::move(settings)), device_(std::move(device)) {}

// Fixed settings become a source that returns the same copy at each call, so now() and info() have
// a single path.
ServiceClock::ServiceClock(ClockSettings settings, DeviceClock device)
    : ServiceClock([fixed = std::move(settings)] { return fixed; }, std::move(device)) {}

DateTime ServiceClock::now() const {
    const ClockSettings settings = settings_();
    if (settings.manual) {
        // The frozen text is returned with its own offset, if any; it is not converted to the
        // configured zone.
        if (auto frozen = parse_iso_datetime(domain::trim(settings.manual_datetime)))
            return *frozen;
    }
    const auto instant = device_();
    if (const date::time_zone* zone = find_zone(domain::trim(settings.timezone))) {
        try {
            const auto utc = std::chrono::floor<seconds>(instant);
            const seconds offset = zone->get_info(utc).offset;
            // The wall time uses the offset to the second, while the recorded offset is floored to
            // whole minutes: a historical offset of 9 min 21 s is kept as 9 minutes.
            return from_local_seconds(utc + offset, std::chrono::floor<minutes>(offset));
        } catch (const std::exception&) {
            // Outside what the zone's rules describe: fall back to the device.
        }
    }
    return device_local(instant);
}

std::optional<DateTime> book_time_of_utc(std::string_view utc_text, const ClockSettings& settings) {
    const std::optional<DateTime> read = parse_iso_datetime(domain::trim(utc_text));
    if (!read) return std::nullopt;
    // A text without an offset is taken as UTC; a written one is subtracted first, so
    // "10:00+02:00" means 08:00 UTC.
    const std::chrono::sys_seconds utc = std::chrono::sys_days{read->date} + read->time_of_day -
                                         read->utc_offset.value_or(minutes{0});
    if (const date::time_zone* zone = find_zone(domain::trim(settings.timezone))) {
        try {
            const seconds offset = zone->get_info(utc).offset;
            return from_local_seconds(utc + offset, std::chrono::floor<minutes>(offset));
        } catch (const std::exception&) {
            // Outside what the zone's rules describe: the device's time.
        }
    }
    return device_local(utc);
}

ClockInfo ServiceClock::info() const {
    const ClockSettings settings = settings_();
    // Asking for manual mode is not enough: with an unreadable text now() runs on the device's
    // clock, and this flag must agree with it.
    const bool frozen =
        settings.manual && parse_iso_datetime(domain::trim(settings.manual_datetime)).has_value();
    return ClockInfo{now().iso(), domain::trim(settings.timezone), frozen};
}

std::vector<std::string> available_timezones() {
    std::vector<std::string> names(PREFERRED_TIMEZONES.begin(), PREFERRED_TIMEZONES.end());
    std::vector<std::string> others;
    try {
        for (const date::time_zone& zone : date::get_tzdb().zones) {
            const std::string name(zone.name());
            // The preferred names are already in the list, so they are skipped here to appear
            // once, at the top.
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            // Passing through find_zone keeps the offered names consistent with what
            // is_known_timezone accepts.
            if (!find_zone(name)) continue;
            others.push_back(name);
        }
    } catch (const std::exception&) {
        // No time-zone database: the preferred names alone.
    }
    // Only the others are sorted, which preserves the chosen order of the preferred names; unique
    // needs equal names side by side.
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    names.insert(names.end(), others.begin(), others.end());
    return names;
}

bool is_known_timezone(std::string_view name) {
    return find_zone(name) != nullptr;
}

}  // namespace ledrino::service
