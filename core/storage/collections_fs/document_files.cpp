/*
 * Turns request documents and manifests into files and back. The writers first render the whole
 * text, or at least render it before touching the target file, then pass it to write_document,
 * which settles line endings, checks the size and replaces the file in one step. Reading goes
 * through read_collection_file_text and then a parser. Failures of the disk and of size come back
 * as StorageError, failures to render or parse as SerializationError. The two functions that look
 * for an existing collection manifest must try the names in the same order.
 */
#include "core/storage/collections_fs/document_files.h"

#include <cstring>

#include <fmt/format.h>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/line_endings.h"
#include "core/storage/collections_fs/collection_manifest_reader.h"
#include "core/storage/collections_fs/document_writers.h"
#include "core/storage/collections_fs/request_document_reader.h"
#include "core/util/atomic_file.h"
#include "core/util/checked_file.h"
#include "core/util/slug.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

namespace fs = std::filesystem;

std::string system_text(const std::error_code& error) {
  // Errors of these two categories are worded by strerror, as write_document words its own
  // failures, so both read alike; other categories supply their own text.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return std::strerror(error.value());
  }
  return error.message();
}

CoreError storage_error(std::string message) { return CoreError{CoreErrorKind::StorageError, std::move(message)}; }

//! "{what} '{path}': {system's error text}" when creating `dir` fails.
Status make_directories(const fs::path& dir, std::string_view what) {
  std::error_code error;
  fs::create_directories(dir, error);
  // A directory that already exists is no error for create_directories, so callers need not look
  // first.
  if (error) return std::unexpected(storage_error(fmt::format("{} '{}': {}", what, dir.string(), system_text(error))));
  return {};
}

//! "{what} '{path}': it would be {N} bytes; a collection file may be at most 16 MiB" for a
//! file the collection reader would refuse.
Status check_file_size(const fs::path& path, std::uint64_t size, std::string_view what) {
  // The limit itself is allowed: with 16 MiB, 16777216 bytes pass and 16777217 are refused.
  if (size <= kCollectionFile.max_bytes) return {};
  return std::unexpected(storage_error(
      fmt::format("{} '{}': it would be {} bytes; {}", what, path.string(), size, file_limit_text(kCollectionFile))));
}

constexpr std::string_view kWriteRequestFile = "Failed to write request file";

//! Replaces `path` with `text` in the line endings the file has (a file committed from
//! Windows keeps its CRLF, so that a save shows in git as what changed, not the whole
//! file); "{what} '{path}': {system's error text}" on failure.
Status write_document(const fs::path& path, std::string_view lf_text, std::string_view what) {
  std::string crlf_text;
  // The existing file has to be looked at before it is replaced, as its line endings are gone
  // afterwards. `crlf_text` stays empty for any other ending, and the next line then takes the LF
  // text as it is.
  if (line_endings_of_file(path) == LineEndings::Crlf) crlf_text = with_line_endings(lf_text, LineEndings::Crlf);
  const std::string_view text = crlf_text.empty() ? lf_text : std::string_view(crlf_text);
  // Measured after the conversion, since CRLF adds a byte per line: an LF text of 1000 bytes in 40
  // lines, each ended by a line feed, counts as 1040.
  CORV_TRY(check_file_size(path, text.size(), what));
  auto written = replace_file_atomically(path, text, AtomicFileMode::KeepExisting);
  if (!written) {
    return std::unexpected(
        storage_error(fmt::format("{} '{}': {}", what, path.string(), std::strerror(written.error().error))));
  }
  return {};
}

bool blank(const std::optional<std::string>& text) { return !text || trim_unicode_whitespace(*text).empty(); }

}  // namespace

CoreError file_operation_error(std::string_view verb, const fs::path& path, const std::error_code& error) {
  return storage_error(fmt::format("Failed to {} '{}': {}", verb, path.string(), system_text(error)));
}

Result<std::uint64_t> request_file_size(const DiskRequestDocument& document, bool toml) {
  // The size is found by rendering the document in full, so this costs as much as preparing a
  // write and can fail in the same way.
  const std::string text = CORV_TRY(write_request_document(document, toml));
  return text.size();
}

Status check_new_request_file_size(const fs::path& path, const DiskRequestDocument& document, bool toml) {
  // Shares kWriteRequestFile with write_new_request_file, so that the early refusal and the one at
  // the write have the same wording.
  return check_file_size(path, CORV_TRY(request_file_size(document, toml)), kWriteRequestFile);
}

Result<fs::path> write_new_request_file(const fs::path& collection_dir, bool toml, const DiskRequestDocument& document,
                                        const std::optional<std::string>& folder_path,
                                        const std::optional<std::string>& file_name) {
  // Rendered before any directory is made, so a document that cannot be serialized leaves no empty
  // folder behind.
  const std::string text = CORV_TRY(write_request_document(document, toml));
  const fs::path dir = blank(folder_path) ? collection_dir : collection_dir / *folder_path;
  CORV_TRY(make_directories(dir, "Failed to create collection directory"));
  // A given file name is used whole, extension included; `toml` then decides only the syntax of
  // the text, and the caller has to keep the two in agreement.
  const std::string name =
      blank(file_name) ? fmt::format("{}.{}", slugify(document.name), toml ? "toml" : "yaml") : *file_name;
  const fs::path path = dir / name;
  CORV_TRY(write_document(path, text, kWriteRequestFile));
  return path;
}

Status write_request_file_at(const fs::path& path, const DiskRequestDocument& document, bool toml) {
  const std::string text = CORV_TRY(write_request_document(document, toml));
  return write_document(path, text, "Failed to write");
}

Result<DiskRequestDocument> read_request_file(std::string_view collection_id, const fs::path& path) {
  auto text = read_collection_file_text(path);
  if (!text) return std::unexpected(storage_error(fmt::format("Failed to read '{}': {}", path.string(), text.error())));
  auto document = parse_request_document(*text, path, collection_id);
  // The kind tells callers whether the file could not be read (StorageError) or was read but did
  // not parse (SerializationError).
  if (!document) return make_error(CoreErrorKind::SerializationError, document.error().message);
  return std::move(*document);
}

Result<fs::path> write_folder_manifest(const fs::path& folder_dir, bool toml, const DiskFolderManifest& manifest) {
  CORV_TRY(make_directories(folder_dir, "Failed to create folder"));
  const fs::path target = folder_dir / (toml ? "folder.toml" : "folder.yaml");
  auto text = folder_manifest_text(manifest, toml);
  if (!text) return make_error(CoreErrorKind::SerializationError, text.error());
  CORV_TRY(write_document(target, *text, "Failed to write"));
  // Any manifest of another name would be read before or instead of the one written.
  for (const char* other : {"folder.yaml", "folder.yml", "folder.toml"}) {
    const fs::path path = folder_dir / other;
    std::error_code ignored;
    // The file just written is skipped, and so is a directory that happens to bear a manifest's
    // name. With `toml` set, folder.toml stays while folder.yaml and folder.yml go. Errors land in
    // `ignored`, because the new manifest is already in place and the call has succeeded.
    if (path != target && fs::exists(path, ignored) && !fs::is_directory(path, ignored)) fs::remove(path, ignored);
  }
  return target;
}

Result<DiskCollectionManifest> read_collection_manifest(const fs::path& directory, std::string_view id,
                                                        std::string_view name, CollectionFormat format) {
  // YAML comes first, so collection.yaml wins when both files exist. rewrite_collection_manifest
  // relies on this same order to change the file that is read here.
  for (const bool toml : {false, true}) {
    const char* file = toml ? "collection.toml" : "collection.yaml";
    const fs::path path = directory / file;
    std::error_code ignored;
    if (!fs::exists(path, ignored)) continue;
    auto text = read_collection_file_text(path);
    if (!text) return std::unexpected(storage_error(text.error()));
    auto manifest = toml ? parse_toml_collection_manifest(*text) : parse_yaml_collection_manifest(*text);
    if (!manifest) {
      // A manifest that does not parse ends the search. Going on to the other file, or to a fresh
      // manifest, would hide the broken one, and a later rewrite would then replace its contents.
      return make_error(CoreErrorKind::SerializationError, fmt::format("{}: {}", file, manifest.error().message));
    }
    return std::move(*manifest);
  }
  // Built in memory only; no file appears until a caller writes the manifest.
  DiskCollectionManifest fresh;
  fresh.id = std::string(id);
  fresh.name = std::string(name);
  fresh.format = format;
  return fresh;
}

Result<fs::path> write_collection_manifest(const fs::path& collection_dir, const DiskCollectionManifest& manifest) {
  CORV_TRY(make_directories(collection_dir, "Failed to create collection folder"));
  // Here the manifest's own `format` picks both the file name and, through
  // collection_manifest_text, the syntax.
  const bool toml = manifest.format == CollectionFormat::Toml;
  const fs::path target = collection_dir / (toml ? "collection.toml" : "collection.yaml");
  auto text = collection_manifest_text(manifest);
  if (!text) return make_error(CoreErrorKind::SerializationError, text.error());
  CORV_TRY(write_document(target, *text, "Failed to write collection manifest"));
  return target;
}

Result<fs::path> rewrite_collection_manifest(const fs::path& collection_dir, const DiskCollectionManifest& manifest) {
  for (const bool toml : {false, true}) {
    const fs::path path = collection_dir / (toml ? "collection.toml" : "collection.yaml");
    std::error_code ignored;
    if (!fs::exists(path, ignored)) continue;
    // The syntax follows the file found, not the manifest. If collection.yaml holds a manifest
    // whose `format` is Toml, it is written back as YAML, since the reader picks its parser by
    // file name.
    auto text = collection_manifest_text(manifest, toml);
    if (!text) return make_error(CoreErrorKind::SerializationError, text.error());
    CORV_TRY(write_document(path, *text, "Failed to write collection manifest"));
    return path;
  }
  return write_collection_manifest(collection_dir, manifest);
}

}  // namespace corvanite
