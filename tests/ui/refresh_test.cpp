#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/failure_guard.hpp"
#include "ui/refresh_policy.hpp"
#include "ui/screen.hpp"
#include "ui/screen_host.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

TEST(RefreshPolicy, WhenAScreenReloads) {
    const RenderKey key{10, 2025};
    // One row of the decision table; an empty `last` means the screen has never been refreshed.
    struct Case {
        bool forced;
        std::optional<RenderKey> last;
        RenderKey current;
        bool is_static;
        bool expected;
    };
    const Case cases[] = {
        {false, std::nullopt, key, false, true},  // never refreshed
        {false, std::nullopt, key, true, true},   // static screens render once
        {false, key, key, false, false},          // nothing moved
        {false, key, {11, 2025}, false, true},    // a row changed
        {false, key, {10, 2024}, false, true},    // another year
        {false, key, {11, 2024}, true, false},    // static: only when forced
        {true, key, key, true, true},             // forced
    };
    // Forcing wins over everything, then a missing last key, then the static flag; only after
    // these does a difference between the keys count. That is why {11, 2024} against {10, 2025}
    // still gives false for a static screen.
    for (const auto& c : cases)
        EXPECT_EQ(should_refresh(c.forced, c.last, c.current, c.is_static), c.expected);
}

// A screen that counts its refreshes.
class CountingScreen : public Screen {
public:
    using Screen::Screen;
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

// The smallest shell: only what the host needs.
class NoShell : public ShellContext {
public:
    // There is no book behind this shell, so a screen that asked for the service would fail at
    // once rather than work on nothing.
    service::LedrinoService& service() override { throw std::logic_error("unused"); }
    int year() const override { return 2025; }
    std::vector<std::string> allowed_screens() const override { return {}; }
    bool is_allowed(std::string_view) const override { return true; }
    void open_screen(std::string_view) override {}
    void open_ledger(std::string_view) override {}
    void refresh_all() override {}
};

class ScreenHostTest : public ::testing::Test {
protected:
    // Qt widgets need an application object before the first one is created. The handler then
    // counts failures in this fixture, and the one it replaces is kept for the destructor.
    ScreenHostTest() {
        test::qt_app();
        previous_ = set_failure_handler([this](std::exception_ptr, bool) { ++failures; });
    }
    // The counting handler captures `this`, so it must be gone before the fixture is destroyed;
    // otherwise a later failure would call into a dead object.
    ~ScreenHostTest() override { set_failure_handler(std::move(previous_)); }

    NoShell shell;
    ScreenHost host;
    int failures = 0;

private:
    FailureHandler previous_;
};

// The first attempt throws: null comes back, nothing is kept and one failure is counted. The
// second attempt builds the screen, and the third call returns the same pointer without running
// the builder, which leaves attempts at 2.
TEST_F(ScreenHostTest, AFailingBuilderIsTriedAgainAtTheNextSelection) {
    int attempts = 0;
    host.add("balance", [&]() -> Screen* {
        if (++attempts == 1) throw std::runtime_error("base momentanément indisponible");
        return new CountingScreen(shell);
    });
    EXPECT_EQ(host.ensure_built("balance"), nullptr);
    EXPECT_FALSE(host.is_built("balance"));
    EXPECT_EQ(failures, 1);  // the failure reached the dialog, the program goes on
    Screen* screen = host.ensure_built("balance");
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(host.is_built("balance"));
    EXPECT_EQ(host.ensure_built("balance"), screen);  // built once
    EXPECT_EQ(attempts, 2);
    delete screen;
}

TEST_F(ScreenHostTest, ABuildFailingAfterTheWidgetExistsIsNotKept) {
    int attempts = 0;
    // The hook runs once the builder has returned a widget, so its exception comes later than in
    // the previous test. The host must still treat the screen as not built, and build it anew at
    // the next request.
    host.on_built = [&](const std::string&, Screen*) {
        if (++attempts == 1) throw std::runtime_error("mise en page impossible");
    };
    host.add("ledger", [&] { return new CountingScreen(shell); });
    EXPECT_EQ(host.ensure_built("ledger"), nullptr);
    EXPECT_FALSE(host.is_built("ledger"));
    Screen* screen = host.ensure_built("ledger");
    EXPECT_NE(screen, nullptr);
    delete screen;
}

// Both screens have the same class, so what makes one of them static is its name, "help". The
// first display refreshes each once, and a second display with the same key changes nothing.
TEST_F(ScreenHostTest, YearChangeRefreshesLiveScreensAtTheirNextDisplayStaticOnesOnlyWhenForced) {
    host.add("balance", [&] { return new CountingScreen(shell); });
    host.add("help", [&] { return new CountingScreen(shell); });
    auto* balance = static_cast<CountingScreen*>(host.ensure_built("balance"));
    auto* help = static_cast<CountingScreen*>(host.ensure_built("help"));
    RenderKey key{5, 2025};
    host.maybe_refresh("balance", false, key);
    host.maybe_refresh("help", false, key);
    host.maybe_refresh("balance", false, key);
    host.maybe_refresh("help", false, key);
    EXPECT_EQ(balance->refreshes, 1);
    EXPECT_EQ(help->refreshes, 1);

    key.year = 2024;
    host.maybe_refresh("balance", false, key);
    host.maybe_refresh("help", false, key);
    EXPECT_EQ(balance->refreshes, 2);
    EXPECT_EQ(help->refreshes, 1);
    // The year had already changed without effect on the static screen; only the forced flag takes
    // its count from 1 to 2.
    host.maybe_refresh("help", true, key);
    EXPECT_EQ(help->refreshes, 2);
    delete balance;
    delete help;
}

// A refresher that fails keeps its old key, so the next display tries again.
class FailingScreen : public Screen {
public:
    using Screen::Screen;
    // Counts before throwing, so the failed call is included in the total.
    void refresh() override {
        ++calls;
        if (calls == 1) throw std::runtime_error("lecture impossible");
    }
    int calls = 0;
};

TEST_F(ScreenHostTest, AFailedRefreshIsRetried) {
    host.add("statements", [&] { return new FailingScreen(shell); });
    auto* screen = static_cast<FailingScreen*>(host.ensure_built("statements"));
    const RenderKey key{1, 2025};
    EXPECT_FALSE(host.maybe_refresh("statements", false, key));
    EXPECT_EQ(failures, 1);
    // The same key as in the failed call: it reloads because the failure did not record the key.
    // After this success the key is recorded, the third call returns false, and the total stays at
    // two calls.
    EXPECT_TRUE(host.maybe_refresh("statements", false, key));
    EXPECT_FALSE(host.maybe_refresh("statements", false, key));
    EXPECT_EQ(screen->calls, 2);
    delete screen;
}

}  // namespace
}  // namespace ledrino::ui
