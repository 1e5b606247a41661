// `guichet vente|retour|detail|clients` on a real book: what the cashier's
// line prints and what it posted (the dates are today's, so these cases are
// not golden files).
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

using testing::run_ledrino;
using testing::TempDir;

// The steps share one book and their order counts: the sale has to come first to be receipt 0001
// and écriture 1, which leaves 0002 and écriture 2 to the return.
TEST(GuichetCli, SaleReturnDetailAndCustomers) {
    TempDir book;
    ASSERT_EQ(run_ledrino({"guichet", "activer", "train_ticket"}, book.path()).out,
              "Guichet « train_ticket » activé : il apparaît au guichet.\n");
    // This is the UTC year, as system_clock counts from the Unix epoch. It is needed because
    // receipt numbers carry the year.
    const int year = static_cast<int>(std::chrono::year_month_day{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())}
                                          .year());

    // The amount includes the 16 % tax: 11,600 / 1.16 gives 10,000 net and 1,600 of tax, the split
    // that the detail check below expects.
    const auto sale = run_ledrino(
        {"guichet", "vente", "train_ticket", "11 600,00", "CDF", "2", "16", "--client", "aline"},
        book.path());
    EXPECT_EQ(sale.status, 0) << sale.err;
    EXPECT_EQ(sale.out, fmt::format("GCH-{}-0001 — vente Billetterie — Train : 11,600.00 CDF "
                                    "(2 billet(s)) — aline → écriture #1\n",
                                    year));
    // Currency, ticket count, rate and customer are left out here; the printed line then shows CDF
    // and one ticket, and has no customer part.
    const auto back = run_ledrino({"guichet", "retour", "train_ticket", "11600"}, book.path());
    EXPECT_EQ(back.out, fmt::format("GCH-{}-0002 — retour Billetterie — Train : 11,600.00 CDF "
                                    "(1 billet(s)) → écriture #2\n",
                                    year));

    const auto detail =
        run_ledrino({"guichet", "detail", fmt::format("GCH-{}-0001", year)}, book.path());
    EXPECT_EQ(detail.status, 0) << detail.err;
    EXPECT_TRUE(detail.out.starts_with(
        fmt::format("GCH-{}-0001 — vente Billetterie — Train : 11,600.00 CDF\n", year)))
        << detail.out;
    // Each line is searched on its own, so their order is not checked.
    for (const char* line :
         {"  Écriture   : n° 1 — journal CAI\n",
          "    571     Caisse                               11,600.00            0.00\n",
          "    706     Services vendus                           0.00       10,000.00\n",
          "    4431    État, TVA facturée (collectée)            0.00        1,600.00\n"})
        EXPECT_NE(detail.out.find(line), std::string::npos) << line << detail.out;
    // The exact match also shows that the return, posted without --client, added no name and no
    // blank line.
    EXPECT_EQ(run_ledrino({"guichet", "clients"}, book.path()).out, "aline\n");
}

}  // namespace
}  // namespace ledrino::cli
