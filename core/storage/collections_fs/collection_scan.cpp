#include "core/storage/collections_fs/collection_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <system_error>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_manifest_reader.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/folder_manifest_reader.h"
#include "core/storage/collections_fs/manifest_names.h"
#include "core/storage/collections_fs/parse_error_messages.h"
#include "core/storage/collections_fs/request_document_reader.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! A file or directory name as text; not valid UTF-8 reads as the empty text.
std::string name_text(const fs::path& path) { return file_name_text(path).value_or(std::string()); }

bool is_request_extension(std::string_view file_name) {
  auto ext = folded_extension(file_name);
  return ext && (*ext == "yaml" || *ext == "yml" || *ext == "toml");
}

CollectionParseError read_failure(std::string_view collection_id, const fs::path& path, std::string message) {
  return CollectionParseError{std::string(collection_id), collection_path_text(path), std::move(message), std::nullopt,
                              std::nullopt};
}

//! A document's text, read on `read`'s lane. A link is followed only when it stays inside
//! the collection: a cloned folder could otherwise make any file of the user's a request.
std::expected<std::string, std::string> read_document_text(const fs::path& root, const fs::path& path,
                                                           const FileReader& read) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    // A dangling link fails as a missing file would.
    if (fs::exists(path, ec) && !resolves_inside(root, path)) {
      return std::unexpected(std::string("it is a link to a file outside the collection"));
    }
    return read_collection_file_text(path, read, FileLinks::Follow);
  }
  return read_collection_file_text(path, read, FileLinks::Refuse);
}

//! `collection.yaml` or `collection.toml` read and parsed; the messages name the file.
CollectionRead<DiskCollectionManifest> read_collection_manifest_file(const fs::path& root, const fs::path& path,
                                                                     bool toml, std::string_view collection_id,
                                                                     const FileReader& read) {
  const std::string_view shown = toml ? "collection.toml" : "collection.yaml";
  auto text = read_document_text(root, path, read);
  if (!text) {
    return std::unexpected(
        read_failure(collection_id, path, fmt::format("Failed to read {}: {}", shown, text.error())));
  }
  auto manifest = toml ? parse_toml_collection_manifest(*text) : parse_yaml_collection_manifest(*text);
  if (!manifest) {
    return std::unexpected(collection_syntax_error(collection_id, path, shown,
                                                   toml ? reader::DocumentFormat::Toml : reader::DocumentFormat::Yaml,
                                                   manifest.error()));
  }
  return std::move(*manifest);
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

std::string file_stem_text(const fs::path& path) {
  std::string name = name_text(path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

void number_blank_row_ids(std::vector<KeyValueRow>& rows, char letter) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id.empty()) rows[i].id = fmt::format("{}-{}", letter, i);
  }
}

SavedRequestItem saved_item_from_document(DiskRequestDocument doc, const fs::path& path,
                                          const std::optional<std::string>& folder, std::string_view collection_id) {
  SavedRequestItem item;
  if (!is_blank(doc.id)) {
    item.id = std::move(doc.id);
  } else {
    const std::string stem = file_stem_text(path);
    item.id = fmt::format("req-{}-{}", collection_id, slugify(stem.empty() ? std::string_view("request") : stem));
  }
  item.collection_id = std::string(collection_id);
  item.folder_path = folder;
  item.file_name = name_text(path);
  item.file_path = collection_path_text(path);
  item.name = std::move(doc.name);
  item.method = doc.method;
  item.url = std::move(doc.url);
  item.params = std::move(doc.params);
  number_blank_row_ids(item.params, 'p');
  item.headers = std::move(doc.headers);
  number_blank_row_ids(item.headers, 'h');
  item.omit_default_headers = doc.omit_default_headers;
  item.body = std::move(doc.body);
  item.body_mode = doc.body_mode;
  item.raw_language = doc.raw_language;
  item.form_data = std::move(doc.form_data);
  item.url_encoded = std::move(doc.url_encoded);
  item.network_inherit = !doc.network.has_value();
  item.network = doc.network ? std::move(*doc.network) : NetworkSettings{};
  item.disabled_json_paths = std::move(doc.disabled_json_paths);
  item.graphql_variables = std::move(doc.graphql_variables);
  item.disabled_variable_paths = std::move(doc.disabled_variable_paths);
  item.auth = std::move(doc.auth);
  item.pre_request_script = std::move(doc.pre_request_script);
  item.test_script = std::move(doc.test_script);
  item.protocol = doc.protocol;
  item.websocket = std::move(doc.websocket);
  item.grpc = std::move(doc.grpc);
  item.graphql = std::move(doc.graphql);
  item.mqtt = std::move(doc.mqtt);
  item.socketio = std::move(doc.socketio);
  return item;
}

std::optional<AuthConfig> unless_inherit(std::optional<AuthConfig> auth) {
  if (auth && auth->type == AuthType::Inherit) return std::nullopt;
  return auth;
}

bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

//! What one read of a collection folder fills.
struct CollectionScan {
  fs::path root;
  std::string_view collection_id;
  const FileReader& read;
  std::vector<CollectionFolder>& folders;
  std::vector<SavedRequestItem>& requests;
  std::vector<CollectionParseError>& unreadable;
  std::map<std::string, std::uint64_t>& fingerprints;
};

//! The folder below `entry`, or the reason it is left out (its manifest cannot be read).
CollectionRead<CollectionFolder> read_folder_entry(const CollectionScan& scan, const fs::path& entry,
                                                   const std::string& name, const std::string& rel) {
  std::error_code ec;
  if (auto manifest_file = find_folder_manifest(entry);
      manifest_file && fs::is_symlink(fs::symlink_status(*manifest_file, ec))) {
    if (fs::exists(*manifest_file, ec) && !resolves_inside(scan.root, *manifest_file)) {
      return std::unexpected(collection_read_error(scan.collection_id, *manifest_file, name_text(*manifest_file),
                                                   "it is a link to a file outside the collection"));
    }
  }
  auto manifest = read_folder_manifest(entry, scan.collection_id, scan.read);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  CollectionFolder folder;
  folder.id = fmt::format("folder-{}", slugify(rel));
  folder.name = is_blank(manifest->name) ? name : manifest->name;
  folder.relative_path = rel;
  folder.network = std::move(manifest->network);
  folder.auth = unless_inherit(std::move(manifest->auth));
  return folder;
}

//! The request in `entry`; none for a blank file, the reason when it is left out.
CollectionRead<std::optional<SavedRequestItem>> read_request_entry(const CollectionScan& scan, const fs::path& entry,
                                                                   const std::string& name,
                                                                   const std::optional<std::string>& relative_path) {
  auto text = read_document_text(scan.root, entry, scan.read);
  if (!text) return std::unexpected(collection_read_error(scan.collection_id, entry, name, text.error()));
  if (is_blank(*text)) return std::optional<SavedRequestItem>{};
  auto doc = parse_request_document(*text, entry, scan.collection_id);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const std::uint64_t fingerprint = collection_file_fingerprint(*text);
  scan.fingerprints.insert_or_assign(collection_path_text(entry), fingerprint);
  SavedRequestItem item = saved_item_from_document(std::move(*doc), entry, relative_path, scan.collection_id);
  item.file_revision = collection_file_revision(fingerprint);
  return std::optional<SavedRequestItem>(std::move(item));
}

//! Walks one directory in name order (bytewise): hidden names are skipped, a directory is
//! a folder (its entry first, then its contents), a `yaml`/`yml`/`toml` file other than a
//! manifest is a request. Links to directories are not followed, so a link that points
//! out of the collection (or at one of its own parents) exposes nothing. A file or folder
//! that cannot be read is recorded in `unreadable` (a folder with everything below it) and
//! the walk goes on; only a directory that cannot be listed fails, and the caller records
//! that for a folder below the root.
CollectionRead<void> scan_collection_dir(const CollectionScan& scan, const fs::path& directory,
                                         const std::optional<std::string>& relative_path) {
  std::vector<fs::directory_entry> entries;
  {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) {
      return std::unexpected(read_failure(scan.collection_id, directory,
                                          fmt::format("Failed to read collection directory: {}", ec.message())));
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
  }
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().string() < b.path().filename().string();
  });

  for (const auto& entry : entries) {
    const std::string name = name_text(entry.path());
    if (is_hidden_entry_name(name)) continue;
    std::error_code ec;
    const bool is_link = entry.is_symlink(ec);
    const bool is_dir = entry.is_directory(ec);
    if (is_dir) {
      if (is_link) continue;
      const std::string rel = relative_path ? fmt::format("{}/{}", *relative_path, name) : name;
      auto folder = read_folder_entry(scan, entry.path(), name, rel);
      if (!folder) {
        scan.unreadable.push_back(std::move(folder.error()));
        continue;
      }
      scan.folders.push_back(std::move(*folder));
      if (auto below = scan_collection_dir(scan, entry.path(), rel); !below) {
        scan.unreadable.push_back(std::move(below.error()));
      }
      continue;
    }
    if (is_manifest_file_name(name) || !is_request_extension(entry.path().filename().string())) continue;
    auto request = read_request_entry(scan, entry.path(), name, relative_path);
    if (!request) {
      scan.unreadable.push_back(std::move(request.error()));
      continue;
    }
    if (*request) scan.requests.push_back(std::move(**request));
  }
  return {};
}

//! The collection manifest that read_collection_root reads, if there is one.
struct TopManifest {
  DiskCollectionManifest manifest;
  bool toml = false;
};

//! `collection.yaml`, or without it `collection.toml`, read.
CollectionRead<std::optional<TopManifest>> read_top_manifest(std::string_view id, const fs::path& directory,
                                                             const FileReader& read) {
  const fs::path yaml_manifest = directory / "collection.yaml";
  const fs::path toml_manifest = directory / "collection.toml";
  const bool toml = !exists_following_links(yaml_manifest);
  const fs::path& path = toml ? toml_manifest : yaml_manifest;
  if (toml && !exists_following_links(toml_manifest)) return std::optional<TopManifest>();
  DiskCollectionManifest manifest = CORV_TRY(read_collection_manifest_file(directory, path, toml, id, read));
  return std::optional<TopManifest>(TopManifest{std::move(manifest), toml});
}

}  // namespace

std::uint64_t collection_file_fingerprint(std::string_view text) {
  return static_cast<std::uint64_t>(std::hash<std::string_view>{}(text)) ^ (static_cast<std::uint64_t>(text.size()) << 1);
}

std::string collection_file_revision(std::uint64_t fingerprint) { return fmt::format("{:016x}", fingerprint); }

CollectionRead<CollectionSummary> read_collection_root(std::string_view id, std::string_view workspace_id,
                                                       std::string_view name, const fs::path& directory,
                                                       CollectionFormat format, const FileReader& read) {
  CollectionSummary summary;
  summary.id = std::string(id);
  summary.workspace_id = std::string(workspace_id);
  summary.name = std::string(name);
  summary.directory_path = collection_path_text(directory);
  summary.format = format;

  if (auto top = CORV_TRY(read_top_manifest(id, directory, read))) {
    summary.format = top->toml ? CollectionFormat::Toml : top->manifest.format;
    summary.name = std::move(top->manifest.name);
    summary.network = std::move(top->manifest.network);
    summary.auth = unless_inherit(std::move(top->manifest.auth));
  }

  std::error_code ec;
  if (fs::exists(directory, ec)) {
    const CollectionScan scan{directory,        id, read, summary.folders, summary.requests, summary.unreadable_files,
                              summary.read_fingerprints};
    CORV_TRY(scan_collection_dir(scan, directory, std::nullopt));
  }
  std::stable_sort(summary.folders.begin(), summary.folders.end(),
                   [](const auto& a, const auto& b) { return a.relative_path < b.relative_path; });
  summary.folders.erase(std::unique(summary.folders.begin(), summary.folders.end(),
                                    [](const auto& a, const auto& b) { return a.relative_path == b.relative_path; }),
                        summary.folders.end());
  std::stable_sort(summary.requests.begin(), summary.requests.end(),
                   [](const auto& a, const auto& b) { return a.file_name < b.file_name; });
  return summary;
}

Status check_folder_path_reads(std::string_view id, const fs::path& directory,
                               const std::optional<std::string>& folder, const FileReader& read) {
  auto refused = [&](const CollectionParseError& left_out) {
    const fs::path relative = fs::path(left_out.file_path).lexically_relative(directory);
    const std::string shown = relative.empty() || *relative.begin() == ".." ? left_out.file_path
                                                                             : relative.generic_string();
    return make_error(CoreErrorKind::SerializationError, fmt::format("{}: {}", shown, left_out.message));
  };
  if (auto top = read_top_manifest(id, directory, read); !top) return refused(top.error());
  if (!folder || folder->empty()) return {};
  std::vector<CollectionFolder> folders;
  std::vector<SavedRequestItem> requests;
  std::vector<CollectionParseError> unreadable;
  std::map<std::string, std::uint64_t> fingerprints;
  const CollectionScan scan{directory, id, read, folders, requests, unreadable, fingerprints};
  fs::path at = directory;
  std::string rel;
  for (const auto& part : fs::path(*folder)) {
    if (part.empty()) continue;
    at /= part;
    const std::string name = name_text(at);
    rel = rel.empty() ? name : fmt::format("{}/{}", rel, name);
    std::error_code ec;
    // What does not exist yet is made by the write, without a manifest.
    if (!fs::is_directory(at, ec)) break;
    if (auto read_folder = read_folder_entry(scan, at, name, rel); !read_folder) return refused(read_folder.error());
  }
  return {};
}

}  // namespace corvanite
