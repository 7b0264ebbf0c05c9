#include "core/storage/collections_fs/collection_scan.h"

#include <fmt/format.h>

#include <algorithm>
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

//! `collection.yaml` or `collection.toml` read and parsed; the messages name the file.
CollectionRead<DiskCollectionManifest> read_collection_manifest_file(const fs::path& path, bool toml,
                                                                     std::string_view collection_id) {
  const std::string_view shown = toml ? "collection.toml" : "collection.yaml";
  auto text = read_collection_file_text(path);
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

}  // namespace

CollectionRead<void> scan_collection_dir(const fs::path& directory, const std::optional<std::string>& relative_path,
                                         std::string_view collection_id, std::vector<CollectionFolder>& folders,
                                         std::vector<SavedRequestItem>& requests) {
  std::vector<fs::directory_entry> entries;
  {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) {
      return std::unexpected(
          read_failure(collection_id, directory, fmt::format("Failed to read collection directory: {}", ec.message())));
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
      auto manifest = read_folder_manifest(entry.path(), collection_id);
      if (!manifest) return std::unexpected(std::move(manifest.error()));
      CollectionFolder folder;
      folder.id = fmt::format("folder-{}", slugify(rel));
      folder.name = is_blank(manifest->name) ? name : manifest->name;
      folder.relative_path = rel;
      folder.network = std::move(manifest->network);
      folder.auth = unless_inherit(std::move(manifest->auth));
      folders.push_back(std::move(folder));
      CORV_TRY(scan_collection_dir(entry.path(), rel, collection_id, folders, requests));
      continue;
    }
    if (is_manifest_file_name(name) || !is_request_extension(entry.path().filename().string())) continue;
    auto text = read_collection_file_text(entry.path());
    if (!text) return std::unexpected(collection_read_error(collection_id, entry.path(), name, text.error()));
    if (is_blank(*text)) continue;
    auto doc = parse_request_document(*text, entry.path(), collection_id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    requests.push_back(saved_item_from_document(std::move(*doc), entry.path(), relative_path, collection_id));
  }
  return {};
}

CollectionRead<CollectionSummary> read_collection_root(std::string_view id, std::string_view workspace_id,
                                                       std::string_view name, const fs::path& directory,
                                                       CollectionFormat format) {
  CollectionSummary summary;
  summary.id = std::string(id);
  summary.workspace_id = std::string(workspace_id);
  summary.name = std::string(name);
  summary.directory_path = collection_path_text(directory);
  summary.format = format;

  const fs::path yaml_manifest = directory / "collection.yaml";
  const fs::path toml_manifest = directory / "collection.toml";
  std::optional<DiskCollectionManifest> manifest;
  if (exists_following_links(yaml_manifest)) {
    manifest = CORV_TRY(read_collection_manifest_file(yaml_manifest, false, id));
    summary.format = manifest->format;
  } else if (exists_following_links(toml_manifest)) {
    manifest = CORV_TRY(read_collection_manifest_file(toml_manifest, true, id));
    summary.format = CollectionFormat::Toml;
  }
  if (manifest) {
    summary.name = std::move(manifest->name);
    summary.network = std::move(manifest->network);
    summary.auth = unless_inherit(std::move(manifest->auth));
  }

  std::error_code ec;
  if (fs::exists(directory, ec)) {
    CORV_TRY(scan_collection_dir(directory, std::nullopt, id, summary.folders, summary.requests));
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

}  // namespace corvanite
