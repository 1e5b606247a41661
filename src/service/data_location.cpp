/*
 * Finds, records and prepares the folder that holds the book. The pointer functions read and write
 * one key of the per-computer location file, while the availability checks examine a folder
 * without creating anything. Discovery gathers candidate folders, reduces them to distinct
 * resolved paths, reads each book's metadata and keeps the valid ones, which the text functions
 * then describe. Probing turns file-system errors into empty or false answers, whereas preparing
 * or recording a folder reports a refusal by throwing. The default folder is a relative path, so
 * the working directory must be settled before it is used.
 */
#include "service/data_location.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "data/book_probe.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "service/admin_cache.hpp"
#include "service/json_depth.hpp"
#include "service/machine_folder.hpp"
#include "service/machine_json.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view POINTER_KEY = "data_dir";
constexpr std::string_view CONFIG_FILE_NAME = "config.json";
// A settings file larger than this is not a book's config.json.
constexpr std::uintmax_t MAX_CONFIG_BYTES = 1 << 20;
// Folders listed per parent when looking one level down for books.
constexpr int MAX_LISTED_FOLDERS = 5000;

// Lexically normal, without a trailing separator ("a/b/" names the folder b).
fs::path normal(const fs::path& path) {
    fs::path out = path.lexically_normal();
    // After normalisation "a/b/" still ends in a separator and has an empty file name; its
    // parent_path is "a/b". The root "/" has no relative part and is left as it is.
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
    return out;
}

bool has_nul(const fs::path& path) {
    // System calls take the path as a C string and would stop at the NUL, acting on a shorter path
    // than the one given.
    return path.native().find('\0') != std::string::npos;
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    // The error_code overload answers false on failure instead of throwing; is_file and present
    // rely on the same behaviour.
    return fs::is_directory(path, error);
}

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The path as the system resolves it, for comparing folders; the absolute
// text when it cannot be resolved.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    // Links are resolved for the part of the path that exists and the rest is appended, so a
    // folder that is not there yet can be compared too.
    fs::path out = fs::weakly_canonical(path, error);
    if (error || out.empty()) {
        out = fs::absolute(path, error);
        if (error) out = path;
    }
    return normal(out);
}

// Gives an empty object when the file cannot be read or parsed, so callers can look up or set a
// key without handling that case.
nlohmann::ordered_json read_location(const fs::path& machine_dir) {
    try {
        return read_machine_json(location_file(machine_dir));
    } catch (const std::exception&) {
        return nlohmann::ordered_json::object();
    }
}

std::optional<std::chrono::system_clock::time_point> modification_time(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type when = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before its precision is adjusted.
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(when));
}

// The size is checked before the file is loaded and the nesting before it is parsed, so an
// unsuitable file costs little. Whatever fails on the way, the answer is an empty name, and a
// missing configuration does not rule the book out.
std::string company_of(const fs::path& folder) {
    const fs::path config = folder / CONFIG_FILE_NAME;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(config, error);
    if (error || size > MAX_CONFIG_BYTES) return {};
    const std::optional<std::string> text = data::read_file(config);
    if (!text || json_too_deep(*text)) return {};
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return {};
    const auto found = value.find("company");
    if (found == value.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

// Subfolders of `parent` holding a book, in name order: their `ledrino_data`
// when it holds one, and the subfolder itself when it does.
void add_books_one_level_down(const fs::path& parent, std::vector<fs::path>& out) {
    std::vector<fs::path> names;
    std::error_code error;
    fs::directory_iterator it(parent, fs::directory_options::skip_permission_denied, error);
    if (error) return;
    // The names are collected first and examined afterwards, which bounds the work in a huge
    // folder. The cap applies before the sort, so beyond it the names kept depend on the listing
    // order.
    for (const fs::directory_iterator end; it != end && names.size() < MAX_LISTED_FOLDERS;
         it.increment(error)) {
        if (error) return;
        // The listing yields plain names: the folder stays inside `parent`.
        names.push_back(it->path().filename());
    }
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
        const fs::path sub = parent / name;
        if (!is_folder(sub)) continue;
        const fs::path nested = sub / DEFAULT_DATA_DIR;
        // Both tests can succeed for one subfolder, which then contributes two candidates, the
        // nested folder first.
        if (is_file(nested / BOOK_FILE_NAME)) out.push_back(nested);
        if (is_file(sub / BOOK_FILE_NAME)) out.push_back(sub);
    }
}

std::vector<fs::path> application_data_roots() {
    std::vector<fs::path> roots{app_data_root()};
#ifdef _WIN32
    for (const char* name : {"LOCALAPPDATA", "APPDATA"}) {
        const std::string base = environment(name);
        if (!base.empty()) roots.push_back(fs::path(base) / "Ledrino");
    }
#endif
    return roots;
}

// The order matters: candidates are examined in this sequence, and books that tie in the final
// sort keep it. Repeated folders do no harm, since discover_databases drops a resolved path it has
// already seen.
std::vector<fs::path> candidate_folders(const std::vector<fs::path>& extra_dirs) {
    std::vector<fs::path> out;
    const fs::path home = home_folder();
    std::vector<fs::path> bases;
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (!error) bases.push_back(cwd);
    if (!home.empty()) {
        for (const char* sub : {"", "Documents", "Desktop", "Documents/Ledrino", "Ledrino"})
            bases.push_back(*sub ? home / sub : home);
    }
    const std::vector<fs::path> roots = application_data_roots();
    bases.insert(bases.end(), roots.begin(), roots.end());
    for (const fs::path& base : bases) {
        out.push_back(base);
        out.push_back(base / DEFAULT_DATA_DIR);
    }
    for (const fs::path& root : roots) out.push_back(root / DEFAULT_DATA_DIR);
    if (!home.empty()) {
        add_books_one_level_down(home, out);
        add_books_one_level_down(home / "Documents", out);
    }
    for (const fs::path& extra : extra_dirs) out.push_back(expand_home(extra));
    return out;
}

std::string local_minute(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // The reentrant variant fills the caller's own structure, so threads do not share a result. In
    // that structure years count from 1900 and months from 0: 125 and 0 are written 2025-01.
    if (!::localtime_r(&seconds, &local)) return "—";
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min);
}

}  // namespace

fs::path expand_home(const fs::path& path) {
    const std::string& text = path.native();
    // Only "~" alone or followed by a slash is expanded, so "~name/x" stays as typed. For
    // "~/Livres" the first two characters are dropped and "Livres" is joined to the home folder;
    // keeping the slash would make it an absolute path that replaces the home folder.
    if (text != "~" && text.rfind("~/", 0) != 0) return path;
    const fs::path home = home_folder();
    if (home.empty()) return path;
    if (text == "~") return home;
    return home / text.substr(2);
}

// ---- the pointer ---------------------------------------------------------------

void prepare_book_folder(const fs::path& requested, std::string_view database_name) {
    // A trailing separator leaves an empty file name, and parent_path then gives the folder meant:
    // "data/" becomes "data". An empty folder means the working directory, where there is nothing
    // to create.
    const fs::path folder = requested.has_filename() ? requested : requested.parent_path();
    auto failed = [&](int error_number) {
        return data::FileWriteError(fmt::format("Impossible de créer le dossier « {} » : {}.",
                                                folder.string(),
                                                data::describe_file_error(error_number)));
    };
    if (!folder.empty()) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            const fs::path parent = folder.parent_path();
            error.clear();  // a missing folder is what is_directory just said
            if (!parent.empty()) fs::create_directories(parent, error);
            // The last folder is made by mkdir rather than create_directories so that its mode can
            // be given. EEXIST is accepted because another process may have created the folder
            // since the test above.
            if (error) throw failed(error.value());
            // 0770 less the umask: the group may share it, others get nothing.
            if (::mkdir(folder.c_str(), 0770) != 0 && errno != EEXIST) throw failed(errno);
        }
    }
    // An empty file is a new database to the engine, which gives its journal
    // and shared-memory files the book's own mode.
    const fs::path book = folder.empty() ? fs::path(database_name) : folder / database_name;
    // O_EXCL joins the existence test and the creation in one step, so a book already there is
    // neither opened nor truncated. The call then fails, which is the usual case and is not
    // reported. O_NOFOLLOW refuses a symbolic link in place of the file.
    const int fd = ::open(book.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd >= 0) ::close(fd);
}

// A value that is not text, or that is blank once trimmed, counts as no configuration, so
// resolve_data_dir falls back to the default folder.
std::optional<fs::path> configured_data_dir(const fs::path& machine_dir) {
    const nlohmann::ordered_json location = read_location(machine_dir);
    const auto found = location.find(std::string(POINTER_KEY));
    if (found == location.end() || !found->is_string()) return std::nullopt;
    const std::string text = domain::trim(found->get<std::string>());
    if (text.empty()) return std::nullopt;
    return expand_home(text);
}

fs::path resolve_data_dir(const fs::path& machine_dir) {
    if (auto configured = configured_data_dir(machine_dir)) return *configured;
    return fs::path(DEFAULT_DATA_DIR);
}

// All checks come before the file is touched, so a refused folder leaves the previous choice in
// force. The location is read, changed and written back whole, which is how its other keys
// survive.
void set_data_dir(const fs::path& folder, const fs::path& machine_dir) {
    const fs::path target = expand_home(folder);
    if (target.empty() || has_nul(target))
        throw domain::ValueError(std::string(UNREACHABLE_LOCATION_MESSAGE));
    // Absolute, so that a change of working directory keeps the book; links
    // are kept as the administrator chose them.
    const fs::path absolute = normal(fs::absolute(target));
    if (!is_folder(absolute)) {
        const fs::path parent = absolute.parent_path();
        // A folder that does not exist yet is accepted when its parent does, since it can be
        // created later; a file already bearing that name is refused.
        if (present(absolute) || parent.empty() || !is_folder(parent))
            throw domain::ValueError(std::string(UNREACHABLE_LOCATION_MESSAGE));
    }
    const fs::path file = location_file(machine_dir);
    nlohmann::ordered_json location = read_location(machine_dir);
    location[std::string(POINTER_KEY)] = absolute.string();
    write_machine_json(file, location);
}

void reset_data_dir(const fs::path& machine_dir) {
    nlohmann::ordered_json location = read_location(machine_dir);
    // Without the key there is nothing to forget, and the file is not rewritten or created.
    if (!location.contains(std::string(POINTER_KEY))) return;
    location.erase(std::string(POINTER_KEY));
    write_machine_json(location_file(machine_dir), location);
}

bool is_default(const fs::path& folder, const fs::path& machine_dir) {
    return !configured_data_dir(machine_dir) || folder.native() == DEFAULT_DATA_DIR;
}

// ---- the folder itself ---------------------------------------------------------

bool is_offline_placeholder(const fs::path& folder) noexcept {
    try {
        const fs::path expanded = expand_home(folder);
        return present(expanded / OFFLINE_PLACEHOLDER_NAME) && !present(expanded / BOOK_FILE_NAME);
    } catch (...) {
        return false;
    }
}

bool is_available(const fs::path& folder) noexcept {
    try {
        const fs::path path = expand_home(folder);
        if (path.empty() || has_nul(path)) return false;
        // This comes before the directory test because the folder of an offline book does exist
        // and would otherwise be reported as available.
        if (is_offline_placeholder(path)) return false;
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (fs::is_directory(status)) return true;
        if (fs::exists(status)) return false;  // a file of that name: no folder can be made
        // The path is normalised first, or the parent of "livres/" would be "livres" itself. A
        // single relative name has an empty parent, which stands for the working directory.
        fs::path parent = normal(path).parent_path();
        if (parent.empty()) parent = ".";
        // Creating an entry in a folder takes both write and search permission on it.
        return is_folder(parent) && ::access(parent.c_str(), W_OK | X_OK) == 0;
    } catch (...) {
        return false;
    }
}

fs::path app_data_root() {
    const fs::path home = home_folder();
#if defined(__APPLE__)
    return home / "Library" / "Application Support" / "Ledrino";
#elif defined(_WIN32)
    for (const char* name : {"LOCALAPPDATA", "APPDATA"}) {
        const std::string base = environment(name);
        if (!base.empty()) return fs::path(base) / "Ledrino";
    }
    return home / "Ledrino";
#else
    return home / ".local" / "share" / "Ledrino";
#endif
}

// Relative paths, including the default from resolve_data_dir, mean something else after this
// call, so it belongs before the first use of such a path.
void enter_app_data_root() noexcept {
    try {
        const fs::path root = app_data_root();
        std::error_code error;
        fs::create_directories(root, error);
        if (!error) fs::current_path(root, error);
    } catch (...) {
        // No home folder or no memory: stay where the process started.
    }
}

// ---- discovery -------------------------------------------------------------------

FoundBook read_book(const fs::path& folder) {
    FoundBook book;
    book.folder = folder;
    book.db_path = folder / BOOK_FILE_NAME;
    try {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(book.db_path, error);
        if (!error) book.size = size;
        book.mtime = modification_time(book.db_path);
        book.company = company_of(folder);
    } catch (...) {
        // Returning here leaves valid at false, and discover_databases then drops the book. Merely
        // unreadable details, such as a size or a time, do not throw and keep their defaults.
        return book;
    }
    const data::BookSummary summary = data::summarise_book(book.db_path);
    book.valid = summary.valid;
    book.entries = summary.entries;
    book.users = summary.users;
    book.last_entry = summary.last_entry;
    return book;
}

std::vector<FoundBook> discover_databases(const fs::path& skip,
                                          const std::vector<fs::path>& extra_dirs) {
    std::vector<FoundBook> books;
    try {
        std::set<fs::path> seen;
        // Seeding the set with the skipped folder makes it look already visited, even when a
        // candidate reaches it through a link or another spelling.
        if (!skip.empty()) seen.insert(resolved(expand_home(skip)));
        for (const fs::path& candidate : candidate_folders(extra_dirs)) {
            try {
                if (candidate.empty() || has_nul(candidate)) continue;
                const fs::path folder = resolved(candidate);
                // The insertion fails for a folder already seen, so each book is opened at most
                // once however many candidates lead to it.
                if (!seen.insert(folder).second) continue;
                if (!is_file(folder / BOOK_FILE_NAME)) continue;
                FoundBook book = read_book(folder);
                if (book.valid) books.push_back(std::move(book));
            } catch (const std::exception&) {
                // This folder cannot be examined: the others still count.
            }
        }
        // An unknown modification time counts as the earliest possible, which puts such a book
        // last among those with the same number of entries. Full ties keep the order of discovery.
        std::stable_sort(books.begin(), books.end(), [](const FoundBook& a, const FoundBook& b) {
            if (a.entries != b.entries) return a.entries > b.entries;
            return a.mtime.value_or(std::chrono::system_clock::time_point::min()) >
                   b.mtime.value_or(std::chrono::system_clock::time_point::min());
        });
    } catch (const std::exception&) {
        // Discovery is a convenience: what was found so far is offered.
    }
    return books;
}

// ---- texts of the discovery dialog -----------------------------------------------

std::string format_size(std::uintmax_t bytes) {
    if (bytes < 1024) return fmt::format("{} o", bytes);
    static constexpr const char* UNITS[] = {"Ko", "Mo", "Go"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Each turn divides by 1024 and moves one unit up, stopping at the last: 1536 bytes give "1,5
    // Ko", while 5120 Go stay in Go because no larger unit exists.
    while (value >= 1024.0 && unit + 1 < std::size(UNITS)) {
        value /= 1024.0;
        ++unit;
    }
    std::string text = fmt::format("{:.1f}", value);
    // The formatter writes a point whatever the locale; French text needs a comma.
    std::replace(text.begin(), text.end(), '.', ',');
    return text + " " + UNITS[unit];
}

std::string discovery_row(const FoundBook& book) {
    // Trimming serves only the test: a name made of blanks counts as missing, and any other is
    // shown as stored.
    const std::string company =
        domain::trim(book.company).empty() ? "(organisation sans nom)" : book.company;
    const std::string changed = book.mtime ? local_minute(*book.mtime) : "—";
    return fmt::format("  {}  ·  {} écritures  ·  {} utilisateur(s)  ·  maj {}", company,
                       book.entries, book.users, changed);
}

std::string discovery_details(const FoundBook& book) {
    return fmt::format("Dossier : {}\nDernière écriture : {}   ·   Taille : {}",
                       book.folder.string(), book.last_entry.empty() ? "aucune" : book.last_entry,
                       format_size(book.size));
}

}  // namespace ledrino::service
