#pragma once
// Finding and reading a folder's manifest (`folder.yaml`, `folder.yml` or `folder.toml`).

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/reader/document_reader.h"
#include "core/storage/collections_fs/collection_parse_error.h"
#include "core/storage/collections_fs/manifest_records.h"
#include "core/util/checked_file.h"

namespace corvanite {

//! The first of `folder.yaml`, `folder.yml`, `folder.toml` in `directory` that the file
//! system answers for (links followed); an entry of any kind, a directory included, is
//! found and ends the search. None when no name answers. Never fails.
std::optional<std::filesystem::path> find_folder_manifest(const std::filesystem::path& directory);

//! A manifest's text read as a DiskFolderManifest; a YAML text must hold exactly one
//! document (a text of comments only is the empty manifest).
reader::DocumentRead<DiskFolderManifest> parse_folder_manifest(std::string_view text, reader::DocumentFormat format);

//! The manifest of the folder at `directory`: the empty manifest when it has none or its
//! text is blank; TOML when the manifest's extension is exactly `toml`, YAML otherwise. A
//! failed read (invalid UTF-8 included) gives "Failed to read '<name>': <reason>" without
//! a position; a fault of the reader the syntax-error record with line and column.
std::expected<DiskFolderManifest, CollectionParseError> read_folder_manifest(const std::filesystem::path& directory,
                                                                             std::string_view collection_id,
                                                                             const FileReader& read = read_files_here());

}  // namespace corvanite
