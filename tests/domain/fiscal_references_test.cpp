/*
 * Pins the rules for the references copied from a certified invoice: cleaning text, reading typed
 * dates, checking a capture, splitting identifiers, choosing a tax group, hashing content and
 * looking up a country's regime. Most tests loop over a table and stream the input into the
 * assertion, so that a failure names its row. Two helpers serve the capture and date tests: one
 * builds instants from text, the other turns a thrown message into a string to compare. The
 * current time is passed in as a fixed value, so the results do not depend on the clock.
 */
#include "domain/fiscal_references.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/errors.hpp"
#include "domain/invoice.hpp"
#include "domain/tier.hpp"

namespace ledrino::domain::fiscal {
namespace {

using namespace std::chrono;

// Reads by position: characters 0-9 are the date, 11-12 the hour, 14-15 the minutes. Anything
// after that, seconds included, is ignored. The parsed date is dereferenced unchecked, so callers
// must give a valid ISO date.
sys_seconds at(const std::string& when) {
    const Date d = *parse_iso_date(when.substr(0, 10));
    return sys_days{d} + hours{std::stoi(when.substr(11, 2))} +
           minutes{std::stoi(when.substr(14, 2))};
}

// Turns the outcome of a call into one string, so that a table can expect either a message or
// "<accepted>" in the same column. Only ValueError is caught; another exception type escapes and
// fails the test.
std::string refusal(auto&& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "<accepted>";
}

TEST(FiscalReferences, CleanTurnsControlsToSpacesCollapsesAndCuts) {
    // The literal is split after \x7f because a hex escape takes every hex digit that follows:
    // written together, the E would become part of the escape.
    EXPECT_EQ(clean("  AB\t\tC\nD\x7f"
                    "E  ",
                    40),
              "AB C D E");
    // The limit counts characters, not bytes: é takes two bytes in UTF-8, so a cut at 4 bytes
    // would leave only two letters.
    EXPECT_EQ(clean("éééééé", 4), "éééé");
    // The cut falls just after the space that follows "abc", and that space must go too, so the
    // result has three characters and not four.
    EXPECT_EQ(clean("abc   def", 4), "abc");
}

TEST(FiscalReferences, DateAndTimeAsTyped) {
    // Slashed dates are read day first: 6/1/2026 is 6 January. A missing time becomes midnight and
    // missing seconds become 00, so every stored value has the same 19-character form.
    const std::vector<std::pair<std::string, std::string>> read{
        {"26/10/2026 14:05", "2026-10-26 14:05:00"},
        {"2026-10-26T14:05:33", "2026-10-26 14:05:33"},
        {" 2026-10-26 14:05 ", "2026-10-26 14:05:00"},
        {"2026-10-26", "2026-10-26 00:00:00"},
        {"26/10/2026 14:05:09", "2026-10-26 14:05:09"},
        {"6/1/2026", "2026-01-06 00:00:00"},
    };
    for (const auto& [typed, stored] : read) EXPECT_EQ(read_when(typed), stored) << typed;
    // 30 and 31 February have the right shape but are not real days, and valid text followed by
    // "extra" is refused whole instead of being read up to the extra word.
    for (const char* bad : {"", "demain", "2026-02-30", "31/02/2026", "2026-10-26 25:00",
                            "26/10/26", "2026-10-26 14h05", "2026-10-26 14:05 extra"})
        EXPECT_FALSE(read_when(bad)) << bad;
    // parse_when throws the message meant for the user, where read_when just returns a result that
    // tests false.
    EXPECT_EQ(refusal([] { parse_when("hier"); }),
              "Date et heure de la facture normalisée illisibles : écrivez par exemple "
              "26/10/2026 14:05.");
}

TEST(FiscalReferences, CaptureIsCheckedInOrder) {
    const sys_seconds now = at("2026-10-26 10:00");
    struct Case {
        std::string nid, code, when, supplier;
        bool purchase;
        std::string message;
    };
    // The early rows break several fields at once, so the message shows which check runs first:
    // NID, then code, then date, then supplier. With now at 26/10 10:00, a date 23 hours ahead
    // passes and one 24 hours and 1 second ahead is refused. The blank supplier is refused only in
    // the row where purchase is true, and its date, 8 hours ahead, has already passed.
    const std::vector<Case> cases{
        {" \t", "", "x", "", false,
         "Numéro du dispositif électronique fiscal (NID) obligatoire : il figure sur la facture "
         "normalisée."},
        {"DEF 01", "", "x", "", false,
         "Le numéro du dispositif (NID) ne contient pas d'espace : recopiez-le tel qu'imprimé."},
        {"DEF01", "\n", "x", "", false,
         "Code d'authentification de la transaction obligatoire : il figure sur la facture "
         "normalisée."},
        {"DEF01", "ABC", "x", "", false,
         "Date et heure de la facture normalisée illisibles : écrivez par exemple 26/10/2026 "
         "14:05."},
        {"DEF01", "ABC", "28/10/2026 10:00", "", false,
         "La date de la facture normalisée est dans le futur."},
        {"DEF01", "ABC", "26/10/2026 18:00", " ", true,
         "NIF du fournisseur obligatoire : l'administration le rapproche de la facture."},
        {"DEF01", "ABC", "27/10/2026 09:00", "", false, "<accepted>"},
        {"DEF01", "ABC", "27/10/2026 10:00:01", "", false,
         "La date de la facture normalisée est dans le futur."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] {
                      validate_capture(c.nid, c.code, c.when, "", "", now, c.purchase, c.supplier);
                  }),
                  c.message)
            << c.nid << " / " << c.when;

    // An accepted capture comes back normalised, not as typed: outer spaces go, the tab and the
    // newline become spaces, and the date gains its seconds.
    const Capture ok = validate_capture(" DEF-0042 ", "  K7\tQ2 ", "2026-10-26T09:30", "qr\ntext",
                                        "", now, true, " A1234567B ");
    EXPECT_EQ(ok.nid, "DEF-0042");
    EXPECT_EQ(ok.code, "K7 Q2");
    EXPECT_EQ(ok.certified_at, "2026-10-26 09:30:00");
    EXPECT_EQ(ok.qr_payload, "qr text");
    EXPECT_EQ(ok.counterparty_nif, "A1234567B");
    // An overlong QR text is cut to QR_MAX instead of being refused. With the last two arguments
    // left out, no supplier number is demanded.
    EXPECT_EQ(
        validate_capture("N", "C", "2026-10-26", std::string(2500, 'q'), "", now).qr_payload.size(),
        QR_MAX);
}

TEST(FiscalReferences, FreeTextTaxIdentifiersAreSplit) {
    struct Case {
        std::string text, nif, rccm, id_nat, rest;
    };
    // Identifiers are found by label, in several spellings, or by shape when there is no label.
    // Inner spaces are dropped from "A 1234567 B" but kept in "01-G47-N 4567 P"; the lower-case
    // RCCM is raised to capitals while the NIF keeps its case. Only the first NIF is taken and a
    // second one stays in rest, as "NIF Y" does. "NIFTY" shows that a label must be a whole word.
    const std::vector<Case> cases{
        {"A 1234567 B", "A1234567B", "", "", ""},
        {"NIF : X; RCCM : CD/KIN/RCCM/14-B-1234", "X", "CD/KIN/RCCM/14-B-1234", "", ""},
        {"cd/kin/rccm/14-b-1234 | 01-83-N12345K", "", "CD/KIN/RCCM/14-B-1234", "01-83-N12345K", ""},
        {"N.I.F. a1234567b  Id. Nat. 01-G47-N 4567 P", "a1234567b", "", "01-G47-N 4567 P", ""},
        {"R.C.C.M - CD/LSH/15-A-77 / Siège Kinshasa", "", "CD/LSH/15-A-77", "", "Siège Kinshasa"},
        {"IdNat: 5-X-N123Z, RC 12/B", "", "12/B", "5-X-N123Z", ""},
        {"A1234567B, B7654321C", "A1234567B", "", "", "B7654321C"},
        {"NIF X; NIF Y", "X", "", "", "NIF Y"},
        {"NIFTY SARL", "", "", "", "NIFTY SARL"},
        {"Contribuable ordinaire", "", "", "", "Contribuable ordinaire"},
    };
    for (const Case& c : cases) {
        const TaxIdSplit s = split_tax_id(c.text);
        EXPECT_EQ(s.nif, c.nif) << c.text;
        EXPECT_EQ(s.rccm, c.rccm) << c.text;
        EXPECT_EQ(s.id_nat, c.id_nat) << c.text;
        EXPECT_EQ(s.rest, c.rest) << c.text;
        // found is true when at least one of the three identifiers was filled; text left in rest
        // does not count.
        EXPECT_EQ(s.found, !(c.nif + c.rccm + c.id_nat).empty()) << c.text;
    }
}

TEST(FiscalReferences, IdentityLinesPreferTheSplitFields) {
    Tier t;
    t.tax_id = "NIF A1 / RCCM B2";
    // With no split field set, the free text is printed whole under a combined label.
    EXPECT_EQ(identity_lines(t), std::vector<std::string>{"NIF/RCCM : NIF A1 / RCCM B2"});
    t.nif = "A1234567B";
    t.id_nat = "01-83-N12345K";
    // tax_id is still set here but is no longer printed once split fields exist. The second
    // argument replaces the NIF label, and the empty rccm produces no line.
    EXPECT_EQ(identity_lines(t, "IFU"),
              (std::vector<std::string>{"IFU : A1234567B", "Id. Nat. : 01-83-N12345K"}));
    EXPECT_TRUE(identity_lines(Tier{}).empty());
}

TEST(FiscalReferences, TaxGroupIsTheLatestInForceNeverAGuess) {
    const std::vector<TaxGroup> groups{
        {"RDC", "2025-01-01", "B", "TVA 16 %", 0.16, "taxable"},
        {"RDC", "2026-01-01T00:00", "D", "TVA 16 % (2026)", 0.16, ""},
        {"RDC", "2026-01-01", "E", "TVA 16 % bis", 0.16, "taxable"},
        {"RDC", "2025-01-01", "A", "Exonéré", 0.0, "exonere"},
        {"RDC", "2027-01-01", "F", "TVA 16 % futur", 0.16, "taxable"},
        {"CIV", "2024-01-01", "X", "TVA 18 %", 0.18, "taxable"},
    };
    // The default country is in lower case while the table has "RDC", so each lookup that finds a
    // group also checks that case is ignored. A dash stands for no group.
    const auto code = [&](double rate, std::string nature, std::string on,
                          std::string country = "rdc") {
        const auto g = tax_group_for(groups, country, rate, nature, *parse_iso_date(on));
        return g ? g->group_code : std::string("—");
    };
    EXPECT_EQ(code(0.16, "taxable", "2025-06-30"), "B");
    // The rate is compared with a tolerance, so an error of 1e-12 still matches. F has the same
    // rate but starts in 2027, so it is passed over.
    EXPECT_EQ(code(0.16 + 1e-12, "", "2026-06-30"), "D");  // equal dates: first in table order
    // The day before the earliest start finds nothing: there is no fallback to the nearest group.
    EXPECT_EQ(code(0.16, "taxable", "2024-12-31"), "—");
    EXPECT_EQ(code(0.0, "exonere", "2026-06-30"), "A");
    // Group A has this rate, but its nature is "exonere": rate and nature must both agree.
    EXPECT_EQ(code(0.0, "taxable", "2026-06-30"), "—");
    // 18 % exists only for CIV, and a group is not borrowed from another country.
    EXPECT_EQ(code(0.18, "taxable", "2026-06-30"), "—");
    EXPECT_EQ(code(0.18, "taxable", "2026-06-30", " civ "), "X");
    EXPECT_FALSE(tax_group_for({}, "RDC", 0.16, "taxable", *parse_iso_date("2026-01-01")));
}

TEST(FiscalReferences, DigestFollowsTheContent) {
    // Kind, VAT nature and account are not set below, yet the hashed text holds "facture",
    // "taxable" and "701": they come from the default values of the types, so changing a default
    // breaks the expected digest.
    Invoice inv;
    inv.number = "FAC-2026-0001";
    inv.client_code = "4110001";
    inv.inv_date = *parse_iso_date("2026-03-05");
    inv.currency = "CDF";
    inv.rate = 1.0;
    inv.status = InvoiceStatus::Issued;
    inv.lines.push_back(
        {.description = "Conseil é", .quantity = 2, .unit_price = 150000, .tva_rate = 0.16});
    // Computed apart (Python json.dumps sort_keys, compact separators, then sha256):
    // {"c":"4110001","cur":"CDF","d":"2026-03-05","k":"facture","l":[["Conseil
    // é",2.0,150000,0.16,"taxable","701"]],"n":"FAC-2026-0001","r":1.0}
    EXPECT_EQ(invoice_digest(inv),
              "14d4ec900ecd875240ef23edb9d9f53df40a66ed6991e6d7ae447f161ea2a5c6");
    const std::string base = invoice_digest(inv);
    // Status and notes are outside the content; quantity, rate and lines are in it.
    inv.status = InvoiceStatus::Paid;
    inv.notes = "payée";
    EXPECT_EQ(invoice_digest(inv), base);
    inv.lines[0].quantity = 2.0000001;  // rounded to 6 decimals: the same
    EXPECT_EQ(invoice_digest(inv), base);
    inv.lines[0].quantity = 3;
    EXPECT_NE(invoice_digest(inv), base);
}

TEST(FiscalReferences, DeductionStatuses) {
    EXPECT_EQ(deduction_status(false, ""), DeductionStatus::NonJustifiee);
    // Once there is a certified invoice, a reference not yet verified already counts as justified;
    // only a refusal changes the status.
    EXPECT_EQ(deduction_status(true, NOT_VERIFIED), DeductionStatus::Justifiee);
    EXPECT_EQ(deduction_status(true, VERIFIED), DeductionStatus::Justifiee);
    EXPECT_EQ(deduction_status(true, REFUSED), DeductionStatus::Refusee);
    EXPECT_EQ(deduction_label(DeductionStatus::NonJustifiee),
              "Sans facture normalisée — risque de rejet");
}

TEST(FiscalReferences, RegimesByCountry) {
    // ASSERT and not EXPECT, since the pointer is dereferenced next and a null one would crash the
    // run.
    ASSERT_NE(regime_for(" rdc "), nullptr);
    EXPECT_TRUE(regime_for("RDC")->active());
    const Regime* civ = regime_for("CIV");
    ASSERT_NE(civ, nullptr);
    // A known country may still be inactive; its record then supplies the text of the "coming
    // soon" message.
    EXPECT_FALSE(civ->active());
    EXPECT_EQ(coming_soon(*civ),
              "Bientôt disponible — Facture normalisée électronique (FNE, DGI). Obligatoire pour "
              "toutes les entreprises depuis décembre 2025. Ledrino l'enregistrera dès que la "
              "procédure d'agrément des logiciels de ce pays sera ouverte ; d'ici là, la facture "
              "Ledrino reste une facture simple.");
    // Null means that no regime is recorded for the country, which differs from a regime that is
    // not active yet.
    for (const char* none : {"CAF", "COM", "GIN", "GNB", "GNQ", "XYZ"})
        EXPECT_EQ(regime_for(none), nullptr) << none;
    // Adding or removing a country fails here until the count is updated.
    EXPECT_EQ(regimes().size(), 12u);
}

}  // namespace
}  // namespace ledrino::domain::fiscal
