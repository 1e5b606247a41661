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

QString product_footer() {
    return QStringLiteral("%1 %2  ·  %3  ·  %4")
        .arg(QString::fromUtf8(BRAND_WORD), QString::fromUtf8(PRODUCT_VERSION),
             QString::fromUtf8(PRODUCT_LINE), QString::fromUtf8(SUPPORT_CONTACT));
}

}  // namespace ledrino::ui
