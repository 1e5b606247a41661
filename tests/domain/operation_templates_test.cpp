/*
 * Checks the builders that turn a few form fields into a balanced journal entry. Each builder
 * reads string parameters from a map, converts the amount, picks the journal and emits debit and
 * credit lines; the sale and purchase builders add a VAT line. The builders can be called directly
 * or found by key in operation_templates, the table that also describes the form fields.
 * field_label adapts the labels of those fields to the VAT rate in force.
 */
#include "domain/operation_templates.hpp"

#include <gtest/gtest.h>

#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

Date day(const std::string& iso) {
    return parse_iso_date(iso).value();
}

// A plain copy of what matters in an entry line. The defaulted equality lets a whole vector be
// compared at once, so line order and labels are checked along with the amounts.
struct L {
    std::string account;
    std::int64_t debit, credit;
    std::string label;
    bool operator==(const L&) const = default;
};

std::vector<L> lines_of(const JournalEntry& e) {
    std::vector<L> out;
    for (const auto& l : e.lines)
        out.push_back({l.account_code(), l.debit(), l.credit(), l.label()});
    return out;
}

TEST(OperationTemplates, SaleAndPurchaseSplitTheVatExactly) {
    // Neither "tva" nor "tva_rate" is given, so VAT applies at the default 16 %: 100000 hundredths
    // carry 16000 of tax, and the counterpart is debited with the sum, 116000.
    const TemplateParams sale{{"montant_ht", "1000"},
                              {"compte_contrepartie", "571"},
                              {"compte_produit", "701"},
                              {"reference", "F-1"}};
    const JournalEntry e = vente(day("2025-03-01"), sale);
    EXPECT_EQ(e.journal_code, "VTE");
    EXPECT_EQ(e.description, "Vente");
    EXPECT_EQ(e.reference, "F-1");
    EXPECT_EQ(lines_of(e), (std::vector<L>{{"571", 116000, 0, "Vente"},
                                           {"701", 0, 100000, "Vente"},
                                           {"4431", 0, 16000, "TVA collectée"}}));

    // HT 10.03: 160.48 rounds to 160 at 16 %, 180.54 to 181 at 18 %.
    struct Case {
        std::string rate;
        std::int64_t tva;
    };
    // The total is the net amount plus the already rounded VAT, not a separately rounded product,
    // so debits and credits agree to the hundredth. At 16.5 % the tax is 165.495, which rounds to
    // 165 and gives a total of 1168.
    for (const Case& c : {Case{"0.16", 160}, Case{"0.18", 181}, Case{"0.165", 165}}) {
        const JournalEntry p = achat(day("2025-03-01"), {{"montant_ht", "10,03"},
                                                         {"compte_charge", "601"},
                                                         {"compte_contrepartie", "401"},
                                                         {"tva_rate", c.rate}});
        EXPECT_EQ(lines_of(p), (std::vector<L>{{"601", 1003, 0, "Achat"},
                                               {"4452", c.tva, 0, "TVA récupérable"},
                                               {"401", 0, 1003 + c.tva, "Achat"}}))
            << c.rate;
    }
    EXPECT_EQ(tva_of(50, Decimal::parse("0.17")), 9);  // 8.5 rounds half up

    // No VAT line when the flag is off or the VAT rounds to nothing.
    TemplateParams untaxed = sale;
    // The map is copied first, so only the flag differs from the taxed sale above.
    untaxed["tva"] = "0";
    EXPECT_EQ(vente(day("2025-03-01"), untaxed).lines.size(), 2u);
    // 3 hundredths at 16 % is 0.48, which rounds to 0. A line with neither debit nor credit is
    // left out, and the two remaining lines still balance.
    EXPECT_EQ(
        achat(day("2025-03-01"),
              {{"montant_ht", "0.03"}, {"compte_charge", "601"}, {"compte_contrepartie", "401"}})
            .lines.size(),
        2u);
}

TEST(OperationTemplates, DueDateOnlyFromAPositiveWholeNumberOfDays) {
    const TemplateParams base{
        {"montant_ht", "100"}, {"compte_contrepartie", "411"}, {"compte_produit", "701"}};
    struct Case {
        std::string days;
        std::optional<std::string> due;
    };
    // The days are counted from the entry date: 1 March plus 30 is 31 March, plus 45 is 15 April.
    // Blanks around the number are accepted. Zero, negative, fractional, unreadable or oversized
    // values don't raise an error; the entry is still built, just without a due date.
    for (const Case& c :
         {Case{"30", "2025-03-31"}, Case{" 45 ", "2025-04-15"}, Case{"0", {}}, Case{"", {}},
          Case{"-5", {}}, Case{"1.5", {}}, Case{"abc", {}}, Case{"99999999999999", {}}}) {
        TemplateParams p = base;
        p["echeance_jours"] = c.days;
        const JournalEntry e = vente(day("2025-03-01"), p);
        if (c.due)
            EXPECT_EQ(iso_date(e.due_date.value()), *c.due) << c.days;
        else
            EXPECT_FALSE(e.due_date) << c.days;
    }
}

TEST(OperationTemplates, TwoLineShapesAndTheirJournals) {
    struct Case {
        std::string key;
        TemplateParams params;
        std::string journal, debit, credit;
    };
    // An expense paid from exactly "571" goes to CAI, while "5711" goes to BQ, so the whole code
    // is compared and not its prefix. That choice belongs to the expense builder: a client payment
    // into 571 stays in BQ. In an internal transfer the destination is debited and the source
    // credited.
    const std::vector<Case> cases{
        {"depense",
         {{"montant", "50"}, {"compte_charge", "605"}, {"compte_paiement", "571"}},
         "CAI",
         "605",
         "571"},
        {"depense",
         {{"montant", "50"}, {"compte_charge", "605"}, {"compte_paiement", "5711"}},
         "BQ",
         "605",
         "5711"},
        {"reglement_client",
         {{"montant", "50"}, {"compte_client", "4110001"}, {"compte_tresorerie", "571"}},
         "BQ",
         "571",
         "4110001"},
        {"reglement_fournisseur",
         {{"montant", "50"}, {"compte_fournisseur", "401"}, {"compte_tresorerie", "521"}},
         "BQ",
         "401",
         "521"},
        {"virement_interne",
         {{"montant", "50"}, {"compte_source", "571"}, {"compte_dest", "521"}},
         "OD",
         "521",
         "571"},
        {"salaire",
         {{"montant", "50"}, {"compte_charge", "661"}, {"compte_tresorerie", "521"}},
         "OD",
         "661",
         "521"},
        {"paiement_dividendes",
         {{"montant", "50"}, {"compte_dividendes", "465"}, {"compte_tresorerie", "521"}},
         "BQ",
         "465",
         "521"},
        {"apport_capital",
         {{"montant", "50"}, {"compte_tresorerie", "521"}, {"compte_capital", "101"}},
         "AN",
         "521",
         "101"},
    };
    for (const auto& c : cases) {
        // Going through the key, instead of calling the builder by name, also checks that each
        // table row points at the right function.
        const JournalEntry e = operation_template(c.key).build(day("2025-03-01"), c.params);
        EXPECT_EQ(e.journal_code, c.journal) << c.key;
        // 50 units become 5000 hundredths on both sides, and both lines repeat the entry's
        // description as their label.
        EXPECT_EQ(lines_of(e), (std::vector<L>{{c.debit, 5000, 0, e.description},
                                               {c.credit, 0, 5000, e.description}}))
            << c.key;
    }
}

TEST(OperationTemplates, RefusesMissingOrBadInput) {
    const TemplateParams ok{
        {"montant", "50"}, {"compte_charge", "605"}, {"compte_paiement", "571"}};
    EXPECT_THROW(operation_template("inconnu"), ValueError);
    // Each turn starts from a fresh copy of the valid parameters, so the refusal can only come
    // from the one missing field.
    for (const std::string field : {"montant", "compte_charge", "compte_paiement"}) {
        TemplateParams p = ok;
        p.erase(field);
        EXPECT_THROW(depense(day("2025-03-01"), p), ValueError) << field;
    }
    // "0" and "-5" are readable amounts but not positive ones. "abc" and "1e3" are texts that
    // to_minor answers with ConversionError; from a builder they must be catchable as ValueError
    // like the rest.
    for (const std::string amount : {"abc", "0", "-5", "1e3"}) {
        TemplateParams p = ok;
        p["montant"] = amount;
        EXPECT_THROW(depense(day("2025-03-01"), p), ValueError) << amount;
    }
}

TEST(OperationTemplates, TableMatchesTheBuildersAndPickerOrder) {
    const auto& table = operation_templates();
    // A fatal check, because front() below is undefined on an empty table. A new template means
    // changing this count.
    ASSERT_EQ(table.size(), 9u);
    EXPECT_EQ(table.front().key, "vente");
    EXPECT_EQ(table.front().label, "Vente (avec TVA)");
    for (const auto& t : table) {
        // Comparing addresses shows that the lookup returns the table's own row, not a copy. It
        // also catches a duplicate key, since at most one of the two rows could be the one
        // returned.
        EXPECT_EQ(&operation_template(t.key), &t);
        EXPECT_EQ(t.fields.front().kind, FieldKind::Amount) << t.key;
    }
}

TEST(OperationTemplates, FieldLabelShowsTheRateInForce) {
    // Every number followed by a percent sign is replaced by the current rate, written with a
    // decimal comma and a space before the sign. That includes the 20% in the third label, while a
    // number without the sign stays as it is. Long rates are cut to four decimals by rounding:
    // 12.34567 becomes 12,3457.
    EXPECT_EQ(field_label("Appliquer TVA 16%", Decimal::parse("0.18")), "Appliquer TVA 18 %");
    EXPECT_EQ(field_label("Appliquer TVA 16%", Decimal::parse("0.16")), "Appliquer TVA 16 %");
    EXPECT_EQ(field_label("TVA 16 % et 20%", Decimal::parse("0.155")), "TVA 15,5 % et 15,5 %");
    EXPECT_EQ(field_label("Taux 0.1234567", Decimal::parse("0.1234567")), "Taux 0.1234567");
    EXPECT_EQ(field_label("16%", Decimal::parse("0.1234567")), "12,3457 %");
    EXPECT_EQ(field_label("Montant HT", Decimal::parse("0.18")), "Montant HT");
}

}  // namespace
}  // namespace ledrino::domain
