// The payroll screen driven as a user does: three employees typed in, their
// month computed, posted, paid from 521, one payslip and the whole month
// printed to PDF.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include "data/sqlite.hpp"
#include "service/documents.hpp"
#include "service/payroll.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/payroll/payroll_screen.hpp"
#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;

// Sends a real mouse click rather than calling the slot, so a disabled button does not react, just
// as for a user.
void click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// visualRect() gives viewport coordinates, so the click goes to the viewport and not to the table
// widget. It selects the row that the delete and print buttons then act on.
void click_row(QTableView* table, int row) {
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// Each test gets a fresh book, a shell that gives the screen its service and year, and a list of
// the failures that would otherwise open an error dialog.
class PayrollScreenTest : public ::testing::Test {
protected:
    PayrollScreenTest() {
        book.open(service::FrontEnd::CommandLine);
        // The fixed date makes March 2025 the month the screen proposes, whatever day the tests
        // run.
        book.service->set_manual_clock(true, "2025-03-20T09:00:00");
        shell = std::make_unique<BookShell>(*book.service, 2025);
        previous_ = set_failure_handler([this](std::exception_ptr failure, bool) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                failures.push_back(e.what());
            }
        });
    }
    // Both hooks are global and capture objects of the test, so they are removed here, which also
    // happens when an ASSERT leaves a test early.
    ~PayrollScreenTest() override {
        set_failure_handler(std::move(previous_));
        set_save_path_prompt(nullptr);
    }

    // Types an employee into the form and presses Enter in the last field.
    void hire(PayrollScreen& screen, const QString& name, const QString& salary,
              const QString& dependants) {
        // Keys are added to whatever a field already holds, so the three fields must be empty on
        // entry. The Tab presses leave each field as a user would, and Return in the last one
        // submits the form.
        screen.name_field()->setFocus();
        QTest::keyClicks(screen.name_field(), name);
        QTest::keyClick(screen.name_field(), Qt::Key_Tab);
        QTest::keyClicks(screen.salary_field(), salary);
        QTest::keyClick(screen.salary_field(), Qt::Key_Tab);
        QTest::keyClicks(screen.dependants_field(), dependants);
        QTest::keyClick(screen.dependants_field(), Qt::Key_Return);
    }

    std::vector<std::string> failures;
    test::TestBook book;
    // Declared after the book, so the shell is destroyed before the service it refers to.
    std::unique_ptr<BookShell> shell;

private:
    FailureHandler previous_;
};

TEST_F(PayrollScreenTest, AMonthForThreeEmployeesComputedPostedPaidAndPrinted) {
    PayrollScreen screen(*shell);
    screen.resize(1250, 760);
    screen.show();
    // Fills the month, year and tables; the default period is checked right after it.
    screen.refresh();
    EXPECT_EQ(screen.month_box()->currentText(), QStringLiteral("mars"));
    EXPECT_EQ(screen.year_box()->value(), 2025);

    // A salary that is not an amount is caught before anything is written.
    hire(screen, QStringLiteral("Kabila"), QStringLiteral("beaucoup"), QStringLiteral("2"));
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("Salaire de base : un montant positif, par exemple 500000."));
    EXPECT_EQ(screen.employee_model()->rowCount(), 0);
    // A refused form keeps its text, so it is cleared by hand before the next employee. Accepted
    // ones need no clearing, since the following calls type straight into the form.
    screen.name_field()->clear();
    screen.salary_field()->clear();
    screen.dependants_field()->clear();

    hire(screen, QStringLiteral("Kabila"), QStringLiteral("500 000"), QStringLiteral("2"));
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Salarié « Kabila » ajouté."));
    // The number of dependants may be left empty.
    hire(screen, QStringLiteral("Awa"), QStringLiteral("100000"), QString());
    hire(screen, QStringLiteral("Zola"), QStringLiteral("1500000,50"), QStringLiteral("1"));
    ASSERT_EQ(screen.employee_model()->rowCount(), 3);
    // The list is in name order, not order of entry: Kabila was typed first but Awa is row 0.
    EXPECT_EQ(screen.employee_model()->rows()[0].cells[0].text, QStringLiteral("Awa"));
    // The comma is read as a decimal mark: 1500000,50 becomes 150,000,050 hundredths. The space in
    // "500 000" above is accepted as a thousands separator.
    EXPECT_EQ(screen.employee_model()->rows()[2].cells[2].amount, 150'000'050);

    click(screen.generate_button());
    EXPECT_EQ(screen.status()->text(), QStringLiteral("3 bulletin(s) calculé(s) pour mars 2025."));
    ASSERT_EQ(screen.payslip_model()->rowCount(), 4);  // and the total
    // Payslips follow the same name order, so Kabila is row 1, and the total closes the table as
    // row 3. The reference is used only before posting, because a reload may replace the rows
    // behind it.
    const auto& kabila = screen.payslip_model()->rows()[1];
    EXPECT_EQ(kabila.cells[0].text, QStringLiteral("Kabila"));
    // In hundredths: 331,000.00 for a base salary of 500,000.00.
    EXPECT_EQ(kabila.cells[4].amount, 33'100'000);
    EXPECT_EQ(kabila.cells[7].text, QStringLiteral("Calculé"));
    EXPECT_EQ(screen.payslip_model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("CNSS"));
    test::save_screenshot(screen, "paie_calcule.png");

    click(screen.post_button());
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("3 bulletin(s) comptabilisé(s) pour mars 2025."));
    click(screen.pay_button());
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("3 bulletin(s) payé(s) depuis le compte 521."));
    // Stops at 3 to skip the total row.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(screen.payslip_model()->rows()[row].cells[7].text, QStringLiteral("Payé"));
    EXPECT_TRUE(failures.empty());
    // Read straight from the database, so the check does not depend on what the screen displays.
    // Posting and payment together leave six rows under one reference built from the year and
    // month.
    EXPECT_EQ(book.service->db()
                  .query_value<std::int64_t>("SELECT COUNT(*) FROM entries WHERE reference = "
                                             "'PAIE-2025-03'")
                  .value_or(0),
              6);

    // A paid payslip cannot be deleted: the refusal goes to the error dialog.
    click_row(screen.payslip_table(), 1);
    click(screen.delete_payslip_button());
    // An ASSERT, because the next line reads failures[0], which must exist.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Bulletin comptabilisé : suppression impossible.");

    // Kabila's payslip printed.
    QString suggested;
    // Without PDF support the payslip is written as HTML, so the target and the proposed name both
    // follow this flag.
    const bool pdf = service::DocumentService::pdf_available();
    const std::filesystem::path target = book.dir.path() / (pdf ? "kabila.pdf" : "kabila.html");
    set_save_path_prompt([&](QWidget*, const QString& name, const QString&) {
        suggested = name;
        return QString::fromStdString(target.string());
    });
    click_row(screen.payslip_table(), 1);
    click(screen.print_button());
    EXPECT_EQ(suggested, pdf ? QStringLiteral("bulletin_Kabila_2025-03.pdf")
                             : QStringLiteral("bulletin_Kabila_2025-03.html"));
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(screen.status()->text().startsWith(QStringLiteral("✓ Bulletin écrit : ")));
    // The checks below read PDF files with external tools, so the test ends here when only HTML
    // can be written.
    if (!pdf) return;
    // The "-" makes pdftotext write to standard output, where the text can be searched.
    auto text = testing::run_program("/usr/bin/pdftotext", {target.string(), "-"}, book.dir.path());
    EXPECT_NE(text.out.find("Kabila"), std::string::npos);
    EXPECT_NE(text.out.find("NET À PAYER"), std::string::npos);

    // The whole month in one file, one payslip a page.
    const std::filesystem::path month = book.dir.path() / "mars.pdf";
    // Replaces the earlier prompt, which would send the whole month to Kabila's file.
    set_save_path_prompt([&](QWidget*, const QString& name, const QString&) {
        suggested = name;
        return QString::fromStdString(month.string());
    });
    click(screen.print_month_button());
    EXPECT_EQ(suggested, QStringLiteral("bulletins_2025-03.pdf"));
    text = testing::run_program("/usr/bin/pdfinfo", {month.string()}, book.dir.path());
    // The run of spaces matches the aligned columns of pdfinfo, so it must be kept exactly.
    EXPECT_NE(text.out.find("Pages:           3"), std::string::npos) << text.out;
    test::save_screenshot(screen, "paie_paye.png");
    // Still the single refusal of the deletion: printing added no failure.
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(PayrollScreenTest, ActionsFollowTheUsersRights) {
    // The user is set directly on the service, with no account or password, because only the role
    // matters here.
    book.service->set_current_user(
        domain::User{.id = domain::UserId(1), .username = "lea", .display_name = {}, .role = "lecture"});
    PayrollScreen screen(*shell);
    screen.refresh();
    for (QPushButton* b :
         {screen.add_button(), screen.generate_button(), screen.post_button(), screen.pay_button(),
          screen.delete_payslip_button(), screen.delete_employee_button()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    book.service->set_current_user(
        domain::User{.id = domain::UserId(2), .username = "sam", .display_name = {}, .role = "saisie"});
    // The buttons are checked after a new refresh(), which is what applies the rights of the
    // changed user.
    screen.refresh();
    EXPECT_TRUE(screen.generate_button()->isEnabled());
    // The data-entry role sits between the two extremes: it may compute payslips but not delete
    // them.
    EXPECT_FALSE(screen.delete_payslip_button()->isEnabled());
}

}  // namespace
}  // namespace ledrino::ui
