#pragma once
// The desktop application's entry: opens the book, shows the splash, asks
// for a sign-in, runs the main window and closes the book when it ends.
// Free of Qt so that the command line can call it.
#include <filesystem>
#include <optional>
#include <string>

namespace ledrino::ui {

// How the program was started: from a terminal, or as the installed
// application (whose launcher may add arguments of its own).
enum class Launch { CommandLine, Packaged };

// Runs the desktop application on `data_dir`, or on the configured data
// folder when none is given. Returns the process exit status.
int run_desktop(const std::optional<std::filesystem::path>& data_dir,
                Launch launch = Launch::CommandLine);

// The application's name, desktop entry and icon, set once the application
// object exists. Window titles are shown exactly as each window sets them.
void set_application_identity();

// When the folder has no book file `database_name` but shows that a book
// lived there (its settings, queues, lock or error log are left, or this
// computer's data-folder pointer names it), the words telling the user that
// this book is gone; nothing otherwise. `machine_dir` empty: the default one.
std::optional<std::string> lost_book_notice(const std::filesystem::path& data_dir,
                                            const std::string& database_name,
                                            const std::filesystem::path& machine_dir = {});

// The database file to open in the folder: ledrino.db, unless it is absent
// and the book was moved to the server edition with its archived file kept
// (config.json's "entreprise_bridge" with status "retired" or "retiring" and
// an existing "retired_database"). An unreadable config.json is ignored.
std::string database_file_name(const std::filesystem::path& data_dir);

}  // namespace ledrino::ui

// The entry the command line finds in the desktop module it loads (the
// command-line tool itself does not load Qt): `data_dir` may be null, and
// `packaged` is non-zero for the installed application.
extern "C" int ledrino_desktop_main(const char* data_dir, int packaged);
