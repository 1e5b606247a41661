#pragma once
// The machine-wide sign-in guard (`login_guard.json` of the machine folder):
// five wrong passwords in a row for one name block that name for twenty
// minutes on this computer, whatever book is open. Measured with the
// computer's own clock, never the book's manual clock, so a frozen book clock
// cannot shorten a lock-out.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "service/service_clock.hpp"

namespace ledrino::service {

inline constexpr int MAX_LOGIN_ATTEMPTS = 5;
inline constexpr int LOCKOUT_MINUTES = 20;

struct LoginFailure {
    bool locked = false;
    std::int64_t remaining = 0;  // seconds still to wait
    int attempts_left = MAX_LOGIN_ATTEMPTS;

    friend bool operator==(const LoginFailure&, const LoginFailure&) = default;
};

class LoginGuard {
public:
    // `machine_dir` empty: LEDRINO_HOME or ~/.ledrino; `clock` empty: the system clock.
    explicit LoginGuard(std::filesystem::path machine_dir = {}, DeviceClock clock = {});

    // Whole seconds still to wait for the trimmed name (0 = not locked): the
    // integer part of the remaining time plus one.
    std::int64_t login_lock_remaining(std::string_view username) const;

    // Counts one wrong password. During a lock the attempt is not counted and
    // the remaining time is returned; the fifth failure locks (and restarts
    // the count, so five more lock again once the lock has run out). An empty
    // name counts nothing. A file that cannot be written is ignored.
    LoginFailure note_login_failure(std::string_view username);

    // Forgets the name's record (after a success or a reset); the file is
    // rewritten only when a record existed. Write failures are ignored.
    void clear_login_failures(std::string_view username);

    std::filesystem::path file() const;

private:
    std::chrono::system_clock::time_point now() const;

    std::filesystem::path machine_dir_;
    DeviceClock clock_;
};

// The same with the machine folder and the system clock.
std::int64_t login_lock_remaining(std::string_view username);
LoginFailure note_login_failure(std::string_view username);
void clear_login_failures(std::string_view username);

}  // namespace ledrino::service
