#include "cli/dispatch.hpp"

int main(int argc, char** argv) { return ledrino::cli::main_entry(argc, argv); }
