/*
 * Finds a folder's manifest on disk, reads its text and parses it into a record. Having no
 * manifest, or a blank one, is an ordinary outcome that gives a default record, so an error means
 * a file was found but could not be read or parsed. Both kinds of error carry the collection id,
 * the path and a display name.
 */
#include "core/storage/collections_fs/folder_manifest_reader.h"

#include <sys/stat.h>

#include <array>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/parse_error_messages.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

// The order is the precedence: with both `folder.yml` and `folder.toml` present, the first is read
// and the second ignored.
constexpr std::array<std::string_view, 3> kManifestExtensions{"yaml", "yml", "toml"};

}  // namespace

std::optional<std::filesystem::path> find_folder_manifest(const std::filesystem::path& directory) {
  for (std::string_view extension : kManifestExtensions) {
    std::filesystem::path candidate = directory / ("folder." + std::string(extension));
    struct stat info {};
    // A failed stat, as for a dangling link, only moves the search to the next name.
    if (::stat(candidate.c_str(), &info) == 0) return candidate;
  }
  return std::nullopt;
}

reader::DocumentRead<DiskFolderManifest> parse_folder_manifest(std::string_view text, reader::DocumentFormat format) {
  return reader::read_document<DiskFolderManifest>(text, format);
}

std::expected<DiskFolderManifest, CollectionParseError> read_folder_manifest(const std::filesystem::path& directory,
                                                                             std::string_view collection_id,
                                                                             const FileReader& read) {
  auto path = find_folder_manifest(directory);
  if (!path) return DiskFolderManifest{};
  const std::string shown_name = file_name_text(*path).value_or("folder.yaml");
  auto text = read_collection_file_text(*path, read);
  if (!text) return std::unexpected(collection_read_error(collection_id, *path, shown_name, text.error()));
  // Blank text returns here and never reaches the parser.
  if (trim_unicode_whitespace(*text).empty()) return DiskFolderManifest{};
  // The extension is compared as written: only `folder.toml` itself is TOML.
  const reader::DocumentFormat format =
      path->extension() == ".toml" ? reader::DocumentFormat::Toml : reader::DocumentFormat::Yaml;
  auto manifest = parse_folder_manifest(*text, format);
  if (manifest) return std::move(*manifest);
  return std::unexpected(collection_syntax_error(collection_id, *path, shown_name, format, manifest.error()));
}

}  // namespace corvanite
