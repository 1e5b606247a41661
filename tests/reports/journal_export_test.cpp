/*
 * Checks the export of the books as plain text that ledger and hledger can both read. The first
 * tests cover the pieces of a transaction, namely account names, comments, descriptions and
 * amounts; the others export small books through a callback that receives the text. An entry must
 * balance, or the export stops with an error.
 */
#include "reports/journal_export.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "domain/errors.hpp"
#include "support/test_book.hpp"

namespace ledrino::reports {
namespace {

using TestBook = testing::StoreBook;

struct TextCase {
    std::string input;
    std::string account;  // ledger_account_name("411", input)
    std::string comment;  // ledger_comment(input)
};

// What either tool would misread: a double space or a tab ends an account name
// (hledger also takes no-break spaces for spaces), ":" makes a hierarchy, ";"
// starts a comment, a leading "(" or "[" makes a virtual posting, a newline
// ends the line, "date:" or a bracketed date in a comment moves a posting.
TEST(JournalExportText, AccountNamesAndCommentsAreSafeForBothTools) {
    // The two fields differ in what they must change: a name turns ";" into a comma and keeps
    // square brackets, while a comment keeps ";" and turns a bracketed date into round brackets.
    // Each invalid byte becomes one replacement character. The split literal before "export" is
    // needed because "e" is a hex digit and would be read as part of the escape.
    const TextCase cases[] = {
        {"Clients", "411 Clients", "Clients"},
        {"", "411", ""},
        {"  Clients  divers\t\tlocaux  ", "411 Clients divers locaux", "Clients divers locaux"},
        {"Clients\xC2\xA0\xC2\xA0"
         "export\xE2\x80\xAF:\xE2\x80\x83zone",
         "411 Clients export - zone", "Clients export - zone"},
        {"Clients : groupe:filiale", "411 Clients - groupe-filiale", "Clients - groupe-filiale"},
        {"Clients ; douteux", "411 Clients , douteux", "Clients ; douteux"},
        {"ligne 1\nligne 2\r\nligne 3", "411 ligne 1 ligne 2 ligne 3", "ligne 1 ligne 2 ligne 3"},
        {"date:2030-01-01 [2030-02-01]", "411 date-2030-01-01 [2030-02-01]",
         "date-2030-01-01 (2030-02-01)"},
        {"Caisse \xFF\xFE fin", "411 Caisse \xEF\xBF\xBD\xEF\xBF\xBD fin",
         "Caisse \xEF\xBF\xBD\xEF\xBF\xBD fin"},
        {"Créances à recouvrer", "411 Créances à recouvrer", "Créances à recouvrer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ledger_account_name("411", c.input), c.account) << c.input;
        EXPECT_EQ(ledger_comment(c.input), c.comment) << c.input;
    }
    // The name must not begin as a virtual posting or a status.
    EXPECT_EQ(ledger_account_name("", "(Ventes) [x]"), "Ventes) [x]");
    // The code is cleaned before the name is added; here nothing of it remains, so the name stands
    // alone without a leading space.
    EXPECT_EQ(ledger_account_name(" [* ", "Banque"), "Banque");
    // An account with neither code nor name still needs some text, as a posting cannot have an
    // empty account.
    EXPECT_EQ(ledger_account_name("", ""), "sans-compte");
}

TEST(JournalExportText, DescriptionsNeverStartAsACodeOrAStatus) {
    struct Case {
        std::string number, reference, description, expected;
    };
    // The bar appears only with text on both sides of it. Leading marks are removed repeatedly, so
    // "* ! (" goes entirely, but the closing bracket further on is harmless and stays.
    const Case cases[] = {
        {"ECR-2025-000042", "FAC-0012", "Vente comptoir",
         "ECR-2025-000042 FAC-0012 | Vente comptoir"},
        {"ECR-2025-000042", "", "Vente", "ECR-2025-000042 | Vente"},
        {"ECR-2025-000042", "FAC-0012", "  ", "ECR-2025-000042 FAC-0012"},
        {"", "", "Vente", "Vente"},
        {"", "(REF-1)", "Vente", "REF-1) | Vente"},
        {"", "", "* ! (urgent) Vente", "urgent) Vente"},
        {"ECR-1", "A ; B", "Vente ;  comptant\tdu jour\n",
         "ECR-1 A , B | Vente , comptant du jour"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ledger_description(c.number, c.reference, c.description), c.expected)
            << c.description;
}

TEST(JournalExportText, AmountsHaveTwoDecimalsAndTheCommodity) {
    EXPECT_EQ(ledger_amount(123456, "CDF"), "1234.56 CDF");
    // The minus sign has to be kept even though the whole part is zero.
    EXPECT_EQ(ledger_amount(-5, "CDF"), "-0.05 CDF");
    EXPECT_EQ(ledger_amount(0, "XOF"), "0.00 XOF");
    EXPECT_EQ(ledger_amount(-100000000000, "CDF"), "-1000000000.00 CDF");
    // The lowest 64-bit value has no positive counterpart, so simply negating it to print the
    // digits would overflow.
    EXPECT_EQ(ledger_amount(std::numeric_limits<std::int64_t>::min(), "CDF"),
              "-92233720368547758.08 CDF");
    EXPECT_EQ(ledger_commodity("CDF"), "CDF");
    // A commodity with a space, digits or a symbol has to be quoted to be read as one name.
    EXPECT_EQ(ledger_commodity("US$ 2"), "\"US$ 2\"");
}

TEST(JournalExport, WritesEachEntryOfTheScopeAsOneBalancedTransaction) {
    TestBook book;
    book.db.execute("UPDATE accounts SET name = ? WHERE code = ?", "Banques  locales", "521");
    book.db.execute("UPDATE accounts SET name = ? WHERE code = ?", "Ventes : marchandises", "701");
    // Over all periods this carry-forward is left out, yet the sale keeps its own number,
    // ECR-2025-000002.
    book.insert("2025-01-01", "AN", {{"521", 100000, 0, ""}, {"101", 0, 100000, ""}}, "A-NOUVEAU",
                "À-nouveaux");
    book.insert("2025-03-14", "VTE",
                {{"521", 123456, 0, "Encaissement; date:2030-01-01"}, {"701", 0, 123456, ""}},
                "FAC-0012", "Vente comptoir");

    std::string all;
    const auto counts = export_journal(book.db, Scope::all(), "CDF",
                                       [&all](std::string_view text) { all += text; });
    EXPECT_EQ(counts.entries, 1);
    EXPECT_EQ(counts.lines, 2);
    // Debits are written as positive amounts and credits as negative ones, so the postings add up
    // to zero. The colon in the line's label is replaced so that "date:" cannot move the posting.
    EXPECT_EQ(all,
              "; Journal exporté par Ledrino — toutes périodes\n"
              "; Devise : CDF\n"
              "\n"
              "2025-03-14 ECR-2025-000002 FAC-0012 | Vente comptoir\n"
              "    521 Banques locales    1234.56 CDF  ; Encaissement; date-2030-01-01\n"
              "    701 Ventes - marchandises    -1234.56 CDF\n");

    // The year reads its carry-forward as its opening.
    std::string year;
    const auto year_counts =
        export_journal(book.db, Scope(2025), "CDF", [&year](std::string_view t) { year += t; });
    EXPECT_EQ(year_counts.entries, 2);
    EXPECT_NE(year.find("2025-01-01 ECR-2025-000001 A-NOUVEAU | À-nouveaux\n"
                        "    521 Banques locales    1000.00 CDF\n"
                        "    101 Capital social    -1000.00 CDF\n"),
              std::string::npos)
        << year;
}

// The gap is 1000 - 999 = 1, shown as 0.01 in the message.
TEST(JournalExport, RefusesAnUnbalancedEntry) {
    TestBook book;
    book.insert("2025-03-14", "VTE", {{"521", 1000, 0}, {"701", 0, 999}}, "FAC-1");
    // The inner catch checks the message, then rethrows so that EXPECT_THROW can check the type.
    // Without the rethrow the test would fail for lack of an exception.
    EXPECT_THROW(
        {
            try {
                export_journal(book.db, Scope::all(), "CDF", [](std::string_view) {});
            } catch (const domain::ValueError& e) {
                EXPECT_STREQ(e.what(),
                             "L'écriture ECR-2025-000001 du 2025-03-14 n'est pas équilibrée "
                             "(écart de 0.01 CDF) : export interrompu.");
                throw;
            }
        },
        domain::ValueError);
}

}  // namespace
}  // namespace ledrino::reports
