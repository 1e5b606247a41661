/*
 * Checks importing a CSV of vouchers into the book, from the first preview to the rows left in the
 * database. A test builds CSV text, hands it to `BatchImport` as a file or already parsed, then
 * compares the returned issues and counts with what SQL finds through the same service. Previews
 * must write nothing, and an import either posts the whole file or leaves the book as it was. The
 * store's own `post` serves as the yardstick for what is acceptable. The fixture is rebuilt for
 * each test, so numbering starts from an empty book unless the test posts something first.
 */
#include "service/batch_import.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/user.hpp"
#include "importers/batch_reader.hpp"
#include "service/ledrino_service.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using namespace std::string_literals;

const std::string HEADER = "date,journal,piece,libelle,compte,debit,credit\n";

// Two lines of one voucher: `debit_account` debited, `credit_account` credited.
std::string voucher(const std::string& date, const std::string& journal, const std::string& piece,
                    const std::string& debit_account = "601",
                    const std::string& credit_account = "401", const std::string& amount = "10") {
    // Only the first line carries a label; the second leaves `libelle` empty. With date
    // 2025-01-02, journal ACH and piece F1 the result is `2025-01-02,ACH,F1,Pièce F1,601,10,`
    // followed by `2025-01-02,ACH,F1,,401,,10`. The amount fills the debit column of one line and
    // the credit column of the other, so the voucher balances whatever the amount is.
    return date + "," + journal + "," + piece + ",Pièce " + piece + "," + debit_account + "," +
           amount + ",\n" + date + "," + journal + "," + piece + ",," + credit_account + ",," +
           amount + "\n";
}

class BatchImportTest : public ::testing::Test {
protected:
    BatchImportTest() : service(options()) {}

    ServiceOptions options(FrontEnd front = FrontEnd::CommandLine) const {
        return testing::book_options(dir.path(), front);
    }

    // The counter gives each call its own name (lot1.csv, lot2.csv), so a test can hold several
    // files at once. The stream is a temporary, closed at the end of its statement, so the text is
    // on disk before the path is returned.
    std::filesystem::path file(const std::string& body) {
        const auto path = dir.path() / ("lot" + std::to_string(++files) + ".csv");
        std::ofstream(path, std::ios::binary) << HEADER << body;
        return path;
    }

    // Reads one integer, which may be a sum or an id as well as a count. When the query yields no
    // value the result is 0, so a 0 alone does not tell an empty result from a stored zero.
    std::int64_t count(const std::string& sql) {
        return service.db().query_value<std::int64_t>(sql).value_or(0);
    }

    // Whether the store's own `post` takes the entry (undone right after).
    bool store_accepts(domain::JournalEntry entry) {
        // Neither return path commits the savepoint, so an accepted entry is gone again when the
        // function ends. The entry is taken by value because `post` fills in its number, and the
        // caller's copy should stay as it was parsed. Only `domain::Error` counts as a refusal;
        // another kind of exception reaches the test.
        data::Savepoint trial(service.db());
        try {
            service.repo().post(entry);
        } catch (const domain::Error&) {
            return false;
        }
        return true;
    }

    // Must stay declared above `service`: members are built in declaration order, and the
    // constructor's call to `options()` reads `dir.path()`. In reverse, the service is destroyed
    // while the folder object still exists.
    testing::TempDir dir;
    LedrinoService service;
    int files = 0;
};

// Four vouchers, each in a different state: good, faulty in four ways, using a reserved reference,
// and unbalanced. The unbalanced one shows up in `parse_errors` alone, which is why three entries
// are listed and not four.
TEST_F(BatchImportTest, PreviewListsEveryIssueInOrder) {
    service.db().exec("INSERT INTO closures (year) VALUES (2023)");
    service.db().exec("UPDATE accounts SET active = 0 WHERE code = '602'");
    // The third voucher is written in lower case on purpose. Its single issue is the reserved
    // reference, so `an` is accepted as a journal and `bilan-initial` is recognised regardless of
    // case.
    const auto path = file(
        voucher("2025-01-02", "ACH", "OK1") + voucher("2023-05-01", "XX", "BAD", "9999", "602") +
        voucher("2025-01-03", "an", "bilan-initial", "521", "101") + "2025-01-04,OD,U,,601,5,\n");
    const BatchPreview preview = BatchImport(service).batch_preview(path);
    EXPECT_FALSE(preview.ok);
    EXPECT_EQ(preview.parse_errors,
              std::vector<std::string>{"Pièce « U » déséquilibrée : débit 5.00 ≠ crédit 0.00."});
    ASSERT_EQ(preview.entries.size(), 3u);
    EXPECT_EQ(preview.entries[0].reference, "OK1");
    EXPECT_EQ(preview.entries[0].date, "2025-01-02");
    EXPECT_EQ(preview.entries[0].journal, "ACH");
    // Amounts are held in hundredths: the 10 in the file becomes 1000.
    EXPECT_EQ(preview.entries[0].debit, 1000);
    EXPECT_EQ(preview.entries[0].lines, 2u);
    EXPECT_TRUE(preview.entries[0].issues.empty());
    // Issues are gathered rather than stopping at the first one. They come in a fixed order:
    // closed year, journal, then accounts in the order of the voucher's lines.
    EXPECT_EQ(preview.entries[1].issues,
              (std::vector<std::string>{"exercice 2023 clôturé", "journal inconnu XX",
                                        "compte inconnu 9999", "compte 602 désactivé"}));
    EXPECT_EQ(preview.entries[2].issues, std::vector<std::string>{"référence réservée"});

    // A clean file previews ok.
    EXPECT_TRUE(BatchImport(service).batch_preview(file(voucher("2025-01-02", "BQ", "A"))).ok);
    // Neither preview has written an entry, the clean one included.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
}

// The preview and the import refuse exactly what the store's own `post`
// refuses, so a batch that previews clean cannot fail half-way.
TEST_F(BatchImportTest, PreviewImportAndStoreAgreeOnEveryCheck) {
    // The closed year, the inactive account and the missing journal row are set up once, before
    // the loop, and apply to every case.
    service.db().exec("INSERT INTO closures (year) VALUES (2023)");
    service.db().exec("UPDATE accounts SET active = 0 WHERE code = '602'");
    service.db().exec("DELETE FROM journals WHERE code = 'CAI'");
    struct Case {
        std::string what, body;
    };
    // No expected outcome is stored with a case. The verdict comes from `store_accepts`, so the
    // loop checks that the three paths agree and not which way each case goes. A new rule in
    // `post` deserves a case here, since a preview lacking that rule would then disagree.
    const std::vector<Case> cases{
        {"plain", voucher("2025-01-02", "ACH", "F1")},
        {"closed year", voucher("2023-12-31", "ACH", "F1")},
        {"unknown journal", voucher("2025-01-02", "XYZ", "F1")},
        {"journal without its row", voucher("2025-01-02", "CAI", "F1", "571", "701")},
        {"unknown account", voucher("2025-01-02", "ACH", "F1", "6019999")},
        {"inactive account", voucher("2025-01-02", "ACH", "F1", "602")},
        {"opening", voucher("2025-01-02", "AN", "BILAN-INITIAL", "521", "101")},
        {"take-over", voucher("2025-01-02", "AN", "reprise-2024-12-31", "521", "101")},
        {"balance of an account", voucher("2025-01-02", "OD", "Bal-521-2025", "521", "471")},
        {"revaluation", voucher("2025-01-02", "OD", "reeval-2025", "471", "521")},
        {"revaluation word on a bank entry", voucher("2025-01-02", "BQ", "REEVAL-1", "627", "521")},
        {"carry-forward reference", voucher("2025-01-02", "AN", "A-NOUVEAU", "521", "101")},
        {"closing reference", voucher("2025-01-02", "OD", "CLOTURE", "701", "131")},
    };
    for (const auto& c : cases) {
        const auto path = file(c.body);
        BatchImport batch(service);
        const BatchPreview preview = batch.batch_preview(path);
        ASSERT_EQ(preview.entries.size(), 1u) << c.what;
        auto read = importers::parse_batch(path);
        // The trial post runs before the import and is rolled back, so the import meets the same
        // book as the preview did.
        const bool store = store_accepts(read.entries.at(0));
        EXPECT_EQ(preview.ok, store) << c.what;

        // Taken afresh in each round because an accepted case leaves its entry in the book for the
        // following rounds. The count may then grow by exactly 1, or by 0 for a refused case.
        const std::int64_t before = count("SELECT COUNT(*) FROM entries");
        const BatchImportResult result = batch.import_batch(path);
        EXPECT_EQ(result.ok, store) << c.what;
        EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), before + (store ? 1 : 0)) << c.what;
        EXPECT_EQ(result.errors.empty(), store) << c.what;
    }
}

// A fault of the book itself, not of the file, is still reported on the entry. The import wraps
// the same text as the preview, giving the piece first and a full stop at the end.
TEST_F(BatchImportTest, UnknownBookCurrencyIsAnIssue) {
    service.repo().set_central_currency("ZZZ");
    const auto path = file(voucher("2025-01-02", "ACH", "F1"));
    EXPECT_EQ(BatchImport(service).batch_preview(path).entries.at(0).issues,
              std::vector<std::string>{"devise inconnue ZZZ"});
    const auto result = BatchImport(service).import_batch(path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, std::vector<std::string>{"Pièce « F1 » : devise inconnue ZZZ."});
}

// One faulty voucher out of three stops the two good ones as well. `entries` still tells how many
// were read (3), while `posted` stays at 0.
TEST_F(BatchImportTest, OnlyAnInactiveAccountPostsNothingAndUsesNoNumber) {
    service.db().exec("UPDATE accounts SET active = 0 WHERE code = '602'");
    const auto path = file(voucher("2025-01-02", "ACH", "F1") + voucher("2025-01-03", "ACH", "F2") +
                           voucher("2025-01-04", "ACH", "F3", "602"));
    const BatchImportResult result = BatchImport(service).import_batch(path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.posted, 0u);
    EXPECT_EQ(result.entries, 3u);
    EXPECT_EQ(result.errors, std::vector<std::string>{"Pièce « F3 » : compte 602 désactivé."});
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
    // An empty sequence table shows that the refusal came before any number was taken; otherwise
    // the next entry would leave a gap in the numbering.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_sequences"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'saisie par lot'"), 0);

    // For a reserved reference the import's message is longer than the preview's short "référence
    // réservée": it lists the reserved uses and asks for another one.
    const auto reserved = BatchImport(service).import_batch(
        file(voucher("2025-01-02", "OD", "REEVAL-2025", "471", "521")));
    EXPECT_EQ(reserved.errors,
              std::vector<std::string>{
                  "Pièce « REEVAL-2025 » : référence réservée (bilan initial, reprise de balance, "
                  "réévaluation des devises) — choisissez-en une autre."});

    // The parse errors come first and stop the import as well.
    const auto unreadable = BatchImport(service).import_batch(
        file(voucher("2025-01-02", "ACH", "F1") + "2025-01-02,ACH,F9,,601,-5,\n"));
    EXPECT_FALSE(unreadable.ok);
    ASSERT_EQ(unreadable.errors.size(), 1u);
    EXPECT_TRUE(unreadable.errors[0].starts_with("Ligne 4 : montant illisible « -5 »"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
}

// Follows a large file through numbering, labels, hash chain and audit trail, with one ordinary
// entry posted before it and one after. Both must join up with the batch without a gap.
TEST_F(BatchImportTest, ImportPostsEveryEntryNumberedAndChainedAfterTheBook) {
    domain::JournalEntry before;
    before.entry_date = *domain::parse_iso_date("2025-01-01");
    before.journal_code = "BQ";
    before.description = "Apport";
    before.lines = {{"521", "", 500000, 0}, {"101", "", 0, 500000}};
    // `post` writes the number into `before`. This entry uses up 000001 of 2025, so the batch has
    // to continue the year's sequence instead of starting one.
    service.post(before);
    ASSERT_EQ(before.number, "ECR-2025-000001");

    std::string body;
    // Even values of `i` fall in 2025 and odd ones in 2024, which gives 35 entries per year,
    // interleaved. The amounts run from 1 to 70, so the entries differ.
    for (int i = 0; i < 70; ++i)  // more than one multi-row insert of entries and of lines
        body += voucher(i % 2 ? "2024-06-30" : "2025-02-01", "ACH", "F" + std::to_string(i), "601",
                        "401", std::to_string(i + 1));
    // A three-line voucher: 116 debited against 100 + 16 credited. Its 701 line has no label of
    // its own and is expected to be stored with "Vente", the label of the voucher's first line.
    body +=
        "2025-02-02,VTE,V1,Vente,411,116,\n2025-02-02,VTE,V1,,701,,100\n"
        "2025-02-02,VTE,V1,TVA,4431,,16\n";
    std::vector<std::pair<std::size_t, std::size_t>> told;
    const BatchImportResult result = BatchImport(service).import_batch(
        file(body), [&](std::size_t done, std::size_t total) { told.emplace_back(done, total); });
    ASSERT_TRUE(result.ok) << result.errors.front();
    EXPECT_EQ(result.posted, 71u);
    ASSERT_FALSE(told.empty());
    // The last progress call must report the full total, here 70 vouchers plus V1, so that a
    // progress display can reach its end.
    EXPECT_EQ(told.back(), (std::pair<std::size_t, std::size_t>{71, 71}));

    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 72);
    // 2 lines of the earlier entry, 140 of the 70 vouchers and 3 of V1 make 145.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_lines"), 2 + 70 * 2 + 3);
    EXPECT_TRUE(service.repo().verify_chain().ok);
    // Numbers follow the posting order within each year.
    EXPECT_EQ(service.db().query_value<std::string>(
                  "SELECT entry_number FROM entries WHERE reference = 'F0'"),
              "ECR-2025-000002");
    EXPECT_EQ(service.db().query_value<std::string>(
                  "SELECT entry_number FROM entries WHERE reference = 'F1'"),
              "ECR-2024-000001");
    // In 2025, 1 earlier entry and 35 vouchers come before V1, which makes it the 37th. The 2024
    // vouchers do not count, as each year has its own sequence.
    EXPECT_EQ(service.db().query_value<std::string>(
                  "SELECT entry_number FROM entries WHERE reference = 'V1'"),
              "ECR-2025-000037");
    EXPECT_EQ(service.db().query_value<std::string>(
                  "SELECT label FROM entry_lines WHERE account_code = '701'"),
              "Vente");
    EXPECT_EQ(count("SELECT SUM(debit) - SUM(credit) FROM entry_lines"), 0);
    EXPECT_EQ(service.db().query_value<std::string>(
                  "SELECT detail FROM audit_log WHERE action = 'saisie par lot'"),
              "71 écriture(s)");

    // The store goes on from there: next number, chain still whole.
    domain::JournalEntry after = before;
    // The copy still bears the id and number given to `before` when it was posted. Both are
    // cleared so that it goes in as a new entry.
    after.id.reset();
    after.number.clear();
    service.post(after);
    EXPECT_EQ(after.number, "ECR-2025-000038");
    EXPECT_TRUE(service.repo().verify_chain().ok);
}

// A piece counts as already present when journal, piece, date and lines all match, whatever the
// order of the lines. F1 qualifies with its two lines swapped; F2 does not, because its amount is
// 11 instead of 10.
TEST_F(BatchImportTest, APieceAlreadyInTheBookIsShownAndImportedAgainOnlyWhenAsked) {
    const auto first =
        file(voucher("2025-01-02", "ACH", "F1") + voucher("2025-01-03", "ACH", "F2"));
    ASSERT_TRUE(BatchImport(service).import_batch(first).ok);

    // Same journal, piece and date; F2 with other amounts, F1 with its lines
    // in another order; a new piece F3.
    const auto again = file("2025-01-02,ACH,F1,,401,,10\n2025-01-02,ACH,F1,,601,10,\n" +
                            voucher("2025-01-03", "ACH", "F2", "601", "401", "11") +
                            voucher("2025-01-04", "ACH", "F3"));
    const BatchPreview preview = BatchImport(service).batch_preview(again);
    EXPECT_TRUE(preview.ok);  // importable, once the user has said so
    EXPECT_EQ(preview.already_in_book, 1u);
    ASSERT_EQ(preview.entries.size(), 3u);
    EXPECT_EQ(preview.entries[0].already_in_book, "ECR-2025-000001");
    EXPECT_FALSE(preview.entries[1].already_in_book);
    EXPECT_FALSE(preview.entries[2].already_in_book);

    // Without the `again` flag, one known piece holds back the whole file: F2 and F3 are not
    // posted either and the count stays at 2.
    BatchImportResult result = BatchImport(service).import_batch(again);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors,
              std::vector<std::string>{"Pièce « F1 » (2025-01-02) : déjà présente dans le livre "
                                       "(écriture ECR-2025-000001)."});
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 2);

    // With the flag set, the three vouchers go in, F1 for the second time: 2 + 3 = 5 entries.
    result = BatchImport(service).import_batch(again, {}, /*again=*/true);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 5);
    // Another journal or date is another piece.
    EXPECT_TRUE(BatchImport(service).import_batch(file(voucher("2025-01-02", "OD", "F1"))).ok);
}

// Deletes the newest entry, the case where an id worked out as "highest present plus one" would be
// handed out twice.
TEST_F(BatchImportTest, IdsOfDeletedEntriesAreNotGivenAgain) {
    auto first = importers::parse_batch_text(HEADER + voucher("2025-01-02", "ACH", "F1") +
                                             voucher("2025-01-03", "ACH", "F2"));
    ASSERT_TRUE(BatchImport(service).import(first).ok);
    // `import` writes the stored ids back into the parsed entries, which is how the test learns
    // the id of F2.
    const std::int64_t last = *first.entries[1].id;
    service.repo().delete_entry(last);
    const auto result = BatchImport(service).import_batch(file(voucher("2025-01-04", "ACH", "F3")));
    ASSERT_TRUE(result.ok);
    // `count` serves here to read F3's id. It must be `last + 1`, not `last` again.
    EXPECT_EQ(count("SELECT id FROM entries WHERE reference = 'F3'"), last + 1);
    EXPECT_EQ(service.db().query_value<std::string>(
                  "SELECT entry_number FROM entries WHERE reference = 'F3'"),
              "ECR-2025-000003");  // a deleted entry's number is not given again either
    EXPECT_TRUE(service.repo().verify_chain().ok);
}

// Uses 301 entries so that plenty is already written when the last voucher fails. Entries, lines,
// sequences and the batch's audit row must then go back together.
TEST_F(BatchImportTest, AFailureWhileWritingUndoesTheWholeBatch) {
    std::string body;
    for (int i = 0; i < 300; ++i) body += voucher("2025-03-01", "OD", "P" + std::to_string(i));
    body += "2025-03-02,OD,LAST,boom,601,1,\n2025-03-02,OD,LAST,,401,,1\n";
    // The engine refuses the very last line, after everything else was written.
    service.db().exec(
        "CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON entry_lines WHEN NEW.label = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'disque plein (simulé)'); END");
    EXPECT_THROW(BatchImport(service).import_batch(file(body)), data::DatabaseError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_lines"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_sequences"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'saisie par lot'"), 0);
    // A transaction left open would hold up later writes and swallow them in the failed batch.
    EXPECT_FALSE(service.db().in_transaction());

    service.db().exec("DROP TRIGGER refuse_boom");
    ASSERT_TRUE(BatchImport(service).import_batch(file(body)).ok);
    // The same text succeeds once the trigger is gone, and P0 gets the first number: the failed
    // attempt has used none.
    EXPECT_EQ(service.db().query_value<std::string>(
                  "SELECT entry_number FROM entries WHERE reference = 'P0'"),
              "ECR-2025-000001");
    EXPECT_TRUE(service.repo().verify_chain().ok);
}

TEST_F(BatchImportTest, BatchPostingInsideACallersTransactionIsASavepoint) {
    auto read = importers::parse_batch_text(HEADER + voucher("2025-01-02", "ACH", "F1"));
    {
        // `post_batch` has to nest inside a transaction that is already open, because SQLite
        // refuses a second BEGIN. The caller keeps the last word: its rollback removes the batch
        // although the entries had received ids.
        data::Transaction outer(service.db());
        service.repo().post_batch(read.entries);
        EXPECT_TRUE(read.entries[0].id.has_value());
        outer.rollback();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
}

// The user's name must be on the entries, on one audit row per entry and on the single row for the
// batch, so two vouchers give three audit rows in these two actions.
TEST_F(BatchImportTest, SignedInUserAuthorsTheEntriesAndTheAuditRows) {
    domain::User clerk;
    clerk.username = "awa";
    clerk.role = "saisie";
    service.set_current_user(clerk);
    const auto result = BatchImport(service).import_batch(
        file(voucher("2025-01-02", "ACH", "F1") + voucher("2025-01-03", "ACH", "F2")));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries WHERE created_by = 'awa'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE username = 'awa' AND action = "
                    "'écriture'"),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE username = 'awa' AND action = "
                    "'saisie par lot' AND detail = '2 écriture(s)'"),
              1);
    EXPECT_TRUE(service.repo().verify_chain().ok);

    // A role without the right posts nothing.
    domain::User reader;
    reader.username = "lea";
    reader.role = "lecture";
    service.set_current_user(reader);
    // The refusal comes as an exception, not as a result with `ok` false, and the count stays at
    // the 2 entries of the first user.
    EXPECT_THROW(BatchImport(service).import_batch(file(voucher("2025-01-04", "ACH", "F3"))),
                 domain::PermissionError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 2);
}

TEST_F(BatchImportTest, ImportNeedsThePostRight) {
    // Both services work on the same folder, so the command-line one is closed before the desktop
    // one opens the book. The desktop service has no signed-in user, and there the import is
    // refused; the command-line service in the other tests posts without one.
    service.close();
    LedrinoService desktop(options(FrontEnd::Desktop));
    const auto path = file(voucher("2025-01-02", "ACH", "F1"));
    EXPECT_THROW(BatchImport(desktop).import_batch(path), domain::PermissionError);
    EXPECT_EQ(desktop.db().query_value<std::int64_t>("SELECT COUNT(*) FROM entries"), 0);
}

}  // namespace
}  // namespace ledrino::service
