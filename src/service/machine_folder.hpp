#pragma once
// The machine folder: what belongs to this computer and this user rather than
// to a book (data-folder pointer, remembered user names, sign-in guard,
// credentials). `LEDRINO_HOME` replaces the default `~/.ledrino`.
#include <filesystem>
#include <optional>
#include <string>

#include "domain/errors.hpp"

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

// Why a machine folder with this owner and these permission bits may not be
// trusted, or nothing. As ssh treats ~/.ssh: it must belong to this user (or
// root) and be writable by nobody else, or anyone who can write there could
// plant a data-folder pointer or an administrator's password hash.
std::optional<std::string> machine_folder_problem(const std::filesystem::path& folder,
                                                  unsigned owner_uid, unsigned mode,
                                                  unsigned self_uid);

// Refuses an existing machine folder that machine_folder_problem rejects,
// with UnsafeMachineFolderError; a missing folder passes (it is created
// owner-only).
void check_machine_folder(const std::filesystem::path& folder);

class UnsafeMachineFolderError : public domain::Error {
public:
    using Error::Error;
};

}  // namespace ledrino::service
