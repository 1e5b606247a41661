/*
 * Finds the folder for machine-local files and creates it when missing. The path comes from
 * LEDRINO_HOME, or else from the home folder, itself taken from HOME or the system's account
 * entry. Creating and checking are separate steps: ensure_private_folder() leaves the rights of an
 * existing folder alone, while check_machine_folder() judges its owner and rights and throws.
 */
#include "service/machine_folder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "domain/errors.hpp"

namespace ledrino::service {

namespace {

namespace fs = std::filesystem;

std::string account_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // An account without an entry returns 0 with a null result, so both have to be tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    // The returned string is a copy; pw_dir points into the buffer, which ends with this function.
    return found->pw_dir;
}

}  // namespace

std::string environment(const char* name) {
    // getenv returns null for an unset variable, so unset and empty look the same to callers.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::filesystem::path home_folder() {
    std::string home = environment("HOME");
    if (home.empty()) home = account_home();
    return home;
}

namespace {

[[noreturn]] void creation_failed(const fs::path& folder, int error_number) {
    throw data::FileWriteError(fmt::format("Impossible de créer le dossier « {} » : {}.",
                                           folder.string(),
                                           data::describe_file_error(error_number)));
}

}  // namespace

fs::path machine_folder_path() {
    const std::string configured = environment("LEDRINO_HOME");
    // Made absolute so that a later change of working directory does not move the folder.
    if (!configured.empty()) return fs::absolute(configured);
    const std::string home = home_folder().string();
    if (home.empty())
        throw domain::Error(
            "Dossier personnel introuvable : définissez la variable HOME ou LEDRINO_HOME.");
    return fs::absolute(fs::path(home) / ".ledrino");
}

fs::path machine_folder() {
    fs::path folder = machine_folder_path();
    ensure_private_folder(folder);
    return folder;
}

std::optional<std::string> machine_folder_problem(const fs::path& folder, unsigned owner_uid,
                                                  unsigned mode, unsigned self_uid) {
    // Root is accepted as owner beside the user's own account.
    if (owner_uid != self_uid && owner_uid != 0)
        return fmt::format(
            "Le dossier machine « {} » appartient à un autre utilisateur : Ledrino refuse de "
            "s'en servir (identifiants, emplacement des données). Il doit appartenir à votre "
            "compte (chown) ou être supprimé.",
            folder.string());
    // 022 is the write bit of group and others: 0775 leaves 020 and is refused, 0755 leaves 0 and
    // passes.
    if ((mode & 022) != 0)
        return fmt::format(
            "Le dossier machine « {} » est modifiable par d'autres utilisateurs (droits {:04o}) : "
            "Ledrino refuse de s'en servir (identifiants, emplacement des données). Rendez-le "
            "privé : chmod 700 « {} ».",
            folder.string(), mode & 07777, folder.string());
    return std::nullopt;
}

void check_machine_folder(const fs::path& requested) {
    const fs::path folder = requested.has_filename() ? requested : requested.parent_path();
    struct stat info {};
    // A folder that does not exist yet has nothing to judge and passes.
    if (::stat(folder.c_str(), &info) != 0) return;
    if (auto problem = machine_folder_problem(
            folder, info.st_uid, static_cast<unsigned>(info.st_mode & 07777), ::geteuid()))
        throw UnsafeMachineFolderError(*problem);
}

void ensure_private_folder(const fs::path& requested) {
    // "a/b/" names the folder b.
    const fs::path folder = requested.has_filename() ? requested : requested.parent_path();
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        // stat succeeded and left no error number, so the one for an existing name is given.
        if (!S_ISDIR(info.st_mode)) creation_failed(folder, EEXIST);
        return;
    }
    // Missing parents get the default rights; the private mode is for the last folder alone.
    const fs::path parent = folder.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) creation_failed(folder, error.value());
    }
    // Created with 0700 from the start, so there is no moment when others could enter it.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // Saved at once, because the stat below may overwrite errno.
        const int error_number = errno;
        // Another process may have created it meanwhile.
        if (error_number == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return;
        creation_failed(folder, error_number);
    }
    ::chmod(folder.c_str(), 0700);  // whatever the umask
}

}  // namespace ledrino::service
