/*
 * Writes A4 PDF files through cairo, with pango shaping the text, and streams the bytes to the
 * caller's sink. Flowing paragraphs, marks and rectangles are drawn at once, while single-line
 * texts and rules wait in batches by font and colour until flush. Any direct drawing therefore
 * flushes first, to keep the stacking order. Single-line texts take one of two paths: amounts and
 * dates are composed from measured glyph tables, the rest is shaped by pango and cached. PdfTable
 * builds on the public drawing calls and repeats its header across pages. Sink failures are stored
 * during cairo's callbacks and rethrown at the end of a page.
 */
#include "documents/pdf_writer.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <malloc.h>
#include <pango/pangocairo.h>

#include <array>
#include <cmath>
#include <exception>
#include <list>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "domain/errors.hpp"

namespace ledrino::documents {

namespace {

// Points of 1/72 inch, the unit of all positions here: 210 / 25.4 * 72 = 595.2756.
constexpr double A4_WIDTH = 595.2756;   // 210 mm
constexpr double A4_HEIGHT = 841.8898;  // 297 mm
// Liberation Sans has Helvetica's metrics; DejaVu covers what it lacks.
constexpr const char* SANS = "Liberation Sans, DejaVu Sans";
constexpr const char* MONO = "DejaVu Sans Mono, Liberation Mono";

// Identifies what changes the shaping of a text: family, weight, slant and size in hundredths of a
// point. Bold 9.5 gives "sb-950". The colour is left out on purpose, so that one font or cached
// text serves all colours.
std::string font_key(const Font& f) {
    std::string key = f.mono ? "m" : "s";
    key += f.bold ? 'b' : '-';
    key += f.italic ? 'i' : '-';
    key += std::to_string(static_cast<int>(f.size * 100));
    return key;
}

// Builds a description that the caller owns; those kept in `fonts` are freed by ~Impl. The size is
// absolute, in pango units: 9.5 * 1024 = 9728, so a size of 1 is one unit of the page.
PangoFontDescription* describe(const Font& f) {
    PangoFontDescription* d = pango_font_description_from_string(f.mono ? MONO : SANS);
    pango_font_description_set_absolute_size(d, f.size * PANGO_SCALE);
    pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

}  // namespace

bool pdf_available() {
    // The test runs once per process, on a tiny surface whose output is thrown away, and the
    // answer is kept.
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

// The state behind PdfDocument: the cairo and pango objects it owns, the text caches, the waiting
// batches and the position on the page.
struct PdfDocument::Impl {
    ByteSink sink;
    PdfOptions options;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* context = nullptr;
    std::unordered_map<std::string, PangoFontDescription*> fonts;
    // Single-line texts (table cells, page numbers) shaped once and kept as
    // glyphs: a long ledger repeats its dates, journals and account codes on
    // every page.
    struct GlyphRun {
        // Not owned by the run: held_fonts carries the reference that keeps it alive.
        cairo_scaled_font_t* font = nullptr;
        std::vector<cairo_glyph_t> glyphs;  // relative to the text's top-left corner
        std::string text;
        // How many bytes of `text` and how many glyphs go together, in order. Cairo uses this to
        // keep the characters readable in the PDF, so that its text can be searched and copied.
        std::vector<cairo_text_cluster_t> clusters;
    };
    struct ShapedText {
        std::vector<GlyphRun> runs;
        double width = 0;
        // Texts the batches cannot carry (right-to-left runs, missing glyphs
        // drawn as boxes) keep their layout and are drawn by pango itself.
        PangoLayout* layout = nullptr;
        // This entry's place in `ages`. List iterators survive moves within the list, so it stays
        // valid until the entry is evicted.
        std::list<std::string>::iterator age;
    };
    std::unordered_map<std::string, ShapedText> cache;
    // The cache keys from the most to the least recently used: a hit moves its key to the front,
    // and eviction takes the back.
    std::list<std::string> ages;
    static constexpr std::size_t CACHE_SIZE = 4096;
    // Glyphs and rules waiting to be drawn, one batch per font and colour
    // (per thickness and colour for rules): cairo's PDF surface pays for every
    // drawing operation, so a page of table cells is drawn in a few.
    struct GlyphBatch {
        cairo_scaled_font_t* font;
        Color color;
        std::vector<cairo_glyph_t> glyphs;
        std::string text;
        std::vector<cairo_text_cluster_t> clusters;
    };
    // The batches stay from page to page; flush only empties their content.
    std::vector<GlyphBatch> glyph_batches;
    struct RuleBatch {
        double thickness;
        Color color;
        std::vector<std::array<double, 4>> segments;
    };
    std::vector<RuleBatch> rule_batches;
    // One reference for each distinct font used by a glyph run, released in ~Impl. While a font is
    // held its address cannot be reused, which makes comparing pointers a sound test for the same
    // font.
    std::vector<cairo_scaled_font_t*> held_fonts;
    std::string key_buffer;
    // Figures, dates and amounts are made of a few characters: their glyphs
    // are set side by side with the font's pair kerning, without shaping each
    // text. The advances and pair adjustments come from pango's own shaping
    // of every pair, and a longer probe shaped by pango must land glyph for
    // glyph where the composition puts it before the font is used this way.
    static constexpr std::string_view FIGURE_CHARS = "0123456789 ,.-/:%+()\xC2\xA0";
    // Ten digits, the space, nine signs and the no-break space. The string itself is 22 bytes
    // long, since the no-break space takes two; figure_font compares this count with what it
    // decodes.
    static constexpr std::size_t FIGURES = 21;  // characters in FIGURE_CHARS
    // The measured tables of one font. They may be used only when `usable` is true; a font that
    // failed a test keeps its entry with false, so it is not measured again.
    struct FigureFont {
        bool usable = false;
        cairo_scaled_font_t* font = nullptr;
        double baseline = 0;
        std::array<int, 129> slot{};  // ASCII, then U+00A0 → index in the tables, or -1
        std::array<unsigned long, FIGURES> index{};
        std::array<double, FIGURES> advance{};
        // What to add to the advance of the first character when the second follows it; negative
        // when the pair is drawn closer.
        std::array<std::array<double, FIGURES>, FIGURES> kern{};
    };
    std::unordered_map<std::string, FigureFont> figure_fonts;
    // Overwritten by the next composed text, so a pointer to it must be used before then.
    ShapedText figure_text;  // reused for every composed text
    double y = 0;
    int page = 1;
    bool page_dirty = false;
    bool finished = false;
    // Called by new_page and finish while the ending page can still be drawn on.
    std::function<void(PdfDocument&)> page_end;
    // The first failure of the sink (a full disk...), given back to the caller as is.
    std::exception_ptr write_error;

    // Called from cairo's C code, which an exception must not cross: it is caught, stored for
    // check and turned into a status. After a first failure nothing more is sent to the sink.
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
        // Only entries that pango must draw itself still own a layout.
        for (auto& [key, entry] : cache)
            if (entry.layout) g_object_unref(entry.layout);
        for (cairo_scaled_font_t* font : held_fonts) cairo_scaled_font_destroy(font);
        for (auto& [key, font] : fonts) pango_font_description_free(font);
        if (context) g_object_unref(context);
        if (cr) cairo_destroy(cr);
        // Destroying an unfinished surface makes cairo finish it, which can still call write. The
        // surface goes here, in the destructor's body, while the sink and the other members still
        // exist.
        if (surface) cairo_surface_destroy(surface);
    }

    double margin() const { return options.margin_mm * MM; }

    // The description belongs to the map and lives as long as the document; callers must not free
    // it.
    PangoFontDescription* font(const Font& f) {
        const std::string key = font_key(f);
        auto it = fonts.find(key);
        if (it != fonts.end()) return it->second;
        return fonts.emplace(key, describe(f)).first->second;
    }

    // The caller owns the layout and must release it. The length is passed along, so the text need
    // not end with a null byte.
    PangoLayout* fresh_layout(std::string_view text, const Font& f) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font(f));
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        return layout;
    }

    // The code of the character starting at text[i] among ASCII and U+00A0
    // (128), with its length in bytes; -1 for any other character.
    static int figure_code(std::string_view text, std::size_t i, std::size_t& length) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        length = 1;
        if (c < 128) return c;
        // The bytes C2 A0 are the no-break space in UTF-8. Both are checked, with the bound first,
        // since C2 also starts other characters.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            length = 2;
            return 128;
        }
        return -1;
    }

    // The glyphs of `text` as pango shapes it in one run of one font, or
    // nothing when it takes more than that.
    std::optional<GlyphRun> shape_run(const std::string& text, const Font& f) {
        ShapedText shaped;
        PangoLayout* layout = fresh_layout(text, f);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        const bool ok = to_glyphs(layout, shaped) && shaped.runs.size() == 1;
        g_object_unref(layout);
        if (!ok) return std::nullopt;
        // The run can outlive its layout because to_glyphs has put its font among the held ones.
        return std::move(shaped.runs[0]);
    }

    // Measures a font at its first use for figures and returns the stored tables afterwards. Each
    // early return leaves `usable` false, which sends the texts of that font to pango's shaping
    // instead.
    FigureFont& figure_font(const Font& f) {
        const std::string key = font_key(f);
        auto it = figure_fonts.find(key);
        if (it != figure_fonts.end()) return it->second;
        FigureFont& ff = figure_fonts[key];
        ff.slot.fill(-1);
        std::vector<std::string> chars;
        for (std::size_t i = 0; i < FIGURE_CHARS.size();) {
            std::size_t length = 0;
            const int code = figure_code(FIGURE_CHARS, i, length);
            ff.slot[static_cast<std::size_t>(code)] = static_cast<int>(chars.size());
            chars.emplace_back(FIGURE_CHARS.substr(i, length));
            i += length;
        }
        // The tables have a fixed size: if the characters and the constant ever disagree, the font
        // is refused before any table is filled.
        if (chars.size() != FIGURES) return ff;
        // Each character's advance, alone.
        for (std::size_t a = 0; a < FIGURES; ++a) {
            PangoLayout* layout = fresh_layout(chars[a], f);
            pango_layout_set_single_paragraph_mode(layout, TRUE);
            int w = 0, h = 0;
            pango_layout_get_size(layout, &w, &h);
            g_object_unref(layout);
            ff.advance[a] = static_cast<double>(w) / PANGO_SCALE;
        }
        // Every ordered pair shaped apart: where the second glyph lands.
        for (std::size_t a = 0; a < FIGURES; ++a) {
            for (std::size_t b = 0; b < FIGURES; ++b) {
                const std::optional<GlyphRun> run = shape_run(chars[a] + chars[b], f);
                // A pair must give exactly two glyphs in two clusters. A ligature, for example,
                // could not be described by one advance and one adjustment.
                if (!run || run->glyphs.size() != 2 || run->clusters.size() != 2) return ff;
                const cairo_glyph_t& first = run->glyphs[0];
                const cairo_glyph_t& second = run->glyphs[1];
                // The tables assume one font, one baseline and one glyph for a character whatever
                // follows it. The first pair sets the reference and each later pair must agree
                // with it.
                if ((ff.font && ff.font != run->font) || first.x != 0 || first.y != second.y ||
                    (ff.font && ff.baseline != first.y) || (b > 0 && ff.index[a] != first.index))
                    return ff;
                ff.font = run->font;
                ff.baseline = first.y;
                ff.index[a] = first.index;
                // If the first character advances by 5.3 and the second glyph lands at 5.1, the
                // adjustment is -0.2.
                ff.kern[a][b] = second.x - ff.advance[a];
            }
        }
        ff.usable = true;
        // A long text mixing every character, shaped by pango, against the composition.
        std::string probe;
        // A fixed seed gives the same probe at each run, so the outcome depends on the font alone.
        std::uint32_t seed = 12345;
        for (int i = 0; i < 2000; ++i) {
            // The product wraps modulo 2^32, as unsigned arithmetic defines. The upper bits choose
            // the character, since the low bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            probe += chars[(seed >> 16) % FIGURES];
        }
        const std::optional<GlyphRun> whole = shape_run(probe, f);
        ShapedText composed;
        // The pairs passed one by one; the probe looks for effects that depend on more than two
        // neighbours. A different number of glyphs already settles it.
        if (!whole || !compose_figures(ff, probe, composed) ||
            whole->glyphs.size() != composed.runs[0].glyphs.size()) {
            ff.usable = false;
            return ff;
        }
        for (std::size_t i = 0; i < whole->glyphs.size(); ++i) {
            const cairo_glyph_t& a = whole->glyphs[i];
            const cairo_glyph_t& b = composed.runs[0].glyphs[i];
            // Glyph and height must match exactly; the horizontal position is allowed only the
            // rounding of long sums.
            if (a.index != b.index || std::abs(a.x - b.x) > 1e-9 || a.y != b.y) {
                ff.usable = false;
                break;
            }
        }
        return ff;
    }

    // `text` as figure glyphs; false when it holds another character.
    static bool compose_figures(const FigureFont& ff, std::string_view text, ShapedText& out) {
        // Resizing and clearing keep the memory of the previous text when `out` is reused. After a
        // false return `out` is half filled and must not be drawn.
        out.runs.resize(1);
        GlyphRun& run = out.runs[0];
        run.font = ff.font;
        run.glyphs.clear();
        run.clusters.clear();
        run.text.assign(text);
        double x = 0;
        int previous = -1;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t length = 0;
            const int code = figure_code(text, i, length);
            const int slot = code < 0 ? -1 : ff.slot[static_cast<std::size_t>(code)];
            if (slot < 0) return false;
            const auto s = static_cast<std::size_t>(slot);
            // With advances of 5, 2.5 and 5 and no kerning, "1,5" puts its glyphs at 0, 5 and 7.5.
            // Each pair's adjustment would shift all that follows it.
            if (previous >= 0) {
                const auto p = static_cast<std::size_t>(previous);
                x += ff.advance[p] + ff.kern[p][s];
            }
            run.glyphs.push_back(cairo_glyph_t{ff.index[s], x, ff.baseline});
            run.clusters.push_back(cairo_text_cluster_t{static_cast<int>(length), 1});
            previous = slot;
            i += length;
        }
        // The last character has no follower, so its plain advance closes the width: 7.5 + 5 =
        // 12.5 in the same example.
        if (previous >= 0) x += ff.advance[static_cast<std::size_t>(previous)];
        out.width = x;
        return true;
    }

    // A figure text composed without shaping, or null when it cannot be
    // (another character, or wider than `width` so that it must be ellipsized).
    const ShapedText* figures(std::string_view text, const Font& f, double width) {
        // The limit is in bytes; longer texts go through shaped.
        if (text.size() > 64) return nullptr;
        // The characters are checked before the font is measured. A font that only ever draws
        // words thus never pays for the 21 * 21 = 441 pair layouts.
        for (std::size_t i = 0; i < text.size();) {
            std::size_t length = 0;
            const int code = figure_code(text, i, length);
            if (code < 0 || (code < 128 && FIGURE_CHARS.find(static_cast<char>(code)) ==
                                               std::string_view::npos))
                return nullptr;
            i += length;
        }
        const FigureFont& ff = figure_font(f);
        if (!ff.usable || !compose_figures(ff, text, figure_text)) return nullptr;
        // Composition cannot shorten a text: one that is too wide is left to pango, which adds the
        // ellipsis.
        if (width > 0 && figure_text.width > width) return nullptr;
        return &figure_text;
    }

    // A single-line text, ellipsized at `width` (none when width <= 0),
    // shaped and cached.
    const ShapedText& shaped(std::string_view text, const Font& f, double width) {
        std::string& key = key_buffer;
        // Font, width in tenths of a point, then text: bold 9.5 in a width of 120 gives
        // "sb-950|1200|Date". The width matters because it decides where the text is cut. The text
        // comes last, so a bar inside it cannot make two keys alike.
        key = font_key(f);
        key += '|';
        key += std::to_string(static_cast<long>(width * 10));
        key += '|';
        key += text;
        auto it = cache.find(key);
        if (it != cache.end()) {
            // Moves the key to the front without copying it and without breaking the iterator
            // stored in the entry.
            ages.splice(ages.begin(), ages, it->second.age);
            return it->second;
        }
        PangoLayout* layout = fresh_layout(text, f);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (width > 0) {
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
        ShapedText entry;
        int w = 0, h = 0;
        pango_layout_get_size(layout, &w, &h);
        entry.width = static_cast<double>(w) / PANGO_SCALE;
        // Once the glyphs are extracted the layout is no longer needed. Otherwise the entry takes
        // ownership of it, and eviction or ~Impl releases it.
        if (to_glyphs(layout, entry))
            g_object_unref(layout);
        else
            entry.layout = layout;
        // Room is made before the new entry goes in, so the cache never exceeds its size. The key
        // is removed from the list last, because it is what finds the entry.
        if (cache.size() >= CACHE_SIZE) {
            auto old = cache.find(ages.back());
            if (old->second.layout) g_object_unref(old->second.layout);
            cache.erase(old);
            ages.pop_back();
        }
        ages.push_front(key);
        entry.age = ages.begin();
        // The reference holds until the entry is evicted, which a later call may do; callers draw
        // from it at once.
        return cache.emplace(key, std::move(entry)).first->second;
    }

    // The glyphs of a one-line layout with the text each cluster stands for,
    // as pango's cairo renderer would draw them; false when the layout holds
    // something only pango can draw.
    bool to_glyphs(PangoLayout* layout, ShapedText& out) {
        const char* text = pango_layout_get_text(layout);
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
        bool ok = true;
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
            // Pango marks the end of a line with a null run. In a do-while, `continue` goes to the
            // condition, so the iterator still moves on.
            if (!run) continue;
            // Odd levels are right-to-left text, whose clusters run against the order of the
            // glyphs.
            if (run->item->analysis.level % 2 != 0) {
                ok = false;
                break;
            }
            PangoRectangle logical;
            pango_layout_iter_get_run_extents(iter, nullptr, &logical);
            GlyphRun glyph_run;
            glyph_run.font = held(pango_cairo_font_get_scaled_font(
                reinterpret_cast<PangoCairoFont*>(run->item->analysis.font)));
            if (!glyph_run.font) {
                ok = false;
                break;
            }
            glyph_run.text.assign(text + run->item->offset, static_cast<std::size_t>(run->item->length));
            PangoGlyphString* glyphs = run->glyphs;
            // Positions are worked out for the whole run first, because the clusters below look
            // glyphs up by index. Each glyph starts where the widths before it end.
            std::vector<double> xs(static_cast<std::size_t>(glyphs->num_glyphs));
            double x = static_cast<double>(logical.x) / PANGO_SCALE;
            for (int i = 0; i < glyphs->num_glyphs; ++i) {
                xs[static_cast<std::size_t>(i)] = x;
                x += static_cast<double>(glyphs->glyphs[i].geometry.width) / PANGO_SCALE;
            }
            PangoGlyphItemIter cluster;
            for (gboolean more = pango_glyph_item_iter_init_start(&cluster, run, text); more;
                 more = pango_glyph_item_iter_next_cluster(&cluster)) {
                int count = 0;
                for (int g = cluster.start_glyph; g < cluster.end_glyph; ++g) {
                    const PangoGlyphInfo& info = glyphs->glyphs[g];
                    // An empty glyph draws nothing, but its width already counts in the positions,
                    // and its bytes stay in the cluster with a glyph count of 0.
                    if (info.glyph == PANGO_GLYPH_EMPTY) continue;
                    // The font lacks this character; pango would draw a box with its code, which
                    // is not a glyph of the font.
                    if (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
                        ok = false;
                        break;
                    }
                    glyph_run.glyphs.push_back(cairo_glyph_t{
                        info.glyph,
                        xs[static_cast<std::size_t>(g)] +
                            static_cast<double>(info.geometry.x_offset) / PANGO_SCALE,
                        baseline + static_cast<double>(info.geometry.y_offset) / PANGO_SCALE});
                    ++count;
                }
                if (!ok) break;
                const int bytes = cluster.end_index - cluster.start_index;
                // Cairo rejects a cluster that covers neither text nor glyph.
                if (bytes == 0 && count == 0) continue;
                glyph_run.clusters.push_back(cairo_text_cluster_t{bytes, count});
            }
            if (!ok) break;
            out.runs.push_back(std::move(glyph_run));
        } while (pango_layout_iter_next_run(iter));
        pango_layout_iter_free(iter);
        // The result is all or nothing: a partial list would lose text, since the caller then
        // draws the whole layout.
        if (!ok) out.runs.clear();
        return ok;
    }

    // Keeps a font pango handed out alive for as long as glyphs may refer to it.
    cairo_scaled_font_t* held(cairo_scaled_font_t* font) {
        // A font in error counts as none, which makes to_glyphs give up on the layout.
        if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return nullptr;
        for (cairo_scaled_font_t* f : held_fonts)
            if (f == font) return font;
        held_fonts.push_back(cairo_scaled_font_reference(font));
        return font;
    }

    // Adds a text to the batch of its font and colour, and creates that batch at need. Cached
    // glyphs are relative to the text's corner and colourless, so the position and the colour come
    // in only here.
    void queue_glyphs(const ShapedText& text, double left, double top, Color color) {
        for (const GlyphRun& run : text.runs) {
            GlyphBatch* batch = nullptr;
            for (GlyphBatch& b : glyph_batches)
                if (b.font == run.font && b.color.r == color.r && b.color.g == color.g &&
                    b.color.b == color.b) {
                    batch = &b;
                    break;
                }
            if (!batch) batch = &glyph_batches.emplace_back(GlyphBatch{run.font, color, {}, {}, {}});
            for (const cairo_glyph_t& g : run.glyphs)
                batch->glyphs.push_back(cairo_glyph_t{g.index, g.x + left, g.y + top});
            // Text, glyphs and clusters must grow together and in the same order: cairo checks
            // that the clusters add up to exactly the bytes and glyphs it is given.
            batch->text += run.text;
            batch->clusters.insert(batch->clusters.end(), run.clusters.begin(), run.clusters.end());
        }
    }

    // Rules with the same thickness and colour become segments of one path, stroked once in flush.
    void queue_rule(double x1, double y1, double x2, double y2, double thickness, Color color) {
        for (RuleBatch& b : rule_batches)
            if (b.thickness == thickness && b.color.r == color.r && b.color.g == color.g &&
                b.color.b == color.b) {
                b.segments.push_back({x1, y1, x2, y2});
                return;
            }
        rule_batches.push_back(RuleBatch{thickness, color, {{x1, y1, x2, y2}}});
    }

    // Draws what is waiting, rules first: they never cross a text.
    void flush() {
        for (RuleBatch& b : rule_batches) {
            if (b.segments.empty()) continue;
            // Starts from an empty path, so that nothing left by earlier drawing is stroked along.
            cairo_new_path(cr);
            for (const auto& s : b.segments) {
                cairo_move_to(cr, s[0], s[1]);
                cairo_line_to(cr, s[2], s[3]);
            }
            cairo_set_source_rgb(cr, b.color.r, b.color.g, b.color.b);
            cairo_set_line_width(cr, b.thickness);
            cairo_stroke(cr);
            // Cleared, not removed: the next page reuses the batch and its memory, and without
            // clearing its rules would be drawn again.
            b.segments.clear();
        }
        for (GlyphBatch& b : glyph_batches) {
            if (b.glyphs.empty() && b.text.empty()) continue;
            cairo_set_scaled_font(cr, b.font);
            cairo_set_source_rgb(cr, b.color.r, b.color.g, b.color.b);
            // The zero flag says that clusters and glyphs run in the same direction, which holds
            // because to_glyphs refuses right-to-left runs.
            cairo_show_text_glyphs(cr, b.text.data(), static_cast<int>(b.text.size()), b.glyphs.data(),
                                   static_cast<int>(b.glyphs.size()), b.clusters.data(),
                                   static_cast<int>(b.clusters.size()),
                                   static_cast<cairo_text_cluster_flags_t>(0));
            b.glyphs.clear();
            b.text.clear();
            b.clusters.clear();
        }
    }

    void check() {
        // The sink's own exception comes first: cairo would report the same failure only as a
        // general write error.
        if (write_error) std::rethrow_exception(write_error);
        const cairo_status_t status = cairo_surface_status(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            if (status == CAIRO_STATUS_WRITE_ERROR) throw domain::ValueError("écriture impossible");
            throw domain::ValueError(std::string("PDF : ") + cairo_status_to_string(status));
        }
    }
};

PdfDocument::PdfDocument(ByteSink sink, PdfOptions options) : impl_(std::make_unique<Impl>()) {
    // The PDF surface takes and frees a compression state of a few hundred
    // kilobytes for every page: left to its defaults, the allocator hands that
    // memory back to the system and faults it in again thousands of times in
    // a long ledger. Freed memory is kept up to a bound instead.
    static const bool tuned = [] {
        // Blocks under 8 MiB are served from the heap rather than mapped one by one, and up to 64
        // MiB of free memory at its top is kept. The setting holds for the whole process, so it is
        // made once.
        mallopt(M_MMAP_THRESHOLD, 8 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)tuned;
    // The sink is in place before the surface exists, as cairo may call write from then on. The
    // surface keeps the address of the Impl, which stays put on the heap.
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
    // At 72 dots per inch one point is one unit of the page, so pango's sizes and cairo's
    // positions agree.
    pango_cairo_context_set_resolution(impl_->context, 72.0);
    // A PDF is drawn at any scale: glyphs keep their exact advances rather
    // than being snapped to whole points.
    pango_context_set_round_glyph_positions(impl_->context, FALSE);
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
    // Measured down to the bottom margin; the result is negative once the position has passed it.
    return A4_HEIGHT - impl_->margin() - impl_->y;
}
int PdfDocument::page() const {
    return impl_->page;
}

void PdfDocument::on_page_end(std::function<void(PdfDocument&)> hook) {
    impl_->page_end = std::move(hook);
}

void PdfDocument::new_page() {
    // The hook runs before the flush and with the old page number, so what it draws belongs to the
    // ending page. It must not cause a page break itself, not even through paragraph or ensure: it
    // would be called again from here without end.
    if (impl_->page_end) impl_->page_end(*this);
    if (impl_->options.page_numbers) {
        Font f{.size = 7.5, .color = palette::MUTED};
        // Puts the number inside the bottom margin: with 18 mm, or 51 points, that is 841.9 - 25.5
        // - 4 = 812.4.
        const double base = A4_HEIGHT - impl_->margin() / 2 - 4;
        text_at(left(), base, content_width(), "Page " + std::to_string(impl_->page), f,
                Align::Right, false);
    }
    // Waiting texts and rules must be drawn before the page is shown, or they would land on the
    // next one.
    impl_->flush();
    cairo_show_page(impl_->cr);
    // A failing sink is thus noticed at the end of the page, and a long document stops there.
    impl_->check();
    ++impl_->page;
    impl_->y = impl_->margin();
}

void PdfDocument::ensure(double points) {
    // No break happens at the top of a page: a block taller than the page would only leave blank
    // pages behind it. The small tolerance absorbs rounding in the position.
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
    // Three lines of 10 points measure 30; with a leading of 12 the answer is 36. A leading
    // smaller than the natural line has no effect.
    return leading > 0 ? std::max(natural, leading * lines) : natural;
}

void PdfDocument::paragraph(std::string_view text, const Font& font, Align align, double leading,
                            double x, double width) {
    // Negative values stand for the left margin and the full content width.
    if (x < 0) x = left();
    if (width < 0) width = content_width();
    PangoLayout* layout = impl_->fresh_layout(text, font);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, align == Align::Right    ? PANGO_ALIGN_RIGHT
                                       : align == Align::Center ? PANGO_ALIGN_CENTER
                                                                : PANGO_ALIGN_LEFT);
    // Lines can be counted only after the width is set, since the width decides the wrapping.
    const int lines = pango_layout_get_line_count(layout);
    if (leading > 0 && lines > 0) {
        int w = 0, h = 0;
        pango_layout_get_size(layout, &w, &h);
        // Pango takes the gap between lines, not their distance. Three lines of 10 points with a
        // leading of 13 get gaps of 3 and a height of 36, with none after the last line.
        const double natural_line = static_cast<double>(h) / PANGO_SCALE / lines;
        pango_layout_set_spacing(
            layout, static_cast<int>(std::max(0.0, leading - natural_line) * PANGO_SCALE));
    }
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    const double height = static_cast<double>(h) / PANGO_SCALE;
    // The height has to be final here, and the position is read only afterwards, because ensure
    // may move to a new page. A paragraph is kept in one piece.
    ensure(height);
    // This text is drawn at once, so whatever was queued before it must come out first.
    impl_->flush();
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
    // The line is queued and the position moves by its thickness alone; any further gap is the
    // caller's.
    line(left(), impl_->y, left() + content_width(), impl_->y, thickness, color);
    impl_->y += thickness;
}

void PdfDocument::text_at(double x, double y, double width, std::string_view text, const Font& font,
                          Align align, bool ellipsize) {
    if (text.empty()) return;
    // A negative limit turns off the ellipsis: the text keeps its full length, and `width` then
    // serves only for alignment.
    const double limit = ellipsize ? width : -1;
    const Impl::ShapedText* figures = impl_->figures(text, font, limit);
    const Impl::ShapedText& shaped = figures ? *figures : impl_->shaped(text, font, limit);
    double tx = x;
    // In a box at 100 that is 80 wide, a text of 30 starts at 150 when aligned right and at 125
    // when centred.
    if (align == Align::Right)
        tx = x + width - shaped.width;
    else if (align == Align::Center)
        tx = x + (width - shaped.width) / 2;
    // The usual way out: the glyphs wait in a batch and the vertical position does not move. Only
    // a text that kept its layout goes on to be drawn directly.
    if (!shaped.layout) {
        impl_->queue_glyphs(shaped, tx, y, font.color);
        return;
    }
    impl_->flush();
    cairo_set_source_rgb(impl_->cr, font.color.r, font.color.g, font.color.b);
    cairo_move_to(impl_->cr, tx, y);
    pango_cairo_show_layout(impl_->cr, shaped.layout);
}

void PdfDocument::mark_at(double cx, double cy, double degrees, std::string_view text,
                          const Font& font, double opacity) {
    // Brings out what is waiting, so that the mark lies over all that was drawn before it.
    impl_->flush();
    PangoLayout* layout = impl_->fresh_layout(text, font);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    cairo_save(impl_->cr);
    cairo_translate(impl_->cr, cx, cy);
    // Vertical positions grow downwards, where cairo turns clockwise for positive angles; the
    // minus sign makes positive degrees turn the other way.
    cairo_rotate(impl_->cr, -degrees * M_PI / 180.0);
    cairo_set_source_rgba(impl_->cr, font.color.r, font.color.g, font.color.b, opacity);
    // After the move and the rotation the origin is the mark's centre, so the text starts half its
    // size to the left and above.
    cairo_move_to(impl_->cr, -static_cast<double>(w) / PANGO_SCALE / 2,
                  -static_cast<double>(h) / PANGO_SCALE / 2);
    pango_cairo_show_layout(impl_->cr, layout);
    cairo_restore(impl_->cr);
    g_object_unref(layout);
}

void PdfDocument::fill_rect(double x, double y, double w, double h, Color color) {
    // Without this, a text queued earlier would be drawn later and end up above the rectangle
    // instead of under it.
    impl_->flush();
    cairo_set_source_rgb(impl_->cr, color.r, color.g, color.b);
    cairo_rectangle(impl_->cr, x, y, w, h);
    cairo_fill(impl_->cr);
}

void PdfDocument::stroke_rect(double x, double y, double w, double h, double thickness,
                              Color color) {
    // As for a filled rectangle, earlier texts and rules come first. The stroke is centred on the
    // edge, half its thickness on each side.
    impl_->flush();
    cairo_set_source_rgb(impl_->cr, color.r, color.g, color.b);
    cairo_set_line_width(impl_->cr, thickness);
    cairo_rectangle(impl_->cr, x, y, w, h);
    cairo_stroke(impl_->cr);
}

void PdfDocument::line(double x1, double y1, double x2, double y2, double thickness, Color color) {
    // Only queued: the rule appears at the next flush, together with others of its kind.
    impl_->queue_rule(x1, y1, x2, y2, thickness, color);
}

void PdfDocument::finish() {
    if (impl_->finished) return;
    // Set before the work, so that a second call does nothing, even after one that threw.
    impl_->finished = true;
    if (impl_->page_end) impl_->page_end(*this);
    if (impl_->options.page_numbers) {
        Font f{.size = 7.5, .color = palette::MUTED};
        const double base = A4_HEIGHT - impl_->margin() / 2 - 4;
        text_at(left(), base, content_width(), "Page " + std::to_string(impl_->page), f,
                Align::Right, false);
    }
    impl_->flush();
    // The last page is shown here even when nothing was drawn on it, so a document has at least
    // one page.
    cairo_show_page(impl_->cr);
    // Cairo writes the end of the file during this call, so check has to follow it to catch a
    // failure in those last bytes.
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
    // All rows have the height of one line of text plus its padding. The sample has a capital and
    // a descender, and the wide limit keeps it on a single line.
    row_height_ = doc_.text_height("Ag", Font{.size = font_size_}, 1000) + 2 * CELL_PAD;
    if (!header_.empty()) {
        // Asks for room for three rows, so that a header is not left alone at the bottom of a
        // page.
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
    // The shorter of the two lists ends the loop, so a missing title leaves its column blank.
    for (std::size_t i = 0; i < columns_.size() && i < header_.size(); ++i) {
        const double w = columns_[i].width_mm * MM;
        doc_.text_at(x + CELL_SIDE, y + CELL_PAD, w - 2 * CELL_SIDE, header_[i], font,
                     columns_[i].align);
        x += w;
    }
    // The accent line lies under the band, and the position then moves past its thickness so that
    // the first row does not cover it.
    doc_.line(x_, y + row_height_, x_ + width(), y + row_height_, 1.2, palette::ACCENT);
    doc_.set_y(y + row_height_ + 1.2);
    // Remembered so that row can tell when the page has changed since the last header.
    header_page_ = doc_.page();
}

void PdfTable::row(const std::vector<std::string>& cells, RowKind kind) {
    std::vector<TableCell> typed;
    typed.reserve(cells.size());
    // Without a colour of its own, the cell takes the one that goes with the kind of row.
    for (const auto& c : cells) typed.push_back({c, std::nullopt});
    row(typed, kind);
}

void PdfTable::row(const std::vector<TableCell>& cells, RowKind kind) {
    // The extra point leaves room for the thin rule under the row.
    if (doc_.remaining() < row_height_ + 1) {
        doc_.new_page();
        if (!header_.empty()) draw_header();
    } else if (!header_.empty() && header_page_ != doc_.page()) {
        // The page can also change between two rows, when the caller draws something else in
        // between; the header is then repeated before the row.
        draw_header();
    }
    const double y = doc_.y();
    // The band is filled first, as a fill made after the texts would cover them.
    if (kind == RowKind::Band) doc_.fill_rect(x_, y, width(), row_height_, palette::BAND);
    if (kind == RowKind::Total) doc_.line(x_, y, x_ + width(), y, 1.0, palette::TOTAL_RULE);
    const bool bold = kind != RowKind::Normal;
    double x = x_;
    for (std::size_t i = 0; i < columns_.size() && i < cells.size(); ++i) {
        const double w = columns_[i].width_mm * MM;
        Font font{.size = font_size_, .bold = bold, .color = cells[i].color.value_or(palette::INK)};
        // On a band, cells without their own colour take the heading colour; an explicit colour
        // wins in each kind of row.
        if (kind == RowKind::Band && !cells[i].color) font.color = palette::HEADING;
        doc_.text_at(x + CELL_SIDE, y + CELL_PAD, w - 2 * CELL_SIDE, cells[i].text, font,
                     columns_[i].align);
        x += w;
    }
    doc_.line(x_, y + row_height_, x_ + width(), y + row_height_, 0.4, palette::RULES);
    // Moves past the rule as well, so that successive rows do not overlap it.
    doc_.set_y(y + row_height_ + 0.4);
}

}  // namespace ledrino::documents
