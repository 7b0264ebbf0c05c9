#include "core/storage/collections_fs/collection_startup.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/storage/storage.h"
#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"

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

}  // namespace

Status load_collections_and_seed_demo(const Storage& storage, CollectionStore& store,
                                      const std::filesystem::path& data_dir) {
  const auto rows = CORV_TRY(read_registry_rows(storage));
  if (!rows.empty()) {
    for (const auto& row : rows) {
      (void)register_collection_naming_failure(store, row.id, row.workspace_id, row.name,
                                               std::filesystem::path(row.directory_path),
                                               is_toml_format(row.format) ? CollectionFormat::Toml
                                                                          : CollectionFormat::Yaml);
    }
    return {};
  }
  const auto folder = collection_path_text(data_dir / "collections" / "core-echo-api");
  const CollectionSummary demo = CORV_TRY(
      create_collection_in_workspace(storage, store, data_dir, "Core Echo API", folder, CollectionFormat::Yaml));
  CORV_TRY(save_request_in_collection(storage, store, demo.id, "req-get-echo", demo_request(), std::nullopt));
  return {};
}

}  // namespace corvanite
