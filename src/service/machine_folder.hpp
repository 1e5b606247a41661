#pragma once
// The machine folder: what belongs to this computer and this user rather than
// to a book (data-folder pointer, remembered user names, sign-in guard,
// credentials). `LEDRINO_HOME` replaces the default `~/.ledrino`.
#include <filesystem>
#include <string>

namespace ledrino::service {

// The value of an environment variable, "" when unset.
std::string environment(const char* name);

// HOME, or the account's home folder when HOME is unset; empty when neither is known.
std::filesystem::path home_folder();

// `LEDRINO_HOME` when set and not empty, else `.ledrino` in the home folder
// (HOME, or the account's home when HOME is unset). Made absolute; the disk is
// not touched. A domain::Error when no home folder can be found.
std::filesystem::path machine_folder_path();

// machine_folder_path(), created owner-only (0700) when missing. An existing
// folder keeps its permissions. data::FileWriteError when it cannot be created.
std::filesystem::path machine_folder();

// Creates `folder` when missing: missing parents with the usual modes, the
// folder itself owner-only (0700). data::FileWriteError when that fails or a
// file has that name.
void ensure_private_folder(const std::filesystem::path& folder);

}  // namespace ledrino::service
