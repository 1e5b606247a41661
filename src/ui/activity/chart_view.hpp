#pragma once
// A chart of amounts drawn with QPainter in the colours of the theme in force:
// bars side by side per bucket and lines over them, a legend, a vertical axis
// of rounded steps in compact amounts ("1,5 M") and the bucket labels, every
// n-th one when they would touch. The zoom scales its height and its texts.
#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

namespace ledrino::ui {

// The colour of a series, taken from the theme in force when it is drawn.
enum class Tone { income, expense, result, treasury };

struct ChartSeries {
    QString name;
    Tone tone = Tone::result;
    std::vector<std::int64_t> values;  // minor units, one per label
    bool line = false;                 // drawn as a line over the bars
};

class ChartView : public QWidget {
public:
    static constexpr double MIN_ZOOM = 0.4;
    static constexpr double MAX_ZOOM = 3.0;
    static constexpr double ZOOM_STEP = 1.25;

    explicit ChartView(const QString& title, QWidget* parent = nullptr);

    void set_data(QStringList labels, std::vector<ChartSeries> series);
    void set_title(const QString& title);
    void set_message(const QString& message);  // shown instead of the chart (empty: none)
    void set_zoom(double zoom);

    const QString& title() const { return title_; }
    const QStringList& labels() const { return labels_; }
    const std::vector<ChartSeries>& series() const { return series_; }
    double zoom() const { return zoom_; }
    // One label in `label_step()` is written under the axis.
    int label_step() const;
    // The axis's steps, in minor units, from the lowest.
    std::vector<std::int64_t> axis_steps() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont scaled_font(double points, bool bold = false) const;
    QRect plot_area() const;

    QString title_;
    QString message_;
    QStringList labels_;
    std::vector<ChartSeries> series_;
    double zoom_ = 1.0;
};

// Minor units as a short axis text in major units: "0", "850", "12 k",
// "1,5 M", "2,3 Md", with a minus sign for negatives.
QString compact_amount(std::int64_t minor);

// The axis steps that hold [low, high] (minor units): 0 always among them,
// a round step (1, 2 or 5 times a power of ten), at most about `count` steps.
std::vector<std::int64_t> nice_steps(std::int64_t low, std::int64_t high, int count = 5);

}  // namespace ledrino::ui
