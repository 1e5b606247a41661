/*
 * Checks how table data reaches the view: rows loaded page by page through a reader callback, and
 * amounts in hundredths turned into text for a currency.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

TEST(Paging, TheModelLoadsTheFirstPageAndFetchesTheRestInOrder) {
    test::qt_app();
    const int size = 10000;
    std::vector<std::size_t> asked;  // the `skip` of every read
    PagedModel<int> model({{"n", CellKind::Amount}}, [](const int& n, int) { return n; });
    model.reset([&](std::size_t skip, std::size_t take, std::vector<int>& out) {
        // The reader appends at most `take` rows from `skip` on and returns whether more remain.
        // The page that reaches 10000 returns false, which ends the fetching.
        asked.push_back(skip);
        for (std::size_t i = skip; i < skip + take && i < static_cast<std::size_t>(size); ++i)
            out.push_back(static_cast<int>(i));
        return skip + take < static_cast<std::size_t>(size);
    });
    EXPECT_EQ(model.rowCount(), static_cast<int>(PagedModel<int>::PAGE));
    EXPECT_TRUE(model.canFetchMore({}));
    while (model.canFetchMore({})) model.fetchMore({});
    EXPECT_EQ(model.rowCount(), size);
    EXPECT_EQ(model.index(size - 1, 0).data().toInt(), size - 1);
    // Each page asked once, each where the previous one ended.
    ASSERT_EQ(asked.size(), (size + PagedModel<int>::PAGE - 1) / PagedModel<int>::PAGE);
    // The expected count is a division rounded up, so a partly filled last page counts as one
    // read.
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], i * PagedModel<int>::PAGE);
    EXPECT_TRUE(model.complete());
}

TEST(Paging, AmountsInTheBookFormatOfItsCurrency) {
    const Amounts cdf("CDF");
    EXPECT_EQ(cdf.text(123456789), "1,234,567.89");
    EXPECT_EQ(cdf.text(-50), "-0.50");
    // The second argument leaves a zero blank; without it zero is written in full.
    EXPECT_EQ(cdf.text(0, true), "");
    EXPECT_EQ(cdf.text(0), "0.00");
    const Amounts xof("XOF");
    // Still hundredths, but shown without decimals: 1,234,567.89 rounds to 1,234,568.
    EXPECT_EQ(xof.text(123456789), "1,234,568");
    const RowsModel::Cell cell = xof.cell(-5000);
    EXPECT_EQ(cell.text, "-50");
    // The cell keeps the raw hundredths beside the rounded text.
    EXPECT_EQ(cell.amount, -5000);
    EXPECT_TRUE(cell.has_amount);
}

}  // namespace
}  // namespace ledrino::ui
