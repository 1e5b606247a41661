/*
 * Checks the sidebar's width limits and its filter, then the queue that shows notices one after
 * another. The width and matching rules are plain functions tested without a window, while the
 * sidebar and the queue need the Qt application first. The queue tests let the event loop run for
 * real, so they take several seconds.
 */
#include <QApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/notice_queue.hpp"
#include "ui/sidebar.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

TEST(Sidebar, DraggedWidthStaysInItsBoundsAndLeavesRoomForTheContent) {
    EXPECT_EQ(clamp_sidebar_width(300, 1180), 300);
    EXPECT_EQ(clamp_sidebar_width(600, 1180), 460);
    EXPECT_EQ(clamp_sidebar_width(450, 700), 340);  // window minus 360
    // Below the minimum, the width is raised to 180.
    EXPECT_EQ(clamp_sidebar_width(160, 1180), 180);
    // The limit is 180 − 28 = 152, so 153 keeps the sidebar open and 151 collapses it.
    EXPECT_FALSE(drag_collapses(153));
    EXPECT_TRUE(drag_collapses(151));  // more than 28 pixels below the minimum
}

TEST(Sidebar, FilterIgnoresCaseAndAccentsAndLooksAtGroupsToo) {
    EXPECT_TRUE(navigation_matches("etats", "États financiers", "statements", "ÉTATS"));
    EXPECT_TRUE(navigation_matches("LIVRE", "Balance", "balance", "GRAND LIVRE"));
    // A filter of blanks matches everything, as an empty one does.
    EXPECT_TRUE(navigation_matches(" ", "Balance", "balance", "GRAND LIVRE"));
    EXPECT_FALSE(navigation_matches("paie", "Balance", "balance", "GRAND LIVRE"));

    test::qt_app();
    Sidebar bar;
    bar.set_screens({"home", "reports", "help", "ledger", "balance", "statements"});
    bar.set_filter("bal");
    // A group header stays only while one of its screens matches.
    EXPECT_EQ(bar.visible_keys(), std::vector<std::string>{"balance"});
    EXPECT_EQ(bar.visible_headers(), std::vector<QString>{"GRAND LIVRE"});
    bar.set_filter("");
    EXPECT_EQ(bar.visible_keys().size(), 6u);
}

// Runs the event loop until `done` or two seconds.
template <class Done>
void wait_for(Done done) {
    // 400 rounds with a 5 ms sleep make at least two seconds. Running out of time is not reported,
    // so callers check the result themselves.
    for (int i = 0; i < 400 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
}

TEST(Notices, OneAtATimeInOrderWaitingWhileBlocked) {
    test::qt_app();
    bool blocked = true;
    std::vector<int> shown;
    // The queue asks through a reference, so changing `blocked` below releases it.
    NoticeQueue queue([&] { return blocked; });
    queue.post([&] { shown.push_back(1); });
    queue.post([&] { shown.push_back(2); }, 10);
    queue.post([&] { throw std::runtime_error("un avis qui échoue"); }, 20);
    queue.post([&] { shown.push_back(3); }, 30);
    wait_for([] { return false; });  // 2 s blocked: nothing shown
    EXPECT_TRUE(shown.empty());
    blocked = false;
    wait_for([&] { return shown.size() == 3; });
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3}));  // the failing notice was swallowed
    queue.post([&] { shown.push_back(4); });
    queue.clear();
    wait_for([] { return false; });
    EXPECT_EQ(shown.size(), 3u);  // cleared at shut-down
}

}  // namespace
}  // namespace ledrino::ui
