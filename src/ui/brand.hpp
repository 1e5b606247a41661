#pragma once
// The brand: its word, the product line and the mark drawn from the bundled
// SVG (a plain text mark when the picture cannot be drawn).
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ledrino::ui {

inline constexpr const char* BRAND_WORD = "Ledrino";
inline constexpr const char* PRODUCT_VERSION = "2.1";
inline constexpr const char* PRODUCT_LINE = "SYSCOHADA révisé · données locales";
inline constexpr const char* SUPPORT_CONTACT = "Assistance : écran « Aide »";

// The mark, `height` pixels high (device pixel ratio taken into account).
QPixmap brand_mark(int height, qreal device_pixel_ratio = 1.0);
QIcon brand_icon();

// "Ledrino 2.1 · SYSCOHADA révisé · données locales · Assistance …".
QString product_footer();

// The emoji when a font of this computer can draw it, else the fallback (a
// symbol the common fonts have), so that no empty box shows.
QString emoji_or(char32_t emoji, const QString& fallback);

// The padlock in a text (🔒, else "⊘", which the fonts installed with the
// program draw) and the seal of a closed year (🔏, else "✔").
QString padlock_sign();
QString seal_sign();
// A padlock drawn without any font, `height` pixels high, in `colour`.
QPixmap padlock_picture(int height, const QColor& colour, qreal device_pixel_ratio = 1.0);

}  // namespace ledrino::ui
