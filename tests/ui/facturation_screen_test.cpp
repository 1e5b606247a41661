// The invoicing screen driven as a user does: a customer created in the
// directory, an invoice typed line by line and issued, printed to PDF, paid in
// two parts, then seen paid with the customer's lines lettered.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "service/documents.hpp"
#include "service/invoices.hpp"
#include "service/receipts.hpp"
#include "service/tiers.hpp"
#include "support/program_runner.hpp"
#include "ui/export_button.hpp"
#include "ui/invoices/facturation_screen.hpp"
#include "ui/table_models.hpp"
#include "ui/tiers/tiers_screens.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;

// Replaces a field's content through key events, so the field reacts as it does to a person
// typing. The old text is selected and erased first; otherwise the new text would be added to a
// value already there, such as the 16 in the VAT field.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

void click_row(QTableView* table, int row) {
    // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
    // not to the table itself. The row must exist: an invalid index gives an empty rectangle with
    // no cell to hit.
    const QRect cell = table->visualRect(table->model()->index(row, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// Picks the export menu's first entry (PDF when it can be written).
void export_first_choice(ExportBar* bar) {
    // Armed before the click because an open menu can hold control in its own event loop, and the
    // code after the click would then not run until the menu closed. If no popup is open when the
    // timer fires, nothing is chosen.
    QTimer::singleShot(50, [] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu) return;
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(bar->button(), Qt::LeftButton);
    // Waits longer than the timer's 50 ms, so the menu choice has been made even when the click
    // returns at once.
    QTest::qWait(100);
}

class FacturationScreenTest : public ::testing::Test {
protected:
    // The fixed clock makes everything derived from today predictable: the due date, the year in
    // the invoice and receipt numbers, and the date compared in the duplicate check.
    FacturationScreenTest() {
        book.open(service::FrontEnd::CommandLine);
        book.service->set_manual_clock(true, "2026-03-10T09:00:00");
        shell = std::make_unique<BookShell>(*book.service);
    }
    // Both hooks are installed through free functions and so are not tied to this fixture. Their
    // lambdas capture the fixture or a test's locals, and must be removed before a later test
    // could call them.
    ~FacturationScreenTest() override {
        set_facturation_confirmation(nullptr);
        set_save_path_prompt(nullptr);
    }
    std::vector<std::string> confirmations;
    // Declared before shell, which is built on *book.service, so the shell is destroyed while the
    // book still exists.
    test::TestBook book;
    std::unique_ptr<BookShell> shell;
};

TEST_F(FacturationScreenTest, DraftIssuePrintPayTwiceAndSeeItPaidAndLettered) {
    // Accepts and records every question. The list is not cleared before the size check near the
    // end, so finding one entry there also proves that issuing and paying the first invoice asked
    // nothing.
    set_facturation_confirmation([this](QWidget*, const QString& text) {
        confirmations.push_back(text.toStdString());
        return true;
    });
    // The customer, created in the directory.
    DirectoryScreen directory(*shell);
    directory.show();
    directory.refresh();
    directory.name_field()->setFocus();
    QTest::keyClicks(directory.name_field(), QStringLiteral("Kasongo & Fils"));
    QTest::mouseClick(directory.add_button(), Qt::LeftButton);
    ASSERT_EQ(directory.model()->rowCount(), 1);

    FacturationScreen screen(*shell);
    screen.resize(1280, 860);
    screen.show();
    screen.refresh();
    // Lets the pending show and layout events run, so that widgets have their real positions
    // before they are clicked.
    QApplication::processEvents();

    // Nothing chosen yet: the form says what is missing.
    QTest::mouseClick(screen.issue_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Choisissez un client."));

    // The customer from the keyboard: its terms give the due date.
    screen.client_box()->setFocus();
    // One Down from an empty choice reaches the only customer. The due date checked below is 30
    // days after the clock's date: 21 days left in March from the 10th, then 9 in April.
    QTest::keyClick(screen.client_box(), Qt::Key_Down);
    EXPECT_EQ(screen.client_box()->currentData().toString(), QStringLiteral("4110001"));
    EXPECT_EQ(screen.due_field()->text(), QStringLiteral("2026-04-09"));
    QTest::mouseClick(screen.issue_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Ajoutez au moins une ligne."));

    // Lines typed and added with Enter; the totals follow.
    EXPECT_EQ(screen.vat_field()->text(), QStringLiteral("16"));
    // Ten at 12,500 make 125,000.00 before tax. VAT is left at the proposed 16 %, which adds
    // 20,000.00.
    type(screen.description_field(), QStringLiteral("Ciment 50 kg"));
    type(screen.quantity_field(), QStringLiteral("10"));
    type(screen.price_field(), QStringLiteral("12500"));
    QTest::keyClick(screen.price_field(), Qt::Key_Return);
    type(screen.description_field(), QStringLiteral("Transport"));
    // A negative price is refused with a message that points to credit notes; the row count of 2
    // checked below shows that this attempt added no line.
    type(screen.price_field(), QStringLiteral("-5"));
    QTest::keyClick(screen.price_field(), Qt::Key_Return);
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("Quantité et prix unitaire doivent être positifs. Pour annuler une "
                             "facture, émettez un avoir."));
    // The comma is accepted as decimal separator. Quantity is not typed for this line, and the
    // total below shows that it counts as 1, not as the previous line's 10.
    type(screen.price_field(), QStringLiteral("20000,50"));
    type(screen.vat_field(), QStringLiteral("0"));
    type(screen.account_field(), QStringLiteral("706"));
    QTest::mouseClick(screen.add_line_button(), Qt::LeftButton);
    ASSERT_EQ(screen.line_model()->rowCount(), 2);
    EXPECT_EQ(screen.line_model()->rows()[1].cells[5].text, QStringLiteral("706"));
    // HT is 10 × 12,500 + 1 × 20,000.50 = 145,000.50. VAT is 16 % of the first line only, since
    // the second has rate 0, so TTC is 145,000.50 + 20,000.00.
    EXPECT_EQ(screen.totals_label()->text(),
              QStringLiteral("HT 145,000.50 · TVA 20,000.00 · TTC 165,000.50 CDF"));

    QTest::mouseClick(screen.issue_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("Facture FAC-2026-0001 émise et comptabilisée (écriture n°1)."));
    ASSERT_EQ(screen.invoice_model()->rowCount(), 1);
    EXPECT_EQ(screen.invoice_model()->rows()[0].cells[3].text, QStringLiteral("Émise"));
    // Amounts in the model are whole hundredths: 165,000.50 is held as 16,500,050.
    EXPECT_EQ(screen.invoice_model()->rows()[0].cells[5].amount, 16'500'050);
    EXPECT_EQ(screen.line_model()->rowCount(), 0);  // the editor is ready for the next one
    test::save_screenshot(screen, "facturation.png");

    // Printed to PDF from the export menu, under the invoice's number.
    click_row(screen.invoice_table(), 0);
    QString suggested;
    const std::filesystem::path target = book.dir.path() / "facture.pdf";
    // Stands in for the save dialog: it keeps the file name the screen proposes and answers with a
    // path in the test's temporary folder.
    set_save_path_prompt([&](QWidget*, const QString& name, const QString&) {
        suggested = name;
        return QString::fromStdString(target.string());
    });
    export_first_choice(screen.invoice_export());
    // Where PDF output is not available the menu's first entry is another format, so the name and
    // content checks are skipped and the scenario goes on.
    if (service::DocumentService::pdf_available()) {
        EXPECT_EQ(suggested, QStringLiteral("FAC-2026-0001.pdf"));
        ASSERT_TRUE(std::filesystem::exists(target));
        // The "-" argument makes pdftotext write to standard output, which is read back as
        // text.out.
        const auto text =
            testing::run_program("/usr/bin/pdftotext", {target.string(), "-"}, book.dir.path());
        EXPECT_NE(text.out.find("Kasongo & Fils"), std::string::npos);
        EXPECT_NE(text.out.find("FAC-2026-0001"), std::string::npos);
    }

    // A draft cannot be paid; an issued one is edited no more.
    QTest::mouseClick(screen.edit_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Seuls les brouillons sont modifiables."));

    // A part payment, then the rest.
    type(screen.pay_amount_field(), QStringLiteral("65000,50"));
    QTest::mouseClick(screen.pay_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("Règlement enregistré (écriture n°2) — reste dû : 100,000.00 CDF."));
    click_row(screen.invoice_table(), 0);
    // No amount is typed this time: with the row selected again, the payment covers the whole
    // remainder and settles the invoice.
    QTest::mouseClick(screen.pay_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Facture réglée et lettrée."));
    EXPECT_EQ(screen.invoice_model()->rows()[0].cells[3].text, QStringLiteral("Payée"));

    // The customer's account: the sale and both payments carry one letter.
    TiersScreen tiers(*shell);
    tiers.show();
    tiers.refresh();
    ASSERT_EQ(tiers.model()->rowCount(), 3);
    // The debit of 165,000.50 equals the credits of 65,000.50 and 100,000.00, so the three lines
    // share letter A and the balance is zero.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(tiers.model()->record_at(row)->lettre, "A");
    EXPECT_EQ(tiers.balance_label()->text(), QStringLiteral("Solde débiteur : 0.00 CDF"));

    // The acknowledgement and a duplicate warned before a second issue.
    click_row(screen.invoice_table(), 0);
    QTest::mouseClick(screen.acknowledgement_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("Quittance REC-2026-0001 émise (onglet Reçus)."));
    screen.client_box()->setFocus();
    QTest::keyClick(screen.client_box(), Qt::Key_Down);
    // Rebuilds the first invoice exactly, with the same customer, date and total of 165,000.50,
    // because those are the three points the warning names.
    type(screen.date_field(), QStringLiteral("2026-03-10"));
    type(screen.description_field(), QStringLiteral("Ciment 50 kg"));
    type(screen.quantity_field(), QStringLiteral("10"));
    type(screen.price_field(), QStringLiteral("12500"));
    type(screen.vat_field(), QStringLiteral("16"));
    type(screen.account_field(), QStringLiteral("701"));
    QTest::keyClick(screen.price_field(), Qt::Key_Return);
    type(screen.description_field(), QStringLiteral("Transport"));
    type(screen.price_field(), QStringLiteral("20000,50"));
    type(screen.vat_field(), QStringLiteral("0"));
    type(screen.account_field(), QStringLiteral("706"));
    QTest::keyClick(screen.price_field(), Qt::Key_Return);
    // From here the answer is no, so the save below must stop at the question.
    set_facturation_confirmation([this](QWidget*, const QString& text) {
        confirmations.push_back(text.toStdString());
        return false;
    });
    // Saving a draft is enough to trigger the duplicate check; the invoice need not be issued.
    QTest::mouseClick(screen.save_button(), Qt::LeftButton);
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_NE(confirmations[0].find("• FAC-2026-0001 du 2026-03-10 — même client, montant et date"),
              std::string::npos)
        << confirmations[0];
    EXPECT_EQ(screen.invoice_model()->rowCount(), 1);  // declined: nothing saved

    screen.tabs()->setCurrentIndex(1);
    screen.refresh();
    ASSERT_EQ(screen.receipt_model()->rowCount(), 1);
    EXPECT_EQ(screen.receipt_model()->rows()[0].cells[2].text, QStringLiteral("quittance"));
    test::save_screenshot(screen, "facturation_recus.png");
}

}  // namespace
}  // namespace ledrino::ui
