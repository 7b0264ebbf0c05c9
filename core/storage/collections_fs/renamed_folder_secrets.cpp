#include "core/storage/collections_fs/renamed_folder_secrets.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

namespace {

//! The folder path a folder id of the collection names: "<prefix><path><suffix>", the id
//! without a free id's ending; none for another id.
std::optional<std::string> folder_path_in(std::string_view id, std::string_view prefix, std::string_view suffix) {
  id = secret_id_without_revision(id);
  if (id.size() <= prefix.size() + suffix.size() || !id.starts_with(prefix) || !id.ends_with(suffix)) {
    return std::nullopt;
  }
  return std::string(id.substr(prefix.size(), id.size() - prefix.size() - suffix.size()));
}

//! Every folder path the folder's own sections name entries of.
std::set<std::string> named_folder_paths(const CollectionFolder& folder, std::string_view collection_id) {
  std::set<std::string> paths;
  auto add = [&paths](std::optional<std::string> path) {
    if (path) paths.insert(std::move(*path));
  };
  if (folder.auth) {
    const std::string prefix = fmt::format("auth:folder:{}:", collection_id);
    const auto fields = auth_secret_fields(*folder.auth);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!is_secret_reference(*fields[i])) continue;
      add(folder_path_in(std::string_view(*fields[i]).substr(kKeychainPrefix.size()), prefix,
                         fmt::format(":{}", kAuthSecretSlots[i])));
    }
  }
  if (folder.network) {
    const std::string& passphrase = folder.network->client_cert_passphrase;
    if (is_secret_reference(passphrase)) {
      add(folder_path_in(std::string_view(passphrase).substr(kKeychainPrefix.size()),
                         fmt::format("netcert:folder:{}:", collection_id), ""));
    }
    if (auto proxy = proxy_url_password_reference(folder.network->proxy_url)) {
      add(folder_path_in(*proxy, fmt::format("netproxy:folder:{}:", collection_id), ""));
    }
  }
  return paths;
}

//! Whether the folder path `path`, as a file names it, is one the collection no longer has:
//! a path a folder could have (no empty, `.` or `..` segment), listed by no folder, and not
//! on disk (a folder this read left out, its manifest in a conflict, is still there).
bool is_gone_folder(const CollectionSummary& collection, const std::set<std::string>& listed, std::string_view path) {
  if (listed.contains(std::string(path))) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos) {
      return false;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::error_code ec;
  return !std::filesystem::exists(std::filesystem::path(collection.directory_path) / std::string(path), ec) && !ec;
}

}  // namespace

std::map<std::string, std::string> folders_taking_gone_folder_secrets(const CollectionSummary& collection) {
  std::set<std::string> listed;
  for (const CollectionFolder& folder : collection.folders) listed.insert(folder.relative_path);
  // Each gone path with the folders naming it, and each folder with the gone paths it names.
  std::map<std::string, std::set<std::string>> namers_of;
  std::map<std::string, std::set<std::string>> gone_of;
  for (const CollectionFolder& folder : collection.folders) {
    if (!folder.auth && !folder.network) continue;
    for (const std::string& path : named_folder_paths(folder, collection.id)) {
      if (!is_gone_folder(collection, listed, path)) continue;
      namers_of[path].insert(folder.relative_path);
      gone_of[folder.relative_path].insert(path);
    }
  }
  std::map<std::string, std::string> taking;
  for (const auto& [folder, gone] : gone_of) {
    if (gone.size() != 1) continue;  // two gone folders' entries: neither is known to be its own
    if (namers_of[*gone.begin()].size() != 1) continue;  // named by two folders: neither takes them
    taking.emplace(folder, *gone.begin());
  }
  return taking;
}

SecretOwner folder_secret_owner(const CollectionSummary& collection, std::string_view folder_path) {
  SecretOwner owner = SecretOwner::folder(collection.id, std::string(folder_path));
  if (const auto taken = collection.folder_secrets_taken.find(std::string(folder_path));
      taken != collection.folder_secrets_taken.end()) {
    owner.gone_folder_path = taken->second;
  }
  return owner;
}

}  // namespace corvanite
