#pragma once
// The book of the working directory for one command: opened for the handler,
// closed when it is done, also when it fails.
//
//     return with_book([&](service::LedrinoService& book) { …; return 0; });
//
// A handler reads and checks its arguments before, so that a mistyped command
// line leaves the data folder as it was.
#include <functional>

namespace ledrino::service {
class LedrinoService;
}

namespace ledrino::cli {

int with_book(const std::function<int(service::LedrinoService&)>& work);

}  // namespace ledrino::cli
