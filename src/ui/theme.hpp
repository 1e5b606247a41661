#pragma once
// The two palettes of the window and the style sheet drawn from them. The
// book's `theme` setting chooses one: "Dark_mode" (or "blue") is the dark blue
// palette, anything else the light one.
#include <string>
#include <string_view>

#include <QColor>
#include <QString>

namespace ledrino::ui {

enum class ThemeKind { Light, Blue };

struct Palette {
    QColor bg, band, surface, surface_alt, border, text, text_muted, grid, debit, credit, warn,
        primary, primary_hover, sidebar, sidebar_hover, sidebar_active;
};

// The value of the `theme` setting that selects the dark palette.
inline constexpr std::string_view DARK_THEME_VALUE = "Dark_mode";
inline constexpr std::string_view LIGHT_THEME_VALUE = "light";

ThemeKind theme_from_setting(std::string_view value);
std::string_view theme_setting(ThemeKind kind);
const Palette& palette_of(ThemeKind kind);

// The application-wide style sheet. Widgets pick their role with an object
// name or the dynamic property "role" (header, card, muted, pill, …).
QString style_sheet(const Palette& palette);

// The palette in force (set by the window when it applies a theme).
const Palette& current_palette();
ThemeKind current_theme();
void set_current_theme(ThemeKind kind);

}  // namespace ledrino::ui
