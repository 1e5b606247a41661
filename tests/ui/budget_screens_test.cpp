// The budget and analytique screens driven as a user does: budget rows typed
// and spread with the keyboard, a budget prefilled after its confirmation and
// exported; cost centres created, an entry tagged by its number, the result
// per cost centre following.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "data/sqlite.hpp"
#include "service/cost_centers.hpp"
#include "ui/analytique_screen.hpp"
#include "ui/budget/budget_screen.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/journal/entry_prompts.hpp"
#include "ui/journal/journal_screen.hpp"
#include "ui/table_models.hpp"
#include "ui/theme.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

// Clicks `button` and answers its question with `answer`.
void click_and_answer(QPushButton* button, const QString& answer) {
    QTimer::singleShot(50, [answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (auto* choice : box->findChildren<QPushButton*>())
            if (choice->text() == answer) QTest::mouseClick(choice, Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
}

void fill(QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

void choose(QComboBox* box, const QString& typed) {
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    box->setFocus();
    QTest::keyClicks(box, typed);
}

QString cell(RowsModel* model, int row, int column) {
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

// The rows of a model as "a | b | c" lines.
std::vector<std::string> rows_of(RowsModel* model) {
    std::vector<std::string> out;
    for (int r = 0; r < model->rowCount(); ++r) {
        QString line;
        for (int c = 0; c < model->columnCount(); ++c)
            line += (c ? QStringLiteral(" | ") : QString()) + cell(model, r, c);
        out.push_back(line.toStdString());
    }
    return out;
}

// The screen in both themes, its columns fitted again to each theme's fonts.
void shots(Screen& screen, const std::string& name) {
    for (const auto& [kind, suffix] :
         {std::pair{ThemeKind::Light, "-light.png"}, std::pair{ThemeKind::Blue, "-dark.png"}}) {
        qApp->setStyleSheet(style_sheet(palette_of(kind)));
        screen.refresh();
        test::save_screenshot(screen, name + suffix);
    }
    qApp->setStyleSheet(QString());
    screen.refresh();
}

class BudgetScreensTest : public ::testing::Test {
protected:
    BudgetScreensTest() {
        book.open(service::FrontEnd::CommandLine);
        previous_ = set_failure_handler([this](std::exception_ptr failure, bool) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                failures.push_back(e.what());
            }
        });
    }
    ~BudgetScreensTest() override {
        set_failure_handler(previous_);
        set_save_path_prompt(nullptr);
    }

    test::TestBook book;
    std::vector<std::string> failures;

private:
    FailureHandler previous_;
};

TEST_F(BudgetScreensTest, RowsTypedSpreadPrefilledAndExported) {
    book.post("2025-03-10", "VTE", "521", "701", 900'000'00);
    book.post("2025-04-12", "ACH", "601", "521", 300'000'00);
    book.post("2026-02-10", "VTE", "521", "701", 150'000'00);
    test::BookShell shell(*book.service, 2026);
    BudgetScreen screen(shell);
    screen.resize(1100, 1100);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    screen.refresh();
    EXPECT_EQ(screen.summary()->text(), QStringLiteral("Aucune ligne de budget pour 2026."));
    EXPECT_EQ(screen.source_year_field()->text(), QStringLiteral("2025"));

    // A yearly row for 701, typed and saved with the keyboard.
    fill(screen.account_field(), QStringLiteral("701"));
    fill(screen.amount_field(), QStringLiteral("1 200 000"));
    screen.save_button()->setFocus();
    QTest::keyClick(screen.save_button(), Qt::Key_Return);
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("Budget 2026 · 701 = 1,200,000.00 enregistré."));
    EXPECT_EQ(
        rows_of(screen.model()),
        (std::vector<std::string>{
            "PRODUITS |  |  |  |  | ",
            "701 | Ventes de marchandises | 1,200,000.00 | 150,000.00 | -1,050,000.00 | 12,5 %",
            " | Total produits | 1,200,000.00 | 150,000.00 | -1,050,000.00 | ",
            "CHARGES |  |  |  |  | ", " | Total charges | 0.00 | 0.00 | 0.00 | "}));

    // 1 000 for 601 spread over the months: 83.33 a month, 83.37 in December.
    fill(screen.account_field(), QStringLiteral("601"));
    fill(screen.amount_field(), QStringLiteral("1000"));
    QTest::mouseClick(screen.spread_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("1,000.00 réparti sur les 12 mois de 2026 pour le compte 601."));
    ASSERT_EQ(screen.lines_model()->rowCount(), 12);
    EXPECT_EQ(cell(screen.lines_model(), 0, 1), QStringLiteral("83.33"));
    EXPECT_EQ(cell(screen.lines_model(), 11, 0), QStringLiteral("Décembre"));
    EXPECT_EQ(cell(screen.lines_model(), 11, 1), QStringLiteral("83.37"));

    // February alone: the rows of that month only.
    choose(screen.period_box(), QStringLiteral("F"));
    EXPECT_EQ(screen.period_box()->currentText(), QStringLiteral("Février"));
    EXPECT_EQ(rows_of(screen.model()),
              (std::vector<std::string>{
                  "PRODUITS |  |  |  |  | ", " | Total produits | 0.00 | 0.00 | 0.00 | ",
                  "CHARGES |  |  |  |  | ",
                  "601 | Achats de marchandises | 83.33 | 0.00 | -83.33 | 0,0 %",
                  " | Total charges | 83.33 | 0.00 | -83.33 | "}));
    shots(screen, "budget-month");
    QTest::keyClick(screen.period_box(), Qt::Key_Home);
    EXPECT_EQ(screen.period_box()->currentText(), QStringLiteral("Année entière"));

    // Prefilled from 2025 × 1,1 once confirmed; declining changes nothing.
    fill(screen.factor_field(), QStringLiteral("1,1"));
    click_and_answer(screen.prefill_button(), QStringLiteral("Non"));
    EXPECT_EQ(cell(screen.model(), 4, 2), QStringLiteral("1,000.00"));
    click_and_answer(screen.prefill_button(), QStringLiteral("Oui"));
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("2 ligne(s) de budget 2026 pré-remplie(s) d'après le réalisé 2025."));
    EXPECT_EQ(cell(screen.model(), 1, 2), QStringLiteral("990,000.00"));
    EXPECT_EQ(cell(screen.model(), 4, 2), QStringLiteral("330,000.00"));
    EXPECT_GT(shell.refreshes, 0);

    // A row picked in the report fills the form; a wrong amount is refused.
    QTest::mouseClick(screen.table()->viewport(), Qt::LeftButton, {},
                      screen.table()->visualRect(screen.model()->index(4, 1)).center());
    EXPECT_EQ(screen.account_field()->text(), QStringLiteral("601"));
    EXPECT_EQ(cell(screen.lines_model(), 0, 2), QStringLiteral("D'après réalisé 2025"));
    fill(screen.amount_field(), QStringLiteral("abc"));
    QTest::mouseClick(screen.save_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Montant invalide : « abc »."));
    shots(screen, "budget-year");

    // Export: the CSV choice writes the year's budget.
    const auto target = book.dir.path() / "budget.csv";
    QString suggested;
    set_save_path_prompt([&](QWidget*, const QString& name, const QString&) {
        suggested = name;
        return QString::fromStdString(target.string());
    });
    QTimer::singleShot(50, [] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu) return;
        QTest::keyClick(menu, Qt::Key_Up);  // the last entry: CSV
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(screen.export_bar()->button(), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(suggested, QStringLiteral("budget_2026.csv"));
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST_F(BudgetScreensTest, CostCentresCreatedAndAnEntryTaggedByItsNumber) {
    book.post("2026-03-10", "VTE", "521", "701", 500'000'00);
    book.post("2026-03-11", "ACH", "601", "521", 200'000'00);
    const std::string number =
        book.service->db()
            .query_value<std::string>("SELECT entry_number FROM entries ORDER BY id LIMIT 1")
            .value();
    test::BookShell shell(*book.service, 2026);
    AnalytiqueScreen screen(shell);
    screen.resize(1000, 900);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    screen.refresh();
    EXPECT_EQ(rows_of(screen.results_model()),
              (std::vector<std::string>{"— | Non ventilé | 200,000.00 | 500,000.00 | 300,000.00"}));

    fill(screen.code_field(), QStringLiteral(" PROD "));
    fill(screen.name_field(), QStringLiteral("Production"));
    QTest::keyClick(screen.name_field(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Centre de coût PROD « Production » créé."));
    // The same code again goes to the error dialog; nothing is added.
    fill(screen.code_field(), QStringLiteral("PROD"));
    QTest::mouseClick(screen.add_button(), Qt::LeftButton);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Le centre de coût « PROD » existe déjà : choisissez un autre code.");
    EXPECT_EQ(screen.centers_model()->rowCount(), 1);
    failures.clear();

    fill(screen.entry_field(), QString::fromStdString(number));
    choose(screen.center_box(), QStringLiteral("PROD"));
    QTest::keyClick(screen.entry_field(), Qt::Key_Return);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Écriture %1 affectée à PROD — Production.")
                                           .arg(QString::fromStdString(number)));
    EXPECT_EQ(rows_of(screen.results_model()),
              (std::vector<std::string>{"PROD | Production | 0.00 | 500,000.00 | 500,000.00",
                                        "— | Non ventilé | 200,000.00 | 0.00 | -200,000.00"}));
    shots(screen, "analytique");

    fill(screen.entry_field(), QStringLiteral("ECR-1999-000001"));
    QTest::mouseClick(screen.assign_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Écriture « ECR-1999-000001 » introuvable."));

    // In use: the deletion is refused through the error dialog.
    QTest::mouseClick(
        screen.centers_table()->viewport(), Qt::LeftButton, {},
        screen.centers_table()->visualRect(screen.centers_model()->index(0, 0)).center());
    click_and_answer(screen.delete_button(), QStringLiteral("Oui"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Centre de coût utilisé par des écritures : suppression impossible.");
}

TEST_F(BudgetScreensTest, TheJournalScreenTagsAnEntryWithTheChosenCostCentre) {
    book.service->set_manual_clock(true, "2026-03-10T09:00:00");
    std::vector<test::Told> told;
    set_entry_prompts({.tell =
                           [&](const QString& title, const QString& text, bool) {
                               told.push_back({title, text});
                           },
                       .ask = [&](const QString&, const QString&) { return true; },
                       .ask_text = {}});
    test::BookShell shell(*book.service, 2026);
    {
        JournalScreen screen(shell);
        screen.refresh();
        // No cost centre yet: nothing to choose, the field stays out of the way.
        EXPECT_FALSE(screen.cost_center_box()->isEnabled());
    }
    const auto com = service::CostCenters(*book.service).add_cost_center("COM", "Commercial");
    JournalScreen screen(shell);
    screen.resize(1000, 760);
    screen.show();
    screen.refresh();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    ASSERT_TRUE(screen.cost_center_box()->isEnabled());
    EXPECT_EQ(screen.cost_center_box()->currentText(), QStringLiteral("— aucun —"));

    QTest::mouseClick(screen.description_field(), Qt::LeftButton);
    screen.description_field()->setFocus(Qt::MouseFocusReason);
    test::type(QStringLiteral("Annonce radio"));
    // Currency, then (the rate being disabled) the cost centre.
    test::press(Qt::Key_Tab);
    test::press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), screen.cost_center_box());
    test::type(QStringLiteral("COM"));
    test::press(Qt::Key_Tab);
    test::type(QStringLiteral("627"));
    test::press(Qt::Key_Tab);
    test::press(Qt::Key_Tab);
    test::type(QStringLiteral("25000"));
    test::press(Qt::Key_Return);
    test::type(QStringLiteral("521"));
    test::press(Qt::Key_Return);
    test::press(Qt::Key_Return, Qt::ControlModifier);
    set_entry_prompts({});
    ASSERT_TRUE(told.empty()) << told.front().text.toStdString();
    const auto entries = book.service->entries(2026);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].cost_center_id, com.id);
    // The choice stays for the next entry.
    EXPECT_EQ(screen.cost_center_box()->currentText(), QStringLiteral("COM — Commercial"));
}

}  // namespace
}  // namespace ledrino::ui
