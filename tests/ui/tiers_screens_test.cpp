// The third-party screens driven as a user does: create a customer in the
// directory, see its sale in the schedule, letter the sale with its payment.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "data/repository.hpp"
#include "domain/entry.hpp"
#include "service/tiers.hpp"
#include "ui/table_models.hpp"
#include "ui/tiers/tiers_screens.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;

// A plain click replaces the selection, while Ctrl adds the row to it; the tests build a group of
// lines with one plain click followed by Ctrl clicks. As the position comes from the visible
// rectangle, the row must be in view.
void click_row(QTableView* table, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QRect cell = table->visualRect(table->model()->index(row, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
}

class TiersScreensTest : public ::testing::Test {
protected:
    TiersScreensTest() {
        // The book is opened first because the shell is given its service.
        book.open(service::FrontEnd::CommandLine);
        shell = std::make_unique<BookShell>(*book.service);
    }
    // Amounts are in hundredths. The journal follows from the debit account: a customer account
    // starting with 411 makes a sale in VTE, anything else a bank entry in BQ. `date` must be a
    // valid ISO date, as the parsed value is used directly.
    void post(const std::string& date, const std::string& debit, const std::string& credit,
              std::int64_t minor, std::optional<std::string> due = {}) {
        auto entry = domain::JournalEntry::simple_minor(*domain::parse_iso_date(date),
                                                        debit.starts_with("411") ? "VTE" : "BQ",
                                                        "Opération", debit, credit, minor);
        if (due) entry.due_date = domain::parse_iso_date(*due);
        book.service->post(entry);
    }

    // Declared before the shell and so destroyed after it, since the shell refers to the book's
    // service.
    test::TestBook book;
    std::unique_ptr<BookShell> shell;
};

TEST_F(TiersScreensTest, AddCustomerLetterSaleWithPaymentAndSeeTheScheduleChange) {
    // The directory: a name typed, Enter in the delay field goes nowhere, the button adds.
    DirectoryScreen directory(*shell);
    directory.resize(1000, 600);
    directory.show();
    directory.refresh();
    // Adding with the name still empty is refused with a message; the row count of 1 further down
    // shows that this click created nothing.
    QTest::mouseClick(directory.add_button(), Qt::LeftButton);
    EXPECT_EQ(directory.status()->text(), QStringLiteral("Saisissez un nom."));
    directory.name_field()->setFocus();
    QTest::keyClicks(directory.name_field(), QStringLiteral("Kasongo SARL"));
    QTest::keyClicks(directory.terms_field(), QStringLiteral("abc"));  // unreadable: 30
    QTest::mouseClick(directory.add_button(), Qt::LeftButton);
    // The first customer gets account 4110001, which the entries and the screens below rely on.
    EXPECT_EQ(directory.status()->text(),
              QStringLiteral("Client « Kasongo SARL » créé — compte 4110001 (délai 30 j)."));
    ASSERT_EQ(directory.model()->rowCount(), 1);
    EXPECT_EQ(directory.model()->rows()[0].cells[2].text, QStringLiteral("Kasongo SARL"));

    // A sale due in the past, then a part payment and the rest.
    const std::string today = domain::iso_date(book.service->today());
    // A sale of 1000.00 followed by a payment of 600.00. The payment carries the service's own
    // date for today, while the due date is fixed in the past so that the sale is overdue.
    post("2025-01-10", "4110001", "701", 100000, "2025-02-10");
    post(today, "521", "4110001", 60000);
    EcheancierScreen schedule(*shell);
    schedule.resize(1000, 500);
    schedule.show();
    schedule.refresh();
    // The schedule shows one row for the two entries: the payment is set against the sale, leaving
    // 100000 − 60000 = 40000, the 400.00 of the summary.
    ASSERT_EQ(schedule.model()->rowCount(), 1);
    EXPECT_EQ(schedule.model()->rows()[0].cells[5].amount, 40000);
    EXPECT_TRUE(schedule.model()->rows()[0].cells[6].text.startsWith(QStringLiteral("En retard")));
    EXPECT_TRUE(schedule.summary()->text().startsWith(QStringLiteral("En retard 400.00")));
    test::save_screenshot(schedule, "echeancier.png");

    TiersScreen tiers(*shell);
    tiers.resize(1100, 600);
    tiers.show();
    tiers.refresh();
    // The only customer account is selected by the refresh itself; nothing is picked in the box.
    ASSERT_EQ(tiers.account_box()->currentData().toString(), QStringLiteral("4110001"));
    ASSERT_EQ(tiers.model()->rowCount(), 2);
    // The due date lies more than ninety days back, so the whole 400.00 falls in the oldest
    // bracket.
    EXPECT_TRUE(tiers.aged_label()->text().contains(QStringLiteral("+90 j : 400.00")));

    // Sale and the part payment do not balance: refused, nothing lettered.
    click_row(tiers.table(), 0);
    click_row(tiers.table(), 1, Qt::ControlModifier);
    EXPECT_TRUE(tiers.selection_sum()->text().startsWith(QStringLiteral("2 ligne(s)")));
    QTest::mouseClick(tiers.letter_button(), Qt::LeftButton);
    // The 1000.00 debit and 600.00 credit differ by 400.00. The next click, without Ctrl, reduces
    // the selection to a single line, which is refused earlier and with another message.
    EXPECT_EQ(tiers.status()->text(),
              QStringLiteral("Le lettrage doit équilibrer (Σdébit = Σcrédit)."));
    click_row(tiers.table(), 0);
    QTest::mouseClick(tiers.letter_button(), Qt::LeftButton);
    EXPECT_EQ(tiers.status()->text(),
              QStringLiteral("Sélectionnez au moins deux lignes qui s'équilibrent."));

    // The rest is paid: the three lines balance and take the letter A.
    post(today, "521", "4110001", 40000);
    // The entry was posted behind the screen's back, so the screen has to read the account again.
    // Now 600.00 + 400.00 covers the 1000.00 sale.
    tiers.refresh();
    ASSERT_EQ(tiers.model()->rowCount(), 3);
    click_row(tiers.table(), 0);
    click_row(tiers.table(), 1, Qt::ControlModifier);
    click_row(tiers.table(), 2, Qt::ControlModifier);
    EXPECT_TRUE(tiers.selection_sum()->text().contains(QStringLiteral("écart 0.00")));
    tiers.letter_button()->setFocus();
    // Return on the focused button has to letter the lines just as a mouse click does.
    QTest::keyClick(tiers.letter_button(), Qt::Key_Return);
    EXPECT_EQ(tiers.status()->text(), QStringLiteral("Lignes lettrées : A"));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(tiers.model()->data(tiers.model()->index(row, 5), Qt::DisplayRole).toString(),
                  QStringLiteral("A"));
        // A valid foreground means that lettered lines get a colour of their own instead of the
        // table's default.
        EXPECT_TRUE(tiers.model()->data(tiers.model()->index(row, 2), Qt::ForegroundRole).isValid());
    }
    EXPECT_EQ(tiers.balance_label()->text(), QStringLiteral("Solde débiteur : 0.00 CDF"));
    EXPECT_TRUE(tiers.aged_label()->text().contains(QStringLiteral("+90 j : 0.00")));
    test::save_screenshot(tiers, "tiers.png");

    // The schedule does not follow the lettering by itself; once refreshed, the settled sale has
    // left it.
    schedule.refresh();
    EXPECT_EQ(schedule.model()->rowCount(), 0);
    EXPECT_TRUE(schedule.summary()->text().startsWith(QStringLiteral("En retard 0.00")));
    directory.refresh();
    test::save_screenshot(directory, "directory.png");
}

// A busy customer: the screen reads the first page only, the balance covers
// every line, scrolling to the end brings the rest, and lines of a later page
// are lettered like any other.
TEST_F(TiersScreensTest, BusyAccountIsReadPageByPage) {
    service::Tiers(*book.service).add_tier({.kind = "client", .name = "Grossiste"});
    // Each pair puts two lines on 4110001, one debit and one credit.
    const int pairs = 1250;  // 2 500 lines, more than one page
    std::vector<domain::JournalEntry> entries;
    // Sales grow by one hundredth each time, but payments stay at 1000 until the last. The final
    // pair, with i = 1249, is 2249 on both sides. All entries share one date, and the final pair
    // is expected in the last two rows.
    for (int i = 0; i < pairs; ++i) {
        entries.push_back(domain::JournalEntry::simple_minor(
            *domain::parse_iso_date("2025-03-01"), "VTE", "Vente", "4110001", "701", 1000 + i));
        entries.push_back(domain::JournalEntry::simple_minor(
            *domain::parse_iso_date("2025-03-01"), "BQ", "Règlement", "521", "4110001",
            i == pairs - 1 ? 1000 + i : 1000));
    }
    book.service->repo().post_batch(entries);

    TiersScreen tiers(*shell);
    tiers.resize(1100, 600);
    tiers.show();
    tiers.activateWindow();
    // The window must be active for the keyboard focus and the End key below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tiers));
    tiers.refresh();
    ASSERT_EQ(tiers.account_box()->currentData().toString(), QStringLiteral("4110001"));
    EXPECT_EQ(static_cast<std::size_t>(tiers.model()->rowCount()),
              PagedModel<data::OpenItem>::PAGE);
    // Lines remain to be read, yet the balance checked next already covers them: it cannot be a
    // sum of the loaded rows.
    EXPECT_TRUE(tiers.model()->canFetchMore({}));
    // Sales of 1000 + i hundredths, payments of 1000 but the last, which pays
    // its sale whole: 2 030 625 − 1 251 249 due.
    EXPECT_EQ(tiers.balance_label()->text(), QStringLiteral("Solde débiteur : 7,793.76 CDF"));

    tiers.table()->setFocus();
    // Ctrl+End jumps to the last row loaded so far, and reaching it brings in the next page. The
    // limit of three tries ends the loop even if nothing more arrives; the row count below then
    // fails the test.
    for (int i = 0; i < 3 && tiers.model()->canFetchMore({}); ++i)
        QTest::keyClick(tiers.table(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(tiers.model()->rowCount(), 2 * pairs);
    EXPECT_FALSE(tiers.model()->canFetchMore({}));

    const int last = 2 * pairs - 1;
    // The last rows must be on screen before click_row works out where they are.
    tiers.table()->scrollToBottom();
    click_row(tiers.table(), last - 1);
    click_row(tiers.table(), last, Qt::ControlModifier);
    // Rows 2498 and 2499 hold the sale and the payment of 22.49, hence no difference.
    EXPECT_TRUE(tiers.selection_sum()->text().contains(QStringLiteral("écart 0.00")));
    QTest::mouseClick(tiers.letter_button(), Qt::LeftButton);
    EXPECT_EQ(tiers.status()->text(), QStringLiteral("Lignes lettrées : A"));
    // Read again through the service, not the screen's model, to show that the letter was saved
    // and that it reached no other line.
    const auto lettered = service::Tiers(*book.service).open_items("4110001");
    ASSERT_EQ(lettered.size(), static_cast<std::size_t>(2 * pairs));
    // Written as i + 2 >= size rather than with a subtraction, as the values are unsigned: with
    // 2500 lines, "A" is expected from i = 2498 on.
    for (std::size_t i = 0; i < lettered.size(); ++i)
        EXPECT_EQ(lettered[i].lettre, i + 2 >= lettered.size() ? "A" : "") << i;
}

}  // namespace
}  // namespace ledrino::ui
