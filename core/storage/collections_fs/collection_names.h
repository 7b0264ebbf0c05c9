#pragma once
// The small naming rules of collections on disk: directory names for folders, free file
// names, folder paths sent by the interface, request ids, and the format test.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/util/slug.h"

namespace corvanite {

//! The slug of a folder's display name, or "folder" when it holds no ASCII letter or digit.
std::string folder_dir_name(std::string_view name);

//! True for a directory entry that collection reads never look at: a name that begins
//! with "." or ends with "~", ".tmp" or ".swp" (case-sensitive).
bool is_hidden_entry_name(std::string_view name);

//! The first of `base`, `base-2`, `base-3`, … (each with ".<extension>" when one is given)
//! that names nothing in `dir` and is not a manifest file name. Returns the name only.
std::string unique_path_in_dir(const std::filesystem::path& dir, std::string_view base,
                               std::optional<std::string_view> extension = std::nullopt);

//! A folder path from the interface as a relative path: white space trimmed, `/` trimmed
//! at both ends, then every segment must be one plain directory name. Segments that
//! collection reads hide (see is_hidden_entry_name) are refused too, so that `.git` and
//! editor leftovers are never a target.
//! Failures: InvalidConfig "Folder path cannot be empty"; "Invalid folder path '<trimmed>'".
Result<std::filesystem::path> resolve_folder_path(std::string_view folder_path);

//! "req-<slug of name>-<8 random lower-case hex digits>".
std::string new_request_id(std::string_view name);

//! True when the trimmed, ASCII-lower-cased text is exactly "toml".
bool is_toml_format(std::string_view format_or_extension);

}  // namespace corvanite
