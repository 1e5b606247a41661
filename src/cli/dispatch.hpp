#pragma once

namespace ledrino::cli {

// Entry of the command-line program: dispatches argv[1] through the command table.
int main_entry(int argc, char** argv);

}  // namespace ledrino::cli
