// Guided entry typed from the keyboard (a sale with its VAT, in francs and in
// dollars, a customer's payment terms), its refusals; and on the journal
// screen the pre-posting questions, the recurring templates and the year's
// consistency checks.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "service/currencies.hpp"
#include "service/tiers.hpp"
#include "ui/journal/account_field.hpp"
#include "ui/journal/entry_prompts.hpp"
#include "ui/journal/journal_screen.hpp"
#include "ui/journal/quick_screen.hpp"
#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;
using test::press;
using test::Told;
using test::type;

// Plays an operator at the guided entry screen and the journal screen with simulated keys and
// clicks, then checks the entries the service holds for 2026. A shared fixture opens a test book,
// fixes the clock, adds the dollar and only then lets a test build a screen on the shell.
// Questions, refusals and text prompts go to handlers the fixture installs, so a test reads the
// messages from one list and picks the reply beforehand. Amounts are typed in units but stored in
// hundredths: 1 000,00 becomes 100000.
void tabs(int n) {
    for (int i = 0; i < n; ++i) press(Qt::Key_Tab);
}

// gtest builds a new fixture for each test, so no entry, message, reply or screen carries over
// from one test to the next.
class EntryFormsTest : public ::testing::Test {
protected:
    EntryFormsTest() {
        book.open(service::FrontEnd::CommandLine);
        // The fixed day decides what the screens propose and judge: the VAT label quotes
        // 2026-03-10, and 2026-09-01 counts as a future date.
        book.service->set_manual_clock(true, "2026-03-10T09:00:00");
        service::Currencies(*book.service).add_currency("USD", "Dollar américain", "$", 2850);
        shell = std::make_unique<BookShell>(*book.service);
        // Both tell and ask append to `told`, so an empty list means the screen neither refused
        // nor asked anything. `answer` and `name` are read when a handler runs, which lets a test
        // change the reply between two actions. Text prompts are answered but not recorded.
        set_entry_prompts(
            {.tell =
                 [this](const QString& title, const QString& text, bool) {
                     told.push_back({title, text});
                 },
             .ask =
                 [this](const QString& title, const QString& text) {
                     told.push_back({title, text});
                     return answer;
                 },
             .ask_text = [this](const QString&,
                                const QString&) { return std::optional<QString>(name); }});
    }
    // The handlers capture this fixture and are installed outside it, so they are replaced before
    // the members they use are destroyed.
    ~EntryFormsTest() override { set_entry_prompts({}); }

    // Builds whichever screen the pointer is for and leaves it in the fixture, so the returned
    // reference stays valid until the test ends or the same pointer is shown again. The window has
    // to be active before keys are typed, since keyboard focus follows the active window. The
    // check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    template <class S>
    S& show(std::unique_ptr<S>& screen) {
        screen = std::make_unique<S>(*shell);
        screen->resize(1000, 760);
        screen->show();
        screen->refresh();
        screen->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        return *screen;
    }
    void click_into(QWidget* field) {
        QTest::mouseClick(field, Qt::LeftButton);
        // Sets the focus explicitly, so that typing starts in this widget even when the simulated
        // click alone does not move the focus there.
        field->setFocus(Qt::MouseFocusReason);
    }
    std::vector<domain::JournalEntry> posted() { return book.service->entries(2026); }

    // Members are destroyed in reverse order: the screens go before the shell they were built on,
    // and the shell before the book.
    test::TestBook book;
    std::unique_ptr<BookShell> shell;
    std::unique_ptr<QuickScreen> quick;
    std::unique_ptr<JournalScreen> journal;
    std::vector<Told> told;
    bool answer = true;
    // The reply to a text prompt; it becomes the name of the saved template.
    QString name = QStringLiteral("Loyer mensuel");
};

// ---------------------------------------------------------------------------
// Guided entry

TEST_F(EntryFormsTest, SaleWithVatTypedFromTheOperationList) {
    QuickScreen& s = show(quick);
    // The shape of the entry, after the information sign.
    EXPECT_TRUE(s.help_label()->text().contains(QStringLiteral(" Débit ")))
        << s.help_label()->text().toStdString();
    // The rate shown is the one in force on the entry's date, here the day set on the clock.
    EXPECT_EQ(s.vat_label()->text(), QStringLiteral("TVA en vigueur au 2026-03-10 : 16 %"));
    auto* vat = qobject_cast<QCheckBox*>(s.field("tva"));
    ASSERT_NE(vat, nullptr);
    EXPECT_TRUE(vat->isChecked());
    EXPECT_TRUE(vat->text().contains(QStringLiteral("16 %")));
    // The form starts in the book's own currency, where there is no rate to type.
    EXPECT_FALSE(s.rate_field()->isEnabled());

    // The operation list, Enter: the amount; Tab to the reference is not needed.
    click_into(s.operations());
    press(Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), s.field("montant_ht"));
    type(QStringLiteral("1 000,00"));
    // A refresh while typing (another workstation's entries applied) keeps it.
    s.refresh();
    ASSERT_EQ(qobject_cast<QLineEdit*>(s.field("montant_ht"))->text(), QStringLiteral("1 000,00"));
    // Puts the focus back on the amount so the Tab count below starts from a known field, whatever
    // the refresh did.
    s.field("montant_ht")->setFocus();
    // Received on the bank rather than the till: Tab to the account, type over it.
    tabs(2);
    // Reaching a line edit with Tab selects its text, so these digits replace the proposed account
    // instead of being added to it.
    type("521");
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(told.empty()) << told.front().text.toStdString();

    const auto entries = posted();
    ASSERT_EQ(entries.size(), 1u);
    const domain::JournalEntry& e = entries[0];
    EXPECT_EQ(e.journal_code, "VTE");
    ASSERT_EQ(e.lines.size(), 3u);
    EXPECT_EQ(e.lines[0].account_code(), "521");
    // The bank receives the price with its tax: 100000 + 16 % of 100000 = 116000, which the two
    // credits below split again.
    EXPECT_EQ(e.lines[0].debit(), 116000);
    EXPECT_EQ(e.lines[1].account_code(), "701");
    EXPECT_EQ(e.lines[1].credit(), 100000);
    EXPECT_EQ(e.lines[2].account_code(), "4431");
    EXPECT_EQ(e.lines[2].credit(), 16000);
    EXPECT_EQ(s.status_label()->text().toStdString(),
              "Écriture n°" + std::to_string(*e.id) + " — Vente (avec TVA) : 1,160.00 CDF");
    // Ready for the next sale: the amount is empty, the accounts kept.
    EXPECT_TRUE(qobject_cast<QLineEdit*>(s.field("montant_ht"))->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), s.field("montant_ht"));
    // One shell refresh is expected over the whole test, for the one entry posted.
    EXPECT_EQ(shell->refreshes, 1);
}

TEST_F(EntryFormsTest, DollarSaleIsConvertedBeforeItsVat) {
    QuickScreen& s = show(quick);
    s.currency_box()->setCurrentIndex(s.currency_box()->findText("USD"));
    // Qt emits activated only when a user picks an item, not on setCurrentIndex, so the test sends
    // the signal itself to have the screen react to the choice.
    Q_EMIT s.currency_box()->activated(s.currency_box()->currentIndex());
    EXPECT_TRUE(s.rate_field()->isEnabled());
    // Filled in from the rate the fixture gave when it added the currency.
    EXPECT_EQ(s.rate_field()->text(), "2850");
    click_into(s.field("montant_ht"));
    type("100");
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(told.empty()) << told.front().text.toStdString();
    const auto entries = posted();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].currency, "USD");
    EXPECT_EQ(entries[0].rate, 2850.0);
    // 100 USD x 2850 = 285 000.00, and the VAT is 16 % of that converted sum: 45 600.00, stored as
    // 4560000.
    EXPECT_EQ(entries[0].lines[1].credit(), 28500000);  // 285 000.00 CDF
    EXPECT_EQ(entries[0].lines[2].credit(), 4560000);   // its VAT
    EXPECT_TRUE(s.status_label()->text().endsWith(QStringLiteral("\nUSD au taux 2850 → CDF")))
        << s.status_label()->text().toStdString();
}

TEST_F(EntryFormsTest, ACustomersAccountBringsItsPaymentTerms) {
    service::Tiers tiers(*book.service);
    // Created before the screen is opened, so the customer already exists when the screen first
    // reads the book.
    const domain::Tier client =
        tiers.add_tier({.kind = "client", .name = "Kasongo", .payment_terms = 45});
    QuickScreen& s = show(quick);
    click_into(s.field("compte_contrepartie"));
    // The field may already hold a proposed account; selecting it makes the customer's code
    // replace it.
    qobject_cast<QLineEdit*>(s.field("compte_contrepartie"))->selectAll();
    type(QString::fromStdString(client.code));
    // Leaving the field ends the typing of the code; the 45 days must be in place right after it.
    press(Qt::Key_Tab);
    EXPECT_EQ(qobject_cast<QLineEdit*>(s.field("echeance_jours"))->text(), "45");
}

TEST_F(EntryFormsTest, GuidedEntryRefusesBadInputAndPostsNothing) {
    // One form to fill and the exact refusal expected. An empty rate means the rate field is not
    // touched.
    struct Case {
        const char* date;
        const char* currency;
        const char* rate;
        const char* amount;
        const char* message;
    };
    // Each row spoils one field and keeps the others valid, so the message can only come from that
    // field. "x" is not a number, while "-2" is one but is refused for its sign; a word and an
    // empty amount get the same message.
    const Case cases[] = {
        {"2026-02-30", "CDF", "", "100", "Date invalide (AAAA-MM-JJ)."},
        {"2026-03-10", "USD", "x", "100", "Taux de change invalide."},
        {"2026-03-10", "USD", "-2", "100", "Le taux doit être positif."},
        {"2026-03-10", "CDF", "", "cent", "Montant invalide : Montant HT"},
        {"2026-03-10", "CDF", "", "", "Montant invalide : Montant HT"},
    };
    // One screen serves all the rows, so what a row leaves behind stays; the currency, date and
    // amount are therefore rewritten on each pass.
    QuickScreen& s = show(quick);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        told.clear();
        s.currency_box()->setCurrentIndex(s.currency_box()->findText(c.currency));
        Q_EMIT s.currency_box()->activated(s.currency_box()->currentIndex());
        if (*c.rate) {
            click_into(s.rate_field());
            s.rate_field()->selectAll();
            type(c.rate);
        }
        click_into(s.date_field());
        s.date_field()->selectAll();
        type(c.date);
        auto* amount = qobject_cast<QLineEdit*>(s.field("montant_ht"));
        click_into(amount);
        amount->selectAll();
        // Typing an empty string does not erase the selection, so the last row needs this key to
        // find the field really empty.
        press(Qt::Key_Backspace);
        type(c.amount);
        press(Qt::Key_Return, Qt::ControlModifier);
        // Exactly one message: the first refusal ends the attempt, with no second complaint and no
        // question after it.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].title, QStringLiteral("Saisie guidée"));
        EXPECT_EQ(told[0].text.toStdString(), c.message);
        EXPECT_TRUE(posted().empty());
    }
}

// ---------------------------------------------------------------------------
// Pre-posting questions

// Types a two-line entry on the journal screen and posts it with Ctrl+Enter.
void type_entry(JournalScreen& s, const QString& date, const QString& reference) {
    // Focus is set directly so the walk starts from the date, wherever the previous entry left the
    // cursor. Two Tabs then pass the journal box and reach the reference.
    s.date_field()->setFocus();
    s.date_field()->selectAll();
    type(date);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    s.reference_field()->selectAll();
    type(reference);
    press(Qt::Key_Tab);
    type(QStringLiteral("Loyer"));
    s.account_field()->setFocus();
    type("622");
    // Passes the line's label and lands on the debit.
    tabs(2);
    type("150000");
    press(Qt::Key_Return);
    // Only the account is typed: once the first line is in, the balancing 150000 is already
    // proposed as a credit, and Enter accepts it.
    type("521");
    press(Qt::Key_Return);
    press(Qt::Key_Return, Qt::ControlModifier);
}

TEST_F(EntryFormsTest, OnlyWarningsAskNoticesAloneDoNot) {
    JournalScreen& s = show(journal);
    // No reference: a notice only, saved without a question.
    type_entry(s, "2026-03-01", "");
    EXPECT_TRUE(told.empty()) << told.front().text.toStdString();
    ASSERT_EQ(posted().size(), 1u);

    // A date in the future is a warning: asked, with the notice below it.
    answer = false;
    type_entry(s, "2026-09-01", "");
    // The warning and the notice arrive as one question, not two.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, QStringLiteral("Contrôle de saisie"));
    EXPECT_EQ(told[0].text.toStdString(),
              std::string("Anomalies détectées :\n• Date dans le futur (2026-09-01).\n\n"
                          "À noter :\n• Aucune pièce justificative (référence vide).\n\n"
                          "Enregistrer quand même ?"));

    // Answering no leaves the book as it was, with only the first entry in it.
    EXPECT_EQ(posted().size(), 1u);
    EXPECT_EQ(s.pending().size(), 2u);  // kept on screen
    answer = true;
    // The lines are still on screen, so posting again without retyping is enough once the reply is
    // yes.
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(posted().size(), 2u);
}

// ---------------------------------------------------------------------------
// Recurring templates and checks

TEST_F(EntryFormsTest, RecurringTemplateSavedLoadedPostedAndDeleted) {
    JournalScreen& s = show(journal);
    // With no template the list still has one row, a placeholder, so its count cannot tell an
    // empty list; being disabled does.
    EXPECT_FALSE(s.recurring_list()->isEnabled());
    EXPECT_EQ(s.recurring_list()->item(0)->text(), QStringLiteral("(aucun modèle enregistré)"));
    // Refused because there are no lines yet; the refusal is the only message recorded.
    QTest::mouseClick(s.recurring_save_button(), Qt::LeftButton);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, QStringLiteral("Ajoutez d'abord les lignes de l'écriture."));

    s.description_field()->setFocus();
    type(QStringLiteral("Loyer de mars"));
    s.account_field()->setFocus();
    type("622");
    tabs(2);
    type("150000");
    press(Qt::Key_Return);
    type("521");
    press(Qt::Key_Return);
    QTest::mouseClick(s.recurring_save_button(), Qt::LeftButton);
    // The count stays at one because the template takes the placeholder's place.
    ASSERT_EQ(s.recurring_list()->count(), 1);
    EXPECT_EQ(s.recurring_list()->item(0)->text(), QStringLiteral("Loyer mensuel"));
    EXPECT_TRUE(posted().empty());

    // Loaded into an empty form, as it was saved.
    press(Qt::Key_Return, Qt::ControlModifier);
    // Saving the template left the lines in the form, so they could be posted as they were. That
    // empties the form, and the lines seen after loading can only come from the template.
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_TRUE(s.pending().empty());
    s.recurring_list()->setCurrentRow(0);
    QTest::mouseClick(s.recurring_load_button(), Qt::LeftButton);
    EXPECT_EQ(s.pending().size(), 2u);
    EXPECT_EQ(s.description_field()->text(), QStringLiteral("Loyer de mars"));

    // Posted at the header's date without going through the form.
    told.clear();
    s.date_field()->setText("2026-04-01");
    QTest::mouseClick(s.recurring_post_button(), Qt::LeftButton);
    const auto entries = posted();
    ASSERT_EQ(entries.size(), 2u);
    // The date comes from the header field, not from the day the template was saved.
    EXPECT_EQ(domain::iso_date(entries[1].entry_date), "2026-04-01");
    // 150000 typed in units is 15000000 in hundredths.
    EXPECT_EQ(entries[1].total_debit(), 15000000);
    EXPECT_TRUE(
        s.status_label()->text().endsWith(QStringLiteral("comptabilisée depuis le modèle.")));

    answer = true;
    QTest::mouseClick(s.recurring_delete_button(), Qt::LeftButton);
    // The list was cleared before the template was posted, so a count of one also shows that this
    // posting raised no message of its own.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, QStringLiteral("Supprimer le modèle « Loyer mensuel » ?"));
    // Back to the disabled placeholder once the last template is gone.
    EXPECT_FALSE(s.recurring_list()->isEnabled());
}

TEST_F(EntryFormsTest, ChecksListTheYearsDuplicatesAndSayWhenThereIsNone) {
    JournalScreen& s = show(journal);
    std::vector<QString> summaries;
    int rows = -1;
    // The click on the checks button does not return while the dialog is open, so the reading has
    // to be scheduled before it. The timer fires inside the dialog's own event loop, copies what
    // it shows and closes it, which lets the click return.
    const auto read_and_close = [&] {
        QTimer::singleShot(50, [&] {
            QDialog* dialog = s.checks_dialog();
            // Without a dialog nothing is added to `summaries`, and the size check after both runs
            // reports it.
            if (!dialog) return;
            summaries.push_back(
                dialog->findChild<QLabel*>(QStringLiteral("checksSummary"))->text());
            rows =
                dialog->findChild<QTableView*>(QStringLiteral("checksTable"))->model()->rowCount();
            dialog->reject();
        });
    };
    book.post("2026-02-01", "CAI", "571", "701", 5000, "Vente A");
    read_and_close();
    QTest::mouseClick(s.checks_button(), Qt::LeftButton);
    // Same day, accounts and amount as the first entry, with only the description changed: this
    // pair is what the second run must list.
    book.post("2026-02-01", "CAI", "571", "701", 5000, "Vente A bis");
    read_and_close();
    QTest::mouseClick(s.checks_button(), Qt::LeftButton);
    ASSERT_EQ(summaries.size(), 2u);
    // A lone entry without a reference is only noted (no question, but listed).
    EXPECT_EQ(summaries[1],
              QStringLiteral("2 écriture(s) signalée(s) — double-cliquez pour ouvrir."));
    // Overwritten by each reading, so this is the second dialog's count: both entries of the pair.
    EXPECT_EQ(rows, 2);
}

}  // namespace
}  // namespace ledrino::ui
