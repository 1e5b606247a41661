#pragma once
// Where the book lives. The data folder holds `ledrino.db` and `config.json`;
// by default it is `ledrino_data` in the working directory. An administrator
// may point the book elsewhere: the choice is remembered per computer under
// "data_dir" in the machine folder's `location.json`, since a book cannot tell
// where it lives before it is found. At start-up a configured folder that
// cannot be reached leads to recovery rather than to an empty book, and books
// left by earlier installations can be found and taken over.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::service {

inline constexpr std::string_view DEFAULT_DATA_DIR = "ledrino_data";
inline constexpr std::string_view BOOK_FILE_NAME = "ledrino.db";
// What a cloud drive leaves in place of a file kept "online only" (iCloud).
inline constexpr std::string_view OFFLINE_PLACEHOLDER_NAME = ".ledrino.db.icloud";

inline constexpr std::string_view UNREACHABLE_LOCATION_MESSAGE =
    "Emplacement inaccessible — vérifiez le chemin / le montage du lecteur.";

// Creates the data folder (and missing parents) and an empty book file when
// they are missing, neither with any permission for others: the book holds
// password hashes and the audit trail; workstations share it through the
// owner's group. Existing folders and files keep their permissions.
// data::FileWriteError when the folder cannot be created.
void prepare_book_folder(const std::filesystem::path& data_dir,
                         std::string_view database_name = BOOK_FILE_NAME);

// "~" or "~/…" with the home folder (HOME, else the account's); any other path unchanged.
std::filesystem::path expand_home(const std::filesystem::path& path);

// ---- the pointer (`machine_dir` empty: LEDRINO_HOME or ~/.ledrino) ------------

// The configured data folder ("~" expanded), or nothing when none is
// configured or the file is missing, unreadable or invalid.
std::optional<std::filesystem::path> configured_data_dir(
    const std::filesystem::path& machine_dir = {});

// The configured folder, else "ledrino_data".
std::filesystem::path resolve_data_dir(const std::filesystem::path& machine_dir = {});

// Records the folder (made absolute, "~" expanded) as the data folder of this
// computer, keeping the other keys of location.json. The folder must exist or
// its parent must be an existing folder: else domain::ValueError
// UNREACHABLE_LOCATION_MESSAGE, with nothing written. data::FileWriteError
// when the file cannot be written. Nothing is copied or opened.
void set_data_dir(const std::filesystem::path& folder,
                  const std::filesystem::path& machine_dir = {});

// Forgets the configured folder (the other keys stay).
void reset_data_dir(const std::filesystem::path& machine_dir = {});

// Nothing is configured, or the folder's text is exactly "ledrino_data".
bool is_default(const std::filesystem::path& folder, const std::filesystem::path& machine_dir = {});

// ---- the folder itself --------------------------------------------------------

// The folder holds the cloud placeholder `.ledrino.db.icloud` but no `ledrino.db`.
bool is_offline_placeholder(const std::filesystem::path& folder) noexcept;

// Whether the book can be opened or created there: false for an offline
// placeholder; true for an existing folder; otherwise true exactly when the
// parent is an existing folder the user may write to (a folder on a drive that
// is not mounted is unavailable). "~" is expanded. Never throws.
bool is_available(const std::filesystem::path& folder) noexcept;

// The per-user application-data folder: ~/.local/share/Ledrino
// (macOS: ~/Library/Application Support/Ledrino; Windows: LOCALAPPDATA, else
// APPDATA, else the home folder, then Ledrino). Not created here.
std::filesystem::path app_data_root();

// Creates app_data_root() with its missing parents and makes it the working
// directory, so that the default `ledrino_data` of an installed application
// lives there. An operating-system refusal is ignored: the process goes on
// in its current directory. Never throws.
void enter_app_data_root() noexcept;

// ---- discovery ----------------------------------------------------------------

// A book found on this computer.
struct FoundBook {
    std::filesystem::path folder;   // absolute, resolved
    std::filesystem::path db_path;  // folder / ledrino.db
    std::uintmax_t size = 0;        // bytes
    std::optional<std::chrono::system_clock::time_point> mtime;
    std::string company;  // from the folder's config.json; empty when unreadable
    std::int64_t entries = 0;
    std::int64_t users = 0;
    std::string last_entry;  // latest entry date, empty when none
    bool valid = false;      // entries, entry_lines and accounts tables present
};

// The metadata of the book in `folder` (which must hold ledrino.db). The file
// is opened read-only and defensively; never throws; what cannot be read keeps
// its default.
FoundBook read_book(const std::filesystem::path& folder);

// Every valid book found in the usual places (the working directory, the home
// folder, Documents, Desktop, Documents/Ledrino, ~/Ledrino, the application-data
// folder, each with its `ledrino_data`; the folders one level below the home
// folder and Documents that hold a book; then `extra_dirs`), `skip` left out,
// each folder once, the one with most entries first (then the most recently
// changed). Never throws; a folder that cannot be examined is passed over.
std::vector<FoundBook> discover_databases(
    const std::filesystem::path& skip = {},
    const std::vector<std::filesystem::path>& extra_dirs = {});

// ---- texts of the discovery dialog --------------------------------------------

// "512 o", then "1,5 Ko", "2,0 Mo", "3,2 Go" (steps of 1 024, one decimal).
std::string format_size(std::uintmax_t bytes);

// "  {company}  ·  {entries} écritures  ·  {users} utilisateur(s)  ·  maj {YYYY-MM-DD HH:MM}",
// with "(organisation sans nom)" for a nameless company and "—" for an unknown
// time (local time of this computer).
std::string discovery_row(const FoundBook& book);

// "Dossier : {folder}\nDernière écriture : {last}   ·   Taille : {size}", last
// being "aucune" for a book without entries.
std::string discovery_details(const FoundBook& book);

}  // namespace ledrino::service
