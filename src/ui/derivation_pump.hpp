#pragma once
// While a password is derived (hundreds of thousands of hash rounds) the
// derivation runs on a worker thread and the window keeps painting. Timers
// of the window skip their work meanwhile: nothing touches the book while a
// sign-in is half done.
namespace ledrino::ui {

class DerivationScope {
public:
    DerivationScope();   // installs the event pump
    ~DerivationScope();  // removes it
    DerivationScope(const DerivationScope&) = delete;
    DerivationScope& operator=(const DerivationScope&) = delete;
};

// A password check is running: periodic work waits for its next tick.
bool derivation_running();

}  // namespace ledrino::ui
