// How the paged tables behave on a large book: run with
// LEDRINO_UI_BIG_BOOK=<data folder> (for example one written by
// bench_reports); skipped otherwise. Prints its figures, asserts no timing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>

#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "service/user_accounts.hpp"
#include "ui/activity/dashboard_screen.hpp"
#include "ui/journaux_screen.hpp"
#include "ui/main_window.hpp"
#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

// The steady clock never goes back, so a change of the system time during a run can't distort a
// figure.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the process's peak resident size from Linux's /proc. The six characters of "VmHWM:" are
// cut off, then stol skips the blanks and stops at the unit. Gives -1 when the file or the line is
// absent.
long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The big book of LEDRINO_UI_BIG_BOOK with its machine files in `machine`.
service::ServiceOptions big_book_options(const char* folder, const std::filesystem::path& machine,
                                         service::FrontEnd front_end) {
    service::ServiceOptions options;
    options.data_dir = folder;
    options.machine_dir = machine;
    options.front_end = front_end;
    return options;
}

// The whole window on the big book as a signed-in administrator: from the
// moment the sign-in succeeded to a drawn home screen, then the three
// long-table screens opened and scrolled to the bottom of what they loaded.
TEST(BigBook, WindowIsUsableSoonAfterSignIn) {
    const char* folder = std::getenv("LEDRINO_UI_BIG_BOOK");
    if (!folder) GTEST_SKIP() << "LEDRINO_UI_BIG_BOOK not set";
    test::qt_app();
    // Declared before the services, so the folder outlives them: locals are destroyed in reverse
    // order.
    ledrino::testing::TempDir machine;
    service::ServiceOptions options =
        big_book_options(folder, machine.path(), service::FrontEnd::CommandLine);
    const std::string name = "mesure";
    const std::string password = "Mesure-Kasai-2025!";
    {
        // The account is prepared by a command-line service that closes with this block, before
        // the desktop one opens. The login is tried first because the data folder persists between
        // runs and the user may already exist.
        service::LedrinoService setup(options);
        service::UserAccounts accounts(setup);
        if (!accounts.login(name, password))
            accounts.create_user(name, password, "Mesure", "admin");
    }
    options.front_end = service::FrontEnd::Desktop;
    service::LedrinoService service(options);
    service::UserAccounts accounts(service);
    const auto user = accounts.login(name, password);
    ASSERT_TRUE(user.has_value());

    // The clock starts after the login, so opening the book and checking the password are not part
    // of the figure.
    auto start = std::chrono::steady_clock::now();
    MainWindow window(service, accounts);
    window.set_notices_enabled(false);
    window.add_standard_screens();
    window.apply_user(*user);
    window.select_screen(window.landing());
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    // grab() renders the window into a picture, so the time includes the painting even if the
    // platform has not painted it yet.
    window.grab();  // drawn once
    std::printf("sign-in to drawn home        %.3f s (screen %s)\n", seconds_since(start),
                window.current_screen().c_str());
    for (const char* key : {"balance", "journaux", "ledger"}) {
        start = std::chrono::steady_clock::now();
        // The ledger needs an account to show, so it is opened through its own call instead of by
        // key alone.
        if (std::string(key) == "ledger")
            window.open_ledger("521");
        else
            window.select_screen(key);
        QApplication::processEvents();
        window.grab();
        std::printf("open %-9s                 %.3f s\n", key, seconds_since(start));
        start = std::chrono::steady_clock::now();
        for (QTableView* table : window.findChildren<QTableView*>()) {
            // findChildren also returns the tables of screens opened earlier in the loop; only
            // those on display are to be scrolled.
            if (!table->isVisible()) continue;
            // Reaching the bottom can make a paged table load more rows, which moves the bottom
            // further down. Repeating the scroll follows it, and the fixed count keeps the run
            // bounded on a very large book.
            for (int i = 0; i < 20; ++i) {
                table->scrollToBottom();
                QApplication::processEvents();
            }
        }
        window.grab();
        std::printf("  scroll down 20 times       %.3f s\n", seconds_since(start));
    }
    // The peak belongs to the whole process, so tests run earlier in the same process count in it.
    std::printf("peak resident size          %ld KiB\n", peak_resident_kib());
}

TEST(BigBook, TablesOpenOnTheirFirstPage) {
    const char* folder = std::getenv("LEDRINO_UI_BIG_BOOK");
    if (!folder) GTEST_SKIP() << "LEDRINO_UI_BIG_BOOK not set";
    test::qt_app();
    ledrino::testing::TempDir machine;
    const service::ServiceOptions options =
        big_book_options(folder, machine.path(), service::FrontEnd::Desktop);
    // Here the opening of the book is itself measured, unlike in the window test.
    auto start = std::chrono::steady_clock::now();
    service::LedrinoService service(options);
    std::printf("open the book                 %.3f s\n", seconds_since(start));
    service::ReportService reports(service);

    start = std::chrono::steady_clock::now();
    const auto balance = reports.trial_balance(reports::Scope::all());
    std::printf("trial balance (all periods)   %.3f s, %zu accounts\n", seconds_since(start),
                balance.rows.size());
    // The account with the largest debit plus credit is taken for the ledger below. This goes by
    // amounts, not by number of lines; on a tie the first one stays, and with no movement at all
    // the code remains empty.
    std::string busiest;
    std::int64_t volume = 0;
    for (const auto& row : balance.rows)
        if (row.debit + row.credit > volume) {
            volume = row.debit + row.credit;
            busiest = row.code;
        }

    // One column showing the running balance is enough, since the paging is what is measured and
    // not the formatting.
    PagedModel<reports::LedgerLine> ledger({{"date", CellKind::Code}},
                                           [](const reports::LedgerLine& l, int) {
                                               return QVariant::fromValue<qlonglong>(l.running);
                                           });
    start = std::chrono::steady_clock::now();
    std::optional<reports::LedgerIndex> index;
    // The model calls this for each page, and the result says whether more rows follow. With 250
    // lines and pages of 100, skips of 0 and 100 give true, and 200 gives false because 300 is not
    // below 250.
    ledger.reset([&](std::size_t skip, std::size_t take, std::vector<reports::LedgerLine>& out) {
        // Built on the first call and reused after, so its cost falls in the first-page figure and
        // later pages only read their slice.
        if (!index) index = reports.grand_livre_index(busiest, reports::Scope::all());
        out = reports.grand_livre_page(*index, skip, take);
        return skip + take < index->size();
    });
    std::printf("ledger %s first page          %.3f s, %d rows\n", busiest.c_str(),
                seconds_since(start), ledger.rowCount());
    start = std::chrono::steady_clock::now();
    // fetchMore adds rows to those already loaded, so the printed count is the running total;
    // canFetchMore ends the loop early on a short ledger.
    for (int i = 0; i < 2 && ledger.canFetchMore({}); ++i) ledger.fetchMore({});
    std::printf("ledger two more pages         %.3f s, %d rows\n", seconds_since(start),
                ledger.rowCount());
    start = std::chrono::steady_clock::now();
    while (ledger.canFetchMore({})) ledger.fetchMore({});
    std::printf("ledger to its end             %.3f s, %d rows\n", seconds_since(start),
                ledger.rowCount());

    const Amounts money("CDF");
    PagedModel<reports::JournalRow> journal(journal_columns(), journal_cells(money));
    start = std::chrono::steady_clock::now();
    journal.reset(journal_pages(reports, reports::Scope::all(), std::nullopt, std::nullopt));
    std::printf("general journal first page    %.3f s, %d rows\n", seconds_since(start),
                journal.rowCount());
    start = std::chrono::steady_clock::now();
    // Bounded at 50 pages, whereas the ledger above is read to its end.
    for (int i = 0; i < 50 && journal.canFetchMore({}); ++i) journal.fetchMore({});
    std::printf("general journal 50 more pages %.3f s, %d rows\n", seconds_since(start),
                journal.rowCount());
    // The only check on the rows: a book without journal lines would make the figures meaningless.
    EXPECT_GT(journal.rowCount(), 0);
}

// The dashboard of the book's last year: from the screen's opening to its
// figures and charts drawn, then to the schedule's alerts shown (both read on
// worker threads).
TEST(BigBook, DashboardDrawnSoonAfterOpening) {
    const char* folder = std::getenv("LEDRINO_UI_BIG_BOOK");
    if (!folder) GTEST_SKIP() << "LEDRINO_UI_BIG_BOOK not set";
    test::qt_app();
    ledrino::testing::TempDir machine;
    service::LedrinoService service(
        big_book_options(folder, machine.path(), service::FrontEnd::Desktop));
    const auto years = service.years();
    ASSERT_FALSE(years.empty());
    test::BookShell shell(service, years.front());
    // Each run builds a new screen on the same open service, so comparing the runs shows what a
    // first opening costs over a repeated one.
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        DashboardScreen screen(shell);
        screen.resize(1180, 820);
        screen.show();
        // Both spies are in place before the refresh, since the two results come separately from
        // worker threads.
        QSignalSpy drawn(&screen, &DashboardScreen::loaded);
        QSignalSpy alerts(&screen, &DashboardScreen::alerts_loaded);
        screen.refresh();
        // wait() runs the event loop, which the results need in order to reach the screen; it
        // gives false if nothing came within 30 seconds.
        ASSERT_TRUE(drawn.wait(30000));
        screen.grab();  // painted once
        std::printf("dashboard %d opened to drawn  %.3f s (run %d)\n", years.front(),
                    seconds_since(start), run + 1);
        // The alerts may have arrived while the figures were awaited. Waiting again would then
        // look for a second signal, so it is done only when the spy is still empty.
        if (alerts.isEmpty()) {
            ASSERT_TRUE(alerts.wait(120000));
        }
        // Measured from the same start as the line above, so it is the total since opening and not
        // the extra time after the charts.
        std::printf("  schedule alerts shown       %.3f s\n", seconds_since(start));
        ASSERT_TRUE(screen.figures().has_value());
    }
}

}  // namespace
}  // namespace ledrino::ui
