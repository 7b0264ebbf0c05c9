#pragma once
// The file-system side of reading a collection's files: a file's whole text, a path as
// the text shown to users, and the pieces of a file name the readers decide by.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/checked_file.h"

namespace corvanite {

//! The whole content of a file as UTF-8 text, checked before it is read
//! (read_checked_file: regular files up to 16 MiB), or the reason it could not be had: the
//! operating system's description of a failed open or read, "it is a FIFO, not a regular
//! file" (a directory, socket or device likewise), the size over the limit, or a sentence
//! saying the content is not valid UTF-8. A link is followed unless `links` says
//! otherwise; `read` reads the bytes (the engine's file-read lane).
std::expected<std::string, std::string> read_collection_file_text(const std::filesystem::path& path,
                                                                  const FileReader& read = read_files_here(),
                                                                  FileLinks links = FileLinks::Follow);

//! A path as text for messages and records: what is not valid UTF-8 becomes U+FFFD and
//! every `\` becomes `/`.
std::string collection_path_text(const std::filesystem::path& path);

//! The path of `file_path` below `directory`, `/`-separated; the whole path when it does
//! not lie below it.
std::string path_below_folder(const std::filesystem::path& directory, std::string_view file_path);

//! The path's file name when it is valid UTF-8 text.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

//! The extension of a file name (after its last `.`, when that `.` is not the first
//! character) with ASCII letters folded to lower case; none when there is no extension
//! or it is not valid UTF-8.
std::optional<std::string> folded_extension(std::string_view file_name);

}  // namespace corvanite
