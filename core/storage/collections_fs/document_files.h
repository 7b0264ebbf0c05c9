#pragma once
// Reading and writing the documents of a collection on disk. Every write replaces the
// whole file through a temporary file in the same directory (flushed, then renamed over
// the target), so a crash or a full disk leaves the old file whole and no reader ever
// sees half a document. The temporary's name starts with "." and ends with ".tmp", which
// the scan and the watcher ignore. The writers do not mark their writes as the program's
// own; callers do that before they call. Every writer refuses a file larger than the
// collection reader reads (kCollectionFile, checked_file.h) before anything is written:
// StorageError "{what} '{path}': it would be {N} bytes; a collection file may be at most
// 16 MiB", where `what` is the writer's own ("Failed to write request file").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"
#include "core/storage/collections_fs/disk_request_document.h"
#include "core/storage/collections_fs/manifest_records.h"

namespace corvanite {

//! `StorageError` "Failed to {verb} '{path}': {system's error text}".
CoreError file_operation_error(std::string_view verb, const std::filesystem::path& path, const std::error_code& error);

//! The size in bytes of the request file `document` makes in TOML (`toml`) or YAML, or the
//! writer's SerializationError.
Result<std::uint64_t> request_file_size(const DiskRequestDocument& document, bool toml);

//! The refusal write_new_request_file would give at `path` for the size of `document`'s
//! file, found without writing anything, so that a caller can check before it moves the
//! document's secrets to the keychain (their `$keychain:` references differ from the values
//! by a few bytes at most); the writer's SerializationError likewise.
Status check_new_request_file_size(const std::filesystem::path& path, const DiskRequestDocument& document, bool toml);

//! Writes a request document into `collection_dir`, or into its folder `folder_path` when
//! that is given and not blank (joined as given), under `file_name` when given and not
//! blank, else under the slug of the request's name with the extension `toml` or `yaml`.
//! An existing file of that name is replaced (and keeps its mode). Returns the path.
Result<std::filesystem::path> write_new_request_file(const std::filesystem::path& collection_dir, bool toml,
                                                     const DiskRequestDocument& document,
                                                     const std::optional<std::string>& folder_path,
                                                     const std::optional<std::string>& file_name);

//! Replaces the request file at `path` with the document in TOML (`toml`) or YAML;
//! "Failed to write '<path>': <why>", or the writer's SerializationError.
Status write_request_file_at(const std::filesystem::path& path, const DiskRequestDocument& document, bool toml);

//! Reads and parses one request file (format by its extension); "Failed to read '{}': {}"
//! or a `SerializationError` with the reader's message.
Result<DiskRequestDocument> read_request_file(std::string_view collection_id, const std::filesystem::path& path);

//! Writes `folder.toml` or `folder.yaml` into `folder_dir` and returns its path. Only once
//! it is written are the folder's manifests of the other names removed (a failure to
//! remove one is ignored), so a failed write leaves the old manifest in place.
Result<std::filesystem::path> write_folder_manifest(const std::filesystem::path& folder_dir, bool toml,
                                                    const DiskFolderManifest& manifest);

//! The manifest of the collection at `directory`: `collection.yaml`, else
//! `collection.toml`; with neither, a fresh manifest of `id`, `name` and `format` alone.
Result<DiskCollectionManifest> read_collection_manifest(const std::filesystem::path& directory, std::string_view id,
                                                        std::string_view name, CollectionFormat format);

//! Writes `collection.toml` or `collection.yaml` (by the manifest's `format`) into
//! `collection_dir` and returns its path; a manifest file of the other format stays.
Result<std::filesystem::path> write_collection_manifest(const std::filesystem::path& collection_dir,
                                                        const DiskCollectionManifest& manifest);

//! Writes the manifest back into the file that read_collection_manifest reads
//! (`collection.yaml`, else `collection.toml`) in that file's own syntax, whatever its
//! `format` key says, so the next read sees the change; a folder with neither gets the file
//! its `format` names. Returns the path written.
Result<std::filesystem::path> rewrite_collection_manifest(const std::filesystem::path& collection_dir,
                                                          const DiskCollectionManifest& manifest);

}  // namespace corvanite
