// The journal screen typed as an accountant does, from the keyboard: a
// three-line sale, the refusals of a bad line or a bad entry, an entry in
// dollars, an entry queued while another workstation writes, deletion, and
// the batch import dialog.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "service/currencies.hpp"
#include "service/user_accounts.hpp"
#include "ui/journal/account_field.hpp"
#include "ui/journal/batch_import_dialog.hpp"
#include "ui/journal/entry_prompts.hpp"
#include "ui/journal/journal_screen.hpp"
#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;
using test::press;
using test::Told;
using test::type;

using test::ADMIN_PASSWORD;

// Tab `n` times, then type over what the field holds.
void tab_and_type(int n, const QString& text) {
    // Arriving in a line edit by Tab selects its content, which is why the text typed next
    // replaces it.
    for (int i = 0; i < n; ++i) press(Qt::Key_Tab);
    // With an empty text only the focus moves and the field keeps what it had, for instance a
    // proposed amount.
    if (!text.isEmpty()) type(text);
}

// Gives each test a book of its own, a journal screen opened on request and a record of what the
// screen says. Text prompts are left unset, as the tests here do not save templates.
class JournalScreenTest : public ::testing::Test {
protected:
    JournalScreenTest() {
        book.open(service::FrontEnd::CommandLine);
        // Makes the date proposed by the form predictable: 2026-03-10.
        book.service->set_manual_clock(true, "2026-03-10T09:00:00");
        service::Currencies(*book.service).add_currency("USD", "Dollar américain", "$", 2850);
        shell = std::make_unique<BookShell>(*book.service);
        // Refusals and questions share one list, so `told.size()` counts both. The value of
        // `answer` is read at the moment of the question, so a test can refuse first and accept
        // later.
        set_entry_prompts({.tell =
                               [this](const QString& title, const QString& text, bool) {
                                   told.push_back({title, text});
                               },
                           .ask =
                               [this](const QString& title, const QString& text) {
                                   told.push_back({title, text});
                                   return answer;
                               },
                           .ask_text = {}});
    }
    // The handlers point into this fixture, so they must be gone before its members are.
    ~JournalScreenTest() override { set_entry_prompts({}); }

    // Opens the screen only when called, so a test can first post entries or change the service it
    // runs on. The wait for activation matters because the tests compare the application's focus
    // widget and type into it.
    JournalScreen& open_screen() {
        screen = std::make_unique<JournalScreen>(*shell);
        screen->resize(1000, 760);
        screen->show();
        screen->refresh();
        screen->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        return *screen;
    }

    // Starts typing in the entry's description: focus there by a click.
    void click_into(QWidget* field) {
        QTest::mouseClick(field, Qt::LeftButton);
        field->setFocus(Qt::MouseFocusReason);
        // A failed ASSERT here leaves only this helper, not the test that called it; the failure
        // is recorded all the same.
        ASSERT_EQ(QApplication::focusWidget(), field);
    }

    // Reads back from the service rather than from the screen's list, so a display error cannot
    // hide a posting error. Only entries of 2026 are returned, the year used throughout these
    // tests.
    std::vector<domain::JournalEntry> posted() { return book.service->entries(2026); }

    // The order matters on destruction, which runs from last to first: the screen goes before its
    // shell, and the shell before the book's service.
    test::TestBook book;
    std::unique_ptr<BookShell> shell;
    std::unique_ptr<JournalScreen> screen;
    std::vector<Told> told;
    bool answer = true;
};

TEST_F(JournalScreenTest, ThreeLineSaleTypedWithTheKeyboardOnly) {
    JournalScreen& s = open_screen();
    EXPECT_EQ(s.date_field()->text(), "2026-03-10");
    EXPECT_EQ(s.journal_box()->currentData().toString(), "VTE");
    // No rate is needed in the book's own currency; a disabled field is also skipped by Tab, which
    // the Tab counts below rely on.
    EXPECT_FALSE(s.rate_field()->isEnabled());

    click_into(s.reference_field());
    type("FAC-0042");
    tab_and_type(1, QStringLiteral("Vente comptoir"));
    // Currency, then (the rate being disabled) the account of the first line.
    tab_and_type(2, "411");
    ASSERT_EQ(QApplication::focusWidget(), s.account_field());
    // Two Tabs go from the account over the label to the debit. The amount is typed the French
    // way, with a space for thousands and a comma for decimals.
    tab_and_type(2, QStringLiteral("1 160,00"));
    press(Qt::Key_Return);
    ASSERT_EQ(s.pending().size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), s.account_field());
    // The balancing amount waits on the other side.
    EXPECT_EQ(s.credit_field()->text(), "1160.00");

    type("701");
    tab_and_type(1, QStringLiteral("Marchandises"));
    // From the label, two Tabs pass the debit and reach the credit, where 1000 replaces the
    // proposed 1160.00.
    tab_and_type(2, "1000");
    press(Qt::Key_Return);
    // What is still missing: 1160.00 debited less 1000.00 credited.
    EXPECT_EQ(s.credit_field()->text(), "160.00");
    // The proposed amount is taken as it is.
    type("4431");
    press(Qt::Key_Return);
    ASSERT_EQ(s.pending().size(), 3u);
    EXPECT_TRUE(s.totals_label()->text().contains(QStringLiteral("✓ équilibrée")));
    // Once debits equal credits there is nothing left to propose, so both amounts stay empty.
    EXPECT_TRUE(s.debit_field()->text().isEmpty() && s.credit_field()->text().isEmpty());

    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(told.empty()) << told.front().text.toStdString();
    const auto entries = posted();
    ASSERT_EQ(entries.size(), 1u);
    const domain::JournalEntry& e = entries[0];
    EXPECT_EQ(e.journal_code, "VTE");
    EXPECT_EQ(e.reference, "FAC-0042");
    EXPECT_EQ(e.description, "Vente comptoir");
    ASSERT_EQ(e.lines.size(), 3u);
    // The first and third lines were typed without a label and take the entry's description; the
    // second keeps its own. Amounts are in hundredths: 1160.00 is 116000, balanced by 100000 +
    // 16000.
    EXPECT_EQ(e.lines[0], domain::EntryLine("411", "Vente comptoir", 116000, 0));
    EXPECT_EQ(e.lines[1], domain::EntryLine("701", "Marchandises", 0, 100000));
    EXPECT_EQ(e.lines[2], domain::EntryLine("4431", "Vente comptoir", 0, 16000));
    EXPECT_TRUE(s.status_label()->text().startsWith(QStringLiteral("Écriture n°")));
    // The form is ready for the next entry; the list shows this one on top.
    EXPECT_TRUE(s.pending().empty());
    EXPECT_TRUE(s.description_field()->text().isEmpty());
    EXPECT_EQ(s.entries_model()->rowCount(), 1);
    EXPECT_EQ(s.entries_model()->index(0, 3).data().toString(), "Vente comptoir");
    EXPECT_GE(shell->refreshes, 1);
}

TEST_F(JournalScreenTest, AccountsAreFoundByNameAsWellAsByCode) {
    JournalScreen& s = open_screen();
    click_into(s.account_field());
    type("caisse");
    QCompleter* completer = s.account_field()->suggestions();
    // Down and Enter would prove nothing without a suggestion to pick, so the test stops here if
    // there is none.
    ASSERT_GT(completer->completionCount(), 0);
    // Down picks the first suggestion, Enter takes it into the field.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    // Lets events still queued after the choice run before the field and the focus are read.
    QApplication::processEvents();
    EXPECT_TRUE(s.account_field()->text().startsWith("57"))
        << s.account_field()->text().toStdString();
    EXPECT_TRUE(told.empty()) << told.front().text.toStdString();
    // Enter was used up by the suggestion: it did not also try to add the line, which has no
    // amount yet and would have been refused.
    EXPECT_TRUE(s.pending().empty());
    EXPECT_EQ(QApplication::focusWidget(), s.label_field());
}

TEST_F(JournalScreenTest, ABadLineIsRefusedBeforeItReachesThePendingList) {
    // One line to type and the exact refusal it must get.
    struct Case {
        const char* account;
        const char* debit;
        const char* credit;
        const char* message;
    };
    // The rows cover the account first, then the amounts. "-5" is readable but is no valid debit,
    // so it gets the same message as an empty line, while "1O" ends in a letter O and "12,5,0" has
    // two commas, so neither can be read as a number.
    const Case cases[] = {
        {"", "10", "", "Choisissez un compte."},
        {"999999", "10", "", "Compte inconnu : 999999"},
        {"571", "10", "10", "Saisissez soit un débit, soit un crédit (pas les deux)."},
        {"571", "", "", "Saisissez soit un débit, soit un crédit (pas les deux)."},
        {"571", "-5", "", "Saisissez soit un débit, soit un crédit (pas les deux)."},
        {"571", "1O", "", "Montants invalides."},
        {"571", "", "12,5,0", "Montants invalides."},
    };
    JournalScreen& s = open_screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        told.clear();
        click_into(s.account_field());
        s.account_field()->selectAll();
        // Typing an empty account erases nothing, so the previous row's account is removed with a
        // key.
        press(Qt::Key_Backspace);
        type(QString::fromUtf8(c.account));
        tab_and_type(2, QString::fromUtf8(c.debit));
        tab_and_type(1, QString::fromUtf8(c.credit));
        press(Qt::Key_Return);
        // A single message: the line is refused at the first problem found.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].title, "Ligne");
        EXPECT_EQ(told[0].text.toStdString(), c.message);
        EXPECT_TRUE(s.pending().empty());
        // A refused line leaves its amounts in the fields, and an empty text would not overwrite
        // them on the next pass.
        for (QLineEdit* f : {s.debit_field(), s.credit_field()}) f->clear();
    }
}

TEST_F(JournalScreenTest, ABadEntryIsRefusedAndNothingIsPosted) {
    // A null message means that only the title is compared, as for the unbalanced entry.
    struct Case {
        const char* date;
        const char* description;
        const char* currency;
        const char* rate;
        bool balanced;
        const char* title;
        const char* message;
    };
    // Each row has one fault in an entry that is otherwise acceptable: a month 13, a date in
    // another order, a description of spaces only, a rate that is not a number, a rate of zero,
    // and totals that differ.
    const Case cases[] = {
        {"2026-13-01", "Vente", "CDF", "", true, "Écriture", "Date invalide (AAAA-MM-JJ)."},
        {"10/03/2026", "Vente", "CDF", "", true, "Écriture", "Date invalide (AAAA-MM-JJ)."},
        {"2026-03-10", "  ", "CDF", "", true, "Écriture", "Saisissez un libellé d'opération."},
        {"2026-03-10", "Vente", "USD", "deux", true, "Écriture", "Taux de change invalide."},
        {"2026-03-10", "Vente", "USD", "0", true, "Écriture", "Le taux doit être positif."},
        {"2026-03-10", "Vente", "CDF", "", false, "Écriture non équilibrée", nullptr},
    };
    JournalScreen& s = open_screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date + std::string(" ") + (c.message ? c.message : c.title));
        told.clear();
        // Lines first (the header fields are cleared only by a posting).
        click_into(s.account_field());
        type("571");
        tab_and_type(2, "100");
        press(Qt::Key_Return);
        // The second line takes the proposed credit of 100.00, which balances the entry unless the
        // row asks otherwise.
        type("701");
        if (!c.balanced) {
            // Three Tabs reach the credit without typing anything; the proposal is then replaced
            // by 90, leaving 100 against 90.
            tab_and_type(3, "");
            s.credit_field()->selectAll();
            type("90");
        }
        press(Qt::Key_Return);
        ASSERT_EQ(s.pending().size(), 2u);

        s.currency_box()->setFocus();
        s.currency_box()->setCurrentIndex(s.currency_box()->findText(c.currency));
        // setCurrentIndex alone does not emit activated, the signal Qt keeps for a choice made by
        // the user.
        Q_EMIT s.currency_box()->activated(s.currency_box()->currentIndex());
        // Only the dollar rows carry a rate; in francs the field is left alone.
        if (*c.rate) {
            click_into(s.rate_field());
            s.rate_field()->selectAll();
            type(c.rate);
        }
        click_into(s.date_field());
        s.date_field()->selectAll();
        type(c.date);
        click_into(s.description_field());
        s.description_field()->selectAll();
        type(QString::fromUtf8(c.description));
        // Key_Enter is the key of the numeric keypad, whereas the other tests post with
        // Key_Return, so both keys are covered.
        press(Qt::Key_Enter, Qt::ControlModifier);

        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].title.toStdString(), c.title);
        if (c.message) {
            EXPECT_EQ(told[0].text.toStdString(), c.message);
        }
        EXPECT_TRUE(posted().empty());
        EXPECT_EQ(s.pending().size(), 2u);  // kept for correcting
        // Empties the list for the next row, since a refused entry keeps its lines. Row 0 is
        // removed again and again because the rows below move up.
        while (!s.pending().empty()) {
            s.pending_table()->selectRow(0);
            QTest::mouseClick(s.remove_button(), Qt::LeftButton);
        }
    }
}

TEST_F(JournalScreenTest, DollarEntryIsPostedInTheBookCurrencyAtItsRate) {
    JournalScreen& s = open_screen();
    const int usd = s.currency_box()->findText("USD");
    // findText gives -1 for an unknown text, which would leave the box without a selection.
    ASSERT_GE(usd, 0);
    s.currency_box()->setCurrentIndex(usd);
    Q_EMIT s.currency_box()->activated(usd);
    EXPECT_TRUE(s.rate_field()->isEnabled());
    EXPECT_EQ(s.rate_field()->text(), "2850");

    click_into(s.description_field());
    type(QStringLiteral("Achat fournitures"));
    click_into(s.account_field());
    type("605");
    tab_and_type(2, "10");
    press(Qt::Key_Return);
    // The balancing credit of 10.00 is proposed in dollars, so typing the account is enough.
    type("521");
    press(Qt::Key_Return);
    // Until it is posted, the entry is totalled in the currency typed, not in francs.
    EXPECT_TRUE(s.totals_label()->text().contains("10.00"));
    // A refresh does not undo what is being typed.
    s.refresh();
    EXPECT_EQ(s.pending().size(), 2u);
    EXPECT_EQ(s.rate_field()->text(), "2850");
    // Puts the focus back inside the form, so that Ctrl+Enter reaches the screen whatever the
    // refresh did to it.
    s.account_field()->setFocus();
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(told.empty()) << told.front().text.toStdString();

    const auto entries = posted();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].currency, "USD");
    EXPECT_EQ(entries[0].rate, 2850.0);
    // 10 USD x 2850 = 28 500 francs, or 2850000 in hundredths. The conversion applies to both
    // sides, so the entry stays balanced.
    EXPECT_EQ(entries[0].lines[0].debit(), 2850000);  // 28 500.00
    EXPECT_EQ(entries[0].lines[1].credit(), 2850000);
    EXPECT_TRUE(s.status_label()->text().endsWith(QStringLiteral("(USD@2850 → CDF)")));
    EXPECT_TRUE(s.entries_model()->index(0, 3).data().toString().endsWith(
        QStringLiteral("   ·  USD@2850")));
}

TEST_F(JournalScreenTest, DeleteOnAPendingLineErasesIt) {
    JournalScreen& s = open_screen();
    click_into(s.account_field());
    type("571");
    tab_and_type(2, "100");
    press(Qt::Key_Return);
    type("701");
    press(Qt::Key_Return);
    ASSERT_EQ(s.pending().size(), 2u);
    // A table receives its mouse events through its viewport, so the click is aimed there, at the
    // middle of the first row's cell.
    QTest::mouseClick(
        s.pending_table()->viewport(), Qt::LeftButton, {},
        s.pending_table()->visualRect(s.pending_table()->model()->index(0, 0)).center());
    ASSERT_EQ(QApplication::focusWidget(), s.pending_table());
    QTest::keyClick(s.pending_table(), Qt::Key_Delete);
    // A line not yet posted is erased without a question, unlike an entry of the book.
    EXPECT_TRUE(told.empty()) << told.front().text.toStdString();
    ASSERT_EQ(s.pending().size(), 1u);
    EXPECT_EQ(s.pending()[0].account_code(), "701");
    // Only the credit of 100 is left, so the totals must no longer be marked as balanced.
    EXPECT_FALSE(s.totals_label()->property("balanced").toBool());
}

TEST_F(JournalScreenTest, EnterOnAnEntryOpensItsDetail) {
    // Posted straight through the book before the screen opens, so the list shows it from its
    // first refresh.
    book.post("2026-02-01", "CAI", "571", "701", 5000, "Vente A");
    JournalScreen& s = open_screen();
    s.entries_table()->setFocus();
    s.entries_table()->selectRow(0);
    QString title;
    int lines = -1;
    // The detail is a modal dialog and the Enter key does not return until it closes. The timer is
    // therefore started first; it reads the dialog from inside that wait and then dismisses it.
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // If no dialog came up, the title stays empty and `lines` stays at -1, so the checks at
        // the end fail.
        if (!dialog) return;
        title = dialog->windowTitle();
        if (auto* table = dialog->findChild<QTableView*>()) lines = table->model()->rowCount();
        dialog->reject();
    });
    press(Qt::Key_Return);
    EXPECT_EQ(title, QStringLiteral("Écriture ECR-2026-000001"));
    EXPECT_EQ(lines, 3);  // two lines and their total
}

TEST_F(JournalScreenTest, DeleteAsksThenRemovesTheSelectedEntry) {
    book.post("2026-02-01", "CAI", "571", "701", 5000, "Vente A");
    book.post("2026-02-02", "CAI", "571", "701", 7000, "Vente B");
    JournalScreen& s = open_screen();
    ASSERT_EQ(s.entries_model()->rowCount(), 2);
    EXPECT_EQ(s.entries_model()->index(0, 3).data().toString(), "Vente B");  // newest first
    s.entries_table()->setFocus();
    // The first row is the newest entry, Vente B; it is the one that must disappear.
    s.entries_table()->selectRow(0);

    answer = false;
    press(Qt::Key_Delete);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].text.startsWith(QStringLiteral("Supprimer l'écriture n°")));
    // The question alone removes nothing.
    EXPECT_EQ(posted().size(), 2u);

    answer = true;
    // The row is not selected again: a refused deletion must leave the selection in place for this
    // second try.
    press(Qt::Key_Delete);
    const auto left = posted();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].description, "Vente A");
    EXPECT_EQ(s.entries_model()->rowCount(), 1);
}

TEST_F(JournalScreenTest, EntryIsQueuedWhileAnotherWorkstationWrites) {
    // Both users are created while the book is still open as the command line, before any
    // workstation takes the lock.
    book.accounts->create_user("awa", ADMIN_PASSWORD, "Awa Mbuyi", "admin");
    book.accounts->create_user("jean", test::CLERK_PASSWORD, "", "comptable");
    // Awa writes from another workstation.
    service::LedrinoService other(book.options(service::FrontEnd::Desktop));
    service::UserAccounts other_accounts(other);
    ASSERT_TRUE(other_accounts.login("awa", ADMIN_PASSWORD).has_value());
    // From here on this second service holds the right to write, and it keeps it until the end of
    // the test because `other` stays in scope.
    ASSERT_TRUE(other.enable_locking("awa"));

    book.open_desktop();
    // The shell made by the constructor predates the switch to the desktop front end, so a new one
    // is built on the current service before the screen uses it.
    shell = std::make_unique<BookShell>(*book.service);
    ASSERT_TRUE(book.accounts->login("jean", test::CLERK_PASSWORD).has_value());
    book.service->enable_locking("jean");
    // Jean asked for the lock but did not get it; without this condition the entry would be posted
    // directly and the test would prove nothing.
    ASSERT_FALSE(book.service->holds_lock());

    JournalScreen& s = open_screen();
    click_into(s.description_field());
    type(QStringLiteral("Vente du soir"));
    click_into(s.account_field());
    type("571");
    tab_and_type(2, "25");
    press(Qt::Key_Return);
    type("701");
    press(Qt::Key_Return);
    press(Qt::Key_Return, Qt::ControlModifier);

    // The operator is told once that the entry is waiting, and by whom it is held up; either the
    // full name or the login may open the sentence.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, QStringLiteral("Mise en file d'attente"));
    EXPECT_TRUE(told[0].text.startsWith(QStringLiteral("Awa")) ||
                told[0].text.startsWith(QStringLiteral("awa")))
        << told[0].text.toStdString();
    EXPECT_TRUE(told[0].text.contains(QStringLiteral("file d'attente")));
    EXPECT_EQ(book.service->pending_writes(), 1);
    // A queued entry counts as accepted, so the form is emptied just as after a posting; keeping
    // the lines would invite typing it twice.
    EXPECT_TRUE(s.pending().empty());
}

// ---------------------------------------------------------------------------
// Batch import

class BatchDialogTest : public JournalScreenTest {
protected:
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto path = book.dir.path() / name;
        // Binary mode writes the bytes as given, with no change to line endings. The temporary
        // stream closes at the end of the statement, so the file is complete before its path is
        // returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(BatchDialogTest, PreviewsThenImportsEveryEntryAndRefreshes) {
    // Rows that share a piece form one entry: three for F1 and two for R1. The amount 1 160,00 is
    // quoted because its decimal comma would otherwise split the column.
    const auto file = write("lot.csv",
                            "date,journal,piece,libelle,compte,debit,credit\n"
                            "2026-02-01,VTE,F1,Vente 1,411,\"1 160,00\",\n"
                            "2026-02-01,VTE,F1,Vente 1,701,,1000\n"
                            "2026-02-01,VTE,F1,Vente 1,4431,,160\n"
                            "2026-02-03,BQ,R1,Règlement,521,1160,\n"
                            "2026-02-03,BQ,R1,Règlement,411,,1160\n");
    BatchImportDialog dialog(*shell);
    dialog.show();
    dialog.preview_file(file);
    EXPECT_EQ(dialog.summary()->text(),
              QStringLiteral("2 écritures équilibrées prêtes à importer (total 2,320.00 CDF)."));
    // Previewing only reads the file; the book changes on the click below. The announced total is
    // 1,160.00 for each of the two entries.
    EXPECT_TRUE(posted().empty());
    ASSERT_TRUE(dialog.import_button()->isEnabled());
    QTest::mouseClick(dialog.import_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.summary()->text(), QStringLiteral("2 écritures importées avec succès."));
    EXPECT_EQ(posted().size(), 2u);
    // One refresh for the whole batch, not one per entry.
    EXPECT_EQ(shell->refreshes, 1);
    EXPECT_FALSE(dialog.import_button()->isEnabled());  // not twice by mistake
}

TEST_F(BatchDialogTest, ABatchAlreadyImportedIsImportedAgainOnlyWhenAsked) {
    // The same layout with semicolons and accented headings, which the import must recognise as
    // well.
    const auto file = write("lot.csv",
                            "date;journal;pièce;libellé;compte;débit;crédit\n"
                            "2026-02-01;CAI;T1;Vente;571;50;\n"
                            "2026-02-01;CAI;T1;Vente;701;;50\n");
    {
        // The first import gets a dialog of its own, destroyed with this block, so the duplicate
        // can only be noticed from the book itself.
        BatchImportDialog first(*shell);
        first.preview_file(file);
        QTest::mouseClick(first.import_button(), Qt::LeftButton);
        ASSERT_EQ(posted().size(), 1u);
        EXPECT_TRUE(told.empty());
    }
    BatchImportDialog dialog(*shell);
    dialog.preview_file(file);
    EXPECT_TRUE(dialog.summary()->text().contains(QStringLiteral("déjà dans le livre")))
        << dialog.summary()->text().toStdString();
    // The duplicate is listed, yet it does not block the import the way an error does: the button
    // still works and asks first.
    ASSERT_EQ(dialog.problems()->count(), 1);
    EXPECT_TRUE(dialog.problems()->item(0)->text().startsWith(
        QStringLiteral("Pièce « T1 » (2026-02-01) : déjà présente dans le livre (écriture ")));
    answer = false;
    QTest::mouseClick(dialog.import_button(), Qt::LeftButton);
    ASSERT_EQ(told.size(), 1u);
    // Refusing leaves the single entry of the first import.
    EXPECT_EQ(posted().size(), 1u);
    answer = true;
    QTest::mouseClick(dialog.import_button(), Qt::LeftButton);
    EXPECT_EQ(posted().size(), 2u);
}

TEST_F(BatchDialogTest, ABatchWithProblemsListsThemAndImportsNothing) {
    // F1 is out of balance, 100 against 90, and F2 uses an unknown account. F3 is correct and
    // shows that one bad entry holds back the whole batch.
    std::string rows =
        "date,journal,piece,libelle,compte,debit,credit\n"
        "2026-02-01,VTE,F1,Vente,411,100,\n"
        "2026-02-01,VTE,F1,Vente,701,,90\n"
        "2026-02-02,OD,F2,Divers,999999,50,\n"
        "2026-02-02,OD,F2,Divers,571,,50\n"
        "2026-02-03,OD,F3,Divers,571,50,\n"
        "2026-02-03,OD,F3,Divers,701,,50\n";
    BatchImportDialog dialog(*shell);
    dialog.preview_file(write("lot.csv", rows));
    EXPECT_EQ(
        dialog.summary()->text(),
        QStringLiteral("Le lot n'est pas importable (2 problèmes). Rien n'a été enregistré :"));
    // With the button disabled, nothing of the batch can be imported from here, not even F3.
    EXPECT_FALSE(dialog.import_button()->isEnabled());
    ASSERT_EQ(dialog.problems()->count(), 2);
    EXPECT_TRUE(dialog.problems()->item(0)->text().contains(QStringLiteral("« F1 »")));
    EXPECT_EQ(dialog.problems()->item(1)->text(),
              QStringLiteral("Pièce « F2 » (2026-02-02) : compte inconnu 999999"));

    // Past twelve, the list says how many more there are.
    for (int i = 0; i < 14; ++i) rows += "2026-02-05,OD,X" + std::to_string(i) + ",x,571,,\n";
    // The 14 added pieces have a single line without an amount and count as one problem each: 2 +
    // 14 = 16.
    dialog.preview_file(write("lot2.csv", rows));
    EXPECT_TRUE(dialog.summary()->text().startsWith(
        QStringLiteral("Le lot n'est pas importable (16 problèmes).")));
    // Twelve problems and one closing row; the row stands for the remaining 16 - 12 = 4.
    ASSERT_EQ(dialog.problems()->count(), 13);
    EXPECT_EQ(dialog.problems()->item(12)->text(), QStringLiteral("… (+4 autres)"));
    EXPECT_TRUE(posted().empty());
}

TEST_F(BatchDialogTest, AHeaderWithoutRowsSaysThereIsNothingToImport) {
    BatchImportDialog dialog(*shell);
    // A valid header with no rows is not an error in the file, so it gets a message of its own
    // rather than a list of problems.
    dialog.preview_file(write("vide.csv", "date,journal,piece,libelle,compte,debit,credit\n"));
    EXPECT_EQ(dialog.summary()->text(), QStringLiteral("Aucune écriture trouvée dans le fichier."));
    EXPECT_FALSE(dialog.import_button()->isEnabled());
}

}  // namespace
}  // namespace ledrino::ui
