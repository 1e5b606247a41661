/*
 * Turns a period's figures into a tax return made of titled sections of coded lines, and can then
 * reword it for another country. Each builder calls start for the kind, period, due date and
 * regime, appends its sections in display order and sets amount_due. localize comes last, since it
 * works on the codes and texts the builders wrote, and it leaves its overrides in meta. title and
 * authority read those overrides first and fall back on the table of kinds.
 */
#include "domain/declaration.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "domain/tax.hpp"

namespace ledrino::domain::declaration {

namespace {

struct KindText {
    std::string_view kind;
    std::string_view label;
    std::string_view authority;
};

constexpr std::string_view DGI = "Direction Générale des Impôts (DGI)";

constexpr std::array<KindText, 5> KIND_TEXTS{{
    {"TVA", "Déclaration de la Taxe sur la Valeur Ajoutée", DGI},
    {"IBP", "Déclaration de l'Impôt sur les Bénéfices et Profits", DGI},
    {"IPR", "Déclaration de l'Impôt Professionnel sur les Rémunérations", DGI},
    {"CNSS", "Déclaration des cotisations sociales (CNSS)",
     "Caisse Nationale de Sécurité Sociale (CNSS)"},
    {"LIASSE", "Liasse fiscale — États financiers de synthèse (OHADA révisé)", DGI},
}};

// Exact, case-sensitive match. The pointer leads into the constant table, so it stays valid; null
// marks an unknown kind.
const KindText* find_kind(std::string_view kind) {
    for (const auto& k : KIND_TEXTS)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The 15th of the month after the period.
std::string monthly_due(int year, int month) {
    // December is split off because month + 1 would give 13: period 2024-12 falls due on
    // 2025-01-15, period 2024-03 on 2024-04-15.
    return month == 12 ? fmt::format("{:04}-01-15", year + 1)
                       : fmt::format("{:04}-{:02}-15", year, month + 1);
}

std::string yearly_due(int year) {
    return fmt::format("{:04}-04-30", year + 1);
}

Declaration start(std::string_view kind, std::string period, std::string due,
                  std::string_view regime) {
    Declaration d;
    d.kind = std::string(kind);
    d.period = std::move(period);
    d.meta["echeance"] = std::move(due);
    d.meta["regime"] = std::string(regime);
    return d;
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters, so an accented letter beside a match
// counts as part of the word. The parameter is unsigned because a plain char may be negative
// there.
bool word_byte(unsigned char c) {
    return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// Every whole-word `word` of `text` replaced by `by`.
std::string replace_word(std::string_view text, std::string_view word, std::string_view by) {
    // With IBP replaced by IS, "IBP-10" gives "IS-10", since a hyphen is no word byte, while
    // "IBPX" stays as it is. `word` must not be empty, or the search would never advance.
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = text.find(word, pos);
        if (at == std::string_view::npos) break;
        const bool left_ok = at == 0 || !word_byte(static_cast<unsigned char>(text[at - 1]));
        const std::size_t end = at + word.size();
        const bool right_ok =
            end == text.size() || !word_byte(static_cast<unsigned char>(text[end]));
        out.append(text.substr(pos, at - pos));
        out.append(left_ok && right_ok ? by : word);
        pos = end;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace

std::string_view kind_label(std::string_view kind) {
    const KindText* k = find_kind(kind);
    return k ? k->label : std::string_view();
}

std::string_view kind_authority(std::string_view kind) {
    const KindText* k = find_kind(kind);
    return k ? k->authority : std::string_view();
}

bool is_kind(std::string_view kind) {
    return find_kind(kind) != nullptr;
}

bool is_monthly_kind(std::string_view kind) {
    return std::find(MONTHLY.begin(), MONTHLY.end(), kind) != MONTHLY.end();
}

std::string period_str(std::string_view kind, int year, std::optional<int> month) {
    // A monthly kind without a month gives month 00, as in 2024-00; any other kind ignores the
    // month.
    if (is_monthly_kind(kind)) return fmt::format("{:04}-{:02}", year, month.value_or(0));
    return fmt::format("{:04}", year);
}

DeclSection& DeclSection::add(std::string code, std::string label,
                              std::optional<std::int64_t> amount, bool highlight) {
    fields.push_back({std::move(code), std::move(label), amount, highlight});
    return *this;
}

// A missing key and an empty value read alike. The key is copied because this map's lookup takes a
// std::string.
std::string Declaration::meta_text(std::string_view key) const {
    const auto it = meta.find(std::string(key));
    return it == meta.end() ? std::string() : it->second;
}

std::string Declaration::title() const {
    const std::string t = meta_text("title");
    return t.empty() ? std::string(kind_label(kind)) : t;
}

std::string Declaration::authority() const {
    const std::string a = meta_text("authority");
    return a.empty() ? std::string(kind_authority(kind)) : a;
}

bool Declaration::official() const {
    // Only the exact text "false" makes a return unofficial; a return without the entry counts as
    // official.
    return meta_text("official") != "false";
}

// The reference points into the vector, and the next call may move its elements: finish filling
// one section before opening another.
DeclSection& Declaration::section(std::string title) {
    sections.push_back({std::move(title), {}});
    return sections.back();
}

// First match in section order, or null. After localize a line has to be looked up by its reworded
// code. The pointer holds only until the sections or their fields change.
const DeclField* Declaration::field(std::string_view code) const {
    for (const auto& s : sections)
        for (const auto& f : s.fields)
            if (f.code == code) return &f;
    return nullptr;
}

std::string rate_fr(const Decimal& fraction) {
    std::string text = percent_text(fraction);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

Declaration tva_return(int year, int month, const TvaFigures& f) {
    Declaration d = start("TVA", period_str("TVA", year, month), monthly_due(year, month), "Réel");
    // A negative net is a credit: 1000 collected, 700 deductible and 500 carried in give -200, so
    // nothing is payable and 200 goes forward. At most one of to_pay and to_carry is non-zero.
    const std::int64_t net = f.collectee - f.deductible - f.credit_anterieur;
    const std::int64_t to_pay = std::max<std::int64_t>(net, 0);
    const std::int64_t to_carry = std::max<std::int64_t>(-net, 0);
    d.section("A. Taxe due")
        .add("TVA-10", "TVA collectée sur opérations taxables (comptes 443)", f.collectee);
    d.section("B. Taxe déductible")
        .add("TVA-20", "TVA déductible sur achats, charges et immobilisations (445)", f.deductible)
        .add("TVA-21", "Crédit de TVA antérieur reporté", f.credit_anterieur);
    d.section("C. Liquidation")
        .add("TVA-30", "TVA nette (10 − 20 − 21)", net, true)
        .add("TVA-31", "TVA à payer", to_pay, true)
        .add("TVA-32", "Crédit de TVA à reporter", to_carry);
    d.amount_due = to_pay;
    return d;
}

// Only the fiscal result is worked out here: 1000 before tax, 200 added back and 50 deducted give
// 1150. The theoretical tax, the minimum and the tax due are shown as the caller gives them, so
// they must already agree with the rates printed in the labels.
Declaration ibp_return(int year, const IbpFigures& f) {
    Declaration d = start("IBP", period_str("IBP", year, std::nullopt), yearly_due(year), "Réel");
    d.section("A. Détermination du résultat fiscal")
        .add("IBP-10", "Résultat comptable avant impôt", f.resultat_avant_impot)
        .add("IBP-11", "Réintégrations", f.reintegrations)
        .add("IBP-12", "Déductions", f.deductions)
        .add("IBP-13", "Résultat fiscal", f.resultat_avant_impot + f.reintegrations - f.deductions,
             true);
    d.section("B. Liquidation de l'impôt")
        .add("IBP-20", fmt::format("IBP au taux de {} %", rate_fr(f.rate)), f.theorique)
        .add("IBP-21",
             fmt::format("Impôt minimum ({} % du chiffre d'affaires)", rate_fr(f.min_rate)),
             f.minimum)
        .add("IBP-22", "Chiffre d'affaires (classe 70)", f.chiffre_affaires)
        .add("IBP-30", "IBP dû (maximum des deux)", f.du, true);
    d.amount_due = f.du;
    return d;
}

Declaration ipr_return(int year, int month, const PayrollTotals& t) {
    Declaration d = start("IPR", period_str("IPR", year, month), monthly_due(year, month),
                          "Retenue à la source");
    // The head count in hundredths, so that it reads as a whole number
    // wherever amounts are shown.
    d.section("Rémunérations et retenues")
        .add("IPR-01", "Nombre de salariés", t.payslips * 100)
        .add("IPR-10", "Total des rémunérations brutes", t.brut)
        .add("IPR-20", "IPR retenu à la source", t.ipr, true);
    d.amount_due = t.ipr;
    return d;
}

Declaration cnss_return(int year, int month, const PayrollTotals& t) {
    Declaration d =
        start("CNSS", period_str("CNSS", year, month), monthly_due(year, month), "Régime général");
    d.section("Assiette").add("CNSS-10", "Rémunérations brutes cotisables", t.brut);
    // Added from the same four amounts that are listed below, so the lines explain CNSS-30: 500 +
    // 1300 + 200 + 20 gives 2020.
    const std::int64_t total = t.cnss_sal + t.cnss_pat + t.inpp + t.onem;
    d.section("Cotisations")
        .add("CNSS-20", "Quote-part ouvrière (salarié)", t.cnss_sal)
        .add("CNSS-21", "Part patronale (employeur)", t.cnss_pat)
        .add("CNSS-22", "INPP (formation professionnelle)", t.inpp)
        .add("CNSS-23", "ONEM (office national de l'emploi)", t.onem)
        .add("CNSS-30", "Total à verser", total, true);
    d.amount_due = total;
    return d;
}

// The totals are taken as given, not added up from the lines.
Declaration liasse_return(int year, const LiasseFigures& f) {
    Declaration d = start("LIASSE", period_str("LIASSE", year, std::nullopt), yearly_due(year),
                          "SYSCOHADA révisé");
    constexpr std::array<std::string_view, 3> actif_codes{"BL-AI", "BL-AC", "BL-TA"};
    constexpr std::array<std::string_view, 4> passif_codes{"BL-CP", "BL-DF", "BL-PC", "BL-TP"};
    DeclSection& actif = d.section("Bilan — Actif");
    // Codes and masses are paired by position, so the order of f.actif decides which line becomes
    // BL-AI. The loop stops at the shorter list, which keeps both indexes in range.
    for (std::size_t i = 0; i < f.actif.size() && i < actif_codes.size(); ++i)
        actif.add(std::string(actif_codes[i]), f.actif[i].label, f.actif[i].amount);
    actif.add("BL-TAC", "TOTAL ACTIF", f.total_actif, true);
    DeclSection& passif = d.section("Bilan — Passif");
    for (std::size_t i = 0; i < f.passif.size() && i < passif_codes.size(); ++i)
        passif.add(std::string(passif_codes[i]), f.passif[i].label, f.passif[i].amount);
    passif.add("BL-TPA", "TOTAL PASSIF", f.total_passif, true);
    DeclSection& cr = d.section("Compte de résultat (SIG)");
    // The code is the line's position, CR-00 for the first and CR-12 for the thirteenth, so
    // inserting or reordering SIG lines changes the codes after that point.
    for (std::size_t i = 0; i < f.sig.size(); ++i)
        cr.add(fmt::format("CR-{:02}", i), f.sig[i].label, f.sig[i].amount, f.sig[i].is_balance);
    DeclSection& tft = d.section("Tableau des flux de trésorerie (TFT)");
    tft.add("TFT-00", "Trésorerie d'ouverture", f.tft_opening)
        .add("TFT-10", "Flux des activités opérationnelles", f.tft_operating)
        .add("TFT-20", "Flux des activités d'investissement", f.tft_investing)
        .add("TFT-30", "Flux des activités de financement", f.tft_financing);
    if (f.tft_fx != 0) tft.add("TFT-35", "Incidence des variations de change", f.tft_fx);
    tft.add("TFT-40", "Variation de trésorerie", f.tft_variation, true)
        .add("TFT-50", "Trésorerie de clôture", f.tft_closing, true);
    d.amount_due = 0;
    return d;
}

// Works in place and leaves decl.kind alone, so the monthly test and the table lookups still work
// on a reworded return. A later call would search codes and labels that have already been
// reworded.
void localize(Declaration& decl, const CountryWords& words) {
    decl.meta["country"] = words.code;
    decl.meta["country_label"] = words.label;
    decl.meta["tax_id_label"] = words.tax_id_label.empty() ? "NIF" : words.tax_id_label;
    if (decl.meta_text("notice").empty()) decl.meta["notice"] = std::string(INDICATIVE_NOTICE);
    // For the default country the titles, codes, due date and regime stay as the builder wrote
    // them.
    if (words.code == "RDC") return;

    decl.meta["official"] = "false";
    decl.meta.erase("echeance");
    if (decl.kind == "TVA" || decl.kind == "IBP") decl.meta["regime"] = "";
    decl.meta["authority"] =
        decl.kind == "CNSS" ? words.social_fund_full : "Administration fiscale — " + words.label;
    if (decl.kind == "IBP")
        decl.meta["title"] = "Déclaration de l'" + words.ibp_full;
    else if (decl.kind == "IPR")
        decl.meta["title"] = "Déclaration de l'" + words.ipr_full;
    else if (decl.kind == "CNSS")
        decl.meta["title"] = "Déclaration des cotisations sociales (" + words.social_fund + ")";
    else
        decl.meta["title"] = std::string(kind_label(decl.kind));

    const auto in_words = [&](const std::string& text) {
        std::string out = replace_word(text, "IBP", words.ibp);
        out = replace_word(out, "IPR", words.ipr);
        return replace_word(out, "CNSS", words.social_fund);
    };
    for (auto& s : decl.sections) {
        // Must run before the codes are reworded, since it looks for these two lines by their
        // original codes. An absent amount counts as zero. Dropping only zero contributions leaves
        // the total equal to the sum of the lines that remain.
        std::erase_if(s.fields, [](const DeclField& f) {
            return (f.code == "CNSS-22" || f.code == "CNSS-23") && f.amount.value_or(0) == 0;
        });
        s.title = in_words(s.title);
        for (auto& f : s.fields) {
            f.code = in_words(f.code);
            f.label = in_words(f.label);
        }
    }
}

}  // namespace ledrino::domain::declaration
