#pragma once
// Which file a path names right now (device and inode), so that an open book
// can tell whether the file at its path is still the one it opened: a book
// deleted, moved or replaced while open keeps taking writes that nobody will
// ever read again.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace ledrino::service {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`; nothing when there is none (or on a
// system that does not tell).
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) noexcept;

}  // namespace ledrino::service
