#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

// A report of `size` rows 0, 1, 2, …, streamed as the report functions do;
// counts how many rows it produced in all.
struct CountingReport {
    int size;
    long produced = 0;
    void operator()(const std::function<bool(const int&)>& sink) {
        for (int i = 0; i < size; ++i) {
            ++produced;
            if (!sink(i)) return;
        }
    }
};

TEST(Paging, APageStopsTheStreamOneRowPastItsEnd) {
    CountingReport report{10};
    std::vector<int> page;
    EXPECT_TRUE(read_page<int>(report, 3, 4, page));
    EXPECT_EQ(page, (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(report.produced, 8);  // 3 skipped, 4 kept, 1 to learn there is more

    page.clear();
    EXPECT_FALSE(read_page<int>(report, 8, 4, page));
    EXPECT_EQ(page, (std::vector<int>{8, 9}));
}

TEST(Paging, TheModelLoadsTheFirstPageAndGrowsOnDemand) {
    test::qt_app();
    CountingReport report{100000};
    PagedModel<int> model({{"n", CellKind::Amount}}, [](const int& n, int) { return n; });
    model.reset([&](std::size_t skip, std::size_t take, std::vector<int>& out) {
        return read_page<int>(report, skip, take, out);
    });
    EXPECT_EQ(model.rowCount(), static_cast<int>(PagedModel<int>::FIRST_PAGE));
    EXPECT_EQ(report.produced,
              static_cast<long>(PagedModel<int>::FIRST_PAGE) + 1);  // not the whole report
    EXPECT_TRUE(model.canFetchMore({}));
    while (model.canFetchMore({})) model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 100000);
    EXPECT_EQ(model.index(99999, 0).data().toInt(), 99999);
    // Growing pages: reading to the end costs a few full reads, not one per page.
    EXPECT_LT(report.produced, 4L * 100000);
    EXPECT_TRUE(model.complete());
}

TEST(Paging, AmountsInTheBookFormat) {
    EXPECT_EQ(amount_text(123456789), "1,234,567.89");
    EXPECT_EQ(amount_text(-50), "-0.50");
    EXPECT_EQ(amount_text(0, true), "");
    EXPECT_EQ(amount_text(0), "0.00");
}

}  // namespace
}  // namespace ledrino::ui
