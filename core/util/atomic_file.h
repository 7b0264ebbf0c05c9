#pragma once
// Replacing a file's content so that every reader (an editor, git, the folder watcher)
// sees the old file or the new one, never a mix, and a crash or a full disk leaves the old
// file whole.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

//! The mode a written file gets.
enum class AtomicFileMode {
  Private,       //!< always 0600, also when it replaces a file of another mode
  KeepExisting,  //!< a replaced file keeps its mode; a new file gets 0666 less the umask
};

//! What failed while replacing a file: the step ("create", "write", "flush", "replace"),
//! the path it concerned and the errno value.
struct AtomicWriteFailure {
  std::string step;
  std::filesystem::path path;
  int error = 0;
};

//! Writes `text` to a temporary file in the target's directory, flushes it to disk,
//! renames it over `path` and flushes the directory entry. The temporary is named
//! ".<name>.<8 hex digits>.tmp", which the collection scan and the folder watcher ignore. On failure the old file stays
//! as it was and the temporary file is removed.
std::expected<void, AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& path,
                                                                std::string_view text, AtomicFileMode mode);

//! `replace_file_atomically` with a private mode and a `StorageError` whose message names
//! the step, the path and the system's error text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

//! A file the user asked for (an export): `replace_file_atomically` keeping an existing
//! file's mode; StorageError "Could not write '<path>': <the system's text>".
Status write_exported_file(const std::string& path, std::string_view text);

}  // namespace corvanite
