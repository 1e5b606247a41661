/*
 * Returns exit status 1 for every call, without reading either argument.
 */
#include "cli/dispatch.hpp"

namespace ledrino::cli {

int main_entry(int, char**) { return 1; }

}  // namespace ledrino::cli
