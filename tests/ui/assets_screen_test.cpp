// The asset register driven as a user does: an asset added with the keyboard,
// its plan shown, the year's depreciation posted, a disposal previewed, made
// and undone.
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

#include "data/sqlite.hpp"
#include "ui/assets/assets_screen.hpp"
#include "ui/failure_guard.hpp"
#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

// Clicks `button`, answering its question with `answer`; gives the question.
QString click_and_answer(QPushButton* button, const QString& answer) {
    QString asked;
    // A question box runs its own event loop inside the click, so the answer has to be scheduled
    // before the click and fires while the box is open. `asked` is captured by reference, so
    // `button` must be one that opens such a box.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Copied before the choice is clicked, because that click closes the box.
        asked = box->text();
        for (auto* choice : box->findChildren<QPushButton*>())
            if (choice->text() == answer) QTest::mouseClick(choice, Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    return asked;
}

// Goes through real mouse and key events rather than setText, so the field reacts as it does to a
// user. Old text is selected and deleted first, so a field can be filled twice, as the dates are
// below.
void fill(QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

void choose(QComboBox* box, const QString& typed) {
    // Qt joins characters typed within this interval into one search string. Waiting a little
    // longer makes `typed` start a search of its own.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    box->setFocus();
    QTest::keyClicks(box, typed);
}

QString cell(RowsModel* model, int row, int column) {
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

class AssetsScreenTest : public ::testing::Test {
protected:
    AssetsScreenTest() {
        book.open(service::FrontEnd::CommandLine);
        // From here on, exceptions handed to the failure handler are kept as text, so a test can
        // check that none came up. The handler replaced here is kept for the destructor.
        previous_ = set_failure_handler([this](std::exception_ptr failure, bool) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                failures.push_back(e.what());
            }
        });
    }
    // The installed handler captures `this`, so it has to be taken out before the fixture's fields
    // are destroyed.
    ~AssetsScreenTest() override { set_failure_handler(previous_); }

    test::TestBook book;
    std::vector<std::string> failures;

private:
    FailureHandler previous_;
};

// One continuous story: each stage relies on the book and the form as the stage before left them,
// so the steps can't be reordered.
TEST_F(AssetsScreenTest, AddShowPlanPostDisposeAndUndo) {
    test::BookShell shell(*book.service, 2025);
    AssetsScreen screen(shell);
    screen.resize(1100, 1000);
    screen.show();
    screen.refresh();
    EXPECT_EQ(screen.pending_label()->text(),
              QStringLiteral("Aucune dotation en attente pour 2025."));

    // What the form refuses before anything reaches the book.
    QTest::mouseClick(screen.add_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("Nom, catégorie et compte d'amortissement requis."));
    fill(screen.name_field(), QStringLiteral("Camion benne"));
    choose(screen.category_box(), QStringLiteral("245"));
    choose(screen.amort_box(), QStringLiteral("2845"));
    // April has 30 days, so this date must be refused although its shape is right.
    fill(screen.date_field(), QStringLiteral("2025-04-31"));
    fill(screen.cost_field(), QStringLiteral("1 200 000"));
    fill(screen.duration_field(), QStringLiteral("5"));
    QTest::mouseClick(screen.add_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("Date / coût / durée invalides."));
    // Only the date is typed again: the form keeps its other values after a refusal, and the cost
    // written with spaces is accepted as it stands.
    fill(screen.date_field(), QStringLiteral("2025-04-15"));
    QTest::mouseClick(screen.add_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(), QStringLiteral("« Camion benne » ajoutée au registre."));
    // Refused input is told in the status line and must not reach the failure handler.
    EXPECT_TRUE(failures.empty());

    // The register, and the new asset's plan under it.
    ASSERT_EQ(screen.model()->rowCount(), 1);
    EXPECT_EQ(cell(screen.model(), 0, 2), QStringLiteral("245"));
    // 1,200,000 over 5 years is 240,000 a year. April counts as a whole month, so 2025 bears 9 of
    // 12 months: 180,000, leaving 1,020,000.
    EXPECT_EQ(cell(screen.model(), 0, 7), QStringLiteral("180,000.00"));
    EXPECT_EQ(cell(screen.model(), 0, 8), QStringLiteral("1,020,000.00"));
    // Five years starting in April touch six calendar years; the last row bears the 3 months left
    // over, 240,000 × 3 / 12 = 60,000.
    ASSERT_EQ(screen.plan_model()->rowCount(), 6);
    EXPECT_EQ(cell(screen.plan_model(), 0, 0), QStringLiteral("2025"));
    EXPECT_EQ(cell(screen.plan_model(), 0, 2), QStringLiteral("180,000.00"));
    EXPECT_EQ(cell(screen.plan_model(), 5, 2), QStringLiteral("60,000.00"));
    EXPECT_EQ(screen.pending_label()->text(),
              QStringLiteral("Dotation 2025 à comptabiliser : 180,000.00 CDF"));
    test::save_screenshot(screen, "assets-added.png");

    QTest::mouseClick(screen.post_button(), Qt::LeftButton);
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("Dotations 2025 comptabilisées (écriture n°1)."));
    EXPECT_EQ(screen.pending_label()->text(),
              QStringLiteral("Aucune dotation en attente pour 2025."));
    EXPECT_FALSE(screen.post_button()->isVisible());

    // A disposal: the preview follows what is typed, refusals in place of the figures.
    screen.table()->setFocus();
    // The table's rows are drawn in its viewport and visualRect is in the viewport's coordinates,
    // so the click goes there and not to the table itself.
    QTest::mouseClick(screen.table()->viewport(), Qt::LeftButton, {},
                      screen.table()->visualRect(screen.model()->index(0, 1)).center());
    fill(screen.disposal_date_field(), QStringLiteral("2025-01-01"));
    fill(screen.price_field(), QStringLiteral("900000"));
    EXPECT_EQ(screen.preview_label()->text(),
              QStringLiteral("La date de cession précède la date d'acquisition."));
    fill(screen.disposal_date_field(), QStringLiteral("2026-03-31"));
    // Three months of 2026 add 60,000 to the 180,000 posted, 240,000 in all. 1,200,000 − 240,000
    // leaves 960,000, and a price of 900,000 gives a loss of 60,000.
    EXPECT_EQ(screen.preview_label()->text(),
              QStringLiteral("Amortissements comptabilisés : 180,000.00\n"
                             "Dotation complémentaire (prorata de l'exercice) : 60,000.00\n"
                             "Cumul : 240,000.00 · VNC : 960,000.00 · prix : 900,000.00\n"
                             "Moins-value (HAO) : 60,000.00 CDF"));
    test::save_screenshot(screen, "assets-disposal-preview.png");

    click_and_answer(screen.cede_button(), QStringLiteral("Non"));
    // Declining writes nothing: the single entry is the 2025 depreciation posted above.
    EXPECT_EQ(book.service->db().query_value<std::int64_t>("SELECT COUNT(*) FROM entries"), 1);
    const QString asked = click_and_answer(screen.cede_button(), QStringLiteral("Oui"));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Céder « Camion benne » au 31/03/2026 ?")));
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("« Camion benne » sortie de l'actif au 31/03/2026.\n"
                             "VNC 960,000.00 · prix 900,000.00 · moins-value 60,000.00 (HAO)."));
    EXPECT_EQ(cell(screen.model(), 0, 9), QStringLiteral("cédée le 31/03/2026"));
    EXPECT_EQ(book.service->db().query_value<std::int64_t>(
                  "SELECT COUNT(*) FROM entries WHERE reference = 'CESSION-1'"),
              3);

    // Undone: the three entries go and 2026 is to post again.
    const QString question = click_and_answer(screen.undo_button(), QStringLiteral("Oui"));
    EXPECT_TRUE(question.startsWith(QStringLiteral(
        "Remettre « Camion benne » en service ?\n\n3 écriture(s) de cession seront supprimées "
        "(ECR-2026-")))
        << question.toStdString();
    EXPECT_TRUE(
        question.endsWith(QStringLiteral("La dotation 2026 sera de nouveau à comptabiliser.")));
    EXPECT_EQ(screen.status()->text(),
              QStringLiteral("« Camion benne » est de nouveau en service (3 écriture(s) "
                             "supprimée(s))."));
    EXPECT_EQ(cell(screen.model(), 0, 9), QStringLiteral("en service"));
    // The undo removes the three disposal entries only; the 2025 depreciation stays posted.
    EXPECT_EQ(book.service->db().query_value<std::int64_t>("SELECT COUNT(*) FROM entries"), 1);
    // GoogleTest evaluates what is streamed only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    test::save_screenshot(screen, "assets-undone.png");
}

}  // namespace
}  // namespace ledrino::ui
