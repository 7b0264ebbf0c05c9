/*
 * Turns the chosen paths into one flat set of collections and environments, plus a source entry
 * for each path whether it could be read or not. import_from_paths sends each path through
 * read_one_path, which either gives a whole folder to the Bruno reader or reads one file, parses
 * its text and hands the document to parse_import_source. Once all paths are done, a last pass
 * over the gathered results clears keychain references and resets the requests. File contents come
 * through the FileReader passed in, while the folder and manifest checks ask the file system
 * directly.
 */
#include "core/transfer/import_paths.h"

#include <fmt/core.h>

#include <filesystem>
#include <system_error>

#include "core/reader/json_parser.h"
#include "core/reader/yaml_plain_value.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/secret_vault.h"
#include "core/transfer/bruno/bruno_folder_import.h"
#include "core/transfer/import_source.h"
#include "core/url/url_password.h"
#include "core/util/utf8.h"

namespace corvanite::transfer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBrunoManifest = "bruno.json";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

//! The last component as text; empty when there is none or it is not valid UTF-8.
std::string file_name_of(const fs::path& path) {
  std::string name = path.filename().string();
  if (name == "." || name == ".." || !is_valid_utf8(name)) return {};
  return name;
}

//! The text after the last '.', none when the only '.' is the first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  // ".bru" has no extension, "get.bru" gives "bru" and "a." gives an empty text, which still
  // counts as a value. The view points into the name and must not outlive it.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool holds_bruno_manifest(const fs::path& dir) {
  std::error_code ec;
  // With an error_code the check answers false for a missing or unreachable path instead of
  // throwing.
  return fs::is_regular_file(dir / kBrunoManifest, ec);
}

Result<std::string> read_import_file(std::string_view path_text, const fs::path& path, std::string_view file_name,
                                     const FileReader& read) {
  auto read_bytes = read(path, kImportFile);
  if (!read_bytes) {
    const FileFault& fault = read_bytes.error();
    if (fault.reason == FileFault::Reason::TooLarge) {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}' is {} MB; files over 64 MB are not imported",
                                                                  file_name, fault.size / (1024 * 1024)));
    }
    return make_error(CoreErrorKind::StorageError, fmt::format("Cannot read '{}': {}", path_text, fault.text));
  }
  std::string bytes = std::move(*read_bytes);
  std::string text = is_valid_utf8(bytes) ? std::move(bytes) : utf8_lossy(bytes);
  // Leading marks are counted first and erased in one go: two of them give 6, so the text starts
  // at byte 6.
  std::size_t marks = 0;
  while (std::string_view(text).substr(marks).starts_with(kByteOrderMark)) marks += kByteOrderMark.size();
  text.erase(0, marks);
  return text;
}

Result<ParsedImport> read_one_path(const std::string& path_text, std::string_view file_name, const FileReader& read) {
  const fs::path path(path_text);
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    if (!holds_bruno_manifest(path)) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("'{}' is a folder without bruno.json: choose a Bruno collection folder or a file",
                                    file_name));
    }
    return import_bruno_folder(path, read);
  }
  // Picking one file of a Bruno collection imports the whole collection: "/x/api/get.bru" reads
  // "/x/api" when bruno.json lies beside it. A .bru file whose own folder has no manifest goes on
  // to the JSON and YAML parsers.
  if ((extension_of(file_name) == "bru" || file_name == kBrunoManifest) && holds_bruno_manifest(path.parent_path())) {
    return import_bruno_folder(path.parent_path(), read);
  }
  const std::string text = CORV_TRY(read_import_file(path_text, path, file_name, read));
  const reader::Value document = CORV_TRY(parse_import_text(text, file_name));
  return parse_import_source(document, import_fallback_name(path_text));
}

void blank_network(NetworkSettings& network) {
  blank_keychain_reference(network.client_cert_passphrase);
  // blank_keychain_reference would not do here: it looks at the start of the whole text, while the
  // reference sits inside the URL as its password.
  if (auto password = url::url_password(network.proxy_url); password && password->starts_with(kKeychainPrefix)) {
    network.proxy_url = url::replace_url_password(network.proxy_url, "");
  }
}

void blank_auth(AuthConfig& auth) {
  for (std::string* field : auth_secret_fields(auth)) blank_keychain_reference(*field);
}

// Called on a collection's root, it reaches requests at any depth by recursion. The collection's
// variables lie outside this tree, so the caller blanks them itself.
void blank_folder(Folder& folder) {
  if (folder.auth) blank_auth(*folder.auth);
  if (folder.network) blank_network(*folder.network);
  for (auto& request : folder.requests) {
    blank_auth(request.auth);
    blank_network(request.network);
    request.dirty = false;
    request.collection_id.reset();
  }
  for (auto& sub : folder.folders) blank_folder(sub);
}

}  // namespace

void blank_keychain_reference(std::string& text) {
  if (text.size() >= kKeychainPrefix.size() && text.starts_with(kKeychainPrefix)) text.clear();
}

std::string import_fallback_name(std::string_view path_text) {
  const fs::path path{std::string(path_text)};
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "Imported";
  std::string_view stem = name;
  // "shop.postman_collection.json" loses ".json" here, then ".postman_collection" below, which
  // leaves "shop". The loops also remove a suffix that is repeated.
  if (auto ext = extension_of(name)) stem.remove_suffix(ext->size() + 1);
  while (stem.ends_with(".postman_collection")) stem.remove_suffix(std::string_view(".postman_collection").size());
  while (stem.ends_with(".corvanite")) stem.remove_suffix(std::string_view(".corvanite").size());
  return std::string(stem);
}

Result<reader::Value> parse_import_text(std::string_view text, std::string_view file_name) {
  // JSON goes first, with repeated keys merged. Its error is dropped because the YAML parser gets
  // the same text next; if both fail, one message stands for both.
  auto json = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  if (json) return std::move(*json);
  auto yaml = reader::yaml_plain_value(text);
  if (yaml) return std::move(*yaml);
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("'{}' is not a JSON or YAML file Corvanite can import", file_name));
}

ImportedSources import_from_paths(const std::vector<std::string>& paths, const FileReader& read) {
  ImportedSources out;
  for (const auto& path_text : paths) {
    const std::string file_name = file_name_of(fs::path(path_text));
    auto parsed = read_one_path(path_text, file_name, read);
    // The entry starts out as a failure: a path that cannot be read keeps no format and "Not
    // recognised", while a parsed one has both replaced below.
    ImportSourceInfo source{path_text, file_name, std::nullopt, "Not recognised", std::nullopt};
    if (!parsed) {
      source.error = parsed.error().display();
      out.sources.push_back(std::move(source));
      continue;
    }
    source.format = parsed->format;
    source.format_label = std::string(import_format_label(parsed->format));
    for (auto& warning : parsed->warnings) {
      out.warnings.push_back(paths.size() > 1 ? fmt::format("{}: {}", file_name, warning) : std::move(warning));
    }
    for (auto& c : parsed->collections) {
      out.collections.push_back(std::move(c));
      // Added together with its collection so that both lists share their indexes, even when one
      // path yields several collections.
      out.collection_paths.push_back(path_text);
    }
    for (auto& e : parsed->environments) out.environments.push_back(std::move(e));
    out.sources.push_back(std::move(source));
  }
  for (auto& collection : out.collections) {
    blank_folder(collection.root);
    for (auto& v : collection.variables) blank_keychain_reference(v.value);
  }
  for (auto& environment : out.environments) {
    for (auto& v : environment.variables) blank_keychain_reference(v.value);
  }
  return out;
}

}  // namespace corvanite::transfer
