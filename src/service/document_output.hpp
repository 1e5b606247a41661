#pragma once
// How the service writes a document: streamed whole into a temporary file
// beside the target, then put in its place (a failure leaves the previous
// file as it was).
#include <filesystem>
#include <string_view>
#include <utility>

#include "data/atomic_file.hpp"

namespace ledrino::service {

template <class Write>
std::filesystem::path write_streamed(const std::filesystem::path& path, Write&& write) {
    data::AtomicFileWriter writer(path);
    std::forward<Write>(write)([&writer](std::string_view bytes) { writer.write(bytes); });
    writer.commit();
    return path;
}

// ValueError in French when this workstation cannot write PDF.
void require_pdf();

}  // namespace ledrino::service
