#pragma once
// Questions asked on the terminal: plain answers, and secrets typed without
// echo. Secrets are never taken from the command line, where other users of
// the computer and the shell history would see them.
#include <optional>
#include <string>
#include <string_view>

namespace ledrino::cli {

// Prints the prompt and reads one line of standard input, without its line
// ending; absent at the end of the input.
std::optional<std::string> ask_line(std::string_view prompt);

// The same for a secret: from a terminal the characters are not echoed (the
// terminal is restored afterwards, also on Ctrl-C); from a pipe or a file it
// is read as a plain line.
std::optional<std::string> ask_secret(std::string_view prompt);

}  // namespace ledrino::cli
