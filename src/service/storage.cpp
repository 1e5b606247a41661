/*
 * Judges whether a folder suits a live SQLite book and moves the book to another folder.
 * Classification runs from direct evidence to indirect: path form, drive flag, folder names,
 * marker files, then the mount table; the first match decides and its reason is recorded. The
 * report then yields the user's French warnings. A move checks permission and folder, copies and
 * verifies the book if the folder has none, switches the service over, and only then records the
 * location, so a failed switch leaves the recorded setting as it was.
 */
#include "service/storage.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "data/backup_store.hpp"
#include "data/repository.hpp"
#include "domain/errors.hpp"
#include "service/data_location.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "\040" and the other octal escapes of the kernel's mount list.
std::string unescape_octal(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs three octal digits after the backslash, otherwise the backslash is copied as it
        // is. "\040" gives 0*64 + 4*8 + 0 = 32, a space.
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        text.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                            (text[i + 3] - '0')));
            // Skips the three digits; the loop's own increment passes the backslash.
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// `component` must already be in lower case. Beyond an exact match, the key may be followed by a
// space, "-" or "(", as in renamed or numbered folders: for a key "abc", "abc (2)" matches but
// "abcdef" does not.
bool names_sync_folder(const std::string& component, std::string_view key) {
    if (component == key) return true;
    if (!component.starts_with(key)) return false;
    const std::string_view rest = std::string_view(component).substr(key.size());
    return rest.starts_with(" ") || rest.starts_with("-") || rest.starts_with("(");
}

bool is_network_type(std::string_view type) {
    return std::find(std::begin(NETWORK_FS), std::end(NETWORK_FS), type) != std::end(NETWORK_FS);
}

bool exists_quietly(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

StorageReport classify_unsafe(const fs::path& given,
                              const std::optional<std::vector<Mount>>& mounts,
                              std::optional<bool> windows_remote) {
    StorageReport report;
    const fs::path expanded = expand_home(given);
    std::error_code ec;
    // Resolving symbolic links reveals a link that leads into a synced or mounted folder. The weak
    // form also accepts a path whose last parts do not exist yet.
    fs::path path = fs::weakly_canonical(fs::absolute(expanded, ec), ec);
    // If resolution fails, the checks go on with the unresolved path.
    if (ec || path.empty()) path = expanded;
    report.offline_placeholder = is_offline_placeholder(path);

    // The unresolved text is tested because resolving can collapse the leading double slash. The
    // "\\?\" prefix is exempt: it marks a Windows extended-length path, which may well be local.
    const std::string text = expanded.string();
    if ((text.starts_with("\\\\") || text.starts_with("//")) && !text.starts_with("\\\\?\\") &&
        !text.starts_with("//?/")) {
        report.kind = "network";
        report.service = "partage réseau";
        report.reasons.push_back("UNC path " + text);
        return report;
    }
    if (windows_remote && *windows_remote) {
        report.kind = "network";
        report.service = "lecteur réseau";
        report.reasons.push_back("DRIVE_REMOTE");
        return report;
    }
    for (const fs::path& part : path) {
        const std::string component = lower(part.string());
        for (const SyncFolder& folder : SYNC_FOLDERS) {
            if (!names_sync_folder(component, folder.key)) continue;
            report.kind = "synced";
            report.service = std::string(folder.service);
            report.reasons.push_back(fmt::format("folder name \"{}\"", part.string()));
            return report;
        }
    }
    // Markers lie in folders, so a file, or a path that does not exist yet, starts from its
    // parent. At most six folders are looked at, the starting one included, and the root is
    // examined before the loop stops.
    fs::path folder = fs::is_directory(path, ec) ? path : path.parent_path();
    for (int level = 0; level < 6 && !folder.empty(); ++level) {
        for (const SyncFolder& marker : SYNC_MARKERS) {
            if (!exists_quietly(folder / marker.key)) continue;
            report.kind = "synced";
            report.service = std::string(marker.service);
            report.reasons.push_back(fmt::format("marker {} in {}", marker.key, folder.string()));
            return report;
        }
        if (folder == folder.root_path()) break;
        folder = folder.parent_path();
    }
    // A table passed in replaces the system's, even when it is empty.
    const std::vector<Mount> table = mounts ? *mounts : system_mounts();
    const std::string where = path.string();
    const Mount* best = nullptr;
    for (const Mount& mount : table) {
        // The character after the mount point must be "/", so "/mnt/nas" covers "/mnt/nas/book"
        // but not "/mnt/nas2".
        const bool covers = where == mount.point || mount.point == "/" ||
                            (where.starts_with(mount.point) && where.size() > mount.point.size() &&
                             where[mount.point.size()] == '/');
        // The longest covering point wins, since a nested mount hides the one above it: for
        // "/mnt/nas/book", "/mnt/nas" beats "/". `best` points into `table`, which must not change
        // meanwhile.
        if (covers && (!best || mount.point.size() > best->point.size())) best = &mount;
    }
    if (best && is_network_type(best->type)) {
        report.kind = "network";
        report.service = "partage réseau";
        report.reasons.push_back(fmt::format("mounted {} at {}", best->type, best->point));
    }
    return report;
}

}  // namespace

std::string StorageReport::warning() const {
    // Comes before the kind, because a file that is not on the disk matters more than where its
    // folder lies. An empty text means there is nothing to warn about.
    if (offline_placeholder)
        return "Le fichier de la base n'est qu'un raccourci « en ligne seulement » (iCloud) : il "
               "n'est pas sur ce disque. Téléchargez-le d'abord, ou Ledrino partirait d'un livre "
               "vide.";
    if (kind == "network")
        return fmt::format(
            "Ce dossier est sur un {}. La base SQLite de Ledrino a besoin d'un disque LOCAL : un "
            "partage réseau verrouille mal les fichiers et la base peut être corrompue. Pour que "
            "plusieurs personnes travaillent ensemble, utilisez Ledrino Entreprise.",
            service.empty() ? "partage réseau" : service);
    if (kind == "synced")
        return fmt::format(
            "Ce dossier est synchronisé par {}. La synchronisation copie la base fichier par "
            "fichier, à n'importe quel moment : une copie incomplète ou en double peut perdre des "
            "écritures ou empêcher l'ouverture. Gardez la base sur le disque local ; mettez-y "
            "seulement les SAUVEGARDES (Outils → Sauvegarde) dans le dossier synchronisé.",
            service.empty() ? "un service cloud" : service);
    return {};
}

std::string StorageReport::journal_note() const {
    if (kind != "network") return {};
    return "Sur ce partage, Ledrino ouvre la base sans journal anticipé (WAL) ni projection en "
           "mémoire : ces mécanismes reposent sur une mémoire partagée que les partages réseau ne "
           "garantissent pas, et la base pourrait être corrompue.";
}

// Accepts two layouts, told apart line by line: "device on /point (type, options)" and the
// kernel's "device point type options". Blank lines and lines with too few fields are skipped.
std::vector<Mount> parse_mounts(std::string_view text) {
    std::vector<Mount> mounts;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const std::size_t on = line.find(" on ");
        // The last " (" is taken because a mount point may itself contain one: "/dev/d on
        // /Volumes/Disk (1) (apfs, local)" gives "/Volumes/Disk (1)" and "apfs".
        const std::size_t open = line.rfind(" (");
        if (on != std::string::npos && line.find('(') != std::string::npos &&
            open != std::string::npos && open > on) {
            // The 4 is the length of " on ", dropped from both the start and the count.
            std::string point = line.substr(on + 4, open - on - 4);
            std::string inside = line.substr(open + 2);
            const std::size_t end = inside.find_first_of(",) ");
            std::string type = lower(inside.substr(0, end));
            if (point.starts_with("/")) mounts.push_back({std::move(point), std::move(type)});
            continue;
        }
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type)) continue;
        // Splitting on blanks works here because the kernel writes a space inside a path as
        // "\040"; it is decoded only after the split.
        mounts.push_back({unescape_octal(point), lower(type)});
    }
    return mounts;
}

std::vector<Mount> system_mounts() {
#if defined(__linux__)
    // The first file that opens is used alone; the lists are not merged. On other systems the
    // result is empty, and the mount check then finds nothing.
    for (const char* file : {"/proc/self/mounts", "/proc/mounts", "/etc/mtab"}) {
        std::ifstream in(file);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        return parse_mounts(text.str());
    }
#endif
    return {};
}

// Classification is advice, so an exception while examining a path gives a default report instead
// of stopping the caller.
StorageReport classify(const fs::path& path, const std::optional<std::vector<Mount>>& mounts,
                       std::optional<bool> windows_remote) {
    try {
        return classify_unsafe(path, mounts, windows_remote);
    } catch (...) {
        return StorageReport{};
    }
}

// ---------------------------------------------------------------------------
// The service's operations

DataLocation::DataLocation(LedrinoService& service) : service_(service) {}

std::string DataLocation::data_location() const {
    return service_.data_dir().string();
}

bool DataLocation::is_default_location() const {
    return is_default(service_.data_dir(), service_.machine_dir());
}

// Without a path, the current data folder is judged. A mount table in the service's options takes
// the place of the system's.
StorageReport DataLocation::storage_report(const std::optional<fs::path>& path) const {
    std::optional<std::vector<Mount>> mounts;
    if (service_.options().mount_table) mounts = parse_mounts(*service_.options().mount_table);
    return classify(path.value_or(service_.data_dir()), mounts);
}

// A folder that already holds another book is adopted as it stands: nothing is copied into it, and
// the service simply switches to that book.
void DataLocation::set_data_location(const fs::path& path) {
    service_.require(domain::Permission::Config);
    const fs::path folder = expand_home(path);
    std::error_code ec;
    const bool exists = fs::is_directory(folder, ec);
    fs::path parent = fs::absolute(folder, ec).lexically_normal().parent_path();
    // Only the last folder of the path may be created. For "/media/disk/book" with "/media/disk"
    // absent, the move is refused rather than building the whole chain on the wrong disk.
    if (!exists && !fs::is_directory(parent, ec))
        throw domain::ValueError(std::string(UNREACHABLE_LOCATION_MESSAGE));
    fs::create_directories(folder, ec);
    if (ec) throw domain::ValueError(std::string(UNREACHABLE_LOCATION_MESSAGE));

    const fs::path target = folder / BOOK_FILE_NAME;
    // The same file, perhaps reached by another path or a link: only the setting is written, as
    // there is nothing to copy or reopen.
    if (fs::exists(target, ec) && fs::equivalent(target, service_.database_path(), ec)) {
        set_data_dir(folder, service_.machine_dir());
        return;
    }
    if (!fs::exists(target, ec)) {
        // Copied under a working name, checked, then given its name: a failure
        // leaves no half book in the new folder.
        const fs::path temp = folder / ".ledrino-move.db";
        // Clears a working copy that an interrupted move may have left.
        fs::remove(temp, ec);
        data::copy_database(service_.db(), temp);
        const std::int64_t expected = service_.repo().entry_count();
        // The copy must look like a Ledrino book and hold as many entries as the open one before
        // it can take the final name.
        if (!data::looks_like_ledrino_db(temp) || data::count_entries(temp) != expected) {
            fs::remove(temp, ec);
            throw domain::Error(
                "La copie du livre dans le nouveau dossier n'a pas pu être vérifiée : "
                "l'emplacement n'a pas changé.");
        }
        // A hard link gives the checked copy its final name without copying data again; rename
        // serves file systems that have no hard links. After a link the working name still exists,
        // hence the removal that follows.
        if (::link(temp.c_str(), target.c_str()) != 0 &&
            ::rename(temp.c_str(), target.c_str()) != 0) {
            fs::remove(temp, ec);
            throw data::FileWriteError(fmt::format("Impossible d'écrire « {} » : {}.",
                                                   target.string(),
                                                   data::describe_file_error(errno)));
        }
        fs::remove(temp, ec);
        // A config.json already in the new folder is kept.
        if (fs::exists(service_.config_path(), ec) && !fs::exists(folder / "config.json", ec))
            fs::copy_file(service_.config_path(), folder / "config.json", ec);
    }
    // Held by value, because data_dir() may name the new folder once the switch has begun.
    const fs::path previous = service_.data_dir();
    try {
        service_.switch_to(folder);
    } catch (...) {
        // Returns to the former folder before passing the error on, so the service does not stay
        // on a book it could not open.
        service_.switch_to(previous);
        throw;
    }
    set_data_dir(folder, service_.machine_dir());
    // Taken after the switch, so it describes the new folder. The audit detail then reads, for
    // example, "/mnt/nas/book [network]".
    const StorageReport report = storage_report();
    std::string detail = fs::absolute(folder, ec).lexically_normal().string();
    if (report.kind != "local") detail += " [" + report.kind + "]";
    service_.audit("emplacement des données", detail);
}

// Changes only which folder is used: unlike a move, it copies no book back to the default folder.
void DataLocation::reset_data_location() {
    service_.require(domain::Permission::Config);
    reset_data_dir(service_.machine_dir());
    service_.switch_to(fs::path(DEFAULT_DATA_DIR));
    service_.audit("emplacement des données", "défaut");
}

}  // namespace ledrino::service
