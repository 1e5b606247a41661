/*
 * Checks the choices made before a book is opened: which database file a folder uses, where to go
 * when the configured folder is missing, and which of several books found to take. The first is a
 * function reading the folder's config.json and files; the others are dialogs driven without being
 * shown, by filling their fields and calling their actions. A dialog's answer is read from
 * chosen(), which stays empty until a choice is accepted.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include "domain/password_hash.hpp"
#include "service/admin_cache.hpp"
#include "support/program_runner.hpp"
#include "ui/desktop.hpp"
#include "ui/location_dialogs.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // function under test reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// The archive is used only when the status is "retired" or "retiring", the archived file exists in
// the folder and ledrino.db does not. In the other cases the answer falls back to ledrino.db, even
// when the config cannot be parsed.
TEST(StartUp, DatabaseFileOfARetiredBook) {
    ledrino::testing::TempDir dir;
    const auto folder = dir.path() / "ledrino_data";
    const std::string retired =
        R"({"entreprise_bridge": {"status": "retired", "retired_database": "ledrino.retired.db"}})";
    struct Case {
        const char* name;
        std::string config;  // empty: no config.json
        bool archive;        // the archived file exists
        bool current;        // ledrino.db exists
        const char* expected;
    };
    const Case cases[] = {
        {"no config", "", false, false, "ledrino.db"},
        {"retired with its archive", retired, true, false, "ledrino.retired.db"},
        {"retiring",
         R"({"entreprise_bridge": {"status": "retiring", "retired_database": "ledrino.retired.db"}})",
         true, false, "ledrino.retired.db"},
        {"archive missing", retired, false, false, "ledrino.db"},
        {"ledrino.db present wins", retired, true, true, "ledrino.db"},
        {"companion",
         R"({"entreprise_bridge": {"status": "companion", "retired_database": "ledrino.retired.db"}})",
         true, false, "ledrino.db"},
        {"unreadable config", "{pas du json", true, false, "ledrino.db"},
        {"archive outside the folder",
         R"({"entreprise_bridge": {"status": "retired", "retired_database": "../autre.db"}})",
         false, false, "ledrino.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty folder; a database or config left by the previous one
        // would change the answer.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // This file really exists next to the folder, so "../autre.db" is turned down for where it
        // lies, not because it is missing.
        write(dir.path() / "autre.db", "x");
        if (!c.config.empty()) write(folder / "config.json", c.config);
        if (c.archive) write(folder / "ledrino.retired.db", "x");
        if (c.current) write(folder / "ledrino.db", "x");
        EXPECT_EQ(database_file_name(folder), c.expected);
    }
}

TEST(StartUp, RecoveryWithoutAKnownAdministratorUsesTheDefaultFolderAtOnce) {
    test::qt_app();
    ledrino::testing::TempDir machine;
    const service::AdminCache admins(machine.path());
    LocationRecoveryDialog dialog("/mnt/absent/compta", admins);
    // With no administrator cached there is nobody to ask for, so the dialog has no name field and
    // accepts the default folder without a password.
    EXPECT_EQ(dialog.username_field(), nullptr);
    dialog.use_default();
    ASSERT_TRUE(dialog.chosen().has_value());
    EXPECT_EQ(*dialog.chosen(), std::filesystem::path("ledrino_data"));
}

TEST(StartUp, RecoveryAsksAnAdministratorOfThisComputer) {
    test::qt_app();
    ledrino::testing::TempDir machine;
    service::AdminCache admins(machine.path());
    // The cache receives a hash, not the password, and is filled before the dialog is built, since
    // the dialog already has its name field when it is first looked at.
    admins.cache_admin("awa", domain::hash_password(test::ADMIN_PASSWORD));
    LocationRecoveryDialog dialog("/mnt/absent/compta", admins);
    ASSERT_NE(dialog.username_field(), nullptr);
    dialog.username_field()->setText("awa");
    dialog.password_field()->setText("pas-le-bon-mot");
    dialog.use_default();
    // A wrong password leaves the choice empty and the dialog usable: the second try changes only
    // the password, the name being still in its field.
    EXPECT_FALSE(dialog.chosen().has_value());
    EXPECT_EQ(dialog.error_text(), "Identifiants administrateur invalides.");
    dialog.password_field()->setText(test::ADMIN_PASSWORD);
    dialog.use_default();
    ASSERT_TRUE(dialog.chosen().has_value());
    EXPECT_EQ(*dialog.chosen(), std::filesystem::path("ledrino_data"));
}

TEST(StartUp, DiscoveryOffersTheRichestBookFirst) {
    test::qt_app();
    service::FoundBook big;
    big.folder = "/home/awa/ancien/ledrino_data";
    big.company = "Boulangerie du Fleuve";
    big.entries = 120;
    big.users = 2;
    service::FoundBook small;
    small.folder = "/home/awa/essai/ledrino_data";
    // No company is set on this book, which is what brings up the "(organisation sans nom)" label.
    small.entries = 40;
    DiscoveryDialog dialog({big, small});
    ASSERT_EQ(dialog.list()->count(), 2);
    EXPECT_TRUE(dialog.list()->item(0)->text().contains("Boulangerie du Fleuve"));
    EXPECT_TRUE(dialog.list()->item(1)->text().contains("(organisation sans nom)"));
    // The first row, the book with 120 entries against 40, is selected from the start. Row 1 is
    // then chosen so that the result shows the user's selection is followed and not this default.
    EXPECT_EQ(dialog.list()->currentRow(), 0);
    dialog.list()->setCurrentRow(1);
    dialog.take_selected();
    ASSERT_TRUE(dialog.chosen().has_value());
    EXPECT_EQ(*dialog.chosen(), small.folder);
}

}  // namespace
}  // namespace ledrino::ui
