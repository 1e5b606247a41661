// The year-end panel driven as a user does: close a year, allocate its result,
// pay dividends, check the seals, reopen; an amount changed outside the
// application shows as an alteration.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "ui/brand.hpp"
#include "ui/failure_guard.hpp"
#include "ui/tools/year_end_panel.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

// Clicks `button`, answering the question it asks with `answer` ("Oui" or
// "Non"); returns the question's text.
QString click_and_answer(QPushButton* button, const QString& answer) {
    // A modal box runs its own event loop inside the mouse click, so the code after the click
    // cannot answer it. The answer is scheduled beforehand and runs within that loop, 50 ms later.
    // The button must open a message box, since the callback works on this function's own
    // variables. If another kind of window is active, the text stays empty.
    QString asked;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // The text is read before a choice is clicked, as the box closes on the answer. The label
        // must match exactly.
        asked = box->text();
        for (auto* choice : box->findChildren<QPushButton*>())
            if (choice->text() == answer) QTest::mouseClick(choice, Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    return asked;
}

// Types the start of an item as a user does, after the pause that ends the
// combo box's previous search.
void choose(QComboBox* box, const QString& typed) {
    // Keys typed within the interval extend one search: "111" and "465" in quick succession would
    // look for "111465". The extra 50 ms makes sure the interval is over.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    box->setFocus();
    QTest::keyClicks(box, typed);
}

// Real keystrokes are used because `setText()` emits no `textEdited` and is not held back by a
// validator. Deleting the selection first also clears the field when `text` is empty.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// Gives each test a fresh book for 2025 with two entries: income of 1,000,000.00 and a charge of
// 600,000.00, both through account 521. The profit of 400,000.00 and every amount below follow
// from these. The book stays on the command-line side, so nobody signs in.
class YearEndPanelTest : public ::testing::Test {
protected:
    YearEndPanelTest() {
        book.open(service::FrontEnd::CommandLine);
        book.post("2025-03-10", "VTE", "521", "701", 1'000'000'00);
        book.post("2025-04-12", "ACH", "601", "521", 600'000'00);
        previous_ = set_failure_handler([this](std::exception_ptr failure, bool) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                failures.push_back(e.what());
            }
        });
    }
    // The handler captures the fixture, so it has to be replaced before the fixture is gone.
    ~YearEndPanelTest() override { set_failure_handler(previous_); }

    test::TestBook book;
    std::vector<std::string> failures;

private:
    FailureHandler previous_;
};

// The steps depend on each other, and so do the entry numbers: 1 and 2 come from the fixture, 3
// and 4 from the closing, 5 from the allocation, 6 and 7 from the payments. One more posting
// anywhere shifts the numbers in the later messages.
TEST_F(YearEndPanelTest, CloseAllocatePayVerifyAndReopen) {
    YearEndPanel panel(*book.service, 2025);
    int changes = 0;
    panel.changed = [&] { ++changes; };
    panel.resize(900, 760);
    // Until the panel is shown, `isVisible()` is false for all its children, and the check on the
    // allocation button below would prove nothing.
    panel.show();
    EXPECT_EQ(panel.status()->text(), QStringLiteral("Exercice 2025 : ouvert."));
    EXPECT_EQ(panel.backups()->text(), QStringLiteral("Aucune sauvegarde pour l'instant."));
    EXPECT_EQ(panel.allocation_state()->text(),
              QStringLiteral("Clôturez l'exercice 2025 pour affecter son résultat."));
    EXPECT_FALSE(panel.post_allocation_button()->isVisible());

    // "Non" closes nothing; "Oui" closes, after the question of the closing.
    click_and_answer(panel.close_button(), QStringLiteral("Non"));
    EXPECT_TRUE(panel.outcome()->text().isEmpty());
    const QString question = click_and_answer(panel.close_button(), QStringLiteral("Oui"));
    EXPECT_EQ(question, QStringLiteral(
                            "Clôturer l'exercice 2025 ?\n\n"
                            "• Les comptes de charges et produits seront soldés dans le résultat.\n"
                            "• Les à-nouveaux de 2026 seront générés.\n"
                            "• Une sauvegarde est créée au préalable.\n\n"
                            "Réversible via « Réouvrir »."));
    // Only the start is compared, because the seal's fingerprint follows. Once income and charges
    // are closed into the result, 521 and the result account still hold a balance, hence two
    // accounts carried forward. The seal character goes through `seal_sign()` to match what the
    // panel prints.
    EXPECT_TRUE(panel.outcome()->text().startsWith(
        QStringLiteral("Exercice 2025 clôturé.\nRésultat (bénéfice) : 400,000.00 CDF\n"
                       "À-nouveaux 2026 : 2 comptes reportés.\n"
                       "🔏 Exercice scellé (inaltérabilité) — empreinte ")
            .replace(QStringLiteral("🔏"), seal_sign())))
        << panel.outcome()->text().toStdString();
    EXPECT_TRUE(panel.status()->text().startsWith(QStringLiteral("Exercice 2025 : clôturé le ")));
    EXPECT_TRUE(panel.backups()->text().startsWith(
        QStringLiteral("1 sauvegarde(s) — dernière : ledrino-")));
    // One notification for the closing, none for the question answered with "Non".
    EXPECT_EQ(changes, 1);
    // Closing it again is refused through the error dialog.
    click_and_answer(panel.close_button(), QStringLiteral("Oui"));
    // The refusal arrives as an exception in the failure handler. It stays in the list, so the
    // count of 1 at the end of the test means that nothing failed after it.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "L'exercice 2025 est déjà clôturé.");

    // Allocation: 40 000 to the legal reserve, 160 000 to the partners, the rest carried forward.
    EXPECT_EQ(panel.allocation_state()->text(),
              QStringLiteral("À affecter — bénéfice 2025 : 400,000.00 CDF"));
    choose(panel.allocation_account(), QStringLiteral("111"));
    // The search runs on the item's text, so the account number behind it is checked separately.
    ASSERT_EQ(panel.allocation_account()->currentData().toString(), QStringLiteral("111"));
    type(panel.allocation_amount(), QStringLiteral("40 000"));
    // Enter in the amount field adds the line just as the button does, and the two lines are
    // entered one way each.
    QTest::keyClick(panel.allocation_amount(), Qt::Key_Return);
    choose(panel.allocation_account(), QStringLiteral("465"));
    type(panel.allocation_amount(), QStringLiteral("160000,00"));
    QTest::mouseClick(panel.add_allocation_button(), Qt::LeftButton);
    type(panel.allocation_amount(), QStringLiteral("-5"));  // ignored
    QTest::mouseClick(panel.add_allocation_button(), Qt::LeftButton);
    EXPECT_EQ(panel.allocations()->count(), 2);

    // 400,000 less 40,000 and 160,000 leaves 200,000. Posting is refused until this reaches zero.
    EXPECT_EQ(panel.remaining()->text(), QStringLiteral("Reste à affecter : 200,000.00 CDF"));
    QTest::mouseClick(panel.post_allocation_button(), Qt::LeftButton);
    EXPECT_EQ(panel.allocation_result()->text(),
              QStringLiteral("Le total des affectations doit être égal au résultat."));
    // Adds a third line for whatever is left, on account 121, and clears the refusal shown before.
    QTest::mouseClick(panel.remainder_button(), Qt::LeftButton);
    EXPECT_EQ(panel.allocations()->item(2)->text(), QStringLiteral("121 : 200,000.00 CDF"));
    EXPECT_EQ(panel.allocation_result()->text(), QString());
    EXPECT_EQ(panel.remaining()->text(), QStringLiteral("Reste à affecter : 0.00 CDF   ✓"));
    test::save_screenshot(panel, "year-end-allocation.png");
    QTest::mouseClick(panel.post_allocation_button(), Qt::LeftButton);
    EXPECT_EQ(panel.allocation_result()->text(),
              QStringLiteral("Résultat 2025 affecté (3 imputation(s)) — écriture n°5."));
    EXPECT_EQ(panel.allocation_state()->text(), QStringLiteral("Résultat 2025 déjà affecté."));

    // Dividends: a treasury account must be chosen, an amount typed.
    EXPECT_EQ(panel.dividends_owed()->text(),
              QStringLiteral("Solde dû aux associés : 160,000.00 CDF"));
    // The account is checked before the amount: with neither given, the message is about the
    // account. The amount is asked for only once 521 is chosen, and zero counts as no amount.
    QTest::mouseClick(panel.pay_button(), Qt::LeftButton);
    EXPECT_EQ(panel.dividend_result()->text(),
              QStringLiteral("Choisissez un compte de trésorerie."));
    choose(panel.treasury(), QStringLiteral("521"));
    ASSERT_EQ(panel.treasury()->currentData().toString(), QStringLiteral("521"));
    type(panel.dividend_amount(), QStringLiteral("0"));
    QTest::mouseClick(panel.pay_button(), Qt::LeftButton);
    EXPECT_EQ(panel.dividend_result()->text(), QStringLiteral("Saisissez un montant à payer."));
    // The 160,000 allocated to 465 is what is owed. Paying 100,000 leaves 60,000, which the button
    // for the whole balance then settles.
    type(panel.dividend_amount(), QStringLiteral("100000"));
    QTest::mouseClick(panel.pay_button(), Qt::LeftButton);
    EXPECT_EQ(panel.dividend_result()->text(),
              QStringLiteral("Paiement enregistré (écriture n°6).\nReste dû : 60,000.00 CDF"));
    QTest::mouseClick(panel.pay_all_button(), Qt::LeftButton);
    EXPECT_EQ(panel.dividend_result()->text(),
              QStringLiteral("Paiement enregistré (écriture n°7).\nReste dû : 0.00 CDF"));
    EXPECT_EQ(panel.dividends_owed()->text(), QStringLiteral("Aucun dividende à payer."));

    // The allocation and the payments were posted after the closing, yet the 2025 seal must still
    // match.
    QTest::mouseClick(panel.verify_button(), Qt::LeftButton);
    EXPECT_TRUE(panel.outcome()->text().startsWith(
        QStringLiteral("✓ Chaîne d'intégrité intacte (7 écritures vérifiées).\n"
                       "✓ Exercice 2025 : sceau conforme (")))
        << panel.outcome()->text().toStdString();

    click_and_answer(panel.reopen_button(), QStringLiteral("Oui"));
    EXPECT_EQ(panel.outcome()->text(), QStringLiteral("Exercice 2025 réouvert."));
    EXPECT_EQ(panel.status()->text(), QStringLiteral("Exercice 2025 : ouvert."));
    EXPECT_EQ(failures.size(), 1u);
}

// The year is closed first because the seal taken then is what the altered amounts are compared
// with.
TEST_F(YearEndPanelTest, AnAmountChangedOutsideShowsAsAnAlteration) {
    YearEndPanel panel(*book.service, 2025);
    panel.resize(900, 760);
    panel.show();
    click_and_answer(panel.close_button(), QStringLiteral("Oui"));
    ASSERT_TRUE(failures.empty());
    {
        // A second connection to the book's own file, going round the service. The path must
        // follow the data folder set in TestBook's `options()`. The block closes the connection
        // before the panel verifies.
        data::Database outside(book.dir.path() / "ledrino_data" / "ledrino.db");
        // Both sides of entry 2 rise by 100 minor units, from 600,000.00 to 600,001.00, so the
        // entry still balances and a comparison of debits with credits would not notice. The
        // conditions leave the zero side of each line alone.
        outside.exec("UPDATE entry_lines SET debit = debit + 100 WHERE entry_id = 2 AND debit > 0");
        outside.exec(
            "UPDATE entry_lines SET credit = credit + 100 WHERE entry_id = 2 AND credit > 0");
    }
    QTest::mouseClick(panel.verify_button(), Qt::LeftButton);
    // Two separate checks must report it: the chain breaks at the altered entry, and the balance
    // sealed at closing no longer agrees with the accounts of that entry.
    EXPECT_EQ(panel.outcome()->text(),
              QStringLiteral("⚠ Chaîne d'intégrité rompue à l'écriture n°2 : une écriture a été "
                             "modifiée ou supprimée hors de l'application.\n"
                             "⚠ Exercice 2025 : ALTÉRATION DÉTECTÉE — chaîne rompue à l'écriture "
                             "n°2, balance scellée NON conforme."));
    test::save_screenshot(panel, "year-end-altered.png");
}

}  // namespace
}  // namespace ledrino::ui
