#include "service/write_lock.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "domain/errors.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Readable by the other users of a shared folder, who must judge the record.
constexpr fs::perms LOCK_FILE_MODE =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

constexpr std::string_view ASIDE_PREFIX = ".ledrino.lock.";
constexpr std::string_view GUARD_FILE_NAME = ".ledrino.lock.guard";
constexpr std::string_view ASIDE_SUFFIX = ".aside";
// An aside file older than this was left by a process that died between two steps.
constexpr auto ASIDE_LEFTOVER_AGE = std::chrono::minutes(10);
// Longest wait for another process's change of the lock file (microseconds each).
constexpr auto GUARD_WAIT = std::chrono::seconds(3);
// Rounds of judging the file again after it changed under our feet.
constexpr int ATTEMPTS = 4;

std::string random_hex(std::size_t bytes) {
    std::array<unsigned char, 32> buffer{};
    if (bytes > buffer.size() || RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1)
        throw domain::Error("Le générateur de nombres aléatoires est indisponible.");
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", buffer[i]);
    return out;
}

std::string host_name() {
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    return std::string(buffer.data());
}

[[noreturn]] void fail(const fs::path& path, int error_number) {
    throw data::FileWriteError(fmt::format("Impossible d'écrire « {} » : {}.",
                                           path.filename().string(),
                                           data::describe_file_error(error_number)));
}

// Renames without replacing an existing target; 0 or the errno value.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error_number = errno;
    if (error_number == EINVAL || error_number == ENOSYS) {
        // A file system without no-replace renames: a hard link is as exclusive.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        ::unlink(from.c_str());
        return 0;
    }
    return error_number;
}

// The advisory lock that serialises every change of the lock file: a write
// lock on a small guard file beside it, which the operating system (or the
// file server, for a network folder that supports record locks) releases when
// its process dies, so it cannot be left behind. Where locks are not supported
// the file protocol alone applies.
class ChangeGuard {
public:
    ChangeGuard(const fs::path& dir, bool enabled) {
        if (!enabled) return;
        const fs::path path = dir / GUARD_FILE_NAME;
        // Write access for the record lock; the group that shares the folder
        // takes it too, others never. A link or a planted file is refused
        // (the lock file's own protocol then applies alone).
        fd_ = data::open_shared_file(path, O_RDWR | O_CREAT, 0660);
        if (fd_ < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + GUARD_WAIT;
        for (;;) {
            const int status = try_lock();
            if (status == 0) return;
            if (status != EAGAIN && status != EACCES && status != EWOULDBLOCK && status != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                busy_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;
    ~ChangeGuard() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

    // False when another process kept the guard for too long.
    bool ok() const { return !busy_; }

private:
    // 0, or the errno value. A lock of the open file, not of the process, so
    // that two services of one process exclude each other as well.
    int try_lock() {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        if (::fcntl(fd_, F_OFD_SETLK, &range) == 0) return 0;
        if (errno != EINVAL) return errno;
        return ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    }

    int fd_ = -1;
    bool busy_ = false;
};

}  // namespace

std::string new_sign_in_token() {
    std::string hex = random_hex(16);
    // Version 4, variant 10xx, as a random UUID.
    hex[12] = '4';
    static constexpr char VARIANT[] = "89ab";
    const int nibble = std::stoi(hex.substr(16, 1), nullptr, 16);
    hex[16] = VARIANT[nibble & 3];
    return hex;
}

std::string lock_record_json(const LockRecord& record) {
    Json object;
    object["holder"] = record.holder;
    object["token"] = record.token;
    object["host"] = record.host;
    object["pid"] = record.pid;
    object["heartbeat"] = record.heartbeat;
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<LockRecord> parse_lock_record(std::string_view text) {
    const Json object = Json::parse(text.begin(), text.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const auto text_of = [&](const char* key) {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    LockRecord record;
    record.holder = text_of("holder");
    record.token = text_of("token");
    record.host = text_of("host");
    if (const auto it = object.find("pid"); it != object.end() && it->is_number_integer())
        record.pid = it->get<std::int64_t>();
    if (const auto it = object.find("heartbeat"); it != object.end() && it->is_number())
        record.heartbeat = it->get<double>();
    return record;
}

WriteLock::WriteLock(fs::path data_dir, WriteLockOptions options)
    : dir_(std::move(data_dir)), path_(dir_ / LOCK_FILE_NAME), options_(std::move(options)) {
    if (!options_.clock) options_.clock = &std::chrono::system_clock::now;
}

double WriteLock::now_seconds() const {
    // Whole seconds apart from the fraction, so that the fraction keeps its digits.
    const auto since_epoch = options_.clock().time_since_epoch();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    return static_cast<double>(whole.count()) +
           std::chrono::duration<double>(since_epoch - whole).count();
}

std::optional<LockRecord> WriteLock::read() const {
    const std::optional<std::string> bytes = data::read_shared_file(path_);
    if (!bytes) return std::nullopt;
    return parse_lock_record(*bytes);
}

bool WriteLock::is_stale(const std::optional<LockRecord>& record) const {
    if (!record) return true;
    const double ttl = std::chrono::duration<double>(options_.ttl).count();
    return now_seconds() - record->heartbeat > ttl;
}

std::optional<LockRecord> WriteLock::holder() const {
    std::optional<LockRecord> record = read();
    if (is_stale(record)) return std::nullopt;
    return record;
}

std::string WriteLock::fresh_record(std::string_view username, std::string_view token) const {
    return lock_record_json(LockRecord{.holder = std::string(username),
                                       .token = std::string(token),
                                       .host = host_name(),
                                       .pid = static_cast<std::int64_t>(::getpid()),
                                       .heartbeat = now_seconds()});
}

WriteLock::Swap WriteLock::replace_if_unchanged(const std::string& expected,
                                                const std::string& fresh) {
    // Moving the file aside is atomic: only one process gets any given record.
    const fs::path aside = dir_ / fmt::format("{}{}{}", ASIDE_PREFIX, random_hex(8), ASIDE_SUFFIX);
    if (std::rename(path_.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) return Swap::Changed;
        fail(path_, errno);
    }
    const std::optional<std::string> moved = data::read_shared_file(aside);
    if (!moved || *moved != expected) {
        // Another process wrote a new record since we judged the old one: put
        // it back, unless a newer record already took the name.
        if (rename_no_replace(aside, path_) != 0) ::unlink(aside.c_str());
        return Swap::Changed;
    }
    ::unlink(aside.c_str());
    if (fresh.empty()) return Swap::Done;
    return create_and_check(fresh, {}) ? Swap::Done : Swap::Failed;
}

bool WriteLock::create_and_check(const std::string& fresh, std::string_view token) {
    if (!data::create_file_exclusively(path_, fresh, LOCK_FILE_MODE)) return false;
    if (token.empty()) return true;
    return token_in_file(token);
}

bool WriteLock::token_in_file(std::string_view token) const {
    const std::optional<LockRecord> back = read();
    return back && back->token == token;
}

bool WriteLock::acquire(std::string_view username, std::string_view token) {
    if (token.empty()) return false;
    const ChangeGuard guard(dir_, options_.change_guard);
    if (!guard.ok()) return false;
    return acquire_guarded(username, token);
}

bool WriteLock::acquire_guarded(std::string_view username, std::string_view token) {
    remove_old_aside_files();
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const std::optional<std::string> bytes = data::read_shared_file(path_);
        if (!bytes) {
            std::error_code ec;
            // Something of that name that cannot be read cannot be judged either.
            if (fs::exists(fs::symlink_status(path_, ec))) return false;
            if (create_and_check(fresh_record(username, token), token)) return true;
            continue;  // another process created it meanwhile: judge its record
        }
        const std::optional<LockRecord> record = parse_lock_record(*bytes);
        if (record && !is_stale(record) && record->token != token) return false;
        // Stale, unreadable, or ours.
        const Swap swap = replace_if_unchanged(*bytes, fresh_record(username, token));
        if (swap == Swap::Changed) continue;
        if (swap == Swap::Done) return token_in_file(token);
        // The name was taken between our removal and our creation.
    }
    return false;
}

bool WriteLock::refresh(std::string_view username, std::string_view token) {
    if (token.empty()) return false;
    const ChangeGuard guard(dir_, options_.change_guard);
    if (!guard.ok()) {
        // Another process is busy with the file: keep the lock while our live
        // record is there, and refresh at the next tick.
        const std::optional<LockRecord> record = read();
        return record && record->token == token && !is_stale(record);
    }
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const std::optional<std::string> bytes = data::read_shared_file(path_);
        const std::optional<LockRecord> record =
            bytes ? parse_lock_record(*bytes) : std::optional<LockRecord>();
        if (record && record->token == token) {
            const Swap swap = replace_if_unchanged(*bytes, fresh_record(username, token));
            if (swap == Swap::Changed) continue;
            // Failed: another process took the free name in the instant between.
            return swap == Swap::Done && token_in_file(token);
        }
        if (is_stale(record)) return acquire_guarded(username, token);
        return false;
    }
    return false;
}

void WriteLock::release(std::string_view token) noexcept {
    if (token.empty()) return;
    try {
        const ChangeGuard guard(dir_, options_.change_guard);
        for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
            const std::optional<std::string> bytes = data::read_shared_file(path_);
            if (!bytes) return;
            const std::optional<LockRecord> record = parse_lock_record(*bytes);
            if (!record || record->token != token) return;
            if (replace_if_unchanged(*bytes, {}) == Swap::Done) return;
        }
    } catch (...) {
        // A lock that cannot be removed goes stale on its own.
    }
}

void WriteLock::remove_old_aside_files() noexcept {
    try {
        std::error_code ec;
        const auto now = fs::file_time_type::clock::now();
        for (const auto& item : fs::directory_iterator(dir_, ec)) {
            const std::string name = item.path().filename().string();
            if (!name.starts_with(ASIDE_PREFIX) || !name.ends_with(ASIDE_SUFFIX)) continue;
            const auto written = fs::last_write_time(item.path(), ec);
            if (!ec && now - written > ASIDE_LEFTOVER_AGE) fs::remove(item.path(), ec);
        }
    } catch (...) {
    }
}

}  // namespace ledrino::service
