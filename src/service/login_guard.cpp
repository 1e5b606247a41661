/*
 * Keeps one JSON object keyed by trimmed user name, whose records hold a failure count and the
 * local time at which a lock ends. The file is read again on each call, so the counts live there
 * and not in the guard object. A failed sign-in first asks for the remaining lock time, then
 * either raises the count or turns it into a lock; clearing erases the record. A file that cannot
 * be read or written does not stop the caller.
 */
#include "service/login_guard.hpp"

#include <ctime>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/text.hpp"
#include "service/machine_json.hpp"

namespace ledrino::service {
namespace {

using SystemTime = std::chrono::system_clock::time_point;
using Json = nlohmann::ordered_json;

constexpr std::string_view FILE_NAME = "login_guard.json";

// Local date and time to the second, "2025-03-01T10:20:30".
std::string local_iso(SystemTime at) {
    // The cast drops the fraction: a lock ending at 10:20:30.7 is stored as 10:20:30.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(at));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The instant a stored "locked_until" names: local time unless it carries an
// offset. Absent when unreadable.
std::optional<SystemTime> read_instant(const std::string& text) {
    const std::optional<DateTime> parsed = parse_iso_datetime(text);
    // A date that does not exist, such as 30 February, counts as unreadable before it is turned
    // into a day number.
    if (!parsed || !parsed->date.ok()) return std::nullopt;
    const std::chrono::sys_days day{parsed->date};
    if (parsed->utc_offset) {
        // Local time minus its offset gives UTC: 12:00 at +02:00 is 10:00 UTC.
        return SystemTime(day) + parsed->time_of_day - *parsed->utc_offset;
    }
    // Years count from 1900 and months from 0 in this structure, so 2025-03-01 becomes 125, 2, 1.
    std::tm local{};
    local.tm_year = static_cast<int>(parsed->date.year()) - 1900;
    local.tm_mon = static_cast<int>(static_cast<unsigned>(parsed->date.month())) - 1;
    local.tm_mday = static_cast<int>(static_cast<unsigned>(parsed->date.day()));
    const auto seconds = parsed->time_of_day.count();
    // For 10:20:30 the count is 37230: 37230 / 3600 = 10, 620 % 60 = 20 and 37230 % 60 = 30.
    local.tm_hour = static_cast<int>(seconds / 3600);
    local.tm_min = static_cast<int>(seconds / 60 % 60);
    local.tm_sec = static_cast<int>(seconds % 60);
    // Lets mktime work out whether summer time applies on that date; a fixed 0 would shift the end
    // of a summer lock by an hour.
    local.tm_isdst = -1;
    const std::time_t instant = std::mktime(&local);
    if (instant == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(instant);
}

// A record of the wrong shape counts as zero failures instead of throwing, so the next failure
// starts a new count.
std::int64_t stored_fails(const Json& record) {
    if (!record.is_object()) return 0;
    const auto found = record.find("fails");
    if (found == record.end() || !found->is_number_integer()) return 0;
    return found->get<std::int64_t>();
}

// An empty result means no lock, which is also what is stored while the count is below the limit.
std::string stored_until(const Json& record) {
    if (!record.is_object()) return {};
    const auto found = record.find("locked_until");
    if (found == record.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

}  // namespace

LoginGuard::LoginGuard(std::filesystem::path machine_dir, DeviceClock clock)
    : machine_dir_(std::move(machine_dir)), clock_(std::move(clock)) {}

std::filesystem::path LoginGuard::file() const {
    return resolve_machine_dir(machine_dir_) / FILE_NAME;
}

SystemTime LoginGuard::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

std::int64_t LoginGuard::login_lock_remaining(std::string_view username) const {
    const std::string name = domain::trim(username);
    Json guard;
    try {
        guard = read_machine_json(file());
    } catch (const std::exception&) {
        return 0;  // no machine folder at all: nothing recorded
    }
    const auto record = guard.find(name);
    if (record == guard.end()) return 0;
    const std::string until_text = stored_until(*record);
    if (until_text.empty()) return 0;
    const std::optional<SystemTime> until = read_instant(until_text);
    if (!until) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*until - now());
    if (left.count() <= 0) return 0;
    // Adding one keeps a part of a second from reading as unlocked: 0.4 s left gives 1, and
    // exactly 20 s gives 21.
    return left.count() / 1'000'000 + 1;
}

LoginFailure LoginGuard::note_login_failure(std::string_view username) {
    const std::string name = domain::trim(username);
    if (name.empty()) return {};
    // Asked before counting, so tries made during a lock do not push its end further away.
    if (const std::int64_t remaining = login_lock_remaining(name); remaining > 0) {
        return {.locked = true, .remaining = remaining, .attempts_left = 0};
    }
    try {
        Json guard = read_machine_json(file());
        const auto record = guard.find(name);
        // With two failures stored this one is the third, leaving 5 - 3 = 2 tries; with four
        // stored it is the fifth and locks.
        const std::int64_t fails = (record == guard.end() ? 0 : stored_fails(*record)) + 1;
        LoginFailure result;
        if (fails >= MAX_LOGIN_ATTEMPTS) {
            const SystemTime until = now() + std::chrono::minutes(LOCKOUT_MINUTES);
            guard[name] = Json{{"fails", 0}, {"locked_until", local_iso(until)}};
            result = {.locked = true, .remaining = LOCKOUT_MINUTES * 60, .attempts_left = 0};
        } else {
            guard[name] = Json{{"fails", fails}, {"locked_until", ""}};
            result = {.locked = false,
                      .remaining = 0,
                      .attempts_left = MAX_LOGIN_ATTEMPTS - static_cast<int>(fails)};
        }
        // Has its own try so that the result already worked out is still returned when just the
        // write fails.
        try {
            write_machine_json(file(), guard);
        } catch (const std::exception&) {
            // The guard is best effort: an unwritable machine folder must not block sign-in.
        }
        return result;
    } catch (const std::exception&) {
        // The stored count could not be used, so the answer is that of a first failure: 4 tries
        // left.
        return {.locked = false, .remaining = 0, .attempts_left = MAX_LOGIN_ATTEMPTS - 1};
    }
}

void LoginGuard::clear_login_failures(std::string_view username) {
    const std::string name = domain::trim(username);
    try {
        const std::filesystem::path path = file();
        Json guard = read_machine_json(path);
        if (guard.erase(name) == 0) return;
        write_machine_json(path, guard);
    } catch (const std::exception&) {
        // Ignored like every other write of the guard.
    }
}

// A temporary guard is enough here, since the counts are kept in the file between calls.
std::int64_t login_lock_remaining(std::string_view username) {
    return LoginGuard().login_lock_remaining(username);
}

LoginFailure note_login_failure(std::string_view username) {
    return LoginGuard().note_login_failure(username);
}

void clear_login_failures(std::string_view username) {
    LoginGuard().clear_login_failures(username);
}

}  // namespace ledrino::service
