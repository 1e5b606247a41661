/*
 * Replaces or creates files so that a reader sees the old content or the complete new one, and
 * reads files back with checks on what was opened. Writers fill a temporary file in the target's
 * own folder, set its mode, flush it, then rename it over the target and flush the folder. An
 * error before the rename leaves the target as it was and removes the temporary file. Write
 * failures are thrown as FileWriteError with a French reason, while the reading functions return
 * nothing and open_shared_file returns -1 with errno set.
 */
#include "data/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

namespace ledrino::data {

namespace {

namespace fs = std::filesystem;

// Messages show only the last part of the path; a path ending in a slash has none and is shown
// whole.
std::string file_label(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.empty() ? path.string() : name;
}

[[noreturn]] void fail(const fs::path& target, int error_number) {
    throw FileWriteError(fmt::format("Impossible d'écrire « {} » : {}.", file_label(target),
                                     describe_file_error(error_number)));
}

// A bare file name has an empty parent, which open and stat would reject, so it becomes the
// current folder.
fs::path folder_of(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

std::string random_suffix() {
    // One engine per thread needs no lock. The process id in the seed helps keep two processes
    // apart.
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
               static_cast<std::uint64_t>(::getpid());
    }()};
    // The mask keeps 48 bits, which always print as 12 hexadecimal digits.
    return fmt::format("{:012x}", engine() & 0xffffffffffffULL);
}

}  // namespace

// An open temporary file beside the target, removed unless released.
class TempFile {
public:
    TempFile(const fs::path& target, mode_t create_mode) : target_(target) {
        // Hidden, and short enough that a long target name still fits NAME_MAX.
        const std::string base = target.filename().string().substr(0, 120);
        for (int attempt = 0; attempt < 64; ++attempt) {
            path_ = folder_of(target) / fmt::format(".{}.tmp-{}", base, random_suffix());
            // O_EXCL makes the open fail if the name exists, so another writer's temporary file is
            // never reused.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
            if (fd_ >= 0) return;
            // Only a name collision is worth another suffix; other errors would come back on each
            // attempt.
            if (errno != EEXIST) fail(target_, errno);
        }
        fail(target_, EEXIST);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Runs on every exit once construction has succeeded. After finish the descriptor is already
    // -1, and after release the path no longer belongs to this object.
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!released_) ::unlink(path_.c_str());
    }

    const fs::path& path() const { return path_; }

    // Writes every byte.
    void append(std::string_view bytes) {
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd_, data, left);
            if (written < 0) {
                // Interrupted by a signal before any byte was written, so the same range is tried
                // again.
                if (errno == EINTR) continue;
                fail(target_, errno);
            }
            // No progress and no error would otherwise loop forever.
            if (written == 0) fail(target_, EIO);
            // A write may be short: if 4 of 10 bytes go through, the next call starts at byte 4
            // with 6 left.
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }

    // Applies the final mode, flushes to the disk and closes.
    void finish(std::optional<mode_t> final_mode) {
        // The mode is set before the flush so that fsync covers it too. Unlike the mode given to
        // open, fchmod ignores the umask.
        if (final_mode && ::fchmod(fd_, *final_mode) != 0) fail(target_, errno);
        if (::fsync(fd_) != 0) fail(target_, errno);
        const int fd = fd_;
        // Cleared before closing, so that a throw below does not make the destructor close the
        // same number again.
        fd_ = -1;
        // Network file systems may report a failed write only here.
        if (::close(fd) != 0 && errno != EINTR) fail(target_, errno);
    }

    void fill(std::string_view bytes, std::optional<mode_t> final_mode) {
        append(bytes);
        finish(final_mode);
    }

    // To be called once the temporary path has been renamed; the destructor then leaves that path
    // alone.
    void release() { released_ = true; }

private:
    fs::path target_;
    fs::path path_;
    int fd_ = -1;
    bool released_ = false;
};

namespace {

// Makes the rename itself durable. A folder we may write but not open for
// reading, or a file system without folder flushes, is not a failure.
void sync_folder(const fs::path& target) {
    const int fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const int status = ::fsync(fd);
    // Saved because close may overwrite errno.
    const int error_number = errno;
    ::close(fd);
    if (status != 0 && error_number != EINVAL && error_number != ENOTSUP)
        fail(target, error_number);
}

constexpr mode_t permission_bits(fs::perms mode) {
    // Drops the set-id and sticky bits.
    return static_cast<mode_t>(mode) & 0777;
}

}  // namespace

// The text completes a sentence, so it has no capital and no final stop.
std::string describe_file_error(int error_number) {
    switch (error_number) {
        case ENOSPC:
            return "disque plein";
        case EDQUOT:
            return "quota de disque dépassé";
        case EFBIG:
            return "fichier trop volumineux";
        case EACCES:
        case EPERM:
            return "accès refusé";
        case EROFS:
            return "disque en lecture seule";
        case ENOENT:
            return "dossier introuvable";
        case ENOTDIR:
            return "un élément du chemin n'est pas un dossier";
        case EISDIR:
            return "un dossier porte déjà ce nom";
        case ENAMETOOLONG:
            return "nom de fichier trop long";
        case ELOOP:
            return "trop de liens symboliques";
        case EIO:
            return "erreur d'entrée/sortie du disque";
        case EMFILE:
        case ENFILE:
            return "trop de fichiers ouverts";
        case EBUSY:
        case ETXTBSY:
            return "fichier occupé";
        case EEXIST:
            return "le nom est déjà pris";
        default:
            return fmt::format("erreur système ({})", std::strerror(error_number));
    }
}

namespace {

// `create` goes to open and is reduced by the umask; `final` is applied exactly by finish. Without
// `final` the file keeps the mode it was created with.
struct Modes {
    mode_t create = 0600;
    std::optional<mode_t> final;
};

// Without `mode`: the permissions of the file being replaced (with the
// owner's read and write added), or 0644 less the umask for a new one.
Modes modes_for(const fs::path& path, std::optional<fs::perms> mode) {
    Modes modes;
    if (mode) {
        // `create` stays 0600, so the content is private to the owner until finish applies the
        // requested mode.
        modes.final = permission_bits(*mode);
    } else {
        // An existing 0444 file gives 0444 | 0600 = 0644.
        struct stat existing {};
        if (::stat(path.c_str(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) fail(path, EISDIR);
            // The owner keeps reading and writing what we write: a file left
            // at 000 (or 0400) must not make every later read fail again.
            modes.final = (existing.st_mode & 0777) | 0600;
        } else {
            // With a umask of 027 the new file ends up as 0640.
            modes.create = 0644;  // a new file of ours: the usual mode, less the umask
        }
    }
    return modes;
}

// Expects a finished temporary file: renaming before the flush could leave an incomplete target
// after a crash.
void replace_target(TempFile& temp, const fs::path& path) {
    if (std::rename(temp.path().c_str(), path.c_str()) != 0) fail(path, errno);
    // Released before the folder flush. If that flush throws, the target has already been
    // replaced.
    temp.release();
    sync_folder(path);
}

constexpr std::size_t WRITER_BUFFER = 1 << 20;

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view bytes,
                           std::optional<fs::perms> mode) {
    // The modes are read first, while the file being replaced still carries its permissions.
    const Modes modes = modes_for(path, mode);
    TempFile temp(path, modes.create);
    temp.fill(bytes, modes.final);
    replace_target(temp, path);
}

AtomicFileWriter::AtomicFileWriter(const fs::path& path, std::optional<fs::perms> mode)
    : path_(path) {
    // A target that is a folder is refused here, before any temporary file exists.
    const Modes modes = modes_for(path, mode);
    final_mode_ = modes.final ? std::optional<unsigned>(*modes.final) : std::nullopt;
    temp_ = std::make_unique<TempFile>(path, modes.create);
    buffer_.reserve(WRITER_BUFFER);
}

// Defined here because destroying the unique_ptr needs the complete TempFile. Without a commit
// this removes the temporary file and drops the buffered bytes.
AtomicFileWriter::~AtomicFileWriter() = default;

void AtomicFileWriter::write(std::string_view bytes) {
    if (!temp_) throw std::logic_error("AtomicFileWriter: write after commit");
    // Buffered bytes go out first to keep the order. With 1,000,000 held and 100,000 arriving, the
    // sum passes 1,048,576: the first million is written and the new piece is buffered.
    if (buffer_.size() + bytes.size() > WRITER_BUFFER) {
        temp_->append(buffer_);
        buffer_.clear();
        // A piece as large as the buffer is written directly, without a copy.
        if (bytes.size() >= WRITER_BUFFER) {
            temp_->append(bytes);
            return;
        }
    }
    buffer_.append(bytes);
}

void AtomicFileWriter::commit() {
    if (!temp_) throw std::logic_error("AtomicFileWriter: commit twice");
    // The last partial buffer must be written before finish closes the descriptor.
    temp_->append(buffer_);
    buffer_.clear();
    temp_->finish(final_mode_ ? std::optional<mode_t>(static_cast<mode_t>(*final_mode_))
                              : std::nullopt);
    replace_target(*temp_, path_);
    // An empty `temp_` marks the writer as committed; write and commit test it.
    temp_.reset();
}

// The complete file appears under its name or not at all, and an existing file is kept. False
// means the name was taken; other failures throw.
bool create_file_exclusively(const fs::path& path, std::string_view bytes, fs::perms mode) {
    TempFile temp(path, 0600);
    temp.fill(bytes, permission_bits(mode));
    int error_number = 0;
    // A plain rename would silently replace an existing target.
    if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        temp.release();  // the temporary name has become the target
    } else {
        error_number = errno;
        // A file system without no-replace renames: a hard link is just as
        // exclusive, and the temporary name goes away with `temp`.
        if (error_number == EINVAL || error_number == ENOSYS)
            error_number = ::link(temp.path().c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    // Both the rename and the link report a taken name this way; `temp` then removes the unused
    // copy.
    if (error_number == EEXIST) return false;
    if (error_number != 0) fail(path, error_number);
    sync_folder(path);
    return true;
}

// Accepts a regular file with a single name that others cannot write, provided that it belongs to
// this user, root or the folder's owner, or shares the folder's group. A colleague's 0664 file in
// the folder's group passes, while 0666 fails because 0666 & 0002 is not 0.
bool trusted_shared_file(const FileFacts& file, const FileFacts& folder, unsigned self_uid) {
    if (!file.regular || file.links != 1 || (file.mode & 0002) != 0) return false;
    return file.uid == self_uid || file.uid == 0 || file.uid == folder.uid ||
           file.gid == folder.gid;
}

namespace {

FileFacts facts_of(const struct stat& info) {
    return {.regular = S_ISREG(info.st_mode),
            .links = static_cast<unsigned>(info.st_nlink),
            .uid = info.st_uid,
            .gid = info.st_gid,
            .mode = static_cast<unsigned>(info.st_mode & 07777)};
}

// Reads from the current position to the end. The size is only a reservation, so a file that grows
// meanwhile is still read in full. An empty file gives an empty string; a read error gives
// nothing, even after some bytes.
std::optional<std::string> read_all(int fd, const struct stat& info) {
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

}  // namespace

// Returns a descriptor the caller must close.
int open_shared_file(const fs::path& path, int flags, unsigned create_mode) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps a pipe
    // from blocking the open, and is taken off again once the file is accepted.
    const int fd =
        ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, create_mode & 0777);
    if (fd < 0) return -1;
    struct stat file {
    }, folder{};
    // The file is examined through its descriptor, so the facts concern what was opened even if
    // the name changes meanwhile.
    if (::fstat(fd, &file) != 0 || ::stat(folder_of(path).c_str(), &folder) != 0) {
        // Kept across close so that the caller sees the original cause.
        const int error_number = errno;
        ::close(fd);
        errno = error_number;
        return -1;
    }
    if (!trusted_shared_file(facts_of(file), facts_of(folder), ::geteuid())) {
        ::close(fd);
        // A refused file is reported like a denied permission.
        errno = EPERM;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// An absent, refused or unreadable file gives the same empty result; errno is not a dependable way
// to tell them apart after the close.
std::optional<std::string> read_shared_file(const fs::path& path) {
    const int fd = open_shared_file(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> content;
    if (::fstat(fd, &info) == 0) content = read_all(fd, info);
    ::close(fd);
    return content;
}

// Unlike read_shared_file, this follows symbolic links and does not look at owner, group or link
// count.
std::optional<std::string> read_file(const fs::path& path) {
    // Non-blocking so that a pipe of that name cannot hang us; no effect on files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Folders, pipes and devices can be opened too, so the type is checked on the descriptor
    // before reading.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<std::string> content = read_all(fd, info);
    ::close(fd);
    return content;
}

}  // namespace ledrino::data
