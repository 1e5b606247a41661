// A new accountant's first day, as a person does it: sign in, type a sale
// with its VAT on the guided screen and a three-line purchase on the journal
// screen with the keyboard alone, then find both in the journal list, the
// trial balance, the ledger and the statements without restarting. Pictures
// of both screens at the smallest window and a larger one go to
// <build>/screenshots.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include "ui/balance_screen.hpp"
#include "ui/failure_guard.hpp"
#include "ui/journal/entry_prompts.hpp"
#include "ui/journal/journal_screen.hpp"
#include "ui/journal/quick_screen.hpp"
#include "ui/ledger_screen.hpp"
#include "ui/main_window.hpp"
#include "ui/statements_screen.hpp"
#include "ui/table_models.hpp"
#include "ui/theme.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::press;
using test::type;

void tabs(int n) {
    for (int i = 0; i < n; ++i) press(Qt::Key_Tab);
}

// The amount of a row's column, or nothing when the row is absent.
std::optional<std::int64_t> amount_in(const RowsModel& model, const QString& first_cell,
                                      int column) {
    for (const auto& row : model.rows())
        if (!row.cells.empty() && row.cells[0].text.startsWith(first_cell))
            return row.cells[static_cast<std::size_t>(column)].amount;
    return std::nullopt;
}

TEST(JournalAcceptance, NewAccountantTypesASaleAndAPurchaseAndSeesThemEverywhere) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    book.accounts->create_user("awa", test::ADMIN_PASSWORD, "Awa Mbuyi", "admin");
    book.accounts->create_user("jean", test::CLERK_PASSWORD, "Jean Ilunga", "comptable");
    book.open_desktop();
    std::vector<std::string> failures;
    const FailureHandler previous = set_failure_handler([&](std::exception_ptr failure, bool) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        }
    });
    qApp->setStyleSheet(style_sheet(palette_of(ThemeKind::Light)));
    // No question or refusal is expected on the way; any would be a failure.
    set_entry_prompts(
        {.tell = [&](const QString& title, const QString& text,
                     bool) { failures.push_back((title + " : " + text).toStdString()); },
         .ask =
             [&](const QString& title, const QString& text) {
                 failures.push_back((title + " : " + text).toStdString());
                 return true;
             },
         .ask_text = {}});

    const auto user = book.accounts->login("jean", test::CLERK_PASSWORD);
    ASSERT_TRUE(user.has_value());
    auto window = std::make_unique<MainWindow>(*book.service, *book.accounts);
    window->set_notices_enabled(false);
    window->add_standard_screens();
    window->apply_user(*user);
    window->resize(980, 700);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const int year = window->year();

    // ---- the guided sale: Ctrl+F, the screen's name, Enter; the operation
    // list, Enter; the amount; Ctrl+Enter.
    press(Qt::Key_F, Qt::ControlModifier);
    type(QStringLiteral("saisie g"));
    press(Qt::Key_Return);
    ASSERT_EQ(window->current_screen(), "quick");
    auto* quick = static_cast<QuickScreen*>(window->host().built("quick"));
    QApplication::processEvents();
    quick->operations()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), quick->field("montant_ht"));
    type(QStringLiteral("1000"));
    tabs(1);
    test::save_screenshot(*window, "quick-980x700.png");
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(failures.empty()) << failures.front();
    ASSERT_TRUE(quick->status_label()->text().startsWith(QStringLiteral("Écriture n°")))
        << quick->status_label()->text().toStdString();

    // ---- the journal: a purchase on three lines, the last one balancing.
    press(Qt::Key_F, Qt::ControlModifier);
    type(QStringLiteral("journal"));
    press(Qt::Key_Return);
    ASSERT_EQ(window->current_screen(), "journal");
    auto* journal = static_cast<JournalScreen*>(window->host().built("journal"));
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), journal->date_field());
    tabs(1);
    press(Qt::Key_Up);  // ACH, just above VTE
    tabs(1);
    type(QStringLiteral("FF-2231"));
    tabs(1);
    type(QStringLiteral("Achat de marchandises"));
    tabs(2);
    type("601");
    tabs(2);
    type("500");
    press(Qt::Key_Return);
    type("4452");
    tabs(2);
    type("80");
    press(Qt::Key_Return);
    type("401");
    press(Qt::Key_Return);
    test::save_screenshot(*window, "journal-980x700.png");
    ASSERT_TRUE(failures.empty()) << failures.front();
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(failures.empty()) << failures.front();

    const auto entries = book.service->entries(year);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].journal_code, "ACH");
    EXPECT_EQ(entries[1].lines[2], domain::EntryLine("401", "Achat de marchandises", 0, 58000));
    ASSERT_EQ(journal->entries_model()->rowCount(), 2);
    EXPECT_EQ(journal->entries_model()->index(0, 3).data().toString(),
              QStringLiteral("Achat de marchandises"));

    // ---- the reports follow without a restart.
    ASSERT_TRUE(window->select_screen("balance"));
    auto* balance = static_cast<BalanceScreen*>(window->host().built("balance"));
    EXPECT_TRUE(amount_in(*balance->model(), "701", 3) || amount_in(*balance->model(), "701", 2));
    bool has_601 = false, has_4431 = false;
    for (const auto& row : balance->model()->rows()) {
        has_601 |= row.cells[0].text == "601";
        has_4431 |= row.cells[0].text == "4431";
    }
    EXPECT_TRUE(has_601 && has_4431);

    window->open_ledger("571");
    ASSERT_EQ(window->current_screen(), "ledger");
    auto* ledger = static_cast<LedgerScreen*>(window->host().built("ledger"));
    ASSERT_EQ(ledger->model()->rowCount(), 1);
    EXPECT_EQ(ledger->model()->record_at(0)->debit, 116000);

    ASSERT_TRUE(window->select_screen("statements"));
    auto* statements = static_cast<StatementsScreen*>(window->host().built("statements"));
    bool sales_shown = false;
    for (const auto& row : statements->sig_model()->rows())
        for (const auto& cell : row.cells) sales_shown |= cell.has_amount && cell.amount == 100000;
    EXPECT_TRUE(sales_shown);

    // ---- pictures at a larger size.
    window->resize(1400, 900);
    ASSERT_TRUE(window->select_screen("journal"));
    test::save_screenshot(*window, "journal-1400x900.png");
    ASSERT_TRUE(window->select_screen("quick"));
    test::save_screenshot(*window, "quick-1400x900.png");
    EXPECT_TRUE(failures.empty());
    window.reset();
    set_entry_prompts({});
    set_failure_handler(previous);
}

}  // namespace
}  // namespace ledrino::ui
