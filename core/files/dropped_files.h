#pragma once
// Files dropped on the import dialog. A web page (in a browser or in the desktop
// window's web view) is handed a dropped file's contents but never its path, and the
// import reads paths: the page sends the contents here, and each dropped file is kept as
// a private copy under the data folder, with its own name inside a folder of a random
// name, for the import to read.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

//! Largest dropped file kept: half the served page's largest call frame (64 MiB), which
//! carries the text escaped as JSON.
inline constexpr std::size_t kMaxDroppedFileBytes = 32u * 1024 * 1024;

//! Copies older than this are removed when the next file is dropped.
inline constexpr std::chrono::hours kDroppedFileLifetime{24};

//! The folder the copies go in: `<data_dir>/temp/dropped`.
std::filesystem::path dropped_files_dir(const std::filesystem::path& data_dir);

//! The name a dropped file is kept under: the last segment of `name` (after any "/" or
//! "\"), without control characters; "dropped-file" when nothing usable is left, and
//! "dropped-file" with the extension when the name is longer than 200 bytes.
std::string dropped_file_name(std::string_view name);

//! Writes `contents` to `<dropped_files_dir>/<16 random hex digits>/<dropped_file_name>`
//! (folders 0700, the file 0600) and returns that path. First removes the copies older
//! than kDroppedFileLifetime. InvalidConfig above kMaxDroppedFileBytes; StorageError when
//! a folder or the file cannot be written, naming it.
Result<std::string> keep_dropped_file(const std::filesystem::path& data_dir, std::string_view name,
                                      std::string_view contents);

}  // namespace corvanite
