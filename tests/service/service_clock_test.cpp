/*
 * Checks how a clock turns an instant into the book's local date and time. The settings are tried
 * in order: a readable frozen time wins, then a known configured zone applied to the device's
 * instant, then the device's own zone. Tests inject the instant as a function and set the device's
 * zone through TZ, so results do not depend on the machine's time or place. The reading of ISO
 * dates and the list of zone names, on which those choices rest, are tested separately.
 */
#include "service/service_clock.hpp"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "service/config.hpp"

namespace ledrino::service {
namespace {

using namespace std::chrono;

// 2025-03-01T09:20:30Z
const system_clock::time_point MARCH_FIRST = sys_days{year{2025} / 3 / 1} + 9h + 20min + 30s;

// The instant is captured by value, so the function can outlive the caller's argument.
DeviceClock fixed(system_clock::time_point instant) {
    return [instant] { return instant; };
}

// The device's own zone for the life of the object (TZ variable).
class DeviceZone {
public:
    explicit DeviceZone(const char* tz) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not stay valid after it. An unset TZ leaves old_ empty.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Unset and empty are different states of TZ, so a variable that did not exist is removed
    // rather than set to "". tzset makes the C library take up the change.
    ~DeviceZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(IsoDateTime, ReadsTheUsualSpellings) {
    // Missing seconds become 00, fractions are dropped, offsets are rewritten as ±hh:mm (Z gives
    // +00:00), and a bare date means midnight. Without an offset in the text, none is added.
    const std::pair<const char*, const char*> cases[] = {
        {"2025-12-31T23:59:00", "2025-12-31T23:59:00"},
        {"2025-12-31 23:59", "2025-12-31T23:59:00"},
        {"2025-12-31T23:59", "2025-12-31T23:59:00"},
        {"2025-03-01T10:20:30.123456", "2025-03-01T10:20:30"},
        {"2025-03-01T10:20:30+01:00", "2025-03-01T10:20:30+01:00"},
        {"2025-03-01 10:20+0530", "2025-03-01T10:20:00+05:30"},
        {"2025-03-01T10:20:30-04", "2025-03-01T10:20:30-04:00"},
        {"2025-03-01T10:20:30Z", "2025-03-01T10:20:30+00:00"},
        {"2024-02-29", "2024-02-29T00:00:00"},
    };
    for (const auto& [text, iso] : cases) {
        const auto parsed = parse_iso_datetime(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(parsed->iso(), iso) << text;
    }
    // Near misses, each with something out of place: hour 24, second 60, 29 February in a common
    // year, a one-digit hour, a space at either end or an incomplete offset. Nothing is rounded or
    // guessed.
    for (const char* text :
         {"", "demain", "31/12/2025 23:59", "2025-12-31T24:00", "2025-12-31T23:60",
          "2025-12-31T23:59:60", "2025-02-29T10:00", "2025-12-31T23", "2025-12-31T9:05",
          "2025-12-31X23:59", " 2025-12-31T23:59", "2025-12-31T23:59 ", "2025-12-31T23:59:00+1",
          "2025-12-31T23:59:00+01:00:00", "2025-12-31T23:59:00+25:00", "2025-12-31T23:59:00.",
          "2025-12-31T23:59:00 UTC"})
        EXPECT_FALSE(parse_iso_datetime(text).has_value()) << text;
}

TEST(ServiceClock, FrozenClockGivesTheStoredInstant) {
    const DeviceZone device("XYZ-3");
    for (const char* zone : {"", "Africa/Kinshasa"}) {
        // The frozen time is returned as written, without an offset, even when a zone is
        // configured; the device's date of 1 March plays no part.
        const ServiceClock clock(ClockSettings{zone, true, "2025-12-31T23:59:00"},
                                 fixed(MARCH_FIRST));
        EXPECT_EQ(clock.now().iso(), "2025-12-31T23:59:00") << zone;
        EXPECT_EQ(clock.today(), year{2025} / 12 / 31);
        EXPECT_TRUE(clock.info().manual);
    }
    // The spaces around the time are accepted here although parse_iso_datetime refuses them, so
    // the clock trims first. The written +01:00 is kept and not converted to New York time.
    const ServiceClock with_offset(
        ClockSettings{"America/New_York", true, " 2025-12-31 23:59+01:00 "}, fixed(MARCH_FIRST));
    EXPECT_EQ(with_offset.now().iso(), "2025-12-31T23:59:00+01:00");
}

TEST(ServiceClock, FallsBackToTheDeviceWhenTheSettingsCannotBeUsed) {
    // In a POSIX TZ string the sign is reversed: -3 means three hours ahead of UTC.
    const DeviceZone device("XYZ-3");  // three hours east of Greenwich, no daylight saving
    const ClockSettings cases[] = {
        {"", false, ""},
        {"", true, "31/12/2025"},            // unreadable frozen time
        {"", true, ""},                      // frozen without a time
        {"", false, "2025-12-31T23:59:00"},  // a time, but not frozen
        {"Mars/Olympus_Mons", false, ""},    // unknown zone
        {"localtime", false, ""},
        {"../../etc/passwd", false, ""},
    };
    for (const ClockSettings& settings : cases) {
        const ServiceClock clock(settings, fixed(MARCH_FIRST));
        // 09:20:30 UTC plus three hours is 12:20:30. The device's zone gives a time without an
        // offset, unlike a configured zone.
        EXPECT_EQ(clock.now().iso(), "2025-03-01T12:20:30")
            << settings.timezone << " " << settings.manual_datetime;
        EXPECT_FALSE(clock.info().manual);
    }
}

TEST(ServiceClock, ConfiguredZoneGivesItsLocalTimeAndOffset) {
    const DeviceZone device("XYZ-3");
    struct Case {
        const char* zone;
        system_clock::time_point instant;
        const char* iso;
    };
    // Worked from 09:20:30 UTC: Kolkata adds 5:30 and shows 14:50:30. New York is tested in March
    // at -05:00 and in July at -04:00, so the offset must come from the instant and not just the
    // zone. Spaces around a zone name are ignored.
    const Case cases[] = {
        {"Africa/Kinshasa", MARCH_FIRST, "2025-03-01T10:20:30+01:00"},
        {" Africa/Lubumbashi ", MARCH_FIRST, "2025-03-01T11:20:30+02:00"},
        {"UTC", MARCH_FIRST, "2025-03-01T09:20:30+00:00"},
        {"Asia/Kolkata", MARCH_FIRST, "2025-03-01T14:50:30+05:30"},
        {"America/New_York", MARCH_FIRST, "2025-03-01T04:20:30-05:00"},
        {"America/New_York", sys_days{year{2025} / 7 / 1} + 12h, "2025-07-01T08:00:00-04:00"},
        // Past midnight in Kinshasa while still the old year in Greenwich.
        {"Africa/Kinshasa", sys_days{year{2025} / 12 / 31} + 23h + 30min,
         "2026-01-01T00:30:00+01:00"},
    };
    for (const Case& c : cases) {
        const ServiceClock clock(ClockSettings{c.zone, false, ""}, fixed(c.instant));
        EXPECT_EQ(clock.now().iso(), c.iso) << c.zone;
    }
    const ServiceClock new_year(ClockSettings{"Africa/Kinshasa", false, ""},
                                fixed(sys_days{year{2025} / 12 / 31} + 23h + 30min));
    // 23:30 UTC on 31 December is 00:30 the next day in Kinshasa, so entries made then belong to
    // the new year.
    EXPECT_EQ(new_year.today(), year{2026} / 1 / 1);
    EXPECT_EQ(new_year.info().timezone, "Africa/Kinshasa");
}

TEST(ServiceClock, FollowsTheConfigurationAsItChanges) {
    Config config;
    system_clock::time_point device = MARCH_FIRST;
    // Both functions capture by reference, so config and device must outlive the clock. One clock
    // object is used throughout, which shows that it asks again at each call.
    const ServiceClock clock([&config] { return clock_settings(config); },
                             [&device] { return device; });
    // Set after the clock was built, and still followed.
    const DeviceZone zone("XYZ-3");
    EXPECT_EQ(clock.now().iso(), "2025-03-01T12:20:30");
    device += 1h;
    EXPECT_EQ(clock.now().iso(), "2025-03-01T13:20:30");
    config.set("timezone", "Africa/Kinshasa");
    EXPECT_EQ(clock.now().iso(), "2025-03-01T11:20:30+01:00");
    config.set("clock_manual", true);
    config.set("clock_manual_dt", "2025-12-31T23:59:00");
    EXPECT_EQ(clock.now().iso(), "2025-12-31T23:59:00");
    // Lifting the freeze leaves the frozen time in the configuration, but it no longer counts: the
    // device's 10:20:30 UTC shows as 11:20:30 in Kinshasa.
    config.set("clock_manual", false);
    EXPECT_EQ(clock.now().iso(), "2025-03-01T11:20:30+01:00");
}

TEST(Timezones, PreferredFirstThenEveryOtherZoneSorted) {
    const std::vector<std::string> zones = available_timezones();
    ASSERT_GT(zones.size(), 300u);
    EXPECT_TRUE(std::equal(PREFERRED_TIMEZONES.begin(), PREFERRED_TIMEZONES.end(), zones.begin()));
    // The sorted part is taken to start at index 10, so this offset must follow any change in the
    // length of PREFERRED_TIMEZONES.
    const std::vector<std::string> rest(zones.begin() + 10, zones.end());
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
    // A set drops duplicates, so equal sizes mean that no preferred zone is listed a second time
    // further down.
    EXPECT_EQ(std::set<std::string>(zones.begin(), zones.end()).size(), zones.size());
    for (const char* expected : {"Europe/London", "Asia/Tokyo", "Africa/Abidjan", "Africa/Douala"})
        EXPECT_NE(std::find(rest.begin(), rest.end(), expected), rest.end()) << expected;
    for (const char* absent : {"localtime", "posixrules", "Factory"})
        EXPECT_EQ(std::find(zones.begin(), zones.end(), absent), zones.end()) << absent;
    // Ties the two functions together: a zone offered for choice must also be accepted when
    // configured.
    for (const std::string& zone : zones) EXPECT_TRUE(is_known_timezone(zone)) << zone;
}

TEST(Timezones, OnlyExactZoneNamesAreKnown) {
    for (const char* name : {"Africa/Kinshasa", "UTC", "Europe/Paris", "America/Los_Angeles"})
        EXPECT_TRUE(is_known_timezone(name)) << name;
    // Case, spaces and path prefixes count. A caller that wants to forgive spaces, as the clock
    // does, has to trim before asking.
    for (const char* name : {"", "africa/kinshasa", " Africa/Kinshasa", "Mars/Olympus_Mons",
                             "posix/Europe/Paris", "../Europe/Paris", "localtime", "+01:00"})
        EXPECT_FALSE(is_known_timezone(name)) << name;
}

}  // namespace
}  // namespace ledrino::service
