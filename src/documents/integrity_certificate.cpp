/*
 * Draws the certificate of a sealed year from top to bottom through one PdfDocument: title,
 * verdict, a two-column table of facts, the fingerprint and the closing statement. The caller has
 * already verified the seal; the code here only words and colours the result it is given.
 * Paragraphs and spaces move the document's vertical position by themselves, while the table is
 * drawn by hand at computed positions and sets that position after each row. The bytes reach the
 * sink as the PDF is produced, and finish ends the file.
 */
#include "documents/integrity_certificate.hpp"

#include <fmt/format.h>

#include "documents/pdf_writer.hpp"

namespace ledrino::documents {

namespace {
constexpr Color CERT_ACCENT = Color::hex(0x123a8f);
constexpr Color LABEL_BACKGROUND = Color::hex(0xeef1f8);
constexpr Color GRID = Color::hex(0xd8deec);
}  // namespace

void write_integrity_certificate(int year, const domain::ClosureCheck& f,
                                 const DocumentContext& ctx, const ByteSink& sink) {
    // Margins of 18 mm leave 210 - 36 = 174 mm across, enough for the 46 + 124 = 170 mm of the
    // table below.
    PdfDocument doc(sink, PdfOptions{.title = fmt::format("Certificat inaltérabilité {}", year),
                                     .author = ctx.author(),
                                     .margin_mm = 18,
                                     .page_numbers = false});
    doc.paragraph("Attestation d'inaltérabilité de la comptabilité",
                  Font{.size = 17, .bold = true, .color = CERT_ACCENT});
    doc.space(3);
    doc.paragraph("(intégrité des écritures — inspirée de la norme NF203)",
                  Font{.size = 10, .color = palette::MUTED});
    doc.space(6);
    doc.paragraph(
        "Document généré par le logiciel de comptabilité : il n'est ni délivré ni homologué par "
        "une administration ou un organisme de certification.",
        Font{.size = 9, .italic = true, .color = palette::MUTED}, Align::Left, 12);
    doc.space(16);
    // The same flag picks the wording and the colour, so the two cannot disagree; the chain and
    // balance rows further down give the detail.
    doc.paragraph(
        f.ok ? "✓ INTÉGRITÉ CONFIRMÉE — écritures inaltérées"
             : "⚠ ALTÉRATION DÉTECTÉE — les écritures ne correspondent pas au sceau",
        Font{
            .size = 14, .bold = true, .color = f.ok ? palette::FAVOURABLE : palette::UNFAVOURABLE});
    doc.space(14);

    const auto& c = ctx.company;
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("Société", c.name);
    if (!c.country_label.empty()) rows.emplace_back("Pays", c.country_label);
    // The separator is added only between two identifiers: with the first one empty, the row shows
    // the RCCM alone.
    std::string ids = c.nif;
    if (!c.rccm.empty()) ids += (ids.empty() ? "" : " · ") + c.rccm;
    rows.emplace_back(c.tax_id_label + " / RCCM", ids);
    rows.emplace_back("Exercice scellé", std::to_string(year));
    rows.emplace_back("Scellé le", f.sealed_at);
    // A dash stands for a sealer that is absent or empty.
    rows.emplace_back("Scellé par", f.sealed_by && !f.sealed_by->empty() ? *f.sealed_by : "—");
    rows.emplace_back("Écritures couvertes", std::to_string(f.entry_count));
    // The entry number is optional: a broken chain without one is printed as entry 0.
    rows.emplace_back("Chaîne d'intégrité",
                      f.chain_ok
                          ? std::string("intacte")
                          : fmt::format("rompue à l'écriture n°{}", f.chain_broken_at.value_or(0)));
    rows.emplace_back("Balance scellée", f.tb_match ? "conforme" : "NON conforme");

    const double label_w = 46 * MM, value_w = 124 * MM, pad = 5;
    const Font label_font{.size = 9.5, .bold = true, .color = CERT_ACCENT};
    const Font value_font{.size = 9.5, .color = palette::INK};
    const double x = doc.left();
    for (const auto& [label, value] : rows) {
        // The taller of the two wrapped texts sets the height of both boxes, with the padding
        // counted above and below.
        const double h = std::max(doc.text_height(value, value_font, value_w - 2 * pad),
                                  doc.text_height(label, label_font, label_w - 2 * pad)) +
                         2 * pad;
        const double y = doc.y();
        doc.fill_rect(x, y, label_w, h, LABEL_BACKGROUND);
        doc.stroke_rect(x, y, label_w, h, 0.6, GRID);
        doc.stroke_rect(x + label_w, y, value_w, h, 0.6, GRID);
        doc.text_at(x + pad, y + pad, label_w - 2 * pad, label, label_font);
        // The value is a flowing paragraph, which starts at the current position, so that position
        // is first moved inside the box.
        doc.set_y(y + pad);
        doc.paragraph(value, value_font, Align::Left, 0, x + label_w + pad, value_w - 2 * pad);
        // The paragraph moved down by its text alone; the next row must start at the bottom edge
        // of this box.
        doc.set_y(y + h);
    }
    doc.space(16);
    doc.paragraph("Empreinte du sceau (SHA-256) :", Font{.size = 9.5, .bold = true});
    doc.space(3);
    doc.paragraph(f.seal, Font{.size = 9, .mono = true});
    doc.space(16);
    doc.paragraph(
        "Ce document atteste que les écritures de l'exercice clôturé sont scellées par une "
        "empreinte cryptographique chaînée : toute modification ou suppression ultérieure d'une "
        "écriture rompt la chaîne et est détectée lors de la re-vérification. Document généré "
        "localement, sans transmission réseau.",
        Font{.size = 9.5}, Align::Left, 13);
    doc.space(14);
    doc.paragraph(fmt::format("Vérifié et généré par {} le {}.", ctx.author(), ctx.now),
                  Font{.size = 9, .color = palette::MUTED});
    // Ends the last page and the file, and passes on a failure of the sink.
    doc.finish();
}

}  // namespace ledrino::documents
