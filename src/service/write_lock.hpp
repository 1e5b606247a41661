#pragma once
// The writer's lock of a data folder: the file `ledrino.lock` names the one
// process that may write the book; the others read and queue their writes.
//
// The file is a one-line JSON object {"holder", "token", "host", "pid",
// "heartbeat"}. A record is stale when the file is missing or unreadable, or
// when its heartbeat is older than the time-to-live on this computer's clock.
//
// No change ever overwrites a record in place. A record is created only by an
// exclusive create (the name must be free), and removed only after being
// moved aside to a private name and found to be exactly the record that was
// judged (stale, or ours); a record moved aside by mistake is put back. So a
// process can only lose its record through its own release or refresh, or
// through a take-over of a record that really was stale. The changes are also
// serialised by a record lock on the hidden file `.ledrino.lock.guard`, where
// the file system offers such locks (local disks, most network folders).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "service/service_clock.hpp"

namespace ledrino::service {

inline constexpr std::string_view LOCK_FILE_NAME = "ledrino.lock";
// A heartbeat older than this is stale.
inline constexpr std::chrono::milliseconds LOCK_TTL{45'000};
// How often the holder refreshes its heartbeat (the desktop's timer).
inline constexpr std::chrono::milliseconds LOCK_HEARTBEAT{12'000};

struct LockRecord {
    std::string holder;      // user name of the signed-in user
    std::string token;       // sign-in token
    std::string host;        // the computer's host name
    std::int64_t pid = 0;    // process id
    double heartbeat = 0.0;  // seconds since the Unix epoch, with fractions
};

// A new sign-in token: 32 lowercase hexadecimal digits of a random (version 4) UUID.
std::string new_sign_in_token();

// The file's text: one line, UTF-8 kept as is.
std::string lock_record_json(const LockRecord& record);
// The record of a file's text; absent when it is not a JSON object. Missing
// or mistyped fields read as empty (the heartbeat as 0).
std::optional<LockRecord> parse_lock_record(std::string_view text);

struct WriteLockOptions {
    std::chrono::milliseconds ttl = LOCK_TTL;
    DeviceClock clock;  // empty: the system clock
    // Serialise the changes of the lock file with a record lock on a guard
    // file beside it. Tests switch it off to exercise the file protocol alone,
    // as on a network folder without record locks.
    bool change_guard = true;
};

class WriteLock {
public:
    explicit WriteLock(std::filesystem::path data_dir, WriteLockOptions options = {});

    const std::filesystem::path& path() const { return path_; }

    // The record, or nothing for a missing or unreadable file.
    std::optional<LockRecord> read() const;
    bool is_stale(const std::optional<LockRecord>& record) const;
    // The record when it is live.
    std::optional<LockRecord> holder() const;

    // False when another token holds a live record; otherwise writes a fresh
    // record and reads it back: held exactly when the token read back is ours.
    // Throws FileWriteError when the folder cannot be written.
    bool acquire(std::string_view username, std::string_view token);
    // With our token in the file: a fresh heartbeat, true. With a stale or
    // missing record: acquire. With another live token: false.
    bool refresh(std::string_view username, std::string_view token);
    // Removes the file only when it carries this token; failures are ignored.
    void release(std::string_view token) noexcept;

private:
    enum class Swap { Done, Changed, Failed };

    double now_seconds() const;
    std::string fresh_record(std::string_view username, std::string_view token) const;
    // The file, when its bytes are still `expected`, replaced by `fresh`
    // (empty: removed). Changed when something else is there now.
    Swap replace_if_unchanged(const std::string& expected, const std::string& fresh);
    bool create_and_check(const std::string& fresh, std::string_view token);
    bool acquire_guarded(std::string_view username, std::string_view token);
    bool token_in_file(std::string_view token) const;
    void remove_old_aside_files() noexcept;

    std::filesystem::path dir_;
    std::filesystem::path path_;
    WriteLockOptions options_;
};

}  // namespace ledrino::service
