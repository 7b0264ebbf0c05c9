/*
 * Fills a database that has no workspace with one workspace, three environments and two history
 * entries. bootstrap_default_workspace looks first without a group, then opens a CommitGroup and
 * calls seed_rows, which looks again and inserts. The workspace row goes in first, as the
 * environments are saved under its id. A failed insert returns at once, and its error travels up
 * to where the group is rolled back. The directories are made on disk, outside that transaction.
 */
#include "core/storage/workspace_seed.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include "core/platform/data_dir.h"
#include "core/storage/database.h"
#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "core/util/time_format.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

// A public echo service that answers /get and /post by echoing the request.
constexpr const char* kEchoBaseUrl = "https://httpbin.org";
constexpr const char* kStagingBaseUrl = "https://staging-api.example.com";
constexpr const char* kProductionBaseUrl = "https://api.example.com/v1";

EnvironmentVariable seed_variable(const char* id, const char* key, const char* value, const char* description) {
  // `value` goes in twice, so the two value fields of a seeded variable start out equal.
  return EnvironmentVariable{id, key, value, value, false, true, description};
}

KeyValueRow header_row(const char* id, const char* key, const char* value) {
  KeyValueRow row;
  row.id = id;
  row.key = key;
  row.value = value;
  return row;
}

}  // namespace

namespace {

Result<bool> has_a_workspace(const Storage& storage) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    // COUNT(*) yields a row even for an empty table, so there is a value to read: 0 gives false.
    return guard.db().execAndGet("SELECT COUNT(*) FROM workspaces;").getInt64() > 0;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Status seed_rows(const Storage& storage, const std::filesystem::path& data_dir) {
  // This look comes after the caller has opened its group, so a workspace added since the caller's
  // own look is seen and nothing is inserted beside it.
  if (CORV_TRY(has_a_workspace(storage))) return {};
  // One reading of the clock for both columns, so created_at and updated_at start out equal.
  const std::string now = now_rfc3339_utc();
  // The results of the two calls below are dropped: a directory that cannot be made does not stop
  // the seed, and the row is stored with this path all the same. A rollback leaves the directories
  // in place.
  const auto root = data_dir / "workspaces" / "default";
  (void)create_data_subdir(data_dir / "workspaces", "Failed to create the workspaces directory '{}': {}");
  (void)create_data_subdir(root, "Failed to create the default workspace directory '{}': {}");
  {
    // The guard lives for this insert only; the calls after the block are given the storage, not
    // the guard.
    auto guard = CORV_TRY(lock_db(storage));
    try {
      SQLite::Statement insert(guard.db(),
                               "INSERT INTO workspaces (id, name, root_path, created_at, updated_at) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)");
      insert.bind(1, std::string(kDefaultWorkspaceId));
      insert.bind(2, "Default Workspace");
      insert.bind(3, utf8_lossy(root.string()));
      insert.bind(4, now);
      insert.bind(5, now);
      insert.exec();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }

  CORV_TRY(save_environment(storage, kDefaultWorkspaceId, "env-local", "Local Development", true,
                            {seed_variable("var-local-1", "API_BASE_URL", kEchoBaseUrl, "Base endpoint URL"),
                             seed_variable("var-local-2", "TIMEOUT_MS", "5000", "Request timeout in milliseconds")},
                            std::nullopt));
  CORV_TRY(save_environment(storage, kDefaultWorkspaceId, "env-staging", "Staging EU-West", false,
                            {seed_variable("var-stg-1", "API_BASE_URL", kStagingBaseUrl, "Staging gateway")},
                            std::string("#d97706")));
  CORV_TRY(save_environment(storage, kDefaultWorkspaceId, "env-prod", "Production", false,
                            {seed_variable("var-prod-1", "API_BASE_URL", kProductionBaseUrl, "Production gateway")},
                            std::string("#dc2626")));

  const std::string get_url = fmt::format("{}/get?page=1&limit=25", kEchoBaseUrl);
  const std::string get_body = fmt::format(R"({{"args":{{"limit":"25","page":"1"}},"url":"{}"}})", get_url);
  CORV_TRY(insert_history_entry(storage, HistoryInsert{HttpMethod::Get, get_url, 200, 53,
                                                       {header_row("h-1", "Accept", "application/json")}, "",
                                                       {header_row("rh-1", "content-type", "application/json")},
                                                       get_body, std::nullopt}));
  const std::string post_body = R"({"json":{"amount_cents":4900,"currency":"USD","customer_id":"cus_987654"},"status":"succeeded"})";
  CORV_TRY(insert_history_entry(
      storage, HistoryInsert{HttpMethod::Post, fmt::format("{}/post", kEchoBaseUrl), 200, 61,
                             {header_row("h-2", "Content-Type", "application/json")},
                             R"({"customer_id":"cus_987654","amount_cents":4900,"currency":"USD"})",
                             {header_row("rh-2", "content-type", "application/json")}, post_body,
                             std::nullopt}));
  return {};
}

}  // namespace

Status bootstrap_default_workspace(const Storage& storage, const std::filesystem::path& data_dir) {
  // Every row of the seed in one transaction, which begins by taking the write lock: a
  // seed that meets the database held leaves nothing half done (a workspace without its
  // environments would never be seeded again), and of two engines starting on one new
  // database the second finds the first's workspace.
  // A look first, which needs no write lock: a start beside another program that holds
  // the database finds its workspace without waiting for it.
  if (CORV_TRY(has_a_workspace(storage))) return {};
  auto group = CORV_TRY(CommitGroup::open(storage.db));
  // Kept in a variable instead of going through CORV_TRY, as a failure must still roll the group
  // back before it is returned.
  Status seeded = seed_rows(storage, data_dir);
  // Without a group there is nothing to commit or undo here, so the seed's own result is final.
  if (!group) return seeded;
  if (!seeded) {
    group->roll_back(seeded.error());
    return seeded;
  }
  // Also reached when the second look found a workspace and nothing was inserted. A commit that
  // fails is what the caller gets back.
  return group->commit();
}

}  // namespace corvanite
