// The tax screen's VAT and returns, driven as an administrator does on the
// demonstration book: March's VAT computed and posted, its return built,
// previewed as a PDF and filed offline, the register showing it filed.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "data/sqlite.hpp"
#include "service/demo_book.hpp"
#include "ui/fiscal/declarations_panel.hpp"
#include "ui/fiscal/fiscal_screen.hpp"
#include "ui/fiscal/settlement_panel.hpp"
#include "ui/gating.hpp"
#include "ui/table_models.hpp"
#include "ui/theme.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;

// Selects a tab by clicking its title, as a user would. ASSERT_EQ and FAIL leave only this helper,
// so after a failure the calling test is marked failed but still runs on.
void open_tab(FiscalScreen& screen, const QString& title) {
    QTabBar* bar = screen.tabs()->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == title) {
            // tabRect is in the tab bar's own coordinates, so the click is sent to the bar.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            QApplication::processEvents();
            ASSERT_EQ(screen.tabs()->currentIndex(), i);
            return;
        }
    FAIL() << "no tab " << title.toStdString();
}

// Picks March in a month list starting at January, by the keyboard.
void choose_march(QComboBox* months) {
    months->setFocus();
    QApplication::processEvents();
    // Home goes to January whatever was selected before; two Downs then reach March, whose item
    // data is 3.
    QTest::keyClick(months, Qt::Key_Home);
    QTest::keyClick(months, Qt::Key_Down);
    QTest::keyClick(months, Qt::Key_Down);
    ASSERT_EQ(months->currentData().toInt(), 3);
}

// Finds the first row whose cell in the given column has this text, skipping rows too short to
// have that column. The result points into the model's own rows, so it must be used before the
// model is filled again; it is null when nothing matches.
const RowsModel::Row* row_with(RowsModel* model, const QString& first, int column = 0) {
    for (const auto& row : model->rows())
        if (row.cells.size() > static_cast<std::size_t>(column) &&
            row.cells[static_cast<std::size_t>(column)].text == first)
            return &row;
    return nullptr;
}

TEST(FiscalReturns, AdministratorPostsMarchVatAndFilesItsReturnOffline) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    ASSERT_TRUE(service::seed_demo(*book.service));
    // The demonstration book has its own "admin"; another administrator signs in.
    book.accounts->create_user("patron", test::ADMIN_PASSWORD, {}, "admin");
    // The book is seeded and the account created under the command-line front end first. The
    // desktop opening comes after, and the user who signs in there is the one whose rights gate
    // the screen and whose name the register shows.
    book.open_desktop();
    ASSERT_TRUE(book.accounts->login("patron", test::ADMIN_PASSWORD));
    // The demonstration's March: two invoices with 400 000.00 and 144 000.00 of VAT,
    // February's purchase leaving 640 000.00 of deductible VAT carried in.
    constexpr std::int64_t collected = 544'000'00, carried_in = 640'000'00;
    // 640,000.00 less 544,000.00 leaves 96,000.00 of credit to carry forward.
    constexpr std::int64_t to_carry = carried_in - collected;

    QString previewed;
    // Catches the path of the document to open, so that no viewer is started and the PDF can be
    // read by the test.
    set_document_opener([&](const QString& path) { previewed = path; });
    BookShell shell(*book.service, 2025);
    FiscalScreen screen(shell);
    gate_widgets(&screen, book.service->current_user());
    screen.resize(1180, 900);
    screen.show();
    screen.activateWindow();
    // Qt gives keyboard focus to a widget only in an active window, and the month lists are driven
    // by keyboard.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    screen.refresh();

    open_tab(screen, QStringLiteral("TVA et impôt sur les bénéfices"));
    SettlementPanel* vat = screen.settlement();
    choose_march(vat->vat_month());
    EXPECT_EQ(vat->vat_year()->value(), 2025);
    QTest::mouseClick(vat->vat_compute(), Qt::LeftButton);
    const Amounts money("CDF");
    EXPECT_EQ(vat->vat_result()->text(),
              QStringLiteral("TVA collectée : %1    TVA déductible : %2    → Crédit de TVA "
                             "reportable : %3  CDF\nCrédit de TVA antérieur reporté : %4")
                  .arg(money.text(collected), money.text(0), money.text(to_carry),
                       money.text(carried_in)));
    // The demonstration book has March settled already: posting it again is refused.
    ASSERT_TRUE(book.service->db().query_value<std::int64_t>(
        "SELECT id FROM entries WHERE reference = 'TVA-2025-03'"));
    QTest::mouseClick(vat->vat_post(), Qt::LeftButton);
    EXPECT_EQ(vat->vat_status()->text(),
              QStringLiteral("TVA : La TVA 2025-03 est déjà comptabilisée (TVA-2025-03)."));
    test::save_screenshot(screen, "fiscal-tva.png");

    open_tab(screen, QStringLiteral("Déclarations"));
    DeclarationsPanel* returns = screen.declarations();
    EXPECT_EQ(returns->kind_box()->currentData().toString(), QStringLiteral("TVA"));
    choose_march(returns->month_box());
    QTest::mouseClick(returns->build_button(), Qt::LeftButton);
    // Rows of the return are found by the line code in their first column, so the test does not
    // depend on their order.
    const auto* collected_row = row_with(returns->lines(), QStringLiteral("TVA-10"));
    const auto* carried_row = row_with(returns->lines(), QStringLiteral("TVA-32"));
    ASSERT_TRUE(collected_row && carried_row);
    EXPECT_EQ(collected_row->cells[2].amount, collected);
    // The carried line holds the 96,000.00 left after March, not the 640,000.00 brought in. As the
    // credit exceeds the VAT collected, the amount to pay is 0.
    EXPECT_EQ(carried_row->cells[2].amount, to_carry);
    EXPECT_TRUE(returns->summary()->text().contains(
        QStringLiteral("Montant à payer : %1  CDF").arg(money.text(0))));

    QTest::mouseClick(returns->preview_button(), Qt::LeftButton);
    // An empty path means the opener was not called; the panel's status is then printed to tell
    // why.
    ASSERT_FALSE(previewed.isEmpty()) << returns->status()->text().toStdString();
    const auto text = ledrino::testing::run_program(
        "/usr/bin/pdftotext", {previewed.toStdString(), "-"}, book.dir.path());
    EXPECT_NE(text.out.find("Déclaration de la Taxe sur la Valeur Ajoutée"), std::string::npos);
    EXPECT_NE(text.out.find("Congo Trading SARL"), std::string::npos) << text.out;

    QTest::mouseClick(returns->file_button(), Qt::LeftButton);
    // Only the beginning of the reference is compared, as its ending is not known in advance.
    EXPECT_TRUE(returns->status()->text().startsWith(QStringLiteral(
        "Déclaration TVA 2025-03 déposée (hors ligne) — référence LDX-TVA-2025-03-")))
        << returns->status()->text().toStdString();
    const auto* filed = row_with(returns->register_model(), QStringLiteral("TVA"));
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed->cells[1].text, QStringLiteral("2025-03"));
    EXPECT_EQ(filed->cells[2].amount, 0);
    EXPECT_EQ(filed->cells[3].text, QStringLiteral("Déposée"));
    EXPECT_EQ(filed->cells[4].text, QStringLiteral("hors ligne"));
    EXPECT_TRUE(filed->cells[5].text.startsWith(QStringLiteral("LDX-TVA-2025-03-")));
    EXPECT_EQ(filed->cells[7].text, QStringLiteral("patron"));
    // Filing also leaves the return as a PDF in a folder of its own beside the book, named after
    // the tax and the period.
    EXPECT_TRUE(std::filesystem::exists(book.dir.path() / "ledrino_data" / "teledeclarations" /
                                        "teledeclaration_TVA_2025-03" / "TVA_2025-03.pdf"));
    // Runs the event loop a few times so that layout changes caused by filing are applied before
    // positions are measured.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QWidget* table = returns->findChild<QTableView*>();
    const QWidget* folder = returns->folder_field();
    // Both points are mapped into the panel's coordinates, where y grows downwards: the table's
    // bottom edge may touch the top of the folder field but not cover it.
    EXPECT_LE(table->mapTo(returns, QPoint(0, table->height())).y(),
              folder->mapTo(returns, QPoint(0, 0)).y());
    // The style sheet belongs to the whole application. It is emptied for the plain picture, set
    // to the Blue theme for the dark one, then emptied again so that later tests in the process
    // start unstyled.
    qApp->setStyleSheet(QString());
    test::save_screenshot(screen, "fiscal-declarations.png");
    qApp->setStyleSheet(style_sheet(palette_of(ThemeKind::Blue)));
    test::save_screenshot(screen, "fiscal-declarations-dark.png");
    qApp->setStyleSheet(QString());
    // The opener refers to the local variable previewed, so it is removed before that variable
    // goes away.
    set_document_opener({});
}

TEST(FiscalReturns, AClerkMayComputeButNeitherFileNorChangeOnlineFiling) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    book.accounts->create_user("compta", test::CLERK_PASSWORD, {}, "saisie");
    book.open_desktop();
    ASSERT_TRUE(book.accounts->login("compta", test::CLERK_PASSWORD));
    BookShell shell(*book.service, 2025);
    FiscalScreen screen(shell);
    // Gating acts on the widgets directly, so their enabled state can be read without showing the
    // screen.
    gate_widgets(&screen, book.service->current_user());
    EXPECT_TRUE(screen.settlement()->vat_compute()->isEnabled());
    EXPECT_TRUE(screen.declarations()->build_button()->isEnabled());
    // Computing and building stay open to the "saisie" role, while filing, packaging and saving
    // the online settings are closed to it.
    EXPECT_FALSE(screen.declarations()->file_button()->isEnabled());
    EXPECT_FALSE(screen.declarations()->package_button()->isEnabled());
    EXPECT_FALSE(screen.declarations()->save_online_button()->isEnabled());
}

}  // namespace
}  // namespace ledrino::ui
