// `backup`, `backup encrypt` and `backup restore` through the real program.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_ledrino;
using testing::TempDir;

// Reads the database directly and read-only, so the check does not depend on the program's own
// reports. A query without a value gives -1, which cannot be mistaken for the 0 of an empty book.
std::int64_t entry_count(const fs::path& cwd) {
    data::Database db(cwd / "ledrino_data" / "ledrino.db",
                      {.mode = data::OpenMode::ReadOnly, .vfs = {}});
    return db.query_value<std::int64_t>("SELECT COUNT(*) FROM entries").value_or(-1);
}

TEST(BackupCli, PlainEncryptedAndRestore) {
    TempDir dir;
    const auto plain = run_ledrino({"backup"}, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        plain.out, found,
        std::regex(
            R"(^Sauvegarde \(non chiffrée\) : (.*ledrino_data/backups/ledrino-\d{8}-\d{6}-\d{3}\.db)\n$)")))
        << plain.out;
    // Joining works for a relative or an absolute printed path, since an absolute right-hand side
    // replaces the left one.
    EXPECT_TRUE(fs::exists(dir.path() / found[1].str()));

    // Mistyped: no file, unknown action.
    for (const auto& args : {std::vector<std::string>{"backup", "encrypt"},
                             std::vector<std::string>{"backup", "chiffrer", "x.ldx"}}) {
        const auto r = run_ledrino(args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("Erreur : ")) << r.err;
    }

    // The password and its confirmation are two lines of standard input. An unequal pair must
    // leave no s.ldx behind.
    const auto mismatch = run_ledrino({"backup", "encrypt", "s.ldx"}, dir.path(),
                                      "Phrase-secrete-1\nAutre-phrase-1\n");
    EXPECT_EQ(mismatch.status, 1);
    EXPECT_NE(mismatch.out.find("Les mots de passe ne correspondent pas."), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "s.ldx"));

    const auto made = run_ledrino({"backup", "encrypt", "s.ldx"}, dir.path(),
                                  "Phrase-secrete-1\nPhrase-secrete-1\n");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(made.out,
              "Mot de passe de chiffrement : \nConfirmez : \nSauvegarde chiffrée créée : s.ldx\n");

    // Uses the file that the right password opens below, so the password alone explains this
    // refusal.
    const auto wrong = run_ledrino({"backup", "restore", "s.ldx"}, dir.path(), "Mauvaise-phrase\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(
        wrong.out,
        "Mot de passe de la sauvegarde : \nÉchec : Mot de passe incorrect ou fichier corrompu.\n");

    const auto restored =
        run_ledrino({"backup", "restore", "s.ldx"}, dir.path(), "Phrase-secrete-1\n");
    EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
    EXPECT_NE(restored.out.find("Sauvegarde restaurée avec succès."), std::string::npos);
    // No entry was posted in this folder, so 0 shows that the restored database opens and its
    // entries table can be read.
    EXPECT_EQ(entry_count(dir.path()), 0);
}

}  // namespace
}  // namespace ledrino::cli
