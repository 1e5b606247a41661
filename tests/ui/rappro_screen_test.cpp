// The bank reconciliation driven as a user does: a statement imported and
// paired with the book, the bank charge booked on the counterpart typed over
// the suggestion, the statement reconciled and saved.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "data/sqlite.hpp"
#include "ui/rappro/rappro_screen.hpp"
#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;

// Finds the cell by its on-screen rectangle, which visualRect gives in viewport coordinates; the
// click therefore goes to the viewport, not to the table widget itself. The row has to be scrolled
// into view, or the centre falls outside the visible area.
void click_row(QTableView* table, int row) {
    const QRect cell = table->visualRect(table->model()->index(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

TEST(RapproScreen, ImportMatchBookTheChargeAndReconcile) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    // Amounts are posted in hundredths: 100000000 is the 1000000.00 of the first statement line,
    // and 25000000 the 250000.00 of the second. The customer payment is booked on 10 March but
    // stands on the statement at 11 March, so pairing has to accept a day's difference.
    book.post("2026-03-01", "BQ", "521", "101", 100000000);
    book.post("2026-03-10", "BQ", "521", "411", 25000000);
    // Account 631 goes straight into the table, so that the counterpart typed later names an
    // account that exists.
    book.service->db().execute(
        "INSERT INTO accounts (code, name, side) VALUES ('631', 'Frais bancaires', 'D')");
    const auto file = book.dir.path() / "mars.ofx";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the screen reads it. The closing balance agrees with the lines: 1000000.00 +
    // 250000.00 − 1500.00 = 1248500.00.
    std::ofstream(file, std::ios::binary)
        << "OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>CDF\n<BANKTRANLIST>\n"
           "<STMTTRN><DTPOSTED>20260301<TRNAMT>1000000.00<FITID>1<NAME>APPORT EN "
           "CAPITAL</STMTTRN>\n"
           "<STMTTRN><DTPOSTED>20260311<TRNAMT>250000.00<FITID>2<NAME>VIR CLIENT "
           "KABONGO</STMTTRN>\n"
           "<STMTTRN><DTPOSTED>20260331<TRNAMT>-1500.00<FITID>3<NAME>FRAIS TENUE DE "
           "COMPTE</STMTTRN>\n"
           "</BANKTRANLIST><LEDGERBAL><BALAMT>1248500.00</LEDGERBAL></STMTRS></STMTTRNRS></"
           "BANKMSGSRSV1></OFX>\n";

    BookShell shell(*book.service);
    RapproScreen screen(shell);
    screen.resize(1280, 720);
    screen.show();
    screen.activateWindow();
    // The key presses further down name no widget, so the window must be active for them to reach
    // the field that has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    screen.refresh();
    ASSERT_TRUE(screen.account_box()->currentText().startsWith(QStringLiteral("521")));

    screen.import_file(file);
    const auto* rows = screen.statement_model();
    ASSERT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(rows->rows()[0].cells[3].text, QStringLiteral("rapproché"));
    EXPECT_EQ(rows->rows()[1].cells[3].text, QStringLiteral("rapproché"));
    EXPECT_EQ(rows->rows()[2].cells[3].text, QStringLiteral("à comptabiliser"));
    EXPECT_TRUE(
        screen.status()->text().contains(QStringLiteral("✓ 2 rapprochée(s) automatiquement")))
        << screen.status()->text().toStdString();
    EXPECT_FALSE(screen.balance_field()->text().isEmpty());  // the file's closing balance
    // Both ledger lines are ticked, hence 0 left, yet a difference remains: the book stands at
    // 1250000.00 and the statement at 1248500.00, the charge of 1500.00 not being booked yet.
    EXPECT_TRUE(screen.account_box()->currentText().contains(QStringLiteral("écart · 0 à pointer")))
        << screen.account_box()->currentText().toStdString();
    EXPECT_TRUE(screen.summary()->text().contains(QStringLiteral("écart")))
        << screen.summary()->text().toStdString();

    // The charge: the suggestion is the bank-services account; the user types 631 over it.
    click_row(screen.statement_table(), 2);
    EXPECT_EQ(screen.counterpart_field()->text(), QStringLiteral("627"));
    // The click gives the field the focus and Ctrl+A selects the suggested 627, so that typing
    // replaces it; without the selection the digits would be added to it.
    QTest::mouseClick(screen.counterpart_field(), Qt::LeftButton);
    test::press(Qt::Key_A, Qt::ControlModifier);
    test::type(QStringLiteral("631"));
    QTest::mouseClick(screen.book_button(), Qt::LeftButton);
    // Entry number 3, since two entries were posted before the import.
    EXPECT_TRUE(screen.status()->text().startsWith(
        QStringLiteral("Ligne comptabilisée (écriture n°3) et pointée.")))
        << screen.status()->text().toStdString();
    EXPECT_EQ(screen.statement_model()->rows()[2].cells[3].text, QStringLiteral("comptabilisé"));
    // The statement amount is negative, so the charge is a debit on 631: 1500.00 is 150000
    // hundredths.
    EXPECT_EQ(book.service->db().query_value<std::int64_t>(
                  "SELECT COUNT(*) FROM entry_lines WHERE account_code = '631' AND debit = 150000"),
              1);
    EXPECT_TRUE(screen.summary()->text().contains(QStringLiteral("✓ rapproché")))
        << screen.summary()->text().toStdString();
    test::save_screenshot(screen, "rappro.png");

    // Unticking a ledger line the statement shows opens a difference; ticking it again closes it.
    click_row(screen.book_table(), 0);
    QTest::mouseClick(screen.unpoint_button(), Qt::LeftButton);
    EXPECT_TRUE(screen.summary()->text().contains(QStringLiteral("écart")))
        << screen.summary()->text().toStdString();
    click_row(screen.book_table(), 0);
    QTest::mouseClick(screen.point_button(), Qt::LeftButton);
    EXPECT_TRUE(screen.summary()->text().contains(QStringLiteral("✓ rapproché")));

    QTest::mouseClick(screen.save_button(), Qt::LeftButton);
    // Number 1, as this is the first reconciliation saved in a new book.
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("Rapprochement enregistré (n°1) — équilibré ✓."));
    EXPECT_TRUE(screen.account_box()->currentText().contains(QStringLiteral("✓ rapproché")))
        << screen.account_box()->currentText().toStdString();
}

}  // namespace
}  // namespace ledrino::ui
