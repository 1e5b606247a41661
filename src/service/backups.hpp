#pragma once
// Backups of the book: plain copies in the data folder's `backups` folder (on
// demand, automatically at sign-in when one is due, before risky operations),
// encrypted backups (".ldx", a pass phrase, for keeping away from the
// computer) and the restore of an encrypted backup over the open book.
//
// Files of any size stream: a backup or a restore never holds the book in
// memory. A restore checks the whole file's authentication before deciphering
// anything, deciphers into a private working folder, checks that the result is
// a sound book of ours, takes a plain copy of the current book, and only then
// replaces the open book's content in one transaction of the engine.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/backup_container.hpp"
#include "service/service_clock.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::service {

class LedrinoService;

inline constexpr std::string_view NOT_A_BOOK_MESSAGE =
    "Le fichier déchiffré n'est pas une base Ledrino valide (comptes, écritures et utilisateurs "
    "introuvables). Vos livres n'ont pas été touchés.";

// ---- files ------------------------------------------------------------------

// Encrypts a consistent snapshot of `source` into `out_path` (LDX2, a fresh
// salt, `iterations`), streaming; the snapshot lives in a private folder of
// `work_parent` and is removed afterwards. `out_path` is replaced whole or not
// at all. Throws data::FileWriteError, data::DatabaseError.
void write_encrypted_backup(data::Database& source, const std::filesystem::path& work_parent,
                            const std::filesystem::path& out_path, std::string_view pass_phrase,
                            std::uint32_t iterations = domain::BACKUP_ITERATIONS);

// The same from a database file (opened read-only); returns `out_path`.
std::filesystem::path encrypted_backup(const std::filesystem::path& db_path,
                                       const std::filesystem::path& out_path,
                                       std::string_view pass_phrase,
                                       std::uint32_t iterations = domain::BACKUP_ITERATIONS);

// Deciphers the backup `in_path` into the new file `plain_path`: the header
// and its count are checked first, then the key is derived once, then the
// whole token is authenticated (first pass) before any byte is deciphered
// (second pass, authenticated again). ValueError with
// domain::BACKUP_FORMAT_INVALID, BACKUP_DAMAGED or BACKUP_WRONG_PASSPHRASE;
// nothing is left at `plain_path` on a refusal.
void decrypt_backup_file(const std::filesystem::path& in_path,
                         const std::filesystem::path& plain_path, std::string_view pass_phrase);

// The deciphered bytes, for small files (tests).
std::string decrypt_backup(const std::filesystem::path& in_path, std::string_view pass_phrase);

// The plain copies kept in the `backups` folder of a data folder, newest
// first (none when the folder is absent); no book needs to be open.
std::vector<std::filesystem::path> backups_of_folder(const std::filesystem::path& data_dir);

// ---- the service's operations -------------------------------------------------

struct RestoreResult {
    std::filesystem::path safety_copy;  // the plain copy of the book as it was
    // Settings of config.json (kept, not in the backup) that disagree with the
    // restored book, as sentences for the user.
    std::vector<std::string> warnings;
    bool signed_out = false;  // the signed-in user does not exist in the restored book
};

class Backups {
public:
    // `device_clock` (empty: the system clock) names the copies and decides
    // when an automatic copy is due.
    explicit Backups(LedrinoService& service, DeviceClock device_clock = {});

    std::filesystem::path backups_dir() const;

    // A plain copy of the book; no permission needed.
    std::filesystem::path backup();
    std::vector<std::filesystem::path> list_backups() const;
    // Keeps the newest `keep` (default: auto_backup_keep()); returns how many went.
    int prune_backups(std::optional<int> keep = std::nullopt);

    // The settings: days at least 0 (1 when unreadable), keep at least 1 (12
    // when unreadable).
    bool auto_backup_enabled() const;
    int auto_backup_days() const;
    int auto_backup_keep() const;
    // The modification time of the newest copy.
    std::optional<std::chrono::system_clock::time_point> last_backup_time() const;
    // No copy yet, or the newest is at least auto_backup_days() days old.
    bool auto_backup_due() const;
    // When on and due: a copy, pruned to auto_backup_keep(), audited
    // "sauvegarde automatique" when a user is signed in. Returns the copy.
    std::optional<std::filesystem::path> maybe_auto_backup();
    // `config`. Days and keep as typed; text that is not an integer is refused.
    void set_auto_backup(bool enabled, std::string_view days, std::string_view keep);
    void set_auto_backup(bool enabled, std::int64_t days, std::int64_t keep);

    static bool encryption_available();
    // `config`; the pass phrase passes the password policy. Audit "sauvegarde chiffrée".
    std::filesystem::path export_encrypted_backup(const std::filesystem::path& path,
                                                  std::string_view pass_phrase);
    // `config`. Refusals (format, damage, pass phrase, not a book) change
    // nothing, not even a safety copy. Audit "restauration sauvegarde chiffrée".
    RestoreResult restore_encrypted_backup(const std::filesystem::path& path,
                                           std::string_view pass_phrase);

private:
    std::chrono::system_clock::time_point now() const;

    LedrinoService& service_;
    DeviceClock clock_;
};

}  // namespace ledrino::service
