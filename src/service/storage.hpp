#pragma once
// Whether a data folder is safe for the book: a SQLite book in write-ahead-log
// mode needs a local disk. A folder is classified as local, on a network share
// (from the mount table, a UNC path or a remote drive) or inside a folder that
// a cloud service synchronises (by folder names and the clients' marker files).
// Also the service's operations on the data location: where the book is,
// moving it to another folder (copied consistently and checked before the
// pointer changes) and back to the default folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::service {

class LedrinoService;

struct StorageReport {
    std::string kind = "local";  // "local", "network" or "synced"
    std::string service;         // "Dropbox", "partage réseau", … (may be empty)
    std::vector<std::string> reasons;
    bool offline_placeholder = false;

    bool risky() const { return kind != "local" || offline_placeholder; }
    // The sentence for the administrator, or empty.
    std::string warning() const;
    // Why a book on a network share is opened without write-ahead log; empty otherwise.
    std::string journal_note() const;
};

struct SyncFolder {
    std::string_view key;
    std::string_view service;
};
inline constexpr SyncFolder SYNC_FOLDERS[] = {
    {"dropbox", "Dropbox"},
    {"onedrive", "OneDrive"},
    {"google drive", "Google Drive"},
    {"googledrive", "Google Drive"},
    {"mon drive", "Google Drive"},
    {"my drive", "Google Drive"},
    {"icloud drive", "iCloud Drive"},
    {"iclouddrive", "iCloud Drive"},
    {"mobile documents", "iCloud Drive"},
    {"box", "Box"},
    {"box sync", "Box"},
    {"pcloud", "pCloud"},
    {"pcloud drive", "pCloud"},
    {"nextcloud", "Nextcloud"},
    {"owncloud", "ownCloud"},
    {"mega", "MEGA"},
    {"megasync", "MEGA"},
    {"tresorit", "Tresorit"},
    {"sync.com", "Sync.com"},
    {"syncthing", "Syncthing"},
    {"yandex.disk", "Yandex Disk"},
};

inline constexpr SyncFolder SYNC_MARKERS[] = {
    {".dropbox", "Dropbox"},   {".dropbox.cache", "Dropbox"},     {".stfolder", "Syncthing"},
    {".tresorit", "Tresorit"}, {".owncloudsync.log", "ownCloud"}, {".sync_", "Resilio Sync"},
};

inline constexpr std::string_view NETWORK_FS[] = {
    "nfs",
    "nfs3",
    "nfs4",
    "smb",
    "smb2",
    "smb3",
    "smbfs",
    "cifs",
    "afp",
    "afpfs",
    "ncpfs",
    "9p",
    "sshfs",
    "fuse.sshfs",
    "davfs",
    "fuse.davfs",
    "webdav",
    "fuse.gcsfuse",
    "fuse.s3fs",
    "fuse.rclone",
    "fuse.gvfsd-fuse",
    "fuse.mergerfs_net",
};

struct Mount {
    std::string point;
    std::string type;  // lower case
    bool operator==(const Mount&) const = default;
};

// Lines of /proc/mounts ("dev point type options …", "\040" for a space) or
// of BSD `mount` output ("dev on /point (type, options)").
std::vector<Mount> parse_mounts(std::string_view text);
// This computer's mount table (Linux: the kernel's list); empty when unreadable.
std::vector<Mount> system_mounts();

// Never throws, never writes. `mounts` absent: the system's; `windows_remote`:
// whether the path's drive is a remote drive (Windows only; absent elsewhere).
StorageReport classify(const std::filesystem::path& path,
                       const std::optional<std::vector<Mount>>& mounts = std::nullopt,
                       std::optional<bool> windows_remote = std::nullopt);

// ---- the service's operations ------------------------------------------------

class DataLocation {
public:
    explicit DataLocation(LedrinoService& service);

    std::string data_location() const;
    bool is_default_location() const;
    // The given folder's classification (default: the book's own).
    StorageReport storage_report(
        const std::optional<std::filesystem::path>& path = std::nullopt) const;
    // `config`. A folder without a book gets a checked copy of the open book
    // (and its config.json); a folder with one is used as it is. The service
    // then works there, and this computer remembers the folder.
    void set_data_location(const std::filesystem::path& path);
    // `config`. Back to "ledrino_data".
    void reset_data_location();

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
