#pragma once
// The book's integrity chain verified a part at a time between the window's
// events: on a large book the verification takes seconds, during which the
// window keeps answering.
#include <cstdint>
#include <functional>

class QObject;

namespace ledrino::data {
struct ChainStatus;
}
namespace ledrino::service {
class LedrinoService;
}

namespace ledrino::ui {

// Entries verified per turn of the event loop (a few hundredths of a second).
inline constexpr std::int64_t CHAIN_CHECK_PART = 4000;

// Starts the verification; `done` receives its result once. It stops with
// `owner`, and on a failure, which is only logged.
void check_chain_in_parts(service::LedrinoService& service, QObject* owner,
                          std::function<void(const data::ChainStatus&)> done);

}  // namespace ledrino::ui
