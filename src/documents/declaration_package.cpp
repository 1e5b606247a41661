/*
 * Builds the filing package of a tax declaration: an XML file, a JSON file, a printable PDF form
 * and a manifest that names them. content() gives the declaration as JSON, canonical_text() puts
 * it in one fixed spelling and content_hash() digests that, and the same hash is printed in all
 * four files so they can be matched. The generation time and program version stay outside
 * content(), so building the package again for the same data and currency gives the same hash.
 * write_package() ties the steps together and writes the manifest last.
 */
#include "documents/declaration_package.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>

#include "data/atomic_file.hpp"
#include "documents/formats.hpp"
#include "documents/pdf_writer.hpp"
#include "domain/digest.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"

namespace ledrino::documents {

namespace decl_ns = domain::declaration;
using domain::declaration::Declaration;
using Json = nlohmann::ordered_json;

namespace {

// "1234.56", "-5.00".
std::string plain_amount(std::int64_t minor) {
    return amt(minor);
}

// A missing key gives an empty text, so an incomplete taxpayer record leaves blank fields in the
// documents and does not stop them from being made.
std::string taxpayer(const Declaration& d, std::string_view key) {
    const auto it = d.contribuable.find(std::string(key));
    return it == d.contribuable.end() ? std::string() : it->second;
}

// Control characters other than tab and line breaks have no place in XML 1.0.
std::string xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, the bytes of an accented letter are negative and would pass for
        // control characters below 0x20. The cast keeps them, and with them the UTF-8 text.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        out.push_back(c);
    }
    return out;
}

// Works on code points, not bytes, so that accented letters are raised too: "é" (C3 A9) becomes
// "É" (C3 89).
std::string upper_text(std::string_view text) {
    std::string out;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t pos = 0;
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    while (pos < size) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &cp);
        // A byte that does not start valid UTF-8 is copied as it is and skipped alone. Advancing
        // by one also guarantees that the loop ends.
        if (n <= 0) {
            out.push_back(text[static_cast<std::size_t>(pos)]);
            ++pos;
            continue;
        }
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_toupper(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
        pos += n;
    }
    return out;
}

// One JSON value with keys sorted at every level and Python's default separators.
void canonical(const Json& v, std::string& out) {
    if (v.is_object()) {
        // Json keeps its keys in insertion order, so they are sorted here by bytes.
        // {"b":1,"a":[2,3]} comes out as {"a": [2, 3], "b": 1}, whatever order the object was
        // built in.
        std::vector<std::string> keys;
        for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        out.push_back('{');
        bool first = true;
        for (const auto& k : keys) {
            if (!first) out += ", ";
            first = false;
            // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would
            // throw. Other non-ASCII text stays as UTF-8 and is not turned into escapes, which
            // matters to the bytes being hashed.
            out += Json(k).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            canonical(v.at(k), out);
        }
        out.push_back('}');
    } else if (v.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ", ";
            first = false;
            canonical(item, out);
        }
        out.push_back(']');
    } else {
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// Kind and period become part of a folder name and of file names, so they are checked before use.
// "2024-03" passes, while "2024/03" is refused and cannot add a path level. The empty test is
// needed because all_of is true for an empty text.
void check_names(const Declaration& d) {
    const bool period_ok =
        !d.period.empty() && std::all_of(d.period.begin(), d.period.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    if (!decl_ns::is_kind(d.kind) || !period_ok)
        throw domain::ValueError(fmt::format("Type de déclaration inconnu : {}", d.kind));
}

// For people to read: two-space indent and insertion order. The hash is not taken from this text,
// so the layout can change without affecting it.
std::string pretty(const Json& j) {
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string package_base(const Declaration& decl) {
    check_names(decl);
    return decl.kind + "_" + decl.period;
}

// Whatever is put in here is hashed. The order of the keys does not count, since the canonical
// form sorts them, but adding, renaming or dropping a key, or formatting a value differently,
// changes the hash of declarations already issued.
Json content(const Declaration& d, const std::string& currency) {
    Json c = Json::object();
    // These two keys exist only for a declaration that is not official; an official one carries
    // neither, and its hash does not depend on them.
    if (!d.official()) {
        c["pays"] = d.meta_text("country_label");
        c["officiel"] = false;
    }
    c["format"] = std::string(decl_ns::FORMAT_VERSION);
    c["type"] = d.kind;
    c["intitule"] = d.title();
    c["autorite"] = d.authority();
    c["periode"] = d.period;
    c["devise"] = currency;
    Json who = Json::object();
    // The five keys are written even when the taxpayer has no value for them, so the shape of the
    // object stays the same from one declaration to the next.
    for (std::string_view key : {"raison_sociale", "nif", "rccm", "idnat", "adresse"})
        who[std::string(key)] = taxpayer(d, key);
    c["contribuable"] = who;
    c["echeance"] = d.meta_text("echeance");
    c["regime"] = d.meta_text("regime");
    Json sections = Json::array();
    for (const auto& s : d.sections) {
        Json lines = Json::array();
        for (const auto& f : s.fields) {
            Json line = Json::object();
            line["code"] = f.code;
            line["libelle"] = f.label;
            // An amount is given twice, as text and as an integer: 123456 becomes "1234.56" and
            // 123456. A line without an amount has null in both, which keeps it distinct from an
            // amount of zero.
            line["montant"] = f.amount ? Json(plain_amount(*f.amount)) : Json(nullptr);
            line["centimes"] = f.amount ? Json(*f.amount) : Json(nullptr);
            line["resultat"] = f.highlight;
            lines.push_back(std::move(line));
        }
        Json section = Json::object();
        section["titre"] = s.title;
        section["lignes"] = std::move(lines);
        sections.push_back(std::move(section));
    }
    c["sections"] = std::move(sections);
    c["montant_a_payer"] = plain_amount(d.amount_due);
    c["montant_a_payer_centimes"] = d.amount_due;
    return c;
}

std::string canonical_text(const Json& value) {
    std::string out;
    canonical(value, out);
    return out;
}

// The currency is part of the content, so the same figures in another currency give another hash.
std::string content_hash(const Declaration& decl, const std::string& currency) {
    return domain::sha256_hex(canonical_text(content(decl, currency)));
}

std::string to_json(const Declaration& decl, const PackageContext& ctx) {
    Json j = Json::object();
    j["declaration"] = content(decl, ctx.currency);
    // The hash stands beside the "declaration" object, not inside it, since it could not cover
    // itself. To check a file, take that object alone, put it through canonical_text() and digest
    // the result.
    j["empreinte_sha256"] = content_hash(decl, ctx.currency);
    j["avertissement"] = decl.meta_text("notice").empty() ? std::string(decl_ns::INDICATIVE_NOTICE)
                                                          : decl.meta_text("notice");
    j["genere_le"] = ctx.generated_at;
    j["genere_par"] = "Ledrino " + ctx.version;
    return pretty(j);
}

// Carries the same data as the JSON under its own element names. The Empreinte element holds the
// hash of the canonical JSON content, not of the XML bytes, so it cannot be checked by digesting
// this file.
std::string to_xml(const Declaration& decl, const PackageContext& ctx) {
    pugi::xml_document doc;
    pugi::xml_node head = doc.append_child(pugi::node_declaration);
    head.append_attribute("version") = "1.0";
    head.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("TeleDeclaration");
    root.append_attribute("format") = std::string(decl_ns::FORMAT_VERSION).c_str();
    root.append_attribute("type") = xml_text(decl.kind).c_str();
    root.append_attribute("periode") = xml_text(decl.period).c_str();
    // Filters out the characters XML 1.0 forbids; pugixml escapes markup such as & and < when
    // saving. The node is returned so that a caller can add attributes to it.
    const auto text_child = [](pugi::xml_node parent, const char* name, std::string_view text) {
        pugi::xml_node node = parent.append_child(name);
        node.text().set(xml_text(text).c_str());
        return node;
    };
    text_child(root, "Intitule", decl.title());
    text_child(root, "Autorite", decl.authority());
    text_child(root, "Devise", ctx.currency);
    // The due date is left out altogether when empty, whereas the taxpayer's elements below are
    // written even without a value.
    if (!decl.meta_text("echeance").empty())
        text_child(root, "Echeance", decl.meta_text("echeance"));
    pugi::xml_node who = root.append_child("Contribuable");
    text_child(who, "RAISON_SOCIALE", taxpayer(decl, "raison_sociale"));
    text_child(who, "NIF", taxpayer(decl, "nif"));
    text_child(who, "RCCM", taxpayer(decl, "rccm"));
    text_child(who, "IDNAT", taxpayer(decl, "idnat"));
    text_child(who, "ADRESSE", taxpayer(decl, "adresse"));
    pugi::xml_node body = root.append_child("Corps");
    for (const auto& s : decl.sections) {
        pugi::xml_node section = body.append_child("Section");
        section.append_attribute("titre") = xml_text(s.title).c_str();
        for (const auto& f : s.fields) {
            pugi::xml_node line = section.append_child("Ligne");
            line.append_attribute("code") = xml_text(f.code).c_str();
            if (f.highlight) line.append_attribute("resultat") = "oui";
            text_child(line, "Libelle", f.label);
            // Without an amount the line has no Montant element at all; an amount of zero still
            // gets one.
            if (f.amount) {
                pugi::xml_node amount = text_child(line, "Montant", plain_amount(*f.amount));
                amount.append_attribute("centimes") = std::to_string(*f.amount).c_str();
            }
        }
    }
    pugi::xml_node due = text_child(root, "MontantAPayer", plain_amount(decl.amount_due));
    due.append_attribute("centimes") = std::to_string(decl.amount_due).c_str();
    pugi::xml_node print = text_child(root, "Empreinte", content_hash(decl, ctx.currency));
    print.append_attribute("algo") = "sha256";
    text_child(root, "Avertissement",
               decl.meta_text("notice").empty() ? std::string(decl_ns::INDICATIVE_NOTICE)
                                                : decl.meta_text("notice"));
    text_child(root, "GenerePar", "Ledrino " + ctx.version);
    text_child(root, "GenereLe", ctx.generated_at);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// ---- the PDF form -------------------------------------------------------------

namespace {

constexpr Color FORM_INK = Color::hex(0x1a1f2b);
constexpr Color FORM_ACCENT = Color::hex(0x123a8f);
constexpr Color FORM_MUTED = Color::hex(0x667088);
constexpr Color FORM_HEADING = Color::hex(0x26304a);
constexpr Color FORM_FILL = Color::hex(0xeef1f8);
constexpr Color FORM_RULES = Color::hex(0xd8deec);
constexpr Color WARN_INK = Color::hex(0x8a5a00);
constexpr Color WARN_FILL = Color::hex(0xfff6e0);
constexpr Color WHITE = Color::hex(0xffffff);

// "1 234 567,89": always two decimals, for the form's columns.
std::string form_amount(std::int64_t minor) {
    return domain::format_amount(minor, "", NBSP, ",");
}

// A boxed paragraph: fill, then the text inside a 3 mm padding.
void boxed(PdfDocument& pdf, std::string_view text, const Font& font, Color fill, double x,
           double width) {
    const double pad = 2.5 * MM;
    // The height is measured with the same font and inner width as the paragraph drawn below; if
    // one changes, the other must follow, or the text will not fit its box.
    const double h = pdf.text_height(text, font, width - 2 * pad) + 2 * pad;
    pdf.ensure(h);
    // Read after ensure(), so that the box starts where the room was found. The fill is then
    // painted before the text, because in a PDF later drawing covers earlier drawing.
    const double top = pdf.y();
    pdf.fill_rect(x, top, width, h, fill);
    pdf.set_y(top + pad);
    pdf.paragraph(text, font, Align::Left, 0, x + pad, width - 2 * pad);
    pdf.set_y(top + h);
}

}  // namespace

// Draws the form from top to bottom: headings, notice, identity grid, one table for each section,
// amount to pay, signature boxes, then the hash and the generation line. Blocks drawn at fixed
// positions do not move the cursor themselves, so each is followed by a set_y() to its lower edge;
// without it the next block would be drawn over it.
void write_pdf(const Declaration& decl, const PackageContext& ctx, const ByteSink& sink) {
    PdfDocument pdf(sink, PdfOptions{.title = decl.kind + " " + decl.period,
                                     .author = "Ledrino " + ctx.version,
                                     .margin_mm = 15,
                                     .page_numbers = false});
    const double x = pdf.left();
    const double width = pdf.content_width();
    const std::string country = decl.meta_text("country_label");

    // An official form without a country label falls back to the Democratic Republic of the Congo.
    // For the others the prefix is already in capitals, so only the country is converted.
    const std::string top =
        decl.official() ? upper_text(country.empty() ? "République démocratique du Congo" : country)
                        : "RÉCAPITULATIF DE DÉCLARATION · " + upper_text(country);
    pdf.paragraph(top, Font{.size = 10, .color = FORM_HEADING}, Align::Center);
    pdf.space(2);
    pdf.paragraph(decl.authority(), Font{.size = 11, .color = FORM_ACCENT}, Align::Center);
    pdf.space(2);
    pdf.paragraph(decl.title(), Font{.size = 15, .bold = true, .color = FORM_INK}, Align::Center);
    pdf.space(2);
    std::string when = "Période : " + decl.period;
    if (!decl.meta_text("echeance").empty())
        when += "   ·   Échéance : " + decl.meta_text("echeance");
    pdf.paragraph(when, Font{.size = 10, .color = FORM_MUTED}, Align::Center);
    pdf.space(8);

    const std::string notice = decl.meta_text("notice").empty()
                                   ? std::string(decl_ns::INDICATIVE_NOTICE)
                                   : decl.meta_text("notice");
    boxed(pdf, notice, Font{.size = 8.5, .color = WARN_INK}, WARN_FILL, x, width);
    // A form that is not official gets a second warning box, below the general notice, naming the
    // country whose own form has to be used.
    if (!decl.official()) {
        pdf.space(3);
        boxed(pdf,
              "Récapitulatif indicatif. Ce document n'est pas le formulaire de "
              "l'administration fiscale de " +
                  country + " : reportez ces montants sur le formulaire en vigueur.",
              Font{.size = 8.5, .color = WARN_INK}, WARN_FILL, x, width);
    }
    pdf.space(8);

    // Identity grid: three rows of label / value / label / value.
    const std::string tax_id = decl.meta_text("tax_id_label").empty()
                                   ? std::string("NIF")
                                   : decl.meta_text("tax_id_label");
    // A missing country counts as RDC. The choice affects one pair of cells in the grid: the
    // national identification for RDC, the telephone number for any other country.
    const bool rdc = decl.meta_text("country").empty() || decl.meta_text("country") == "RDC";
    const std::array<std::array<std::string, 4>, 3> grid{{
        {"Raison sociale", taxpayer(decl, "raison_sociale"), tax_id, taxpayer(decl, "nif")},
        {"RCCM", taxpayer(decl, "rccm"), rdc ? "Id. Nat." : "Téléphone",
         rdc ? taxpayer(decl, "idnat") : taxpayer(decl, "telephone")},
        {"Adresse", taxpayer(decl, "adresse"), "Régime", decl.meta_text("regime")},
    }};
    const std::array<double, 4> cells{26 * MM, 62 * MM, 22 * MM, 70 * MM};
    const double row_h = 6.5 * MM;
    // Asks for the three rows at once, so that the grid is not split between two pages.
    pdf.ensure(3 * row_h);
    for (const auto& row : grid) {
        const double top_y = pdf.y();
        double cx = x;
        for (std::size_t i = 0; i < 4; ++i) {
            const bool label = i % 2 == 0;
            if (label) pdf.fill_rect(cx, top_y, cells[i], row_h, FORM_FILL);
            pdf.stroke_rect(cx, top_y, cells[i], row_h, 0.4, FORM_RULES);
            // The text is set in 1.5 mm from both sides of its cell, hence the 3 mm taken off the
            // width: a 26 mm label cell leaves 23 mm for text.
            pdf.text_at(cx + 1.5 * MM, top_y + 1.6 * MM, cells[i] - 3 * MM, row[i],
                        Font{.size = 9, .bold = label, .color = label ? FORM_HEADING : FORM_INK});
            cx += cells[i];
        }
        pdf.set_y(top_y + row_h);
    }
    pdf.space(8);

    const std::array<double, 3> cols{22 * MM, 108 * MM, 40 * MM};
    const double line_h = 6 * MM;
    // Makes room for one row at a time, so a long section can continue on the next page between
    // two rows. The fill is painted before the border and the text, which would otherwise be
    // hidden. The third column, the amount, is aligned to the right.
    const auto table_row = [&](const std::array<std::string, 3>& texts, const Font& font,
                               std::optional<Color> fill) {
        pdf.ensure(line_h);
        const double top_y = pdf.y();
        double cx = x;
        for (std::size_t i = 0; i < 3; ++i) {
            if (fill) pdf.fill_rect(cx, top_y, cols[i], line_h, *fill);
            pdf.stroke_rect(cx, top_y, cols[i], line_h, 0.4, FORM_RULES);
            pdf.text_at(cx + 1.5 * MM, top_y + 1.5 * MM, cols[i] - 3 * MM, texts[i], font,
                        i == 2 ? Align::Right : Align::Left);
            cx += cols[i];
        }
        pdf.set_y(top_y + line_h);
    };
    for (const auto& s : decl.sections) {
        // Reserves 3 × 6 + 8 = 26 mm, enough for the title, the header row and a first line, so
        // that a title is not left alone at the foot of a page.
        pdf.ensure(line_h * 3 + 8 * MM);
        pdf.paragraph(s.title, Font{.size = 11, .bold = true, .color = FORM_ACCENT});
        pdf.space(3);
        table_row({"Code", "Libellé", "Montant (" + ctx.currency + ")"},
                  Font{.size = 9, .bold = true, .color = WHITE}, FORM_HEADING);
        for (const auto& f : s.fields) {
            // A line without an amount shows an empty cell, not a zero.
            const std::string amount = f.amount ? form_amount(*f.amount) : std::string();
            if (f.highlight)
                table_row({f.code, f.label, amount},
                          Font{.size = 9, .bold = true, .color = FORM_ACCENT}, FORM_FILL);
            else
                table_row({f.code, f.label, amount}, Font{.size = 9, .color = FORM_INK},
                          std::nullopt);
        }
        pdf.space(6);
    }

    // The amount to pay.
    const double band_h = 9 * MM;
    pdf.ensure(band_h);
    const double band_y = pdf.y();
    // The band is 170 mm wide like the section tables above it (22 + 108 + 40). The label takes 2
    // to 128 mm and the amount 130 to 168 mm, so the two do not overlap and 2 mm remain at the
    // right edge.
    pdf.fill_rect(x, band_y, 170 * MM, band_h, FORM_ACCENT);
    const Font band{.size = 12, .bold = true, .color = WHITE};
    pdf.text_at(x + 2 * MM, band_y + 2.5 * MM, 126 * MM, "MONTANT À PAYER", band);
    pdf.text_at(x + 130 * MM, band_y + 2.5 * MM, 38 * MM,
                form_amount(decl.amount_due) + " " + ctx.currency, band, Align::Right);
    pdf.set_y(band_y + band_h);
    pdf.space(8);

    // The signature and the administration's boxes.
    const double box_h = 30 * MM;
    pdf.ensure(box_h);
    const double box_y = pdf.y();
    const Font small{.size = 8, .color = FORM_MUTED};
    const std::array<std::pair<const char*, const char*>, 2> boxes{{
        {"Le contribuable", "(nom, qualité, signature, cachet)"},
        {"Cadre réservé à l'administration", "(reçu / accusé de dépôt)"},
    }};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The boxes start at 0 and 95 mm and are 85 mm wide, which leaves a gap of 10 mm and ends
        // the second at 180 mm, level with the identity grid (26 + 62 + 22 + 70).
        const double bx = x + static_cast<double>(i) * 95 * MM;
        pdf.stroke_rect(bx, box_y, 85 * MM, box_h, 0.4, FORM_RULES);
        pdf.text_at(bx + 2 * MM, box_y + 2 * MM, 81 * MM, boxes[i].first,
                    Font{.size = 8, .bold = true, .color = FORM_MUTED});
        pdf.text_at(bx + 2 * MM, box_y + 6 * MM, 81 * MM, boxes[i].second, small);
    }
    pdf.set_y(box_y + box_h);
    pdf.space(6);

    pdf.paragraph("Empreinte SHA-256 : " + content_hash(decl, ctx.currency), small);
    // Cuts the time to the minute: "2024-05-06T07:08:09" becomes "2024-05-06T07:08", then
    // "2024-05-06 07:08". The length test keeps a shorter stamp, such as a date alone, from being
    // indexed past its end.
    std::string stamp = ctx.generated_at.substr(0, 16);
    if (stamp.size() > 10 && stamp[10] == 'T') stamp[10] = ' ';
    std::string footer = "Généré par Ledrino " + ctx.version + " le " + stamp;
    // The filing reference is printed here but is not part of content(), so recording it after the
    // filing leaves the hash as it was.
    if (!decl.reference.empty()) footer += "  ·  Réf. dépôt : " + decl.reference;
    pdf.paragraph(footer, small);
    pdf.finish();
}

// ---- the package --------------------------------------------------------------

PackageSummary write_package(const Declaration& decl, const std::filesystem::path& out_dir,
                             const PackageContext& ctx) {
    // Comes first because it checks kind and period: a bad name throws before any folder is
    // created.
    const std::string base = package_base(decl);
    PackageSummary summary;
    summary.dir = out_dir / ("teledeclaration_" + base);
    std::error_code ec;
    // A folder that already exists is not an error, so a package can be written again over an
    // earlier one with the same kind and period.
    std::filesystem::create_directories(summary.dir, ec);
    if (ec || !std::filesystem::is_directory(summary.dir))
        throw data::FileWriteError(fmt::format("Impossible de créer le dossier « {} » : {}.",
                                               summary.dir.string(),
                                               data::describe_file_error(ec.value())));
    summary.hash = content_hash(decl, ctx.currency);
    summary.files["xml"] = base + ".xml";
    summary.files["json"] = base + ".json";
    data::write_file_atomically(summary.dir / summary.files["xml"], to_xml(decl, ctx));
    data::write_file_atomically(summary.dir / summary.files["json"], to_json(decl, ctx));
    // The PDF is optional. When it cannot be made, "pdf" is absent from the file list, and the
    // manifest built from that list does not announce it.
    if (pdf_available()) {
        summary.files["pdf"] = base + ".pdf";
        std::string bytes;
        // The pieces are gathered in memory because the atomic write takes the whole content at
        // once; if drawing fails, no PDF file has been touched.
        write_pdf(decl, ctx, [&bytes](std::string_view b) { bytes.append(b); });
        data::write_file_atomically(summary.dir / summary.files["pdf"], bytes);
    }
    summary.manifest = "manifest.json";
    Json manifest = Json::object();
    manifest["format"] = std::string(decl_ns::FORMAT_VERSION);
    manifest["type"] = decl.kind;
    manifest["periode"] = decl.period;
    manifest["autorite"] = decl.authority();
    manifest["contribuable"] = taxpayer(decl, "raison_sociale");
    manifest["nif"] = taxpayer(decl, "nif");
    manifest["montant_a_payer_centimes"] = decl.amount_due;
    manifest["devise"] = ctx.currency;
    manifest["empreinte_sha256"] = summary.hash;
    Json files = Json::object();
    // Copies the list as it stands, so a new kind of file must be entered in summary.files before
    // this point. The manifest does not list itself.
    for (const auto& [k, v] : summary.files) files[k] = v;
    manifest["fichiers"] = files;
    manifest["genere_le"] = ctx.generated_at;
    manifest["genere_par"] = "Ledrino " + ctx.version;
    // Written after the files it names, so a run that fails on one of them does not leave a new
    // manifest pointing to a file that was not written.
    data::write_file_atomically(summary.dir / summary.manifest, pretty(manifest));
    return summary;
}

}  // namespace ledrino::documents
