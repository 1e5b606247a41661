/*
 * Asks the system through stat, which follows symbolic links, so a link yields its target's
 * identity; a failed call, whatever the cause, gives the same empty result.
 */
#include "service/book_file.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#endif

namespace ledrino::service {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) noexcept {
#if defined(__unix__) || defined(__APPLE__)
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
#else
    (void)path;
    return std::nullopt;
#endif
}

}  // namespace ledrino::service
