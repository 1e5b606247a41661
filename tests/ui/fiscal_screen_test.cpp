// The tax screens driven as a user does: the rates in force and the versions,
// an update file installed (a broken one refused with its reason), the
// payroll-tax calculator; the home screen's country choice and the help
// screen's tax words.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>

#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "ui/fiscal/fiscal_screen.hpp"
#include "ui/gating.hpp"
#include "ui/help_screen.hpp"
#include "ui/home_screen.hpp"
#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;

namespace fs = std::filesystem;

// Selects and deletes what the field holds before typing; otherwise the second file path would be
// added to the first.
void type_into(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

TEST(FiscalScreen, RatesVersionsUpdateFileAndPayrollTax) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    const fs::path broken = book.dir.path() / "casse.json";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the screen reads it. Its rate of 18 is outside the accepted range of 0 to 1.
    std::ofstream(broken)
        << R"({"tax": "tva", "effective_date": "2027-01-01", "data": {"rate": 18}})";
    const fs::path update = book.dir.path() / "tva-2027.json";
    std::ofstream(update)
        << R"({"tax": "tva", "effective_date": "2027-01-01", "data": {"rate": 0.18}, "source": "Loi de finances 2027"})";
    // The year matches the update's effective date of 2027-01-01, so the new rate shows as in
    // force as soon as it is installed.
    BookShell shell(*book.service, 2027);
    FiscalScreen screen(shell);
    screen.resize(1100, 820);
    screen.show();
    screen.refresh();
    EXPECT_EQ(screen.in_force()->text(),
              QStringLiteral("En vigueur 2027 :  TVA 16 %   ·   IBP 30 %   ·   CNSS 5/13 %"));
    // The screen itself has been shown, so a false result here means that the warning label is
    // hidden.
    EXPECT_FALSE(screen.warnings()->isVisible());
    ASSERT_EQ(screen.versions()->rowCount(), 4);
    EXPECT_EQ(screen.versions()->rows()[1].cells[2].text,
              QStringLiteral("IPR 5 tranches · plafond 30 %"));

    type_into(screen.update_path(), QString::fromStdString(broken.string()));
    // Enter in the path field installs the file, just as the button does further down.
    QTest::keyClick(screen.update_path(), Qt::Key_Return);
    EXPECT_EQ(screen.install_status()->text(),
              QStringLiteral("Fichier invalide : Version 1 (tva, 2027-01-01) : le taux « rate » "
                             "doit être compris entre 0 et 1 (0.18 pour 18 %), reçu 18."));
    // The refused file leaves the list at its four starting versions.
    EXPECT_EQ(screen.versions()->rowCount(), 4);

    type_into(screen.update_path(), QString::fromStdString(update.string()));
    QTest::mouseClick(screen.install_button(), Qt::LeftButton);
    EXPECT_EQ(screen.install_status()->text(),
              QStringLiteral("1 version(s) de barème installée(s)."));
    EXPECT_EQ(screen.versions()->rowCount(), 5);
    // Only the start is compared: VAT moves from 16 to 18 %, and the rest of the line is not at
    // issue here.
    EXPECT_TRUE(
        screen.in_force()->text().startsWith(QStringLiteral("En vigueur 2027 :  TVA 18 %")));
    // The path is unchanged, so the same version is offered twice; it is recognised and not added
    // again.
    QTest::mouseClick(screen.install_button(), Qt::LeftButton);
    EXPECT_EQ(screen.install_status()->text(),
              QStringLiteral("Aucune nouvelle version (déjà à jour)."));

    // The worked value: 100 000 a month, two dependants.
    type_into(screen.pay_field(), QStringLiteral("100 000"));
    screen.dependants_field()->setFocus();
    // Each Up adds one dependant, starting from zero.
    QTest::keyClick(screen.dependants_field(), Qt::Key_Up);
    QTest::keyClick(screen.dependants_field(), Qt::Key_Up);
    QTest::mouseClick(screen.compute_button(), Qt::LeftButton);
    // The reduction is 4 % of 9,758.40, or 390.34 once rounded. Taking it off leaves 9,368.06,
    // which is 9.37 % of 100,000, and the net pay is 100,000 less that tax.
    EXPECT_EQ(screen.ipr_result()->text(),
              QStringLiteral("IPR brut 9,758.40 · réduction 390.34 · IPR dû 9,368.06 (taux "
                             "effectif 9.37 %) · net à payer 90,631.94"));
    test::save_screenshot(screen, "fiscal.png");
}

TEST(FiscalScreen, ImportIsForAdministratorsOnly) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    book.accounts->create_user("admin", test::ADMIN_PASSWORD, {}, "admin");
    book.accounts->create_user("compta", test::CLERK_PASSWORD, {}, "comptable");
    book.open_desktop();
    ASSERT_TRUE(book.accounts->login("compta", test::CLERK_PASSWORD));
    BookShell shell(*book.service, 2027);
    FiscalScreen screen(shell);
    // Applies the rights of the signed-in user, here an accountant and not an administrator, so
    // installing rates is disabled while the calculator stays usable.
    gate_widgets(&screen, book.service->current_user());
    EXPECT_FALSE(screen.install_button()->isEnabled());
    EXPECT_TRUE(screen.compute_button()->isEnabled());
}

TEST(HomeScreen, ChoosingCoteDIvoireSwitchesCurrencyAndTheHelpsTaxWords) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    BookShell shell(*book.service, 2027);
    HomeScreen home(shell);
    home.resize(1100, 800);
    home.show();
    home.refresh();
    // Takes the first combo box found on the screen; the count and the search for CIV below
    // confirm that it is the country list.
    auto* country = home.findChild<QComboBox*>();
    ASSERT_NE(country, nullptr);
    ASSERT_EQ(country->count(), 17);
    country->setFocus();
    const int civ = country->findData(QStringLiteral("CIV"));
    // Moves down one country at a time. If CIV were missing, findData would give -1 and no key
    // would be sent; the check after the loop stops the test in that case, and also if CIV came
    // before the current choice.
    for (int i = country->currentIndex(); i < civ; ++i) QTest::keyClick(country, Qt::Key_Down);
    ASSERT_EQ(country->currentData().toString(), QStringLiteral("CIV"));
    QPushButton* choose = nullptr;
    // The button is found by its label, so changing that text also means changing it here.
    for (auto* button : home.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Choisir ce pays")) choose = button;
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton);
    // The choice is written to the book itself: its currency becomes XOF, and the label kept under
    // ipr now reads ITS.
    EXPECT_EQ(book.service->currency(), "XOF");
    EXPECT_EQ(service::CountrySetup(*book.service).fiscal_labels().ipr, "ITS");
    test::save_screenshot(home, "home-civ.png");

    // Built after the country was chosen, so its text already uses the new country's tax words
    // without a refresh.
    HelpScreen help(shell);
    const QString text = help.text()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Fiscalité — Côte d'Ivoire")));
    EXPECT_TRUE(text.contains(QStringLiteral("ITS : Impôt sur les Traitements et Salaires (ITS)")));
    EXPECT_TRUE(text.contains(QStringLiteral("CNPS : Caisse Nationale de Prévoyance Sociale")));
    EXPECT_TRUE(text.contains(QStringLiteral("s'appelle N° CC")));
}

}  // namespace
}  // namespace ledrino::ui
