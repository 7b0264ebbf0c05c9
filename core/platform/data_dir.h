#pragma once
// Where Corvanite keeps its files: $XDG_DATA_HOME/corvanite (default
// ~/.local/share/corvanite); without a usable home, a private folder
// corvanite-data-<uid> under the temporary folder.

#include <filesystem>

#include "core/error.h"

namespace corvanite {

//! The per-user data directory path (not created).
std::filesystem::path default_data_dir();

//! Creates `dir` with its missing parents and makes the directory itself private (0700).
//! A directory under the shared temporary folder must be ours: not a symbolic link,
//! owned by this user. Failure: StorageError "Failed to create app data directory '<dir>': <why>".
Status create_private_data_dir(const std::filesystem::path& dir);

//! Creates a folder inside the data directory (parents included) with mode 0700, like
//! the data directory itself, and narrows an existing one of this user to 0700;
//! `failure_template` has two {} for the path and the reason.
Status create_data_subdir(const std::filesystem::path& dir, const char* failure_template);

}  // namespace corvanite
