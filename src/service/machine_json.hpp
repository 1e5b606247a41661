#pragma once
// The small JSON files of the machine folder (sign-in guard, remembered names,
// the administrators' hash copy): read leniently, written whole and private.
#include <filesystem>

#include <nlohmann/json_fwd.hpp>

namespace ledrino::service {

// The folder given, or the machine folder (LEDRINO_HOME, else ~/.ledrino) when
// empty. Does not touch the disk.
std::filesystem::path resolve_machine_dir(const std::filesystem::path& given);

// The JSON object of the file; an empty object when the file is missing,
// unreadable, not valid JSON or not an object. UnsafeMachineFolderError when
// its folder may be written by others (see check_machine_folder).
nlohmann::ordered_json read_machine_json(const std::filesystem::path& path);

// Writes the value as UTF-8 JSON indented by two spaces, non-ASCII characters
// kept as they are, atomically and owner read/write only (0600); the folder is
// created (0700) when missing. data::FileWriteError on failure;
// UnsafeMachineFolderError, with nothing written, for an unsafe folder.
void write_machine_json(const std::filesystem::path& path, const nlohmann::ordered_json& value);

}  // namespace ledrino::service
