/*
 * Turns series of minor-unit amounts into a painted chart, with helpers that choose a round scale
 * and write amounts briefly. The setters store their input and ask for a repaint; nothing is
 * computed until the widget paints or someone asks for the steps. Painting goes from title and
 * legend to the plot area, the axis, the bars, the lines over them and finally the labels.
 * Geometry is derived anew from the series, the zoom and the widget's size each time, so no cached
 * layout can go stale.
 */
#include "ui/activity/chart_view.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/theme.hpp"

namespace ledrino::ui {

namespace {

// Height in pixels at zoom 1. The zoom limits of 0.4 and 3 make it 104 and 780.
constexpr int BASE_HEIGHT = 260;

// Floor and ceiling of a / b for b > 0, in 128 bits.
__int128 floor_div(__int128 a, __int128 b) {
    // C++ division drops the fraction towards zero, so a negative inexact quotient is one too high
    // for a floor: -30000 / 50000 gives 0, and the floor is -1.
    const __int128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
__int128 ceil_div(__int128 a, __int128 b) {
    const __int128 q = a / b;
    // Here the positive inexact quotient is the one to correct: 70000 / 50000 gives 1, and the
    // ceiling is 2.
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

QColor colour_of(Tone tone, const Palette& p) {
    switch (tone) {
        case Tone::income:
            return p.debit;
        case Tone::expense:
            return p.credit;
        case Tone::treasury:
            return p.warn;
        default:
            return p.primary;
    }
}

}  // namespace

QString compact_amount(std::int64_t minor) {
    // The sign is set aside and put back at the end. The negation below is done in 128 bits
    // because the lowest 64-bit value has no positive counterpart in 64 bits.
    const bool negative = minor < 0;
    // Whole major units, rounded half away from zero.
    const unsigned __int128 magnitude =
        (static_cast<unsigned __int128>(negative ? -static_cast<__int128>(minor) : minor) + 50) /
        100;
    struct Unit {
        unsigned long long size;
        const char* suffix;
    };
    // Largest first: the loop stops at the first unit that fits, so another order would write
    // millions as thousands.
    static constexpr Unit UNITS[] = {{1000000000ULL, " Md"}, {1000000ULL, " M"}, {1000ULL, " k"}};
    QString text;
    for (const auto& unit : UNITS) {
        if (magnitude < unit.size) continue;
        // Tenths of the unit, rounded half up; a decimal only below ten units.
        const unsigned __int128 tenths = (magnitude * 10 + unit.size / 2) / unit.size;
        // For 150000000 minor units, magnitude is 1500000 and tenths is 15, which gives whole 1,
        // tenth 5 and "1,5 M". For 1234500, magnitude is 12345 and tenths is 123; whole is 12, so
        // the decimal is dropped and the text is "12 k".
        const auto whole = static_cast<unsigned long long>(tenths / 10);
        const auto tenth = static_cast<unsigned>(tenths % 10);
        const auto rounded = static_cast<unsigned long long>((tenths + 5) / 10);
        text = whole < 10 && tenth != 0
                   ? QStringLiteral("%1,%2%3").arg(whole).arg(tenth).arg(QLatin1String(unit.suffix))
                   : QStringLiteral("%1%2").arg(rounded).arg(QLatin1String(unit.suffix));
        break;
    }
    // Still empty means below one thousand, where the whole number is written without a suffix.
    if (text.isEmpty()) text = QString::number(static_cast<unsigned long long>(magnitude));
    // An amount that rounds to nothing gets no minus: -30 becomes "0", not "−0".
    if (negative && text != QLatin1String("0")) text.prepend(QChar(0x2212));
    return text;
}

// Both ends are first stretched to include 0. `count` must be positive, since the search for a
// step ends only once step * count reaches the span.
std::vector<std::int64_t> nice_steps(std::int64_t low, std::int64_t high, int count) {
    low = std::min<std::int64_t>(low, 0);
    high = std::max<std::int64_t>(high, 0);
    if (low == high) high = 100000;  // an empty chart still shows a scale (1 000,00)
    const __int128 span = static_cast<__int128>(high) - low;
    // 1, 2, 5, 10, 20, 50 … until about `count` steps cover the span.
    static constexpr int MANTISSAS[] = {1, 2, 5};
    __int128 magnitude = 1, step = 1;
    // Tries 1, 2 and 5, then starts again with ten times the magnitude. A span of 130000 with a
    // count of 5 needs at least 26000 per step, so 20000 fails and 50000 is taken.
    for (int m = 0; step * count < span;) {
        if (++m == 3) {
            m = 0;
            magnitude *= 10;
        }
        step = MANTISSAS[m] * magnitude;
    }
    std::vector<std::int64_t> steps;
    // Starts and ends on multiples of the step, which is what puts 0 among them. From -30000 to
    // 100000 by 50000 the values are -50000, 0, 50000 and 100000.
    for (__int128 v = floor_div(low, step) * step; v <= ceil_div(high, step) * step; v += step) {
        // Rounding outwards can pass the 64-bit range near its ends; such a step can't be returned
        // and is left out.
        if (v > INT64_MAX || v < INT64_MIN) continue;
        steps.push_back(static_cast<std::int64_t>(v));
    }
    return steps;
}

ChartView::ChartView(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    // The fixed vertical policy makes the height follow sizeHint(), and so the zoom, while the
    // width takes what the layout gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(minimumSizeHint().height());
}

void ChartView::set_data(QStringList labels, std::vector<ChartSeries> series) {
    labels_ = std::move(labels);
    series_ = std::move(series);
    // New data replaces a message, so a message meant to stay has to be set after the data.
    message_.clear();
    update();
}

void ChartView::set_title(const QString& title) {
    title_ = title;
    update();
}

void ChartView::set_message(const QString& message) {
    message_ = message;
    update();
}

void ChartView::set_zoom(double zoom) {
    zoom_ = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
    setMinimumHeight(minimumSizeHint().height());
    // Both size hints depend on the zoom, and the layout has to be told to ask for them again.
    updateGeometry();
    update();
}

QSize ChartView::sizeHint() const {
    return {520, minimumSizeHint().height()};
}

QSize ChartView::minimumSizeHint() const {
    return {260, static_cast<int>(std::lround(BASE_HEIGHT * zoom_))};
}

QFont ChartView::scaled_font(double points, bool bold) const {
    // Texts follow the zoom, but never below what stays readable.
    QFont f = font();
    // The text factor stays between 0.85 and 1.8 while the chart goes from 0.4 to 3: a 10.5 point
    // title ranges from about 8.9 to 18.9 points.
    f.setPointSizeF(points * std::clamp(zoom_, 0.85, 1.8));
    f.setBold(bold);
    return f;
}

std::vector<std::int64_t> ChartView::axis_steps() const {
    std::int64_t low = 0, high = 0;
    for (const auto& s : series_)
        for (std::int64_t v : s.values) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // About one step per 28 pixels of height, kept between 2 and 6: a plot 140 pixels high asks
    // for 5.
    return nice_steps(low, high, std::max(2, std::min(6, plot_area().height() / 28)));
}

QRect ChartView::plot_area() const {
    const QFontMetrics title(scaled_font(10.5, true)), small(scaled_font(8.5));
    const int top = 8 + title.height() + 6 + small.height() + 8;
    int axis = 0;
    std::int64_t low = 0, high = 0;
    for (const auto& s : series_)
        for (std::int64_t v : s.values) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // The left margin is as wide as the widest axis text. It is measured on the default number of
    // steps because axis_steps() calls this method for the height, and calling it back would never
    // end.
    for (std::int64_t v : nice_steps(low, high))
        axis = std::max(axis, small.horizontalAdvance(compact_amount(v)));
    const int left = 10 + axis + 8;
    const int bottom = small.height() + 10;
    // At least 10 pixels each way, so a tiny widget still gives the drawing code a rectangle of
    // positive size.
    return QRect(left, top, std::max(10, width() - left - 12),
                 std::max(10, height() - top - bottom));
}

int ChartView::label_step() const {
    if (labels_.isEmpty()) return 1;
    const QFontMetrics small(scaled_font(8.5));
    int widest = 0;
    for (const auto& label : labels_) widest = std::max(widest, small.horizontalAdvance(label));
    const double slot = static_cast<double>(plot_area().width()) / labels_.size();
    const int needed = widest + small.horizontalAdvance(QStringLiteral("  "));
    // Rounded up, so labels needing 60 pixels in slots of 25 give 2.4 and every third is written.
    // Slots under a pixel count as one.
    return std::max(1, static_cast<int>(std::ceil(needed / std::max(slot, 1.0))));
}

void ChartView::paintEvent(QPaintEvent*) {
    const Palette& p = current_palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), p.surface);

    const QFont title_font = scaled_font(10.5, true), small_font = scaled_font(8.5);
    const QFontMetrics title_metrics(title_font), small(small_font);
    painter.setFont(title_font);
    painter.setPen(p.text);
    painter.drawText(QRect(10, 8, width() - 20, title_metrics.height()), Qt::AlignLeft,
                     title_metrics.elidedText(title_, Qt::ElideRight, width() - 20));

    // Legend: a colour mark and the name of each series.
    painter.setFont(small_font);
    int x = 10;
    const int legend_y = 8 + title_metrics.height() + 6;
    for (const auto& s : series_) {
        const int mark = small.height() / 2;
        painter.fillRect(QRect(x, legend_y + (small.height() - mark) / 2, mark * 2, mark),
                         colour_of(s.tone, p));
        x += mark * 2 + 5;
        painter.setPen(p.text_muted);
        painter.drawText(QPoint(x, legend_y + small.ascent()), s.name);
        x += small.horizontalAdvance(s.name) + 16;
    }

    // Title and legend are already drawn at this point; only the plot gives way to the text.
    // Returning here also keeps the division by the number of labels below from meeting zero.
    if (!message_.isEmpty() || labels_.isEmpty()) {
        painter.setPen(p.text_muted);
        painter.drawText(rect().adjusted(10, legend_y + small.height(), -10, -10),
                         Qt::AlignCenter | Qt::TextWordWrap,
                         message_.isEmpty() ? QStringLiteral("Aucune donnée.") : message_);
        return;
    }

    const QRect plot = plot_area();
    const std::vector<std::int64_t> steps = axis_steps();
    const double low = static_cast<double>(steps.front()), high = static_cast<double>(steps.back());
    // Maps an amount to a height on screen, upside down because y grows downwards. The division
    // needs high above low, which nice_steps() provides by widening an empty range.
    const auto y_of = [&](std::int64_t v) {
        return plot.bottom() - (static_cast<double>(v) - low) / (high - low) * plot.height();
    };
    for (std::int64_t v : steps) {
        const int y = static_cast<int>(std::lround(y_of(v)));
        painter.setPen(QPen(v == 0 ? p.text_muted : p.grid, 1));
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(p.text_muted);
        const QString text = compact_amount(v);
        painter.drawText(QRect(0, y - small.height() / 2, plot.left() - 8, small.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }

    const int n = static_cast<int>(labels_.size());
    const double slot = static_cast<double>(plot.width()) / n;
    std::vector<const ChartSeries*> bars, lines;
    for (const auto& s : series_) (s.line ? lines : bars).push_back(&s);
    if (!bars.empty()) {
        // Bars share 72 % of the slot and the rest separates the buckets. With three bar series
        // each gets 24 % of the slot.
        const double group = slot * 0.72;
        const double bar = group / static_cast<double>(bars.size());
        const double zero = y_of(0);
        for (std::size_t b = 0; b < bars.size(); ++b) {
            // Bounded by both the labels and the values, so a series of another length than the
            // labels is drawn as far as both go.
            for (int i = 0; i < n && i < static_cast<int>(bars[b]->values.size()); ++i) {
                const double left = plot.left() + slot * i + (slot - group) / 2 + bar * b;
                const double y = y_of(bars[b]->values[static_cast<std::size_t>(i)]);
                // The rectangle runs between the value and the zero line, whichever is higher, so
                // negative amounts hang below it. One pixel is taken off the width as a gap, but
                // at least one stays visible.
                painter.fillRect(
                    QRectF(left, std::min(y, zero), std::max(bar - 1, 1.0), std::abs(zero - y)),
                    colour_of(bars[b]->tone, p));
            }
        }
    }
    for (const ChartSeries* s : lines) {
        QPainterPath path;
        for (int i = 0; i < n && i < static_cast<int>(s->values.size()); ++i) {
            const QPointF point(plot.left() + slot * (i + 0.5),
                                y_of(s->values[static_cast<std::size_t>(i)]));
            i == 0 ? path.moveTo(point) : path.lineTo(point);
        }
        const QColor colour = colour_of(s->tone, p);
        painter.setPen(QPen(colour, std::max(1.5, 2 * std::min(zoom_, 1.5))));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        // The dots are 5 pixels across and would run together in narrower slots.
        if (slot >= 6) {
            painter.setBrush(colour);
            for (int i = 0; i < n && i < static_cast<int>(s->values.size()); ++i)
                painter.drawEllipse(QPointF(plot.left() + slot * (i + 0.5),
                                            y_of(s->values[static_cast<std::size_t>(i)])),
                                    2.5, 2.5);
        }
    }

    painter.setPen(p.text_muted);
    const int step = label_step();
    // Far enough left that the first label passes the overlap test below.
    int last_right = -1000;
    for (int i = 0; i < n; i += step) {
        const int centre = static_cast<int>(plot.left() + slot * (i + 0.5));
        const int w = small.horizontalAdvance(labels_[i]) + 4;
        // Kept inside the widget: the last label may be wider than its slot,
        // and is left out when that would bring it onto the one before.
        const int left = std::clamp(centre - w / 2, 0, std::max(0, width() - w));
        if (left < last_right + small.horizontalAdvance(QLatin1Char(' '))) continue;
        painter.drawText(QRect(left, plot.bottom() + 4, w, small.height()), Qt::AlignCenter,
                         labels_[i]);
        last_right = left + w;
    }
}

}  // namespace ledrino::ui
