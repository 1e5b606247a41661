/*
 * Shows a year's key figures, two charts and the overdue items, loading them on worker threads so
 * that the window stays responsive. Figures and alerts are two independent loads, each with its
 * own watcher, generation number and pending flag. A load copies its request on the interface
 * thread, runs on the pool and comes back through the watcher to on_loaded() or
 * on_alerts_loaded(), which drops outdated results, reads again here if the worker failed, and
 * then draws. Changing the grain or the account restarts only the figures; refresh() restarts
 * both. Zooming redraws the charts without loading.
 */
#include "ui/activity/dashboard_screen.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>

#include "domain/date.hpp"
#include "reports/series.hpp"
#include "ui/activity/chart_view.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace {

// The key goes into the request, the label is what the user sees.
struct Grain {
    const char* key;
    const char* label;
};
constexpr Grain GRAINS[] = {{"month", "Par mois"},
                            {"quarter", "Par trimestre"},
                            {"year", "Par année"},
                            {"day", "Par jour"}};

QStringList month_labels() {
    QStringList labels;
    for (auto label : reports::MONTH_LABELS) labels << qs(label);
    return labels;
}

QStringList to_labels(const std::vector<std::string>& labels) {
    QStringList out;
    for (const auto& label : labels) out << qs(label);
    return out;
}

// `work()` on the shared thread pool; its result through the future.
template <class Result, class Work>
QFuture<Result> run_on_pool(Work work) {
    // QPromise can't be copied, so the task holds it through a shared pointer, which also keeps it
    // alive until the task has run. `work` has to catch its own exceptions: one escaping would
    // skip both addResult() and finish().
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

std::vector<std::int64_t> to_vector(const std::array<std::int64_t, 12>& values) {
    return {values.begin(), values.end()};
}

}  // namespace

DashboardScreen::DashboardScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    QVBoxLayout* layout = make_scrolling_page(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    subtitle_ = add_screen_title(layout, QStringLiteral("Tableau de bord"), QString(), this);

    // Zoom and trend choices.
    auto* tools = new QHBoxLayout();
    tools->setSpacing(6);
    zoom_out_ = new QPushButton(QStringLiteral("Zoom −"), this);
    zoom_in_ = new QPushButton(QStringLiteral("Zoom +"), this);
    zoom_reset_ = new QPushButton(QStringLiteral("100 %"), this);
    zoom_label_ = make_label(QString(), "muted", this);
    for (QPushButton* button : {zoom_out_, zoom_in_, zoom_reset_}) {
        click_on_enter(button);
        tools->addWidget(button);
    }
    zoom_out_->setToolTip(QStringLiteral("Réduire les graphiques (Ctrl + -)"));
    zoom_in_->setToolTip(QStringLiteral("Agrandir les graphiques (Ctrl + +)"));
    zoom_reset_->setToolTip(QStringLiteral("Taille normale (Ctrl + 0)"));
    tools->addWidget(zoom_label_);
    tools->addStretch(1);
    layout->addLayout(tools);

    auto* trend_tools = new QHBoxLayout();
    trend_tools->setSpacing(6);
    trend_tools->addWidget(make_label(QStringLiteral("Tendance :"), "muted", this));
    granularity_ = new QComboBox(this);
    // The key travels as the item's data, where request() and draw() read it. The first entry
    // added becomes the current one, so the trend starts by month.
    for (const auto& grain : GRAINS)
        granularity_->addItem(QString::fromUtf8(grain.label), QString::fromUtf8(grain.key));
    trend_tools->addWidget(granularity_);
    trend_tools->addWidget(make_label(QStringLiteral("Compte :"), "muted", this));
    account_ = new QLineEdit(this);
    account_->setPlaceholderText(QStringLiteral("tous (produits, charges)"));
    account_->setToolTip(
        QStringLiteral("Le numéro d'un compte puis Entrée : sa tendance. Vide : la tendance des "
                       "produits, des charges, du résultat et de la trésorerie."));
    account_->setMaximumWidth(200);
    trend_tools->addWidget(account_, 1);
    trend_tools->addStretch(2);
    layout->addLayout(trend_tools);
    status_ = make_label(QString(), "muted", this);
    status_->setWordWrap(true);
    layout->addWidget(status_);

    figures_grid_ = new QGridLayout();
    figures_grid_->setSpacing(8);
    // These captions are also the keys by which set_figure() finds its label, so a change here
    // must be made in draw(), draw_alerts() and the alert methods too.
    const QString captions[] = {QStringLiteral("Produits"), QStringLiteral("Charges"),
                                QStringLiteral("Résultat"), QStringLiteral("Trésorerie au 31/12"),
                                QStringLiteral("Balance"),  QStringLiteral("Échéances en retard")};
    // Three to a row: index 4 lands in row 1, column 1.
    for (int i = 0; i < 6; ++i) add_figure(captions[i], i / 3, i % 3);
    layout->addLayout(figures_grid_);

    charts_grid_ = new QGridLayout();
    charts_grid_->setSpacing(10);
    // The charts aren't put in the grid yet; apply_zoom() does that at the end of the constructor,
    // since their places depend on the zoom.
    pnl_chart_ = new ChartView(QStringLiteral("Résultat mensuel"), this);
    trend_chart_ = new ChartView(QStringLiteral("Tendance"), this);
    layout->addLayout(charts_grid_);

    alerts_card_ = make_card(QStringLiteral("Alertes de l'échéancier"), this);
    alerts_ = new RowsModel({{QStringLiteral("Échéance"), CellKind::Code},
                             {QStringLiteral("Tiers"), CellKind::Text},
                             {QStringLiteral("Pièce"), CellKind::Text},
                             {QStringLiteral("Montant"), CellKind::Amount},
                             {QStringLiteral("Retard"), CellKind::Text}},
                            this);
    alerts_table_ = make_table(alerts_card_);
    alerts_table_->setModel(alerts_);
    alerts_table_->setMinimumHeight(150);
    card_layout(alerts_card_)->addWidget(alerts_table_);
    layout->addWidget(alerts_card_);
    layout->addStretch(1);

    // The slots are connected before any future is set, so the end of even a very quick load is
    // noticed.
    watcher_ = new QFutureWatcher<Loaded>(this);
    connect(watcher_, &QFutureWatcher<Loaded>::finished, this, &DashboardScreen::on_loaded);
    alerts_watcher_ = new QFutureWatcher<LoadedAlerts>(this);
    connect(alerts_watcher_, &QFutureWatcher<LoadedAlerts>::finished, this,
            &DashboardScreen::on_alerts_loaded);
    connect(zoom_in_, &QPushButton::clicked, this, &DashboardScreen::zoom_in);
    connect(zoom_out_, &QPushButton::clicked, this, &DashboardScreen::zoom_out);
    connect(zoom_reset_, &QPushButton::clicked, this, &DashboardScreen::reset_zoom);
    // Ctrl and the equals key is there as well because on many keyboards the plus sign needs
    // Shift.
    for (const auto& [keys, slot] :
         {std::pair{QKeySequence(QKeySequence::ZoomIn), &DashboardScreen::zoom_in},
          std::pair{QKeySequence(Qt::CTRL | Qt::Key_Equal), &DashboardScreen::zoom_in},
          std::pair{QKeySequence(QKeySequence::ZoomOut), &DashboardScreen::zoom_out},
          std::pair{QKeySequence(Qt::CTRL | Qt::Key_0), &DashboardScreen::reset_zoom}}) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys work while the focus is in this screen or one of its children, so another
        // screen can use the same ones without a conflict.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    }
    // Connected after the combo box was filled: its first entry becoming current would otherwise
    // start a load during construction. The account waits for Enter, so typing doesn't start one
    // load per digit.
    connect(granularity_, &QComboBox::currentIndexChanged, this, [this] { start_loading(); });
    connect(account_, &QLineEdit::returnPressed, this, [this] { start_loading(); });
    apply_zoom();
}

DashboardScreen::~DashboardScreen() {
    // The worker reads the book's file: it ends before the screen (and maybe
    // the book) goes.
    watcher_->disconnect(this);
    // Both watchers are cut off before the waiting starts, so a load that ends now can't call a
    // slot on a screen being destroyed.
    alerts_watcher_->disconnect(this);
    watcher_->waitForFinished();
    alerts_watcher_->waitForFinished();
}

void DashboardScreen::add_figure(const QString& caption, int row, int column) {
    QFrame* card = make_card(QString(), this);
    auto* title = make_label(caption, "muted", card);
    title->setWordWrap(true);
    // The dots stand until set_figure() brings the first value.
    auto* value = make_label(QStringLiteral("…"), nullptr, card);
    value->setWordWrap(true);
    QFont f = value->font();
    f.setPointSizeF(f.pointSizeF() * 1.25);
    f.setBold(true);
    value->setFont(f);
    card_layout(card)->addWidget(title);
    card_layout(card)->addWidget(value);
    figures_grid_->addWidget(card, row, column);
    figure_labels_.emplace_back(caption, value);
}

// A caption that matches no label changes nothing, so a misspelt one goes unnoticed.
void DashboardScreen::set_figure(const QString& caption, const QString& value, const char* role) {
    for (auto& [name, label] : figure_labels_) {
        if (name != caption) continue;
        label->setText(value);
        // An empty role clears the colour of an earlier value, as when the treasury goes from
        // negative back to positive. Qt doesn't apply a style sheet again when a property changes,
        // hence the repolish.
        label->setProperty("role", role ? role : "");
        repolish(label);
    }
}

QString DashboardScreen::figure(const QString& caption) const {
    for (const auto& [name, label] : figure_labels_)
        if (name == caption) return label->text();
    return {};
}

void DashboardScreen::zoom_in() {
    // From 1 the steps are 1.25, 1.5625, about 1.95 and 2.44; the next would be 3.05 and is held
    // at 3.
    zoom_ = std::min(ChartView::MAX_ZOOM, zoom_ * ChartView::ZOOM_STEP);
    apply_zoom();
}

void DashboardScreen::zoom_out() {
    // Going down from 1 gives 0.8, 0.64, 0.512 and 0.4096, then the limit of 0.4.
    zoom_ = std::max(ChartView::MIN_ZOOM, zoom_ / ChartView::ZOOM_STEP);
    apply_zoom();
}

void DashboardScreen::reset_zoom() {
    zoom_ = 1.0;
    apply_zoom();
}

void DashboardScreen::apply_zoom() {
    // Steps of 1.25 from 1 land a hair off 0.4 and 3: the ends are the ends.
    if (std::abs(zoom_ - ChartView::MIN_ZOOM) < 1e-9) zoom_ = ChartView::MIN_ZOOM;
    if (std::abs(zoom_ - ChartView::MAX_ZOOM) < 1e-9) zoom_ = ChartView::MAX_ZOOM;
    for (ChartView* chart : {pnl_chart_, trend_chart_}) {
        chart->set_zoom(zoom_);
        // Each chart leaves its old cell first, because the two arrangements below use different
        // cells and spans.
        charts_grid_->removeWidget(chart);
    }
    // Small charts side by side, larger ones one under the other.
    if (zoom_ < 0.95) {
        charts_grid_->addWidget(pnl_chart_, 0, 0);
        charts_grid_->addWidget(trend_chart_, 0, 1);
    } else {
        // Each chart spans both columns here, the same two that the side-by-side arrangement fills
        // with one chart each.
        charts_grid_->addWidget(pnl_chart_, 0, 0, 1, 2);
        charts_grid_->addWidget(trend_chart_, 1, 0, 1, 2);
    }
    zoom_label_->setText(QStringLiteral("%1 %").arg(std::lround(zoom_ * 100)));
    // The comparisons can be exact because the limits and the snapping above leave zoom_ on the
    // end value itself.
    zoom_in_->setEnabled(zoom_ < ChartView::MAX_ZOOM);
    zoom_out_->setEnabled(zoom_ > ChartView::MIN_ZOOM);
}

// True until the newest load of both kinds has come back; an outdated result doesn't clear its
// flag.
bool DashboardScreen::loading() const {
    return figures_pending_ || alerts_pending_;
}

void DashboardScreen::refresh() {
    start_loading();
    start_alerts();
}

// Must run on the interface thread, as it reads widgets. The workers receive the finished copy and
// never touch the combo box or the account field.
service::DashboardRequest DashboardScreen::request() const {
    service::DashboardRequest request = service::dashboard_request(shell_.service(), shell_.year());
    request.granularity = utf8(granularity_->currentData().toString());
    request.account = utf8(account_->text().trimmed());
    return request;
}

void DashboardScreen::start_loading() {
    const service::DashboardRequest asked = request();
    subtitle_->setText(QStringLiteral("Exercice %1 · montants en %2")
                           .arg(shell_.year())
                           .arg(qs(amounts().currency())));
    status_->setText(QStringLiteral("Calcul des graphiques…"));
    // Each load carries its own number. If the grain changes while load 4 runs, generation_
    // becomes 5 and a result marked 4 is dropped in on_loaded().
    const int generation = ++generation_;
    figures_pending_ = true;
    // The task captures only copies and not `this`, so it has no way to reach the screen's widgets
    // or members from the other thread.
    watcher_->setFuture(run_on_pool<Loaded>([asked, generation] {
        Loaded result{generation, std::nullopt};
        try {
            result.figures = service::load_dashboard(asked);
        } catch (const std::exception&) {
            // Read again on the book's own connection (on_loaded).
        }
        return result;
    }));
}

void DashboardScreen::start_alerts() {
    const service::DashboardRequest asked = request();
    // The old count is replaced at once, so it can't be taken for that of a newly chosen year.
    set_figure(QStringLiteral("Échéances en retard"), QStringLiteral("…"));
    const int generation = ++alerts_generation_;
    alerts_pending_ = true;
    // As for the figures, a failed read leaves the result empty instead of throwing, and
    // on_alerts_loaded() takes that as the sign to read again.
    alerts_watcher_->setFuture(run_on_pool<LoadedAlerts>([asked, generation] {
        LoadedAlerts result{generation, std::nullopt};
        try {
            result.alerts = service::load_dashboard_alerts(asked);
        } catch (const std::exception&) {
        }
        return result;
    }));
}

void DashboardScreen::on_loaded() {
    const QFuture<Loaded> future = watcher_->future();
    // A future can finish without a result, and result() needs one to be there.
    if (future.resultCount() == 0) return;
    Loaded result = future.result();
    if (result.generation != generation_) return;  // a newer request is on its way
    // Cleared before the second attempt, so loading() no longer counts the figures when loaded()
    // is emitted, whether that attempt succeeds or fails.
    figures_pending_ = false;
    if (!result.figures) {
        // The book's file could not be opened a second time (a medium that
        // takes no second reader): the figures are read here instead.
        try {
            // This runs on the interface thread and blocks the window until it is done.
            result.figures = service::dashboard_figures(shell_.service(), request());
        } catch (const std::exception& error) {
            status_->setText(QStringLiteral("Tableau de bord indisponible : %1")
                                 .arg(QString::fromUtf8(error.what())));
            // Emitted on failure too, so whoever waits for the end of the load isn't left waiting.
            // The figures and charts drawn earlier stay on screen under the error text.
            Q_EMIT loaded();
            return;
        }
    }
    figures_ = std::move(result.figures);
    draw(*figures_);
    status_->setText(QString());
    Q_EMIT loaded();
}

void DashboardScreen::on_alerts_loaded() {
    const QFuture<LoadedAlerts> future = alerts_watcher_->future();
    if (future.resultCount() == 0) return;
    LoadedAlerts result = future.result();
    if (result.generation != alerts_generation_) return;
    // From here on the path is that of on_loaded(), but an error touches only the overdue figure
    // and the status line and leaves the charts alone.
    alerts_pending_ = false;
    if (!result.alerts) {
        try {
            result.alerts = service::dashboard_alerts(shell_.service(), request());
        } catch (const std::exception& error) {
            set_figure(QStringLiteral("Échéances en retard"), QStringLiteral("indisponible"),
                       "error");
            status_->setText(QStringLiteral("Échéancier indisponible : %1")
                                 .arg(QString::fromUtf8(error.what())));
            Q_EMIT alerts_loaded();
            return;
        }
    }
    alerts_data_ = std::move(result.alerts);
    draw_alerts(*alerts_data_);
    Q_EMIT alerts_loaded();
}

void DashboardScreen::draw(const service::DashboardFigures& f) {
    const Amounts money = amounts();
    const std::int64_t result = f.income.resultat();
    set_figure(QStringLiteral("Produits"), money.text(f.income.produits));
    set_figure(QStringLiteral("Charges"), money.text(f.income.charges));
    // A result of exactly zero counts as good.
    set_figure(QStringLiteral("Résultat"), money.text(result), result >= 0 ? "ok" : "error");
    set_figure(QStringLiteral("Trésorerie au 31/12"), money.text(f.treasury),
               f.treasury >= 0 ? nullptr : "error");
    // The gap is debit less credit, so a negative amount means that the credits are larger.
    set_figure(QStringLiteral("Balance"),
               f.balanced
                   ? QStringLiteral("équilibrée ✓")
                   : QStringLiteral("écart %1").arg(money.text(f.total_debit - f.total_credit)),
               f.balanced ? "ok" : "error");
    pnl_chart_->set_title(QStringLiteral("Résultat mensuel %1").arg(f.year));
    pnl_chart_->set_data(
        month_labels(),
        {{QStringLiteral("Produits"), Tone::income, to_vector(f.pnl.produits)},
         {QStringLiteral("Charges"), Tone::expense, to_vector(f.pnl.charges)},
         {QStringLiteral("Résultat"), Tone::result, to_vector(f.pnl.resultat), true}});

    // Read from the combo box and not from the figures. The two agree because a change of the box
    // starts a new load, and results of the previous one no longer pass the generation check.
    const QString grain = granularity_->currentText().toLower();
    // Days make many narrow slots, so income and expenses, drawn as bars for the other grains,
    // become lines.
    const bool daily = granularity_->currentData().toString() == QLatin1String("day");
    // Decided by the account the figures were loaded for, not by the text field, which may hold a
    // number still being typed.
    if (f.account.empty()) {
        trend_chart_->set_title(QStringLiteral("Tendance %1").arg(grain));
        trend_chart_->set_data(
            to_labels(f.trend.labels),
            {{QStringLiteral("Produits"), Tone::income, f.trend.produits, daily},
             {QStringLiteral("Charges"), Tone::expense, f.trend.charges, daily},
             {QStringLiteral("Résultat"), Tone::result, f.trend.resultat, true},
             {QStringLiteral("Trésorerie"), Tone::treasury, f.trend.treasury, true}});
    } else {
        const QString name =
            f.account_name.empty() ? QStringLiteral("compte absent du plan") : qs(f.account_name);
        // The three texts go in with a single arg() call, so a "%1" inside an account's name is
        // kept as text and not replaced.
        trend_chart_->set_title(
            QStringLiteral("Compte %1 — %2, %3").arg(qs(f.account), name, grain));
        trend_chart_->set_data(to_labels(f.account_trend.labels),
                               {{qs(f.account), Tone::result, f.account_trend.values, daily}});
    }
}

void DashboardScreen::draw_alerts(const service::DashboardAlerts& a) {
    const Amounts money = amounts();
    set_figure(
        QStringLiteral("Échéances en retard"),
        a.overdue_count == 0
            ? QStringLiteral("aucune")
            : QStringLiteral("%1 · %2").arg(a.overdue_count).arg(money.text(a.overdue_total)),
        a.overdue_count == 0 ? "ok" : "error");
    std::vector<RowsModel::Row> rows;
    for (const auto& item : a.alerts) {
        // `days` counts from today to the due date: -3 reads "⚠ 3 j de retard", 0 "aujourd'hui"
        // and 5 "dans 5 j".
        const QString delay = item.days < 0
                                  ? QStringLiteral("⚠ %1 j de retard").arg(-item.days)
                                  : (item.days == 0 ? QStringLiteral("aujourd'hui")
                                                    : QStringLiteral("dans %1 j").arg(item.days));
        // An item without a due date shows its entry date in that column. The key carries the
        // item's code along with the row, though no column shows it.
        rows.push_back(
            {.cells = {RowsModel::text(qs(item.due_date.empty() ? item.entry_date : item.due_date)),
                       RowsModel::text(qs(item.name)), RowsModel::text(qs(item.reference)),
                       money.cell(item.amount), RowsModel::text(delay)},
             .emphasis = item.overdue(),
             .key = qs(item.code)});
    }
    // One muted row tells an empty list from one that hasn't loaded, with its text in the wide
    // name column and blanks in the others.
    if (rows.empty())
        rows.push_back({.cells = {RowsModel::text(QString()),
                                  RowsModel::text(QStringLiteral("Aucune échéance en retard ni "
                                                                 "dans les 7 jours.")),
                                  RowsModel::text(QString()), RowsModel::text(QString()),
                                  RowsModel::text(QString())},
                        .muted = true});
    // The columns never change here, so the same model stays in the table and only its rows are
    // replaced.
    alerts_->set_rows(std::move(rows));
    fit_columns(alerts_table_, 1);
}

}  // namespace ledrino::ui
