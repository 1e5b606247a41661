/*
 * Builds Amounts from the service's currency at each call.
 */
#include "ui/screen.hpp"

#include "service/ledrino_service.hpp"

namespace ledrino::ui {

Amounts Screen::amounts() const {
    return Amounts(shell_.service().currency());
}

}  // namespace ledrino::ui
