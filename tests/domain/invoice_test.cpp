/*
 * Follows money from invoice lines to accounting entries and printed words. Line amounts are
 * rounded to whole minor units, validation stops at the first broken rule, and a sale or cash
 * receipt is then converted at its rate and posted as a balanced entry. Invoices and receipts
 * round halves differently, so their expected values cannot be swapped. The builders at the top
 * fill in a plain invoice without validating it, which lets tests bend one field or pass bad lines
 * on purpose.
 */
#include "domain/invoice.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/errors.hpp"
#include "domain/receipt.hpp"

namespace ledrino::domain {
namespace {

// The price is in minor units and the rate is a fraction, 0.16 for 16 %. The VAT nature keeps the
// type's default, so tests that need another one set it afterwards.
InvoiceLine line(std::string description, double quantity, std::int64_t price, double rate = 0.16,
                 std::string account = "701") {
    InvoiceLine l;
    l.description = std::move(description);
    l.quantity = quantity;
    l.unit_price = price;
    l.tva_rate = rate;
    l.account_code = std::move(account);
    return l;
}

// Rate, kind and status keep their defaults; tests that need others assign them on the returned
// value.
Invoice invoice(std::vector<InvoiceLine> lines) {
    Invoice inv;
    inv.client_code = "4110001";
    inv.inv_date = *parse_iso_date("2026-03-05");
    inv.currency = "CDF";
    inv.number = "FAC-2026-0001";
    inv.lines = std::move(lines);
    return inv;
}

TEST(InvoiceLine, RoundsToTheNearestWithHalvesToEven) {
    struct Case {
        double quantity;
        std::int64_t price;
        double rate;
        std::int64_t ht, tva;
    };
    // Net is quantity × price, rounded; VAT is then taken on that rounded net and rounded in turn.
    // Rounding halves up would fail the first, second and fourth rows, giving 5, 3 and 3, while
    // cutting off decimals would fail the third and fifth.
    const std::vector<Case> cases{
        {1.5, 3, 0, 4, 0},    // 4.5 → 4
        {2.5, 1, 0, 2, 0},    // 2.5 → 2
        {3.5, 1, 0, 4, 0},    // 3.5 → 4
        {1, 25, 0.1, 25, 2},  // 2.5 → 2
        {1, 35, 0.1, 35, 4},  // 3.5 → 4
        {3, 100000, 0.16, 300000, 48000},
    };
    for (const auto& c : cases) {
        const InvoiceLine l = line("x", c.quantity, c.price, c.rate);
        EXPECT_EQ(l.ht(), c.ht) << c.quantity << " × " << c.price;
        EXPECT_EQ(l.tva(), c.tva) << c.quantity << " × " << c.price;
        // The gross is the sum of the two rounded parts and is not rounded separately, so the
        // three amounts always agree.
        EXPECT_EQ(l.ttc(), c.ht + c.tva);
    }
}

TEST(Invoice, ValidationReportsTheFirstBrokenRule) {
    struct Case {
        std::vector<InvoiceLine> lines;
        std::string message;
    };
    // The 16 % rate is within range by itself, so only the clash with the export nature can refuse
    // this line.
    InvoiceLine exempt = line("Export", 1, 100, 0.16);
    exempt.tva_nature = "export";
    InvoiceLine odd = line("Bizarre", 1, 100, 0);
    odd.tva_nature = "autre";
    // Messages number lines from 1, and the faulty second line is named although the first is
    // good. A rate of 16 instead of 0.16 is reported as 1600 %, which shows the usual slip. In the
    // last row 1e9 × 1e9 is 1e18, which would still fit in 64 bits, so the limit on amounts is
    // lower than that of the type.
    const std::vector<Case> cases{
        {{}, "Facture sans ligne."},
        {{line("Bon", 1, 100), line("Retour", -1, 100)},
         "Ligne 2 « Retour » : quantité négative. Pour annuler une facture, émettez un avoir."},
        {{line("Remise", 1, -5)}, "Ligne 1 « Remise » : prix unitaire négatif."},
        {{odd}, "Ligne 1 « Bizarre » : nature de l'opération « autre » inconnue."},
        {{exempt},
         "Ligne 1 « Export » : une opération exonérée, à l'exportation ou hors champ n'a pas de "
         "TVA : mettez le taux à 0, ou choisissez « Taxable »."},
        {{line("Taux", 1, 100, 16)},
         "Ligne 1 « Taux » : taux de TVA de 1600 % hors plage (0 à 40 %). Saisissez le taux en "
         "pourcentage, par exemple 16 pour 16 %."},
        {{line("Taux", 1, 100, 0.405)},
         "Ligne 1 « Taux » : taux de TVA de 40.5 % hors plage (0 à 40 %). Saisissez le taux en "
         "pourcentage, par exemple 16 pour 16 %."},
        {{line("Gratuit", 0, 100)},
         "Le total de la facture est nul : vérifiez les quantités et les prix unitaires."},
        {{line("Énorme", 1e9, 1'000'000'000)},
         "Ligne 1 « Énorme » : montant trop élevé (quantité × prix unitaire)."},
    };
    for (const auto& c : cases) {
        try {
            invoice(c.lines).validate();
            // Without this line a set of lines wrongly accepted would pass the test, since nothing
            // would be thrown and nothing compared.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ValueError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // 40 % itself is allowed, and a line worth zero is fine as long as the total is not.
    EXPECT_NO_THROW(invoice({line("A", 1, 100, 0.4), line("B", 0, 100)}).validate());
}

TEST(Invoice, NextNumberTakesTheLargestDigitSuffixOfTheStem) {
    struct Case {
        std::vector<std::string> stored;
        std::string next;
    };
    // The suffix is compared as a number: as text "9999" would beat "10000", and 00012 counts as
    // 12 despite its length. Suffixes that are empty or hold letters are skipped, as are other
    // years and prefixes. Four digits is a minimum width, not a limit. Twenty nines exceed a
    // 64-bit integer, so the last row fails if the suffix is parsed into one.
    const std::vector<Case> cases{
        {{}, "FAC-2026-0001"},
        {{"FAC-2026-0007", "FAC-2026-0003", "FAC-2025-0042"}, "FAC-2026-0008"},
        {{"FAC-2026-0007", "FAC-2026-ABCD", "FAC-2026-", "AV-2026-0099"}, "FAC-2026-0008"},
        {{"FAC-2026-9999"}, "FAC-2026-10000"},
        {{"FAC-2026-10000", "FAC-2026-9999", "FAC-2026-00012"}, "FAC-2026-10001"},
        {{"FAC-2026-99999999999999999999"}, "FAC-2026-100000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(next_document_number("FAC-2026-", c.stored), c.next);
}

TEST(Invoice, SalesEntryInTheCentralCurrencyAtTheInvoiceRate) {
    // HT 1000.00 USD at 16 % at 2850: TTC 1160.00 USD.
    Invoice inv = invoice({line("Conseil", 1, 100000, 0.16)});
    inv.currency = "USD";
    // Each posted amount is multiplied by this rate: 116000 cents become 330,600,000, made of
    // 285,000,000 net and 45,600,000 VAT, so debit and credit still balance after conversion.
    inv.rate = 2850;
    EXPECT_EQ(inv.total_ttc(), 116000);
    const JournalEntry entry = sales_entry(inv);
    // ASSERT stops the test here, because the next lines index the vector and would read past its
    // end if a line were missing.
    ASSERT_EQ(entry.lines.size(), 3u);
    EXPECT_EQ(entry.lines[0], EntryLine("4110001", "Facture FAC-2026-0001", 330'600'000, 0));
    EXPECT_EQ(entry.lines[1], EntryLine("701", "Facture FAC-2026-0001", 0, 285'000'000));
    EXPECT_EQ(entry.lines[2], EntryLine("4431", "TVA collectée", 0, 45'600'000));
    EXPECT_EQ(entry.journal_code, "VTE");
    EXPECT_EQ(entry.reference, "FAC-2026-0001");
    EXPECT_NO_THROW(entry.validate());
}

TEST(Invoice, RevenueAccountsInFirstAppearanceOrderAndCreditNoteMirrored) {
    // Account 706 collects 500 + 300 = 800 and 701 gets 2 × 100 = 200. VAT is 80 + 48 = 128 and
    // the client owes 1128. 706 comes first because it appears first, not by sorting.
    Invoice inv =
        invoice({line("Service", 1, 500, 0.16, "706"), line("Bien", 2, 100, 0, "701"),
                 line("Service bis", 1, 300, 0.16, "706"), line("Gratuit", 0, 9, 0, "707")});
    const JournalEntry sale = sales_entry(inv);
    ASSERT_EQ(sale.lines.size(), 4u);  // the zero account is left out
    EXPECT_EQ(sale.lines[1].account_code(), "706");
    EXPECT_EQ(sale.lines[1].credit(), 800);
    EXPECT_EQ(sale.lines[2].account_code(), "701");
    EXPECT_EQ(sale.lines[2].credit(), 200);
    EXPECT_EQ(sale.lines[3].credit(), 128);
    EXPECT_EQ(sale.lines[0].debit(), 1128);

    // The same lines posted as a credit note swap sides but keep their order and positive amounts:
    // the client is credited and revenue debited.
    inv.kind = InvoiceKind::Avoir;
    inv.number = "AV-2026-0001";
    const JournalEntry note = sales_entry(inv);
    EXPECT_EQ(note.description, "Avoir AV-2026-0001");
    EXPECT_EQ(note.lines[0].credit(), 1128);
    EXPECT_EQ(note.lines[1].debit(), 800);
    EXPECT_EQ(note.lines[3], EntryLine("4431", "TVA collectée (avoir)", 128, 0));
}

TEST(Receipt, SplitTtcInExactDecimals) {
    struct Case {
        std::int64_t ttc;
        double rate;
        std::int64_t ht, tva;
    };
    // Net is gross ÷ (1 + rate), rounded half up, unlike invoice lines, which round halves to
    // even. VAT is the remainder and is not rounded for itself: 3 at 20 % gives 2.5, so 3 net and
    // 0 VAT, where rounding both would add up to 4. A zero or negative rate leaves the whole
    // amount as net.
    const std::vector<Case> cases{
        {1'160'000, 0.16, 1'000'000, 160'000},
        {28'500'000, 0.16, 24'568'966, 3'931'034},  // 24 568 965.517… half up
        {100, 0, 100, 0},
        {100, -0.1, 100, 0},
        {1, 0.16, 1, 0},  // 0.862 → 1
        {3, 0.2, 3, 0},   // 2.5 → 3 (half up)
    };
    for (const auto& c : cases) {
        const TtcSplit split = split_ttc(c.ttc, c.rate);
        EXPECT_EQ(split.ht, c.ht) << c.ttc << " @ " << c.rate;
        EXPECT_EQ(split.tva, c.tva) << c.ttc << " @ " << c.rate;
    }
}

TEST(Receipt, CashEntrySplitsTheConvertedAmount) {
    Receipt r;
    r.number = "REC-2026-0001";
    r.rec_date = *parse_iso_date("2026-03-05");
    r.payer = " Kabila ";
    // The amount is converted before it is split: 10,000 × 2850 = 28,500,000, then ÷ 1.16 gives
    // 24,568,966. Splitting first would round to 8,621 cents and post 24,569,850 instead.
    r.amount_minor = 10'000;  // 100 USD
    r.currency = "USD";
    r.rate = 2850;
    r.tva_rate = 0.16;
    r.account = "5211";
    r.counterpart = "701";
    const JournalEntry entry = cash_receipt_entry(r);
    // The journal follows the cash account: 5211 posts to BQ, and 571, tried below, to CAI.
    EXPECT_EQ(entry.journal_code, "BQ");
    EXPECT_EQ(entry.description, "Encaissement Kabila");
    ASSERT_EQ(entry.lines.size(), 3u);
    EXPECT_EQ(entry.lines[0].debit(), 28'500'000);
    EXPECT_EQ(entry.lines[1].credit(), 24'568'966);
    EXPECT_EQ(entry.lines[2], EntryLine("4431", "TVA collectée", 0, 3'931'034));
    r.account = "571";
    // A motif replaces the description otherwise built from the payer's trimmed name.
    r.motif = "Acompte";
    EXPECT_EQ(cash_receipt_entry(r).journal_code, "CAI");
    EXPECT_EQ(cash_receipt_entry(r).description, "Acompte");
}

TEST(AmountInWords, IntegersInFrench) {
    // The irregular points of French numbers are covered one by one: "et" appears in 21, 61 and 71
    // but not in 81 or 91, "cents" loses its s before a further number as in 201, and "mille"
    // takes neither "un" before it nor a plural, while million and milliard take both.
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "zéro"},
        {1, "un"},
        {16, "seize"},
        {17, "dix-sept"},
        {21, "vingt et un"},
        {22, "vingt-deux"},
        {61, "soixante et un"},
        {70, "soixante-dix"},
        {71, "soixante et onze"},
        {72, "soixante-douze"},
        {80, "quatre-vingts"},
        {81, "quatre-vingt-un"},
        {91, "quatre-vingt-onze"},
        {99, "quatre-vingt-dix-neuf"},
        {100, "cent"},
        {101, "cent un"},
        {200, "deux cents"},
        {201, "deux cent un"},
        {1000, "mille"},
        {1001, "mille un"},
        {2000, "deux mille"},
        {80'000, "quatre-vingts mille"},
        {200'000, "deux cents mille"},
        {1'000'000, "un million"},
        {2'000'000, "deux millions"},
        {1'000'000'000, "un milliard"},
        {3'200'000'000, "trois milliards deux cents millions"},
        {999'999'999'999,
         "neuf cent quatre-vingt-dix-neuf milliards neuf cent quatre-vingt-dix-neuf millions neuf "
         "cent quatre-vingt-dix-neuf mille neuf cent quatre-vingt-dix-neuf"},
    };
    for (const auto& [n, words] : cases) EXPECT_EQ(integer_in_words_fr(n), words) << n;
}

TEST(AmountInWords, AmountsWithCurrencyWords) {
    struct Case {
        std::int64_t minor;
        std::string currency;
        std::string words;
    };
    // The last two digits are the subunit for every currency here, XOF included: 200 is two
    // francs. A zero subunit is left out, but zero units are still spoken, as in one cent. Zero
    // and one take the singular. The sign is not written, so -150 reads like 150. A currency
    // without words of its own, such as ZAR, is named by its code, with "centime" as subunit.
    const std::vector<Case> cases{
        {0, "CDF", "Zéro franc congolais"},
        {6'670'000, "CDF", "Soixante-six mille sept cents francs congolais"},
        {1, "USD", "Zéro dollar américain et un cent"},
        {20'100, "CDF", "Deux cent un francs congolais"},
        {100'000'000, "CDF", "Un million francs congolais"},
        {123'456'789, "USD",
         "Un million deux cent trente-quatre mille cinq cent soixante-sept dollars américains et "
         "quatre-vingt-neuf cents"},
        {-150, "EUR", "Un euro et cinquante centimes"},
        {200, "XOF", "Deux francs CFA"},
        {101, "ZAR", "Un ZAR et un centime"},
    };
    for (const auto& c : cases) EXPECT_EQ(amount_in_words_fr(c.minor, c.currency), c.words);
}

}  // namespace
}  // namespace ledrino::domain
