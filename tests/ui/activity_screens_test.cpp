// The dashboard and the activity report driven as a user does: figures and
// charts of the year computed away from the event thread, the trend chosen by
// period or by account, zoom by buttons and keys between its ends, the
// activity report exported; pictures in both themes and at both zoom ends.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "service/documents.hpp"
#include "ui/activity/activity_screen.hpp"
#include "ui/activity/chart_view.hpp"
#include "ui/activity/dashboard_screen.hpp"
#include "ui/export_button.hpp"
#include "ui/table_models.hpp"
#include "ui/theme.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;

// An entry whose third party owes (or is owed) by `due`.
void post_due(test::TestBook& book, const std::string& date, const std::string& journal,
              const std::string& debit, const std::string& credit, std::int64_t minor,
              const std::string& label, const std::string& due) {
    auto entry = domain::JournalEntry::simple_minor(*domain::parse_iso_date(date), journal, label,
                                                    debit, credit, minor);
    entry.due_date = domain::parse_iso_date(due);
    book.service->post(entry);
}

// A year of trade: capital, a sale partly paid, a purchase, wages; a sale of
// the year before still owed and one due after the year's end.
void fill(test::TestBook& book) {
    post_due(book, "2024-06-10", "VTE", "411", "701", 200000000, "Ventes 2024", "2024-07-10");
    book.post("2025-01-02", "BQ", "521", "101", 1000000000, "Apport");
    post_due(book, "2025-02-03", "VTE", "411", "701", 500000000, "Ventes de février", "2025-03-05");
    post_due(book, "2025-03-10", "ACH", "601", "401", 200000000, "Achat de marchandises",
             "2025-04-09");
    book.post("2025-04-15", "BQ", "521", "411", 100000000, "Règlement partiel");
    book.post("2025-05-31", "BQ", "661", "521", 50000000, "Salaires");
}

// Waits for the figures and alerts the screen asked for (read on worker threads).
void wait_loaded(DashboardScreen& screen) {
    for (int i = 0; i < 1000 && screen.loading(); ++i) QTest::qWait(10);
    ASSERT_FALSE(screen.loading());
    QApplication::processEvents();
}

// Pictures in both themes, each drawn again under its style (`redraw`).
void shots(QWidget& widget, const std::string& name, const std::function<void()>& redraw) {
    for (const auto theme : {ThemeKind::Light, ThemeKind::Blue}) {
        set_current_theme(theme);
        qApp->setStyleSheet(style_sheet(palette_of(theme)));
        redraw();
        test::save_screenshot(widget,
                              name + (theme == ThemeKind::Blue ? "-dark.png" : "-light.png"));
    }
    set_current_theme(ThemeKind::Light);
    qApp->setStyleSheet(QString());
}

TEST(DashboardScreen, FiguresChartsTrendZoomAndAlerts) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    fill(book);
    book.service->set_manual_clock(true, "2025-06-30T09:00:00");
    BookShell shell(*book.service, 2025);
    DashboardScreen screen(shell);
    screen.resize(1000, 900);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    screen.refresh();
    EXPECT_TRUE(screen.loading() || screen.figures());
    wait_loaded(screen);
    ASSERT_TRUE(screen.figures());
    EXPECT_TRUE(screen.status()->text().isEmpty()) << screen.status()->text().toStdString();

    const Amounts money(book.service->currency());
    EXPECT_EQ(screen.figure("Produits"), money.text(500000000));
    EXPECT_EQ(screen.figure("Charges"), money.text(250000000));
    EXPECT_EQ(screen.figure("Résultat"), money.text(250000000));
    EXPECT_EQ(screen.figure("Trésorerie au 31/12"), money.text(1050000000));
    EXPECT_EQ(screen.figure("Balance"), QStringLiteral("équilibrée ✓"));
    // The customer's 2024 sale and the rest of February's, the supplier's purchase.
    EXPECT_TRUE(screen.figure("Échéances en retard").startsWith(QStringLiteral("3 · ")))
        << screen.figure("Échéances en retard").toStdString();
    ASSERT_GE(screen.alerts()->rowCount(), 3);
    EXPECT_TRUE(screen.alerts()->rows()[0].emphasis);
    EXPECT_TRUE(screen.alerts()->rows()[0].cells[4].text.startsWith(QStringLiteral("⚠")));

    const auto redraw = [&screen] {
        screen.refresh();
        wait_loaded(screen);
    };
    const ChartView* pnl = screen.pnl_chart();
    ASSERT_EQ(pnl->labels().size(), 12);
    EXPECT_EQ(pnl->labels().front(), QStringLiteral("Jan"));
    ASSERT_EQ(pnl->series().size(), 3u);
    EXPECT_EQ(pnl->series()[0].values[1], 500000000);  // February's sales
    EXPECT_EQ(pnl->series()[1].values[2], 200000000);  // March's purchase
    EXPECT_EQ(pnl->series()[2].values[4], -50000000);  // May's wages
    shots(screen, "dashboard", redraw);

    // The trend by quarter, chosen with the keyboard.
    screen.granularity()->setFocus();
    QTest::keyClick(screen.granularity(), Qt::Key_Down);
    EXPECT_EQ(screen.granularity()->currentText(), QStringLiteral("Par trimestre"));
    wait_loaded(screen);
    const ChartView* trend = screen.trend_chart();
    EXPECT_EQ(trend->labels(), (QStringList{"T1", "T2", "T3", "T4"}));
    EXPECT_EQ(trend->series()[0].values[0], 500000000);
    EXPECT_EQ(trend->series()[3].values[1], 1050000000);  // cash at the end of June

    // One account's trend: typed, then Enter.
    QTest::mouseClick(screen.account(), Qt::LeftButton);
    QTest::keyClicks(screen.account(), "521");
    QTest::keyClick(screen.account(), Qt::Key_Return);
    wait_loaded(screen);
    EXPECT_TRUE(trend->title().contains(QStringLiteral("521"))) << trend->title().toStdString();
    ASSERT_EQ(trend->series().size(), 1u);
    EXPECT_EQ(trend->series()[0].values, (std::vector<std::int64_t>{1000000000, 50000000, 0, 0}));

    // Zoom: the buttons and the keys, held between 0.4 and 3.
    QTest::mouseClick(screen.zoom_in_button(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(screen.zoom(), 1.25);
    EXPECT_EQ(screen.zoom_label()->text(), QStringLiteral("125 %"));
    QApplication::processEvents();
    EXPECT_EQ(pnl->height(), pnl->minimumHeight());
    EXPECT_EQ(pnl->minimumHeight(), 325);
    screen.granularity()->setFocus();
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(screen.granularity(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(screen.zoom(), 0.4);
    EXPECT_FALSE(screen.zoom_out_button()->isEnabled());
    EXPECT_EQ(screen.zoom_label()->text(), QStringLiteral("40 %"));
    QApplication::processEvents();
    shots(screen, "dashboard-zoom-40", redraw);
    for (int i = 0; i < 10; ++i) QTest::mouseClick(screen.zoom_in_button(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(screen.zoom(), 3.0);
    EXPECT_FALSE(screen.zoom_in_button()->isEnabled());
    EXPECT_EQ(pnl->minimumHeight(), 780);
    QApplication::processEvents();
    shots(screen, "dashboard-zoom-300", redraw);
    QTest::keyClick(screen.granularity(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(screen.zoom(), 1.0);

    // Every day of the year: the labels thin out instead of overlapping.
    screen.granularity()->setFocus();
    QTest::keyClick(screen.granularity(), Qt::Key_End);
    EXPECT_EQ(screen.granularity()->currentText(), QStringLiteral("Par jour"));
    wait_loaded(screen);
    EXPECT_EQ(trend->labels().size(), 365);
    EXPECT_GT(trend->label_step(), 1);
    shots(screen, "dashboard-days", redraw);
}

TEST(DashboardScreen, EmptyBookAndAnotherYearWhileLoading) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    BookShell shell(*book.service, 2031);
    DashboardScreen screen(shell);
    screen.resize(900, 700);
    screen.show();
    // Two requests at once: only the last one is drawn.
    screen.refresh();
    screen.refresh();
    wait_loaded(screen);
    ASSERT_TRUE(screen.figures());
    EXPECT_EQ(screen.figures()->year, 2031);
    EXPECT_EQ(screen.figure("Échéances en retard"), QStringLiteral("aucune"));
    EXPECT_EQ(screen.alerts()->rowCount(), 1);
    EXPECT_EQ(screen.pnl_chart()->axis_steps().front(), 0);
}

TEST(ChartAxis, CompactAmountsAndRoundSteps) {
    EXPECT_EQ(compact_amount(0), "0");
    EXPECT_EQ(compact_amount(85000), "850");
    EXPECT_EQ(compact_amount(1200000), "12 k");
    EXPECT_EQ(compact_amount(150000000), "1,5 M");
    EXPECT_EQ(compact_amount(-230000000000), QStringLiteral("−2,3 Md"));
    EXPECT_EQ(compact_amount(INT64_MIN).isEmpty(), false);
    EXPECT_EQ(nice_steps(0, 1050000000, 5),
              (std::vector<std::int64_t>{0, 500000000, 1000000000, 1500000000}));
    EXPECT_EQ(nice_steps(-50000000, 500000000, 5),
              (std::vector<std::int64_t>{-200000000, 0, 200000000, 400000000, 600000000}));
    EXPECT_EQ(nice_steps(0, 3, 5), (std::vector<std::int64_t>{0, 1, 2, 3}));
    // The extremes of the amounts still give a scale.
    EXPECT_FALSE(nice_steps(INT64_MIN, INT64_MAX, 5).empty());
}

TEST(ActivityScreen, ReportOfTheYearAndItsExports) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    fill(book);
    BookShell shell(*book.service, 2025);
    ActivityScreen screen(shell);
    screen.resize(900, 600);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    screen.refresh();
    const Amounts money(book.service->currency());
    const auto& rows = screen.model()->rows();
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0].cells[0].text, QStringLiteral("Chiffre d'affaires (70)"));
    EXPECT_EQ(rows[0].cells[1].text, money.text(500000000));
    EXPECT_EQ(rows[0].cells[2].text, money.text(200000000));
    EXPECT_EQ(rows[0].cells[4].text, QStringLiteral("+150 %"));
    EXPECT_EQ(rows[3].cells[0].text, QStringLiteral("Résultat de l'exercice"));
    EXPECT_TRUE(rows[3].emphasis);
    EXPECT_EQ(rows[4].cells[0].text, QStringLiteral("Détail par groupe"));
    EXPECT_EQ(rows[5].cells[0].text, QStringLiteral("70 — Ventes"));
    EXPECT_EQ(screen.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("2025"));
    shots(screen, "activity", [&] { screen.refresh(); });

    // CSV first in the export menu, picked with the keyboard.
    const std::filesystem::path target = book.dir.path() / "activite.csv";
    QString suggested;
    set_save_path_prompt([&](QWidget*, const QString& name, const QString&) {
        suggested = name;
        return QString::fromStdString(target.string());
    });
    QTimer::singleShot(50, [] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu) return;
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(screen.exports()->button(), Qt::LeftButton);
    QTest::qWait(100);
    set_save_path_prompt(nullptr);
    EXPECT_EQ(suggested, QStringLiteral("rapport_activite_2025.csv"));
    std::ifstream in(target, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NE(bytes.str().find("Chiffre d'affaires (70),5000000.00,2000000.00,3000000.00,150\r\n"),
              std::string::npos)
        << bytes.str();
}

}  // namespace
}  // namespace ledrino::ui
