/*
 * Copies the book to backup files, plain or encrypted, and brings an encrypted one back.
 * Encrypting takes a private snapshot of the database and streams it through a Fernet encryptor,
 * behind a header holding the salt and iteration count. Decrypting derives the key again from that
 * header and reads the token twice, first to authenticate it, then to decipher it. Restoring works
 * on a private file until it has passed as a book, and takes a safety copy before the open
 * database is replaced. Automatic copies follow three settings: whether to run, the interval and
 * the number to keep.
 */
#include "service/backups.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>

#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "data/backup_store.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/password_hash.hpp"
#include "domain/text.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using domain::ValueError;

// 1,048,576 bytes at a time, so the streaming loops use the same memory whatever the size of the
// book.
constexpr std::size_t CHUNK = 1 << 20;
// A run that is cut short can leave its folder behind; the fixed prefix lets a later one find and
// remove it.
constexpr std::string_view SNAPSHOT_PREFIX = ".ledrino-snapshot-";
constexpr std::string_view RESTORE_PREFIX = ".ledrino-restore-";

// Wipes a derived key when it goes out of scope.
struct KeyGuard {
    domain::FernetKey key;
    // A plain fill of an object about to die may be optimised away; OPENSSL_cleanse is made not to
    // be.
    ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

std::ifstream open_backup(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw ValueError(fmt::format("Fichier de sauvegarde introuvable : {}", path.string()));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ValueError(
            fmt::format("Impossible de lire la sauvegarde « {} ».", path.filename().string()));
    return in;
}

// Reads up to `size` bytes; fewer only at the end of the file.
std::size_t read_some(std::ifstream& in, char* buffer, std::size_t size) {
    in.read(buffer, static_cast<std::streamsize>(size));
    // Reaching the end sets the eof and fail bits but not bad, so a short last block is no error
    // and a further call gives 0.
    if (in.bad()) throw ValueError("Lecture de la sauvegarde interrompue (erreur du disque).");
    return static_cast<std::size_t>(in.gcount());
}

// One pass over the token: Base64, then the reader. `sink` receives the
// plaintext in Decrypt mode.
template <typename Sink>
void read_token(std::ifstream& in, std::streamoff start, const domain::FernetKey& key,
                domain::FernetReader::Mode mode, Sink&& sink) {
    // An earlier read to the end leaves the fail bit set, and seekg does not move a failed stream,
    // so without this the second pass would read nothing.
    in.clear();
    in.seekg(start);
    domain::Base64UrlDecoder decoder;
    domain::FernetReader reader(key, mode);
    std::string text(CHUNK, '\0');
    std::vector<std::uint8_t> raw;
    std::string plaintext;
    raw.reserve(CHUNK);
    try {
        for (;;) {
            const std::size_t got = read_some(in, text.data(), text.size());
            if (got == 0) break;
            raw.clear();
            if (!decoder.update(std::string_view(text.data(), got), raw))
                throw ValueError(std::string(domain::BACKUP_DAMAGED));
            plaintext.clear();
            reader.update(raw, &plaintext);
            // In Decrypt mode text goes out before finish has run, so the receiver must discard it
            // if this function throws; PlainFile does so by unlinking its file.
            if (!plaintext.empty()) sink(plaintext);
        }
        raw.clear();
        // The closing calls matter as much as the loop: they hand over what was held back and can
        // still refuse the token.
        if (!decoder.finish(raw)) throw ValueError(std::string(domain::BACKUP_DAMAGED));
        plaintext.clear();
        reader.finish(&plaintext);
        if (!plaintext.empty()) sink(plaintext);
    } catch (const domain::FernetError& error) {
        domain::throw_backup_refusal(error);
    }
}

// A private file written by plain writes, removed unless kept.
class PlainFile {
public:
    explicit PlainFile(const fs::path& path) : path_(path) {
        // O_EXCL refuses a path that already exists, and 0600 keeps the file to its owner. When
        // opening fails the constructor throws, so the destructor does not run and cannot unlink a
        // file that was there before.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) fail(errno);
    }
    ~PlainFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlink(path_.c_str());
    }
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            // write may take only a part: after 4 of 10 bytes the loop goes on with the other 6.
            // An interrupted call is repeated, and a result of 0 counts as an I/O error so that
            // the loop cannot spin.
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) fail(written < 0 ? errno : EIO);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void keep() {
        // close can report a delayed write error, so the file counts as kept only once it
        // succeeds. fd_ is cleared on both paths, or the destructor would close the same number
        // twice.
        if (::close(fd_) != 0) {
            fd_ = -1;
            fail(errno);
        }
        fd_ = -1;
        kept_ = true;
    }

private:
    [[noreturn]] void fail(int error_number) {
        throw data::FileWriteError(fmt::format("Impossible d'écrire « {} » : {}.",
                                               path_.filename().string(),
                                               data::describe_file_error(error_number)));
    }
    fs::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

std::int64_t parse_setting(std::string_view text, std::string_view label) {
    const std::string_view trimmed = domain::trim_view(text);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // The whole trimmed text must be one number: "12" passes, while "12j" and a value too large
    // for 64 bits are refused. A negative number passes and is left to the clamps of
    // set_auto_backup.
    if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size())
        throw ValueError(fmt::format("{} : nombre invalide « {} ».", label, trimmed));
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Files

void write_encrypted_backup(data::Database& source, const fs::path& work_parent,
                            const fs::path& out_path, std::string_view pass_phrase,
                            std::uint32_t iterations) {
    // Sweeps before creating its own folder, which bears the same prefix.
    data::remove_stale_folders(work_parent, SNAPSHOT_PREFIX);
    const data::PrivateFolder work(work_parent, SNAPSHOT_PREFIX);
    const fs::path snapshot = work.path() / "snapshot.db";
    // The encryptor reads this fixed copy, not the open database. It holds the book in clear,
    // hence the private folder.
    data::copy_database(source, snapshot);

    domain::BackupHeader header;
    header.iterations = iterations;
    // A fresh salt gives a different key each time, even for the same pass phrase. It goes into
    // the header because the key cannot be derived again without it.
    const std::vector<std::uint8_t> salt = domain::secure_random_bytes(domain::BACKUP_SALT_BYTES);
    std::copy(salt.begin(), salt.end(), header.salt.begin());
    const KeyGuard key{domain::backup_key(pass_phrase, header)};

    std::ifstream in(snapshot, std::ios::binary);
    if (!in) throw data::FileWriteError("Impossible de relire l'instantané de la base.");
    data::AtomicFileWriter out(out_path, data::PRIVATE_FILE_MODE);
    out.write(domain::backup_header_bytes(iterations, header.salt));
    domain::FernetEncryptor encryptor(key.key, domain::fernet_now());
    std::vector<char> buffer(CHUNK);
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.bad()) throw data::FileWriteError("Lecture de l'instantané de la base interrompue.");
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        out.write(
            encryptor.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), got)));
    }
    out.write(encryptor.finish());
    // Comes after the encryptor's last part; an exception before it skips the commit of an
    // incomplete file.
    out.commit();
}

fs::path encrypted_backup(const fs::path& db_path, const fs::path& out_path,
                          std::string_view pass_phrase, std::uint32_t iterations) {
    data::Database source(db_path, data::OpenOptions{.mode = data::OpenMode::ReadOnly, .vfs = {}});
    const fs::path parent = out_path.parent_path().empty() ? fs::path(".") : out_path.parent_path();
    write_encrypted_backup(source, parent, out_path, pass_phrase, iterations);
    return out_path;
}

void decrypt_backup_file(const fs::path& in_path, const fs::path& plain_path,
                         std::string_view pass_phrase) {
    std::ifstream in = open_backup(in_path);
    std::array<char, domain::LDX2_HEADER_BYTES> first{};
    const std::size_t got = read_some(in, first.data(), first.size());
    // The block read may reach past the header into the token, so header.size, not the count read,
    // tells where the token starts.
    const domain::BackupHeader header = domain::read_backup_header(
        std::span(reinterpret_cast<const std::uint8_t*>(first.data()), got));

    // A token too short for even one block, or cut inside a Base64 group, is
    // refused before the slow derivation.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(in_path, ec);
    const std::uintmax_t token_chars = ec ? 0 : size - header.size;
    // Base64 turns 3 bytes into 4 characters, rounded up to a whole group: 73 bytes would need (73
    // + 2) / 3 * 4 = 100. A file size that cannot be read counts as 0 and is refused too.
    if (token_chars < (domain::FERNET_MIN_TOKEN_BYTES + 2) / 3 * 4 || token_chars % 4 != 0)
        throw ValueError(std::string(domain::BACKUP_DAMAGED));

    const KeyGuard key{domain::backup_key(pass_phrase, header)};
    const auto start = static_cast<std::streamoff>(header.size);
    // First pass: nothing is deciphered before the whole file authenticates.
    read_token(in, start, key.key, domain::FernetReader::Mode::Verify, [](const std::string&) {});
    // Second pass: deciphered into a private file, authenticated again (the
    // file could have changed between the passes).
    PlainFile plain(plain_path);
    read_token(in, start, key.key, domain::FernetReader::Mode::Decrypt,
               [&](const std::string& bytes) { plain.write(bytes); });
    // Reached only when the second pass has not thrown; otherwise the destructor removes the plain
    // file.
    plain.keep();
}

std::string decrypt_backup(const fs::path& in_path, std::string_view pass_phrase) {
    const fs::path parent = fs::temp_directory_path();
    const data::PrivateFolder work(parent, RESTORE_PREFIX);
    const fs::path plain = work.path() / "plain";
    decrypt_backup_file(in_path, plain, pass_phrase);
    return data::read_file(plain).value_or(std::string());
}

// ---------------------------------------------------------------------------
// The service's operations

Backups::Backups(LedrinoService& service, DeviceClock device_clock)
    : service_(service), clock_(std::move(device_clock)) {}

std::chrono::system_clock::time_point Backups::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

std::vector<fs::path> backups_of_folder(const fs::path& data_dir) {
    return data::list_backups(data_dir / data::BACKUPS_FOLDER);
}

fs::path Backups::backups_dir() const {
    return service_.data_dir() / data::BACKUPS_FOLDER;
}

fs::path Backups::backup() {
    // The engine copies nothing through a connection that holds a write
    // transaction (the copy taken before a closing, inside its transaction,
    // before it writes): it is then read through a connection of its own,
    // which sees the committed book, the same as this one until it writes.
    if (service_.db().in_transaction())
        return data::backup_db(service_.database_path(), backups_dir(), now());
    return data::backup_db(service_.db(), backups_dir(), now());
}

std::vector<fs::path> Backups::list_backups() const {
    return backups_of_folder(service_.data_dir());
}

int Backups::prune_backups(std::optional<int> keep) {
    return data::prune_backups(backups_dir(), keep.value_or(auto_backup_keep()));
}

bool Backups::auto_backup_enabled() const {
    return service_.config().get_bool("auto_backup", true);
}

int Backups::auto_backup_days() const {
    const std::int64_t days = service_.config().get_int("auto_backup_days", 1);
    // 0 is allowed and asks for no wait between copies; the ceiling keeps the value within an int.
    return static_cast<int>(std::clamp<std::int64_t>(days, 0, 1'000'000));
}

int Backups::auto_backup_keep() const {
    const std::int64_t keep = service_.config().get_int("auto_backup_keep", 12);
    // At least 1, so the settings cannot ask pruning to keep nothing.
    return static_cast<int>(std::clamp<std::int64_t>(keep, 1, 1'000'000));
}

std::optional<std::chrono::system_clock::time_point> Backups::last_backup_time() const {
    for (const fs::path& copy : list_backups()) {
        std::error_code ec;
        const auto written = fs::last_write_time(copy, ec);
        if (ec) continue;
        // File times run on their own clock, so the value is converted before auto_backup_due
        // subtracts it from now(). A copy whose time cannot be read is passed over for the next in
        // the list.
        return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(written));
    }
    return std::nullopt;
}

bool Backups::auto_backup_due() const {
    const auto last = last_backup_time();
    if (!last) return true;
    // Counts 24-hour spans, not calendar days: with an interval of 1, a copy 23 hours old is not
    // due and one 24 hours old is.
    return now() - *last >= std::chrono::hours(24) * auto_backup_days();
}

std::optional<fs::path> Backups::maybe_auto_backup() {
    if (!auto_backup_enabled() || !auto_backup_due()) return std::nullopt;
    // Copies before pruning, so a copy that throws removes no old one. The audit row is written
    // only when a user is signed in; the copy does not wait for one.
    const fs::path copy = backup();
    prune_backups(auto_backup_keep());
    if (service_.current_user()) service_.audit("sauvegarde automatique", copy.filename().string());
    return copy;
}

void Backups::set_auto_backup(bool enabled, std::string_view days, std::string_view keep) {
    // Both texts are parsed before the other overload is entered, so one bad number leaves all
    // three settings unchanged.
    set_auto_backup(enabled, parse_setting(days, "Intervalle des sauvegardes"),
                    parse_setting(keep, "Nombre de sauvegardes conservées"));
}

void Backups::set_auto_backup(bool enabled, std::int64_t days, std::int64_t keep) {
    service_.require(domain::Permission::Config);
    service_.config().set("auto_backup", enabled);
    // Values out of range move to the nearest bound: -3 days becomes 0, and 0 copies becomes 1.
    // The getters apply the same bounds again to what the settings hold.
    service_.config().set("auto_backup_days", std::clamp<std::int64_t>(days, 0, 1'000'000));
    service_.config().set("auto_backup_keep", std::clamp<std::int64_t>(keep, 1, 1'000'000));
    service_.save_config();
}

bool Backups::encryption_available() {
    // Linked with libcrypto; the algorithms are checked by a real derivation.
    try {
        const domain::FernetKey key{};
        domain::FernetEncryptor probe(key, 0, domain::FernetIv{});
        (void)probe.finish();
        return true;
    } catch (const domain::Error&) {
        return false;
    }
}

fs::path Backups::export_encrypted_backup(const fs::path& path, std::string_view pass_phrase) {
    service_.require(domain::Permission::Config);
    if (auto problem = domain::password_problem(pass_phrase)) {
        constexpr std::string_view prefix = "Le mot de passe";
        // Swaps only the opening words, so the user reads about the backup's pass phrase; a
        // message that begins otherwise is shown unchanged.
        if (problem->starts_with(prefix))
            problem = "La phrase de passe de la sauvegarde" + problem->substr(prefix.size());
        throw ValueError(*problem);
    }
    // The clear snapshot is made in the data folder, not beside the chosen path, which may be on
    // another disk.
    write_encrypted_backup(service_.db(), service_.data_dir(), path, pass_phrase);
    service_.audit("sauvegarde chiffrée", path.filename().string());
    return path;
}

RestoreResult Backups::restore_encrypted_backup(const fs::path& path,
                                                std::string_view pass_phrase) {
    service_.require(domain::Permission::Config);
    RestoreResult result;
    const fs::path data_dir = service_.data_dir();
    data::remove_stale_folders(data_dir, RESTORE_PREFIX);
    const data::PrivateFolder work(data_dir, RESTORE_PREFIX);
    const fs::path plain = work.path() / "restored.db";
    // A refused phrase or a damaged file throws here, with the open book still untouched.
    decrypt_backup_file(path, plain, pass_phrase);
    data::make_rollback_file(plain);
    if (!data::looks_like_ledrino_db(plain)) throw ValueError(std::string(NOT_A_BOOK_MESSAGE));

    // Taken after the checks, so a refused file leaves no extra copy, and before restore_database
    // replaces the book it preserves.
    result.safety_copy = backup();
    // Noted before the reload, since signed_out means that someone was signed in and no longer is.
    const bool had_user = service_.current_user().has_value();
    data::restore_database(service_.db(), plain);
    service_.reload_after_restore();
    result.signed_out = had_user && !service_.current_user();
    // Recorded after the restore so that the row lands in the restored book; written earlier, it
    // would be replaced along with the old one.
    service_.audit("restauration sauvegarde chiffrée", path.filename().string());

    const data::BookHints hints = data::book_hints(service_.db());
    const std::string currency = service_.currency();
    // Compares the restored book with this machine's settings. A difference only adds a warning;
    // neither side is changed.
    if (hints.currency && *hints.currency != currency)
        result.warnings.push_back(fmt::format(
            "Les écritures du livre restauré sont en {} alors que les réglages de ce poste "
            "indiquent {} : les réglages (config.json) ne font pas partie de la sauvegarde. "
            "Vérifiez la devise et le pays dans Outils avant de saisir.",
            *hints.currency, currency));
    const std::string country = service_.config().get_string("country");
    if (hints.country && !country.empty() && *hints.country != country)
        result.warnings.push_back(fmt::format(
            "Le livre restauré a été tenu pour le pays {} alors que les réglages de ce poste "
            "indiquent {} : les réglages (config.json) ne font pas partie de la sauvegarde. "
            "Vérifiez le pays et les taxes dans Outils.",
            *hints.country, country));
    return result;
}

}  // namespace ledrino::service
