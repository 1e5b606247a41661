#include "ui/brand.hpp"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace ledrino::ui {
namespace {

constexpr const char* MARK_RESOURCE = ":/ledrino/ledrino.svg";

}  // namespace

QPixmap brand_mark(int height, qreal ratio) {
    const int side = qRound(height * ratio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer renderer{QString(MARK_RESOURCE)};
    if (renderer.isValid()) {
        renderer.render(&painter, QRectF(0, 0, side, side));
    } else {
        painter.setBrush(QColor("#4f7bff"));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.2, side * 0.2);
        QFont font;
        font.setBold(true);
        font.setPixelSize(side * 0.6);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("L"));
    }
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon brand_icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(brand_mark(size));
    return icon;
}

QString emoji_or(char32_t emoji, const QString& fallback) {
    static QHash<char32_t, bool> known;
    auto it = known.find(emoji);
    if (it == known.end()) {
        bool drawable = false;
        for (const QString& family : QFontDatabase::families()) {
            if (QFontMetrics(QFont(family)).inFontUcs4(emoji)) {
                drawable = true;
                break;
            }
        }
        it = known.insert(emoji, drawable);
    }
    return *it ? QString::fromUcs4(&emoji, 1) : fallback;
}

QString padlock_sign() {
    return emoji_or(U'\U0001F512', QStringLiteral("⊘"));
}

QString seal_sign() {
    return emoji_or(U'\U0001F50F', QStringLiteral("✔"));
}

QPixmap padlock_picture(int height, const QColor& colour, qreal ratio) {
    const qreal side = height * ratio;
    QPixmap pixmap(qRound(side), qRound(side));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shackle: a half ring over two short legs, then the body over them.
    QPen shackle(colour, side * 0.1, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(shackle);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring(side * 0.3, side * 0.08, side * 0.4, side * 0.4);
    painter.drawArc(ring, 0, 180 * 16);
    painter.drawLine(QPointF(ring.left(), ring.center().y()), QPointF(ring.left(), side * 0.48));
    painter.drawLine(QPointF(ring.right(), ring.center().y()), QPointF(ring.right(), side * 0.48));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(side * 0.18, side * 0.44, side * 0.64, side * 0.48), side * 0.08,
                            side * 0.08);
    // The keyhole, cut out of the body.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.drawEllipse(QPointF(side * 0.5, side * 0.63), side * 0.06, side * 0.06);
    painter.drawRect(QRectF(side * 0.475, side * 0.63, side * 0.05, side * 0.16));
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QString product_footer() {
    return QStringLiteral("%1 %2  ·  %3  ·  %4")
        .arg(QString::fromUtf8(BRAND_WORD), QString::fromUtf8(PRODUCT_VERSION),
             QString::fromUtf8(PRODUCT_LINE), QString::fromUtf8(SUPPORT_CONTACT));
}

}  // namespace ledrino::ui
