// How the paged tables behave on a large book: run with
// LEDRINO_UI_BIG_BOOK=<data folder> (for example one written by
// bench_reports); skipped otherwise. Prints its figures, asserts no timing.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "ui/journaux_screen.hpp"
#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(BigBook, TablesOpenOnTheirFirstPage) {
    const char* folder = std::getenv("LEDRINO_UI_BIG_BOOK");
    if (!folder) GTEST_SKIP() << "LEDRINO_UI_BIG_BOOK not set";
    test::qt_app();
    ledrino::testing::TempDir machine;
    service::ServiceOptions options;
    options.data_dir = folder;
    options.machine_dir = machine.path();
    options.front_end = service::FrontEnd::Desktop;
    auto start = std::chrono::steady_clock::now();
    service::LedrinoService service(options);
    std::printf("open the book                 %.3f s\n", seconds_since(start));
    service::ReportService reports(service);

    start = std::chrono::steady_clock::now();
    const auto balance = reports.trial_balance(reports::Scope::all());
    std::printf("trial balance (all periods)   %.3f s, %zu accounts\n", seconds_since(start),
                balance.rows.size());
    std::string busiest;
    std::int64_t volume = 0;
    for (const auto& row : balance.rows)
        if (row.debit + row.credit > volume) {
            volume = row.debit + row.credit;
            busiest = row.code;
        }

    PagedModel<reports::LedgerLine> ledger({{"date", CellKind::Code}},
                                           [](const reports::LedgerLine& l, int) {
                                               return QVariant::fromValue<qlonglong>(l.running);
                                           });
    start = std::chrono::steady_clock::now();
    std::optional<reports::LedgerIndex> index;
    ledger.reset([&](std::size_t skip, std::size_t take, std::vector<reports::LedgerLine>& out) {
        if (!index) index = reports.grand_livre_index(busiest, reports::Scope::all());
        out = reports.grand_livre_page(*index, skip, take);
        return skip + take < index->size();
    });
    std::printf("ledger %s first page          %.3f s, %d rows\n", busiest.c_str(),
                seconds_since(start), ledger.rowCount());
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2 && ledger.canFetchMore({}); ++i) ledger.fetchMore({});
    std::printf("ledger two more pages         %.3f s, %d rows\n", seconds_since(start),
                ledger.rowCount());
    start = std::chrono::steady_clock::now();
    while (ledger.canFetchMore({})) ledger.fetchMore({});
    std::printf("ledger to its end             %.3f s, %d rows\n", seconds_since(start),
                ledger.rowCount());

    PagedModel<reports::JournalRow> journal(journal_columns(), journal_cell);
    start = std::chrono::steady_clock::now();
    journal.reset(journal_pages(reports, reports::Scope::all(), std::nullopt, std::nullopt));
    std::printf("general journal first page    %.3f s, %d rows\n", seconds_since(start),
                journal.rowCount());
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50 && journal.canFetchMore({}); ++i) journal.fetchMore({});
    std::printf("general journal 50 more pages %.3f s, %d rows\n", seconds_since(start),
                journal.rowCount());
    EXPECT_GT(journal.rowCount(), 0);
}

}  // namespace
}  // namespace ledrino::ui
