#pragma once
// PDF pages on cairo + pango: A4 portrait, fonts we ship or depend on
// (Liberation Sans with Helvetica's metrics, DejaVu as fallback) embedded and
// subset, title and author in the metadata. A document flows top to bottom:
// paragraphs, spaces, rules and tables whose header row is repeated on every
// page. Pages are written to the sink as they are finished, so a long ledger
// never sits whole in memory. Book texts are drawn as plain text, never as
// markup: "<" and "&" print as themselves.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/csv_writer.hpp"

namespace ledrino::documents {

struct Color {
    double r = 0, g = 0, b = 0;
    static constexpr Color hex(std::uint32_t rgb) {
        return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
    }
};

// The palette of every document.
namespace palette {
inline constexpr Color ACCENT = Color::hex(0x4770f9);
inline constexpr Color INK = Color::hex(0x1a1f2b);
inline constexpr Color MUTED = Color::hex(0x667088);
inline constexpr Color HEADING = Color::hex(0x26304a);
inline constexpr Color BAND = Color::hex(0xf4f6fb);
inline constexpr Color RULES = Color::hex(0xe6e9f2);
inline constexpr Color FAVOURABLE = Color::hex(0x0a8f5b);
inline constexpr Color UNFAVOURABLE = Color::hex(0xc0392b);
inline constexpr Color TOTAL_RULE = Color::hex(0x333333);
}  // namespace palette

struct Font {
    double size = 9.5;
    bool bold = false;
    bool italic = false;
    bool mono = false;
    Color color = palette::INK;
};

enum class Align { Left, Right, Center };

inline constexpr double MM = 72.0 / 25.4;  // points per millimetre

// Whether PDF documents can be written (cairo with its PDF surface and a font).
bool pdf_available();

struct PdfOptions {
    std::string title;
    std::string author;
    double margin_mm = 15;
    bool page_numbers = true;
};

class PdfDocument {
public:
    PdfDocument(ByteSink sink, PdfOptions options);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    double content_width() const;  // points
    double left() const;           // x of the content's left edge
    double y() const;              // current position from the page's top
    void set_y(double y);
    double remaining() const;  // points left on the page
    int page() const;          // from 1

    // Called on every page once its content is drawn (marks drawn over it,
    // such as a draft watermark).
    void on_page_end(std::function<void(PdfDocument&)> hook);

    // A wrapped paragraph across the content width (or `width` from `x`);
    // moved whole to the next page when it does not fit.
    void paragraph(std::string_view text, const Font& font, Align align = Align::Left,
                   double leading = 0, double x = -1, double width = -1);
    // Height `text` takes wrapped in `width`.
    double text_height(std::string_view text, const Font& font, double width, double leading = 0);
    void space(double points);
    void rule(double thickness, Color color);
    void new_page();
    // Starts a new page unless `points` still fit on this one.
    void ensure(double points);

    // Drawing at a place of the current page.
    void text_at(double x, double y, double width, std::string_view text, const Font& font,
                 Align align = Align::Left, bool ellipsize = true);
    // Rotated text centred on (cx, cy), with opacity, for marks across the page.
    void mark_at(double cx, double cy, double degrees, std::string_view text, const Font& font,
                 double opacity);
    void fill_rect(double x, double y, double w, double h, Color color);
    void stroke_rect(double x, double y, double w, double h, double thickness, Color color);
    void line(double x1, double y1, double x2, double y2, double thickness, Color color);
    double page_width() const;
    double page_height() const;

    // Closes the last page and the file (fonts embedded, trailer written).
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct TableColumn {
    double width_mm = 20;
    Align align = Align::Left;
};

enum class RowKind {
    Normal,
    Total,    // bold, a 1 pt rule above
    Band,     // bold on the light band
    Heading,  // bold, no rule above (a section's first row)
};

struct TableCell {
    std::string text;
    std::optional<Color> color;  // the column's ink when absent
};

// A table drawn row by row; the header row (when any) opens every page the
// table reaches.
class PdfTable {
public:
    PdfTable(PdfDocument& doc, std::vector<TableColumn> columns,
             std::vector<std::string> header = {}, double x = -1, double font_size = 8.5);

    void row(const std::vector<std::string>& cells, RowKind kind = RowKind::Normal);
    void row(const std::vector<TableCell>& cells, RowKind kind = RowKind::Normal);
    double row_height() const { return row_height_; }
    double width() const;

private:
    void draw_header();

    PdfDocument& doc_;
    std::vector<TableColumn> columns_;
    std::vector<std::string> header_;
    double x_;
    double font_size_;
    double row_height_;
    int header_page_ = 0;
};

}  // namespace ledrino::documents
