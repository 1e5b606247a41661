// export-ledger: the exported journal read back by ledger and by hledger gives,
// account by account, the trial balance of the same scope.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "domain/entry.hpp"
#include "reports/journal_export.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "support/test_book.hpp"

namespace ledrino::cli {
namespace {

namespace fs = std::filesystem;
using domain::JournalEntry;
using testing::credit;
using testing::debit;
using testing::make_entry;
using testing::run_ledrino;
using testing::TempDir;

// Account name as the tools show it → balance in minor units.
using Balances = std::map<std::string, std::int64_t>;

// Titles each tool would misread if written as they are.
const std::pair<const char*, const char*> NASTY_TITLES[] = {
    {"411", "Clients :  ventes\tà crédit ; divers"},
    {"701", "(Ventes) [marchandises]"},
    {"4431",
     "TVA\xC2\xA0\xC2\xA0"
     "facturée\nsur ventes"},
    {"627", "Frais  bancaires:commissions"},
    {"601", ""},
};

// 2025: capital, sale, purchase, collection, payment, bank charge, closed into
// 131 with its carry-forward on 2026-01-01; one sale in 2026.
void fill_book(const fs::path& folder) {
    // Opens the book in this process, on the folder where the tests later run the program.
    service::LedrinoService service(testing::book_options(folder));
    // In the journal format two spaces or a tab end an account name, a colon separates
    // sub-accounts, a semicolon starts a comment, and parentheses or brackets around a name mark a
    // virtual posting. The empty title leaves only the code to show. Bound parameters carry tabs,
    // line breaks and no-break spaces into the table as they are.
    for (const auto& [code, title] : NASTY_TITLES) {
        auto st = service.db().prepare("UPDATE accounts SET name = ? WHERE code = ?");
        st.bind_text(1, title);
        st.bind_text(2, code);
        st.step();
    }
    // Amounts are in minor units, and each entry balances. The odd endings make a lost decimal
    // visible. The closing result is 100,000,000 - 50,000,123 - 2,500,007 = 47,499,870. The bank
    // carried forward is 1,000,000,000 + 116,000,000 - 58,000,123 - 2,500,007 = 1,055,499,870.
    // Changing one amount means recomputing both, and the carry-forward entry with them.
    std::vector<JournalEntry> entries{
        make_entry("2025-01-02", "BQ", "Apport en capital",
                   {debit("521", 1000000000), credit("101", 1000000000)}),
        make_entry("2025-02-10", "VTE", "(urgent) * Facture ; 1",
                   {debit("411", 116000000, "date:2030-01-01 [2030-02-01]"),
                    credit("701", 100000000), credit("4431", 16000000, "TVA ; collectée|ligne 2")},
                   "(FAC-1)"),
        make_entry("2025-02-12", "ACH", "Achat  marchandises",
                   {debit("601", 50000123), debit("4452", 8000000), credit("401", 58000123)}),
        make_entry("2025-03-01", "BQ", "Encaissement facture 1",
                   {debit("521", 116000000), credit("411", 116000000)}),
        make_entry("2025-03-05", "BQ", "Règlement fournisseur",
                   {debit("401", 58000123), credit("521", 58000123)}),
        make_entry("2025-03-31", "BQ", "Frais bancaires",
                   {debit("627", 2500007), credit("521", 2500007)}),
        make_entry("2025-12-31", "OD", "Clôture de l'exercice 2025",
                   {debit("701", 100000000), credit("601", 50000123), credit("627", 2500007),
                    credit("131", 47499870)},
                   "CLOTURE"),
        make_entry("2026-01-01", "AN", "À-nouveaux 2026",
                   {debit("521", 1055499870), debit("4452", 8000000), credit("101", 1000000000),
                    credit("4431", 16000000), credit("131", 47499870)},
                   "A-NOUVEAU"),
        make_entry("2026-01-15", "VTE", "Facture 2",
                   {debit("411", 58000000), credit("701", 50000000), credit("4431", 8000000)}),
    };
    // Posting order gives the entry numbers: the sale is second, and the export test looks for it
    // as ECR-2025-000002.
    for (auto& e : entries) service.post(e);
    // A line break in a label, as a book written before labels were checked holds.
    service.db().exec(
        "UPDATE entry_lines SET label = replace(label, '|', char(10)) WHERE label LIKE 'TVA%|%'");
    // Closed here, before the program is started on the same folder.
    service.close();
}

// The book's own trial balance of the scope, keyed by the exported account name.
Balances trial_balance(const fs::path& folder, const reports::Scope& scope) {
    // Reopens the book on each call, so the balances come from what is stored and not from the
    // exported file.
    service::LedrinoService service(testing::book_options(folder));
    Balances out;
    // Keys go through the exporter's own naming function, so they match the cleaned names the
    // tools print. Debit minus credit makes a credit balance negative, the sign both tools use.
    for (const auto& row : service::ReportService(service).trial_balance(scope).rows)
        out[reports::ledger_account_name(row.code, row.name)] = row.debit - row.credit;
    service.close();
    return out;
}

// Standard output and error of a program run from an argument list (no
// shell); fails the test on a non-zero status.
std::string output_of(const std::vector<std::string>& args) {
    // posix_spawnp wants an array of non-const pointers closed by a null one. The pointers refer
    // to the strings in args, which outlive the call.
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output and errors go into the same pipe, so a tool's complaint ends up in the returned text
    // and in the failure message.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    // Looks the program up in PATH and returns an error number instead of setting errno.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t got;
    // read gives 0 only once every write end is closed, which is why the parent has already closed
    // its own; otherwise this loop would wait for ever. Reading comes before waitpid because a
    // child with more output than the pipe holds would block, and never exit, if nobody emptied
    // it.
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    // Tested only after both ends of the pipe are closed, so this path leaks no descriptor. No
    // child was started, so there is none to wait for.
    if (spawned != 0) {
        ADD_FAILURE() << args[0] << " est introuvable : installez-le (scripts/install-deps.sh) "
                      << "pour vérifier l'export.";
        return out;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0] << "\n" << out;
    return out;
}

// A missing tool has already recorded a failure with installation advice in output_of; the empty
// text then gives false.
bool tool_available(const char* name) {
    return !output_of({name, "--version"}).empty();
}

// "-1234.56 CDF" (or "0" for an empty balance) as minor units.
std::int64_t minor_units(std::string text) {
    // The currency is checked and cut off; a bare "0" has no space and goes straight on.
    if (const auto space = text.find(' '); space != std::string::npos) {
        EXPECT_EQ(text.substr(space + 1), "CDF") << text;
        text.resize(space);
    }
    // The sign is set aside before parsing: in "-0.50" the whole part "-0" would parse as 0 and
    // the result would come out as +50.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.erase(0, 1);
    const auto point = text.find('.');
    // For "-1234.56" this gives 123400, the decimals add 56, and the sign makes it -123456.
    // Without a point the whole text is taken as units.
    std::int64_t value = std::stoll(text.substr(0, point)) * 100;
    if (point != std::string::npos) {
        // Exactly two decimals are required, as the digits are added as they stand: "5.5" would
        // count as 505 instead of 550.
        EXPECT_EQ(text.size() - point, 3u) << text;
        value += std::stoll(text.substr(point + 1));
    }
    return negative ? -value : value;
}

// Lines "<account>\t<amount>".
Balances read_tab_lines(const std::string& text) {
    Balances out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Account names contain spaces, so the tab is the separator; the last one on the line is
        // taken.
        const auto tab = line.rfind('\t');
        // Warnings share the text with the balances, so a line of that kind is reported here
        // instead of being dropped.
        if (tab == std::string::npos) {
            ADD_FAILURE() << "ligne inattendue : " << line;
            continue;
        }
        out[line.substr(0, tab)] = minor_units(line.substr(tab + 1));
    }
    return out;
}

Balances ledger_balances(const fs::path& journal) {
    // --flat prints full names instead of a tree. --empty keeps accounts whose balance is zero,
    // such as 411 in 2025, debited and credited with 116,000,000. The format puts a tab between
    // name and amount for read_tab_lines.
    return read_tab_lines(
        output_of({"ledger", "-f", journal.string(), "bal", "--flat", "--empty", "--no-total",
                   "--balance-format", "%(account)\t%(display_total)\n"}));
}

// CSV rows "account","balance" after the header, values without quotes inside.
Balances hledger_balances(const fs::path& journal) {
    const std::string csv = output_of(
        {"hledger", "-f", journal.string(), "bal", "--flat", "--empty", "--no-total", "-O", "csv"});
    std::string tabbed;
    std::istringstream in(csv);
    std::string line;
    // The header is read apart, so a change in the columns shows up as such and not as wrong
    // balances.
    std::getline(in, line);
    EXPECT_EQ(line, "\"account\",\"balance\"");
    while (std::getline(in, line)) {
        // An empty name with an empty balance is already five characters, so a usable row is
        // longer.
        EXPECT_TRUE(line.size() > 5 && line.front() == '"' && line.back() == '"') << line;
        const auto split = line.find("\",\"");
        EXPECT_NE(split, std::string::npos) << line;
        if (split == std::string::npos) continue;
        // Drops the outer quotes and the separator. In "101","-5.00 CDF" the separator is at 4 and
        // the row has 17 characters: the name is 3 characters from 1, the amount 17 - 4 - 4 = 9
        // characters from 7.
        tabbed += line.substr(1, split - 1) + "\t" +
                  line.substr(split + 3, line.size() - split - 4) + "\n";
    }
    return read_tab_lines(tabbed);
}

// Names of the top level only, in a set because directory_iterator promises no order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

std::string content_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExportLedger, BothToolsReadTheTrialBalanceOfEachScope) {
    // A missing tool fails the test instead of skipping it, so the export cannot go unchecked
    // unnoticed.
    ASSERT_TRUE(tool_available("ledger") && tool_available("hledger"));
    TempDir dir;
    fill_book(dir.path());

    struct Case {
        std::vector<std::string> args;
        reports::Scope scope;
        std::string summary;
    };
    // The book holds 9 entries and 26 lines. Leaving out the carry-forward, with its 5 lines,
    // gives 8 and 21. It repeats balances that the 2025 entries already produce, so keeping it
    // over all periods would count them twice. The year 2026 alone needs it: 5 + 3 = 8 lines.
    const Case cases[] = {
        // All periods leave the carry-forward out.
        {{"export-ledger", "tout.journal"},
         reports::Scope::all(),
         "Export : 8 écritures, 21 lignes → tout.journal\n"},
        {{"export-ledger", "2025", "2025.journal"},
         reports::Scope(2025),
         "Export : 7 écritures, 18 lignes → 2025.journal\n"},
        // The year opens on its carry-forward.
        {{"export-ledger", "2026", "2026.journal"},
         reports::Scope(2026),
         "Export : 2 écritures, 8 lignes → 2026.journal\n"},
    };
    for (const auto& c : cases) {
        const auto result = run_ledrino(c.args, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.summary);
        // The last argument is the output file, relative to the folder the program runs in.
        const fs::path journal = dir.path() / c.args.back();
        const Balances expected = trial_balance(dir.path(), c.scope);
        // Two empty maps would compare equal, so the reference must hold something.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ledger_balances(journal), expected) << content_of(journal);
        EXPECT_EQ(hledger_balances(journal), expected) << content_of(journal);
    }
    // The sanitised names are the ones the tools show, one per account.
    const Balances all = trial_balance(dir.path(), reports::Scope::all());
    // The cleaning seen in these names: a colon becomes a dash, a semicolon a comma, and each run
    // of spaces, tabs, line breaks or no-break spaces a single space. With an empty title the code
    // stands alone, with no trailing space.
    EXPECT_TRUE(all.contains("411 Clients - ventes à crédit , divers"));
    EXPECT_TRUE(all.contains("4431 TVA facturée sur ventes"));
    EXPECT_TRUE(all.contains("601"));
    // Both tools date every posting on its entry's day, whatever the labels say.
    const std::string year_file = (dir.path() / "2025.journal").string();
    // The sale's label holds "date:2030-01-01", which hledger reads as a posting date, and
    // "[2030-02-01]", which ledger does. Had either survived as a date, a posting would show up in
    // 2030; hledger must print its header alone and ledger nothing.
    const std::string dates =
        output_of({"hledger", "-f", year_file, "reg", "-O", "csv", "date:2030"});
    EXPECT_EQ(dates,
              "\"txnidx\",\"date\",\"code\",\"description\",\"account\",\"amount\","
              "\"total\"\n");
    EXPECT_EQ(output_of({"ledger", "-f", year_file, "reg", "-b", "2030-01-01"}), "");
    // The reference keeps its parentheses and the asterisk stays, both being placed after the
    // entry number. Only the semicolon, which would open a comment, is replaced.
    EXPECT_NE(content_of(dir.path() / "2025.journal")
                  .find("\n2025-02-10 ECR-2025-000002 (FAC-1) | (urgent) * Facture , 1\n"),
              std::string::npos);
}

TEST(ExportLedger, RefusalsWriteNothing) {
    TempDir dir;
    fill_book(dir.path());
    fs::create_directory(dir.path() / "dossier");
    const fs::path database = dir.path() / "ledrino_data" / "ledrino.db";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program runs.
    std::ofstream(dir.path() / "ancien.journal") << "ancien\n";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // A wrong number of arguments prints the usage on standard output with status 1. A year that
    // cannot be used gives 2, and a destination that cannot be written gives 1, both with the
    // message on the error stream.
    const Case cases[] = {
        {{"export-ledger"}, 1, "Usage : ledrino export-ledger [<année>] <fichier>\n", ""},
        {{"export-ledger", "2025", "a.journal", "b.journal"},
         1,
         "Usage : ledrino export-ledger [<année>] <fichier>\n",
         ""},
        {{"export-ledger", "20x5", "out.journal"},
         2,
         "",
         "Erreur : Exercice invalide : « 20x5 ». Indiquez une année, par exemple 2026.\n"},
        {{"export-ledger", "1850", "out.journal"},
         2,
         "",
         "Erreur : Exercice hors plage : « 1850 ». Indiquez une année, par exemple 2026.\n"},
        {{"export-ledger", "absent/out.journal"},
         1,
         "",
         "Erreur : Impossible d'écrire « out.journal » : dossier introuvable.\n"},
        {{"export-ledger", "dossier"},
         1,
         "",
         "Erreur : Impossible d'écrire « dossier » : un dossier porte déjà ce nom.\n"},
        {{"export-ledger", "ledrino_data/ledrino.db"},
         1,
         "",
         "Erreur : « ledrino.db » est un fichier du livre lui-même : choisissez un autre "
         "fichier pour l'export.\n"},
    };
    // Taken after the setup, so any name that appears later, even a half-written or temporary
    // file, comes from a refused export.
    const auto before = names_in(dir.path());
    for (const auto& c : cases) {
        const auto result = run_ledrino(c.args, dir.path());
        EXPECT_EQ(result.status, c.status) << c.args.back();
        EXPECT_EQ(result.out, c.out) << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
        EXPECT_EQ(names_in(dir.path()), before) << c.args.back();
        // names_in does not look inside folders, so an export dropped into "dossier" needs its own
        // check.
        EXPECT_TRUE(fs::is_empty(dir.path() / "dossier"));
    }
    // The length is given because a string built from the literal alone would stop at the zero
    // byte: 15 characters plus that byte make the 16 of the SQLite header.
    EXPECT_TRUE(content_of(database).starts_with(std::string("SQLite format 3\0", 16)));

    // A book the tools would refuse (an entry altered outside the program so
    // that it no longer balances): the previous file stays as it was.
    {
        service::LedrinoService service(testing::book_options(dir.path()));
        // Adding one minor unit to the debit of a single line is enough to unbalance its entry.
        service.db().exec(
            "UPDATE entry_lines SET debit = debit + 1 WHERE id = (SELECT min(id) FROM "
            "entry_lines WHERE debit > 0)");
        service.close();
    }
    const auto result = run_ledrino({"export-ledger", "ancien.journal"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("n'est pas équilibrée"), std::string::npos) << result.err;
    // The existing file must survive whole: opening it for writing before the balance check would
    // already have emptied it.
    EXPECT_EQ(content_of(dir.path() / "ancien.journal"), "ancien\n");
    EXPECT_EQ(names_in(dir.path()), before);
}

}  // namespace
}  // namespace ledrino::cli
