// `ledrino demo`: the demonstration book is made once, in its own folder,
// balanced and chained, with passwords that exist nowhere but on the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "reports/period.hpp"
#include "service/assets.hpp"
#include "service/cost_centers.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "service/user_accounts.hpp"
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

using testing::run_ledrino;
using testing::TempDir;

// Reads in binary mode so that the bytes of a database come back unaltered; a file that cannot be
// opened gives an empty string.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The order matters: the first run's output supplies the passwords, the book is then opened in
// this process to check its content and to sign in with them, and only afterwards is `demo` run
// again on the same folder.
TEST(DemoCommand, MadeOnceBalancedChainedAndSignedInWithThePasswordsShown) {
    TempDir dir;
    const auto made = run_ledrino({"demo"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_TRUE(
        made.out.starts_with("Jeu de démonstration « Congo Trading SARL » créé :\n"
                             "  écritures 2025: 19\n"
                             "  factures      : 2\n"
                             "  salariés      : 2\n"
                             "  immobilisations: 1\n"
                             "  centres de coût: 3\n"
                             "  tiers         : 4\n"
                             "  balance 2025  : équilibrée ✓\n"))
        << made.out;
    // The normal data folder is left alone.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ledrino_data"));
    const auto folder = dir.path() / "ledrino_data_demo";
    ASSERT_TRUE(std::filesystem::exists(folder / "ledrino.db"));

    std::map<std::string, std::string> passwords;
    // Matches lines of the form "  name (role)   : password": group 1 is the name and group 3 the
    // password. The leading newline ties a match to the start of a line, and \S+ stops before the
    // next newline, leaving it for the following match. Count lines such as "  factures      : 2"
    // have no parentheses and are passed over.
    const std::regex line(R"(\n  (\w+) \((\w+)\) *: (\S+))");
    for (auto it = std::sregex_iterator(made.out.begin(), made.out.end(), line);
         it != std::sregex_iterator(); ++it)
        passwords[(*it)[1]] = (*it)[3];
    // Stops here when a name is absent, since passwords["admin"] further down would quietly insert
    // an empty string.
    ASSERT_EQ(passwords.size(), 3u) << made.out;
    for (const auto& [name, password] : passwords) {
        EXPECT_GE(password.size(), 12u) << name;
        // The raw bytes of the database and of the configuration are searched, so a password kept
        // in clear in either file would be found wherever it stood.
        EXPECT_EQ(std::string(file_bytes(folder / "ledrino.db")).find(password), std::string::npos)
            << name;
        EXPECT_EQ(file_bytes(folder / "config.json").find(password), std::string::npos) << name;
    }
    EXPECT_NE(passwords["admin"], passwords["saisie"]);

    {
        // The service lives in its own block, so it is gone before `demo` runs again on this
        // folder.
        service::ServiceOptions options;
        options.data_dir = folder;
        options.machine_dir = dir.path() / ".machine";
        service::LedrinoService book(options);
        EXPECT_TRUE(book.repo().verify_chain().ok);
        EXPECT_TRUE(service::ReportService(book).trial_balance(reports::Scope(2025)).is_balanced());
        EXPECT_EQ(book.company(), "Congo Trading SARL");
        // The vehicle bought in January is in the register, its 2025 depreciation posted.
        const auto register_ = service::Assets(book).assets();
        ASSERT_EQ(register_.size(), 1u);
        EXPECT_EQ(register_.front().category_account, "245");
        // Amounts are in minor units, two decimals: 800,000,000 is 8,000,000.00 CDF.
        EXPECT_EQ(register_.front().cost, 800'000'000);
        // A query that yields no value gives -1, which differs from every total and count expected
        // below.
        const auto sum = [&](std::string_view sql) {
            return book.db().query_value<std::int64_t>(sql).value_or(-1);
        };
        // The depreciation credited for 2025 is one fifth of the cost: 800,000,000 / 5 =
        // 160,000,000.
        EXPECT_EQ(sum("SELECT SUM(l.credit) FROM entry_lines l JOIN entries e ON e.id = l.entry_id "
                      "WHERE l.account_code = '2845' AND e.entry_date LIKE '2025-%'"),
                  160'000'000);
        // March's payslips generated, posted and paid; the till's four presets on,
        // four sales on 20 March and a return on the 21st; March's VAT settled.
        EXPECT_EQ(sum("SELECT COUNT(*) FROM payslips WHERE year = 2025 AND month = 3 "
                      "AND status = 'paye'"),
                  2);
        EXPECT_EQ(sum("SELECT COUNT(*) FROM guichet_presets WHERE active = 1 AND key IN "
                      "('train_ticket', 'restaurant', 'airline_ticket', 'clothing')"),
                  4);
        EXPECT_EQ(sum("SELECT COUNT(*) FROM guichet_operations WHERE kind = 'vente' "
                      "AND op_date = '2025-03-20'"),
                  4);
        EXPECT_EQ(sum("SELECT COUNT(*) FROM guichet_operations WHERE kind = 'retour' "
                      "AND op_date = '2025-03-21'"),
                  1);
        EXPECT_EQ(sum("SELECT COUNT(*) FROM entries WHERE reference = 'TVA-2025-03'"), 1);
        // Three cost centres; the February purchase is the Production's.
        EXPECT_EQ(service::CostCenters(book).cost_centers().size(), 3u);
        const auto analytique = service::CostCenters(book).analytique(2025);
        // Three centres exist, yet the 2025 analysis returns a single one, with the 4,000,000.00
        // CDF of the purchase as its charges.
        ASSERT_EQ(analytique.centers.size(), 1u);
        EXPECT_EQ(analytique.centers[0].code, "PROD");
        EXPECT_EQ(analytique.centers[0].charges, 400'000'000);
        service::UserAccounts users(book);
        for (const auto& [name, password] : passwords)
            EXPECT_TRUE(users.login(name, password)) << name;
        // A refusal is checked too, so the sign-ins above cannot succeed merely because any
        // password is accepted.
        EXPECT_FALSE(users.login("admin", "wrong-password-123"));
    }

    // The second run succeeds without adding anything: the 19 entries it reports are the 19
    // announced at creation.
    const auto again = run_ledrino({"demo"}, dir.path());
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.starts_with("La base de démonstration existe déjà (19 écritures).\n"))
        << again.out;
    EXPECT_EQ(again.out.find("admin ("), std::string::npos);  // the passwords are not shown again

    // Another machine's demonstration has other passwords.
    TempDir other;
    // A second folder gives a new book, whose output must not contain the first book's admin
    // password; a fixed password would fail here.
    const auto second = run_ledrino({"demo"}, other.path());
    EXPECT_EQ(second.out.find(passwords["admin"]), std::string::npos);
}

}  // namespace
}  // namespace ledrino::cli
