#include "core/storage/collections_fs/collection_startup.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>

#include <mutex>

#include "core/storage/storage.h"
#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_folder_overlap.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/request_id_files.h"
#include "core/storage/collections_fs/secret_entry_follow.h"
#include "core/storage/secret_vault.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

struct RegistryRow {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string directory_path;
  std::string format;
};

Result<std::vector<RegistryRow>> read_registry_rows(const Storage& storage) {
  auto guard = CORV_TRY(lock_db(storage));
  std::vector<RegistryRow> rows;
  try {
    SQLite::Statement query(guard.db(),
                            "SELECT id, workspace_id, name, directory_path, format FROM collections_registry ORDER BY "
                            "created_at ASC");
    while (query.executeStep()) {
      rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString(),
                      query.getColumn(3).getString(), query.getColumn(4).getString()});
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return rows;
}

//! The demonstration request: a GET to a public echo service that answers with the
//! request it received.
RequestTabState demo_request() {
  RequestTabState tab = new_request_tab("req-get-echo", "Get Echo Payload");
  tab.url = "https://httpbin.org/get?page=1&limit=25";
  tab.params = {KeyValueRow{"p-1", "page", "1", "Page number", true},
                KeyValueRow{"p-2", "limit", "25", "Items per page", true}};
  tab.headers = {KeyValueRow{"h-1", "Accept", "application/json", "JSON response", true}};
  return tab;
}

CollectionFormat format_of(const RegistryRow& row) {
  return is_toml_format(row.format) ? CollectionFormat::Toml : CollectionFormat::Yaml;
}

//! Collections whose folders already overlap (made before such folders were refused, or
//! by hand in the table) are named in the log: their shared files are left as they are.
void report_overlapping_folders(const std::vector<RegistryRow>& rows) {
  std::vector<std::vector<std::string>> folders;
  folders.reserve(rows.size());
  for (const auto& row : rows) folders.push_back(resolved_folder_names(std::filesystem::path(row.directory_path)));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      if (!folder_overlap(folders[i], folders[j])) continue;
      spdlog::warn(
          "The folders of the collections '{}' ({}) in '{}' and '{}' ({}) in '{}' overlap: the files they share are "
          "left as they are, and neither removes them",
          shortened_for_message(rows[i].name), rows[i].id, rows[i].directory_path, shortened_for_message(rows[j].name),
          rows[j].id, rows[j].directory_path);
    }
  }
}

//! The collection's requests as this data folder last saw them whole (request_id_files.h):
//! each listed id at its remembered file, nothing else read.
CollectionSummary remembered_summary(const CollectionStore& store, const std::string& id,
                                     const std::filesystem::path& directory) {
  CollectionSummary before;
  before.id = id;
  before.directory_path = collection_path_text(directory);
  if (!store.id_files) return before;
  for (const auto& [request_id, file] : store.id_files->files_of(id)) {
    SavedRequestItem request;
    request.id = request_id;
    request.file_path = collection_path_text(directory / std::filesystem::path(file));
    before.requests.push_back(std::move(request));
  }
  return before;
}

}  // namespace

Result<bool> load_registered_collections(const Storage& storage, CollectionStore& store) {
  const auto rows = CORV_TRY(read_registry_rows(storage));
  if (rows.empty()) return false;
  report_overlapping_folders(rows);
  {
    std::lock_guard lock(store.registry_mutex);
    for (const auto& row : rows) {
      store.starting.push_back(
          {row.id, row.workspace_id, row.name, std::filesystem::path(row.directory_path), format_of(row)});
    }
  }
  std::vector<FollowedRequestFile> followed;
  for (const auto& row : rows) {
    const std::filesystem::path directory(row.directory_path);
    const CollectionSummary before = remembered_summary(store, row.id, directory);
    auto registered =
        register_collection_naming_failure(store, row.id, row.workspace_id, row.name, directory, format_of(row));
    if (!registered) continue;
    for (FollowedRequestFile& one : followed_request_files(before, *registered)) followed.push_back(std::move(one));
  }
  // A request renamed while the engine was stopped, followed by the read as the watcher
  // follows one renamed while it runs: its entries follow its file.
  if (store.vault && !followed.empty()) (void)follow_request_entries(*store.vault, store, followed);
  std::lock_guard lock(store.registry_mutex);
  store.starting.clear();
  return true;
}

Status seed_demo_collection(const Storage& storage, CollectionStore& store, const std::filesystem::path& data_dir) {
  // Asked again: a collection registered meanwhile (made on a page) means no demo.
  if (!CORV_TRY(read_registry_rows(storage)).empty()) return {};
  const auto folder = collection_path_text(data_dir / "collections" / "core-echo-api");
  const CollectionSummary demo = CORV_TRY(
      create_collection_in_workspace(storage, store, data_dir, "Core Echo API", folder, CollectionFormat::Yaml));
  CORV_TRY(save_request_in_collection(storage, store, demo.id, "req-get-echo", demo_request(), std::nullopt));
  return {};
}

}  // namespace corvanite
