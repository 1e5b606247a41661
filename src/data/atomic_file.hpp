#pragma once
// Whole-file writes that a crash or a full disk cannot leave half done: the
// bytes go to a temporary file of the same folder, are flushed to the disk,
// and the temporary file then replaces the target in one rename.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/errors.hpp"

namespace ledrino::data {

// A file or folder of ours could not be written. The sentence names the file
// and the cause ("Impossible d'écrire « config.json » : disque plein.").
class FileWriteError : public domain::Error {
public:
    using Error::Error;
};

// Files of the machine folder (credentials, sign-in guard...): owner only.
inline constexpr std::filesystem::perms PRIVATE_FILE_MODE =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Replaces `path` with `bytes`. Without `mode`, the new file keeps the
// permissions of the file it replaces plus the owner's read and write, or gets
// 0644 (less the umask) when it is new; with `mode`, it gets exactly that. The temporary file is
// created owner only and widened, if at all, just before the rename, so the bytes are never
// readable by others under a private mode. On any failure the temporary file is
// removed, the target is left as it was, and FileWriteError is thrown.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           std::optional<std::filesystem::perms> mode = std::nullopt);

class TempFile;

// The streaming form of write_file_atomically, for files too large to hold in
// memory: bytes pass through a buffer to the temporary file, and `commit`
// flushes it to the disk and renames it over the target (permissions as
// write_file_atomically). Destroyed without a successful commit, it removes the
// temporary file and leaves the target as it was. Failures throw FileWriteError.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::filesystem::path& path,
                              std::optional<std::filesystem::perms> mode = std::nullopt);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);
    void commit();

private:
    std::filesystem::path path_;
    std::optional<unsigned> final_mode_;
    std::unique_ptr<TempFile> temp_;
    std::string buffer_;
};

// Creates `path` holding `bytes` only if nothing has that name yet, all bytes
// or nothing (two processes racing: exactly one wins). Returns false when the
// name was already taken; throws FileWriteError when it cannot be written.
bool create_file_exclusively(const std::filesystem::path& path, std::string_view bytes,
                             std::filesystem::perms mode = PRIVATE_FILE_MODE);

// The whole content of a regular file; absent when it is missing or cannot be
// read (permissions, a folder of that name, an input/output error).
std::optional<std::string> read_file(const std::filesystem::path& path);

// ---- files of a folder that several workstations share (queues, the lock) ----
//
// Anyone who may create files there could plant a symbolic link, a hard link
// to a private file, a pipe, or a file of their own where we expect ours.
// Such a file is never followed, read or appended to.

// Files created in a shared folder: the owner writes, the group that shares
// the book reads.
inline constexpr std::filesystem::perms SHARED_FILE_MODE = std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write |
                                                           std::filesystem::perms::group_read;

// What the trust of a shared file depends on.
struct FileFacts {
    bool regular = true;
    unsigned links = 1;
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;  // permission bits
};

// A regular file with a single name, that others cannot write, made by this
// user, by root, by the folder's owner or by a member of the folder's group.
bool trusted_shared_file(const FileFacts& file, const FileFacts& folder, unsigned self_uid);

// open(2) of a file of a shared folder with O_NOFOLLOW | O_CLOEXEC (and
// O_NONBLOCK while opening, so that a pipe cannot hang us), `create_mode` for a
// new file. -1 with errno set when it fails, ELOOP for a symbolic link and
// EPERM for a file that trusted_shared_file refuses.
int open_shared_file(const std::filesystem::path& path, int flags, unsigned create_mode = 0640);

// The whole content of a trusted regular file of a shared folder; absent when
// it is missing, unreadable or refused.
std::optional<std::string> read_shared_file(const std::filesystem::path& path);

// The French cause of a failed file operation, from its errno value
// ("disque plein" for ENOSPC), without final full stop.
std::string describe_file_error(int error_number);

}  // namespace ledrino::data
