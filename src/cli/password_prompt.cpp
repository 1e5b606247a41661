#include "cli/password_prompt.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <fmt/format.h>

namespace ledrino::cli {
namespace {

// The terminal settings to put back if the process is interrupted while the
// echo is off (a signal handler can only reach globals).
struct termios saved_terminal;
volatile sig_atomic_t echo_off = 0;
struct sigaction previous_int;
struct sigaction previous_term;

extern "C" void restore_and_reraise(int signal_number) {
    if (echo_off) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Echo off for the life of the object.
class NoEcho {
public:
    NoEcho() {
        if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
        struct sigaction action {};
        action.sa_handler = restore_and_reraise;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previous_int);
        ::sigaction(SIGTERM, &action, &previous_term);
        struct termios quiet = saved_terminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) echo_off = 1;
        active_ = true;
    }
    ~NoEcho() {
        if (!active_) return;
        if (echo_off) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        echo_off = 0;
        ::sigaction(SIGINT, &previous_int, nullptr);
        ::sigaction(SIGTERM, &previous_term, nullptr);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    bool active_ = false;
};

std::optional<std::string> read_answer() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        if (line.empty()) return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void show_prompt(std::string_view prompt) {
    fmt::print("{}", prompt);
    std::fflush(stdout);
}

// Answers read from a pipe or a file are not echoed by any terminal: end the
// prompt's line ourselves so that what follows starts on a line of its own.
std::optional<std::string> read_piped_answer() {
    std::optional<std::string> answer = read_answer();
    fmt::print("\n");
    std::fflush(stdout);
    return answer;
}

}  // namespace

std::optional<std::string> ask_line(std::string_view prompt) {
    show_prompt(prompt);
    if (!::isatty(STDIN_FILENO)) return read_piped_answer();
    return read_answer();
}

std::optional<std::string> ask_secret(std::string_view prompt) {
    show_prompt(prompt);
    if (!::isatty(STDIN_FILENO)) return read_piped_answer();
    const NoEcho quiet;
    return read_answer();
}

}  // namespace ledrino::cli
