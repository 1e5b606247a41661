#pragma once
// The dashboard of the year chosen in the header: key figures (income,
// expenses, result, treasury, trial balance, overdue items), the monthly
// result, a trend per period or per account, and the alerts of the due-date
// schedule. The figures are read on a worker thread, through a connection of
// their own, and drawn when they arrive; the charts zoom from 0.4 to 3 times.
#include <cstdint>
#include <optional>

#include <QFutureWatcher>

#include "service/dashboard.hpp"
#include "ui/screen.hpp"

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ledrino::ui {

class ChartView;
class RowsModel;

class DashboardScreen : public Screen {
    Q_OBJECT
public:
    explicit DashboardScreen(ShellContext& shell, QWidget* parent = nullptr);
    ~DashboardScreen() override;
    void refresh() override;

    void zoom_in();
    void zoom_out();
    void reset_zoom();
    double zoom() const { return zoom_; }

    // Figures or alerts still being read.
    bool loading() const;
    // The figures last drawn.
    const std::optional<service::DashboardFigures>& figures() const { return figures_; }
    const std::optional<service::DashboardAlerts>& schedule_alerts() const { return alerts_data_; }

    ChartView* pnl_chart() const { return pnl_chart_; }
    ChartView* trend_chart() const { return trend_chart_; }
    QComboBox* granularity() const { return granularity_; }
    QLineEdit* account() const { return account_; }
    QPushButton* zoom_in_button() const { return zoom_in_; }
    QPushButton* zoom_out_button() const { return zoom_out_; }
    QLabel* zoom_label() const { return zoom_label_; }
    QLabel* status() const { return status_; }
    RowsModel* alerts() const { return alerts_; }
    // The value shown in a key-figure card, by its caption ("Résultat", …).
    QString figure(const QString& caption) const;

Q_SIGNALS:
    // The figures of the last request have been drawn (or their failure said).
    void loaded();
    // The schedule's alerts of the last refresh have been shown.
    void alerts_loaded();

private:
    struct Loaded {
        int generation = 0;
        std::optional<service::DashboardFigures> figures;
    };
    struct LoadedAlerts {
        int generation = 0;
        std::optional<service::DashboardAlerts> alerts;
    };

    service::DashboardRequest request() const;
    void start_loading();
    void start_alerts();
    void on_loaded();
    void on_alerts_loaded();
    void draw(const service::DashboardFigures& figures);
    void draw_alerts(const service::DashboardAlerts& alerts);
    void apply_zoom();
    void add_figure(const QString& caption, int row, int column);
    void set_figure(const QString& caption, const QString& value, const char* role = nullptr);

    QLabel* subtitle_ = nullptr;
    QLabel* status_ = nullptr;
    QComboBox* granularity_ = nullptr;
    QLineEdit* account_ = nullptr;
    QPushButton* zoom_in_ = nullptr;
    QPushButton* zoom_out_ = nullptr;
    QPushButton* zoom_reset_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    QGridLayout* figures_grid_ = nullptr;
    QGridLayout* charts_grid_ = nullptr;
    ChartView* pnl_chart_ = nullptr;
    ChartView* trend_chart_ = nullptr;
    QTableView* alerts_table_ = nullptr;
    RowsModel* alerts_ = nullptr;
    QFrame* alerts_card_ = nullptr;
    std::vector<std::pair<QString, QLabel*>> figure_labels_;
    double zoom_ = 1.0;
    int generation_ = 0;
    int alerts_generation_ = 0;
    bool figures_pending_ = false;  // asked, not drawn yet
    bool alerts_pending_ = false;
    QFutureWatcher<Loaded>* watcher_ = nullptr;
    QFutureWatcher<LoadedAlerts>* alerts_watcher_ = nullptr;
    std::optional<service::DashboardFigures> figures_;
    std::optional<service::DashboardAlerts> alerts_data_;
};

}  // namespace ledrino::ui
