#include "documents/pdf_writer.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <exception>
#include <list>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "domain/errors.hpp"

namespace ledrino::documents {

namespace {

constexpr double A4_WIDTH = 595.2756;   // 210 mm
constexpr double A4_HEIGHT = 841.8898;  // 297 mm
// Liberation Sans has Helvetica's metrics; DejaVu covers what it lacks.
constexpr const char* SANS = "Liberation Sans, DejaVu Sans";
constexpr const char* MONO = "DejaVu Sans Mono, Liberation Mono";

std::string font_key(const Font& f) {
    std::string key = f.mono ? "m" : "s";
    key += f.bold ? 'b' : '-';
    key += f.italic ? 'i' : '-';
    key += std::to_string(static_cast<int>(f.size * 100));
    return key;
}

PangoFontDescription* describe(const Font& f) {
    PangoFontDescription* d = pango_font_description_from_string(f.mono ? MONO : SANS);
    pango_font_description_set_absolute_size(d, f.size * PANGO_SCALE);
    pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

}  // namespace

bool pdf_available() {
    static const bool available = [] {
        cairo_surface_t* s = cairo_pdf_surface_create_for_stream(
            [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }, nullptr,
            10, 10);
        const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        if (!ok) return false;
        PangoFontMap* map = pango_cairo_font_map_get_default();
        return map != nullptr;
    }();
    return available;
}

struct PdfDocument::Impl {
    ByteSink sink;
    PdfOptions options;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* context = nullptr;
    std::unordered_map<std::string, PangoFontDescription*> fonts;
    // Layouts of short single-line texts, reused: a long ledger repeats its
    // dates, journals and account codes on every page.
    struct CachedLayout {
        PangoLayout* layout;
        std::list<std::string>::iterator age;
    };
    std::unordered_map<std::string, CachedLayout> cache;
    std::list<std::string> ages;
    static constexpr std::size_t CACHE_SIZE = 4096;
    double y = 0;
    int page = 1;
    bool page_dirty = false;
    bool finished = false;
    std::function<void(PdfDocument&)> page_end;
    // The first failure of the sink (a full disk...), given back to the caller as is.
    std::exception_ptr write_error;

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* impl = static_cast<Impl*>(closure);
        if (impl->write_error) return CAIRO_STATUS_WRITE_ERROR;
        try {
            impl->sink(std::string_view(reinterpret_cast<const char*>(data), length));
        } catch (...) {
            impl->write_error = std::current_exception();
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    ~Impl() {
        for (auto& [key, entry] : cache) g_object_unref(entry.layout);
        for (auto& [key, font] : fonts) pango_font_description_free(font);
        if (context) g_object_unref(context);
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    double margin() const { return options.margin_mm * MM; }

    PangoFontDescription* font(const Font& f) {
        const std::string key = font_key(f);
        auto it = fonts.find(key);
        if (it != fonts.end()) return it->second;
        return fonts.emplace(key, describe(f)).first->second;
    }

    PangoLayout* fresh_layout(std::string_view text, const Font& f) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font(f));
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        return layout;
    }

    // A single-line layout, ellipsized at `width` (none when width <= 0).
    PangoLayout* line_layout(std::string_view text, const Font& f, double width) {
        std::string key = font_key(f);
        key += '|';
        key += std::to_string(static_cast<long>(width * 10));
        key += '|';
        key += text;
        auto it = cache.find(key);
        if (it != cache.end()) {
            ages.splice(ages.begin(), ages, it->second.age);
            return it->second.layout;
        }
        PangoLayout* layout = fresh_layout(text, f);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (width > 0) {
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
        if (cache.size() >= CACHE_SIZE) {
            const std::string& oldest = ages.back();
            auto old = cache.find(oldest);
            g_object_unref(old->second.layout);
            cache.erase(old);
            ages.pop_back();
        }
        ages.push_front(key);
        cache.emplace(std::move(key), CachedLayout{layout, ages.begin()});
        return layout;
    }

    void check() {
        if (write_error) std::rethrow_exception(write_error);
        const cairo_status_t status = cairo_surface_status(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            if (status == CAIRO_STATUS_WRITE_ERROR) throw domain::ValueError("écriture impossible");
            throw domain::ValueError(std::string("PDF : ") + cairo_status_to_string(status));
        }
    }
};

PdfDocument::PdfDocument(ByteSink sink, PdfOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->sink = std::move(sink);
    impl_->options = std::move(options);
    impl_->surface =
        cairo_pdf_surface_create_for_stream(&Impl::write, impl_.get(), A4_WIDTH, A4_HEIGHT);
    if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS)
        throw domain::ValueError("L'écriture de documents PDF n'est pas disponible sur ce poste.");
    cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_TITLE,
                                   impl_->options.title.c_str());
    cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_AUTHOR,
                                   impl_->options.author.c_str());
    cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_CREATOR,
                                   impl_->options.author.c_str());
    impl_->cr = cairo_create(impl_->surface);
    impl_->context = pango_cairo_create_context(impl_->cr);
    pango_cairo_context_set_resolution(impl_->context, 72.0);
    impl_->y = impl_->margin();
}

PdfDocument::~PdfDocument() = default;

double PdfDocument::page_width() const {
    return A4_WIDTH;
}
double PdfDocument::page_height() const {
    return A4_HEIGHT;
}
double PdfDocument::content_width() const {
    return A4_WIDTH - 2 * impl_->margin();
}
double PdfDocument::left() const {
    return impl_->margin();
}
double PdfDocument::y() const {
    return impl_->y;
}
void PdfDocument::set_y(double y) {
    impl_->y = y;
}
double PdfDocument::remaining() const {
    return A4_HEIGHT - impl_->margin() - impl_->y;
}
int PdfDocument::page() const {
    return impl_->page;
}

void PdfDocument::on_page_end(std::function<void(PdfDocument&)> hook) {
    impl_->page_end = std::move(hook);
}

void PdfDocument::new_page() {
    if (impl_->page_end) impl_->page_end(*this);
    if (impl_->options.page_numbers) {
        Font f{.size = 7.5, .color = palette::MUTED};
        const double base = A4_HEIGHT - impl_->margin() / 2 - 4;
        text_at(left(), base, content_width(), "Page " + std::to_string(impl_->page), f,
                Align::Right, false);
    }
    cairo_show_page(impl_->cr);
    impl_->check();
    ++impl_->page;
    impl_->y = impl_->margin();
}

void PdfDocument::ensure(double points) {
    if (points > remaining() && impl_->y > impl_->margin() + 0.01) new_page();
}

double PdfDocument::text_height(std::string_view text, const Font& font, double width,
                                double leading) {
    PangoLayout* layout = impl_->fresh_layout(text, font);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int lines = pango_layout_get_line_count(layout);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    const double natural = static_cast<double>(h) / PANGO_SCALE;
    return leading > 0 ? std::max(natural, leading * lines) : natural;
}

void PdfDocument::paragraph(std::string_view text, const Font& font, Align align, double leading,
                            double x, double width) {
    if (x < 0) x = left();
    if (width < 0) width = content_width();
    PangoLayout* layout = impl_->fresh_layout(text, font);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, align == Align::Right    ? PANGO_ALIGN_RIGHT
                                       : align == Align::Center ? PANGO_ALIGN_CENTER
                                                                : PANGO_ALIGN_LEFT);
    const int lines = pango_layout_get_line_count(layout);
    if (leading > 0 && lines > 0) {
        int w = 0, h = 0;
        pango_layout_get_size(layout, &w, &h);
        const double natural_line = static_cast<double>(h) / PANGO_SCALE / lines;
        pango_layout_set_spacing(
            layout, static_cast<int>(std::max(0.0, leading - natural_line) * PANGO_SCALE));
    }
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    const double height = static_cast<double>(h) / PANGO_SCALE;
    ensure(height);
    cairo_set_source_rgb(impl_->cr, font.color.r, font.color.g, font.color.b);
    cairo_move_to(impl_->cr, x, impl_->y);
    pango_cairo_show_layout(impl_->cr, layout);
    g_object_unref(layout);
    impl_->y += height;
}

void PdfDocument::space(double points) {
    impl_->y += points;
}

void PdfDocument::rule(double thickness, Color color) {
    line(left(), impl_->y, left() + content_width(), impl_->y, thickness, color);
    impl_->y += thickness;
}

void PdfDocument::text_at(double x, double y, double width, std::string_view text, const Font& font,
                          Align align, bool ellipsize) {
    if (text.empty()) return;
    PangoLayout* layout = impl_->line_layout(text, font, ellipsize ? width : -1);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    const double tw = static_cast<double>(w) / PANGO_SCALE;
    double tx = x;
    if (align == Align::Right)
        tx = x + width - tw;
    else if (align == Align::Center)
        tx = x + (width - tw) / 2;
    cairo_set_source_rgb(impl_->cr, font.color.r, font.color.g, font.color.b);
    cairo_move_to(impl_->cr, tx, y);
    pango_cairo_show_layout(impl_->cr, layout);
}

void PdfDocument::mark_at(double cx, double cy, double degrees, std::string_view text,
                          const Font& font, double opacity) {
    PangoLayout* layout = impl_->fresh_layout(text, font);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    cairo_save(impl_->cr);
    cairo_translate(impl_->cr, cx, cy);
    cairo_rotate(impl_->cr, -degrees * M_PI / 180.0);
    cairo_set_source_rgba(impl_->cr, font.color.r, font.color.g, font.color.b, opacity);
    cairo_move_to(impl_->cr, -static_cast<double>(w) / PANGO_SCALE / 2,
                  -static_cast<double>(h) / PANGO_SCALE / 2);
    pango_cairo_show_layout(impl_->cr, layout);
    cairo_restore(impl_->cr);
    g_object_unref(layout);
}

void PdfDocument::fill_rect(double x, double y, double w, double h, Color color) {
    cairo_set_source_rgb(impl_->cr, color.r, color.g, color.b);
    cairo_rectangle(impl_->cr, x, y, w, h);
    cairo_fill(impl_->cr);
}

void PdfDocument::stroke_rect(double x, double y, double w, double h, double thickness,
                              Color color) {
    cairo_set_source_rgb(impl_->cr, color.r, color.g, color.b);
    cairo_set_line_width(impl_->cr, thickness);
    cairo_rectangle(impl_->cr, x, y, w, h);
    cairo_stroke(impl_->cr);
}

void PdfDocument::line(double x1, double y1, double x2, double y2, double thickness, Color color) {
    cairo_set_source_rgb(impl_->cr, color.r, color.g, color.b);
    cairo_set_line_width(impl_->cr, thickness);
    cairo_move_to(impl_->cr, x1, y1);
    cairo_line_to(impl_->cr, x2, y2);
    cairo_stroke(impl_->cr);
}

void PdfDocument::finish() {
    if (impl_->finished) return;
    impl_->finished = true;
    if (impl_->page_end) impl_->page_end(*this);
    if (impl_->options.page_numbers) {
        Font f{.size = 7.5, .color = palette::MUTED};
        const double base = A4_HEIGHT - impl_->margin() / 2 - 4;
        text_at(left(), base, content_width(), "Page " + std::to_string(impl_->page), f,
                Align::Right, false);
    }
    cairo_show_page(impl_->cr);
    cairo_surface_finish(impl_->surface);
    impl_->check();
}

// --- tables -------------------------------------------------------------------

namespace {
constexpr double CELL_PAD = 3.5;   // above and below the text
constexpr double CELL_SIDE = 1.8;  // left and right of the text
}  // namespace

PdfTable::PdfTable(PdfDocument& doc, std::vector<TableColumn> columns,
                   std::vector<std::string> header, double x, double font_size)
    : doc_(doc),
      columns_(std::move(columns)),
      header_(std::move(header)),
      x_(x < 0 ? doc.left() : x),
      font_size_(font_size) {
    row_height_ = doc_.text_height("Ag", Font{.size = font_size_}, 1000) + 2 * CELL_PAD;
    if (!header_.empty()) {
        doc_.ensure(3 * row_height_);
        draw_header();
    }
}

double PdfTable::width() const {
    double w = 0;
    for (const auto& c : columns_) w += c.width_mm * MM;
    return w;
}

void PdfTable::draw_header() {
    const double y = doc_.y();
    doc_.fill_rect(x_, y, width(), row_height_, palette::BAND);
    double x = x_;
    const Font font{.size = font_size_, .bold = true, .color = palette::HEADING};
    for (std::size_t i = 0; i < columns_.size() && i < header_.size(); ++i) {
        const double w = columns_[i].width_mm * MM;
        doc_.text_at(x + CELL_SIDE, y + CELL_PAD, w - 2 * CELL_SIDE, header_[i], font,
                     columns_[i].align);
        x += w;
    }
    doc_.line(x_, y + row_height_, x_ + width(), y + row_height_, 1.2, palette::ACCENT);
    doc_.set_y(y + row_height_ + 1.2);
    header_page_ = doc_.page();
}

void PdfTable::row(const std::vector<std::string>& cells, RowKind kind) {
    std::vector<TableCell> typed;
    typed.reserve(cells.size());
    for (const auto& c : cells) typed.push_back({c, std::nullopt});
    row(typed, kind);
}

void PdfTable::row(const std::vector<TableCell>& cells, RowKind kind) {
    if (doc_.remaining() < row_height_ + 1) {
        doc_.new_page();
        if (!header_.empty()) draw_header();
    } else if (!header_.empty() && header_page_ != doc_.page()) {
        draw_header();
    }
    const double y = doc_.y();
    if (kind == RowKind::Band) doc_.fill_rect(x_, y, width(), row_height_, palette::BAND);
    if (kind == RowKind::Total) doc_.line(x_, y, x_ + width(), y, 1.0, palette::TOTAL_RULE);
    const bool bold = kind != RowKind::Normal;
    double x = x_;
    for (std::size_t i = 0; i < columns_.size() && i < cells.size(); ++i) {
        const double w = columns_[i].width_mm * MM;
        Font font{.size = font_size_, .bold = bold, .color = cells[i].color.value_or(palette::INK)};
        if (kind == RowKind::Band && !cells[i].color) font.color = palette::HEADING;
        doc_.text_at(x + CELL_SIDE, y + CELL_PAD, w - 2 * CELL_SIDE, cells[i].text, font,
                     columns_[i].align);
        x += w;
    }
    doc_.line(x_, y + row_height_, x_ + width(), y + row_height_, 0.4, palette::RULES);
    doc_.set_y(y + row_height_ + 0.4);
}

}  // namespace ledrino::documents
