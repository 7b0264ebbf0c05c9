/*
 * Replaces the routes one source gave a mock server with those just built from that source. The
 * OpenAPI and collection imports each build their routes first and then meet in
 * merge_imported_routes, so a source that fails to build leaves the server untouched. A sync only
 * looks up the linked collection and then goes the way of a collection import. The merge itself is
 * a blocking function that runs on the pool, under the server's edit lock, and may run more than
 * once for one import.
 */
#include "core/mock/import/route_merge.h"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <utility>

#include "core/mock/import/collection_routes.h"
#include "core/mock/import/spec_file_routes.h"
#include "core/mock/server/lifecycle.h"
#include "core/mock/server/mock_server.h"
#include "core/mock/server/registry.h"
#include "core/mock/server/route_normalise.h"
#include "core/reader/record_table.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/store_retry.h"
#include "core/storage/held_refusal.h"
#include "core/chaos/chaos_action.h"

namespace corvanite {

namespace asio = boost::asio;

const reader::RecordSpec<MockImportResult>& describe_record(reader::tag<MockImportResult>) {
  using reader::Presence;
  static constexpr std::array kFields{
      CORV_FIELD(MockImportResult, routes, Presence::Required, "Every route of the mock server after the import."),
      CORV_FIELD(MockImportResult, added, Presence::Required),
      CORV_FIELD(MockImportResult, replaced, Presence::Required,
                 "Routes of the same source that were replaced."),
      CORV_FIELD(MockImportResult, source_label, Presence::Required),
      CORV_FIELD(MockImportResult, notes, Presence::Required),
  };
  // Static, because the function returns a reference to it that has to outlive the call.
  static constexpr reader::RecordSpec<MockImportResult> kSpec{
      "MockImportResult", kFields, "Result of importing routes from a collection or an OpenAPI spec."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockImportResult)

namespace {

// Blocks on the lock and the save, so it is run on the pool and not on an executor thread. It
// takes the imported routes as const and changes only copies, which lets a repeated run start from
// the same input.
Result<MockImportResult> merge_into_server(MockRegistry& registry, const std::string& server_id,
                                           MockRouteOrigin origin, const std::string& origin_id,
                                           const ImportedRoutes& imported) {
  ensure_mock_servers_loaded(registry);
  auto server = CORV_TRY(find_mock_server(registry, server_id));
  // Still held when the result is filled in below, so `result.routes` is the list this merge
  // stored and not that of a later edit.
  std::lock_guard lock(server->edit_mutex);
  std::vector<MockRoute> routes = mock_routes(*server);
  // Both the origin and the id have to match: a route with no origin id stays, and so does one
  // with the same id under another origin. With 5 routes, 3 of them from this source, and an
  // import of 4 of which 1 does not normalise, `replaced` is 3, `added` is 3 and the server ends
  // with 5. An import with no routes still removes the old ones.
  const auto replaced = std::erase_if(
      routes, [&](const MockRoute& r) { return r.origin == origin && r.origin_id && *r.origin_id == origin_id; });
  MockImportResult result;
  result.notes = imported.notes;
  std::size_t added = 0;
  // A copy, since the id is set on it. Ids are new at every import, so an id from an earlier
  // import of the source does not survive the next one.
  for (MockRoute route : imported.routes) {
    route.id = new_mock_id("rt");
    auto normalised = normalize_mock_route(route);
    // One bad route does not stop the import. Its counterpart from an earlier import is already
    // gone from `routes`, so a skipped route is absent afterwards and not kept in its old form.
    if (!normalised) {
      result.notes.push_back(fmt::format("{} {} skipped: {}", route.method, route.path, normalised.error().display()));
      continue;
    }
    routes.push_back(std::move(*normalised));
    ++added;
  }
  // Left empty for an OpenAPI import, which thus hands over no link. For a collection the new link
  // goes into the same call as the routes. Importing a second collection moves the link to it,
  // while the first one's routes stay because their origin id differs; a sync from then on follows
  // the second.
  std::optional<MockServerConfig> config;
  if (origin == MockRouteOrigin::Collection) {
    config = mock_server_config(*server);
    config->collection_id = origin_id;
  }
  // An error returns from here, so the broadcast below is sent only for a merge that was saved.
  CORV_TRY(replace_mock_routes_and_save(registry, *server, std::move(routes), std::move(config)));
  broadcast_mock_servers(registry);
  result.routes = mock_routes_with_hits(*server);
  result.added = saturating_u32(added);
  result.replaced = saturating_u32(replaced);
  result.source_label = imported.source_label;
  return result;
}

}  // namespace

// The ids and routes are taken by value because the coroutine outlives the caller's expression.
// The registry is held by reference, also inside the job, and must live until the merge has
// finished.
asio::awaitable<Result<MockImportResult>> merge_imported_routes(MockRegistry& registry, std::string server_id,
                                                                MockRouteOrigin origin, std::string origin_id,
                                                                ImportedRoutes imported) {
  // Tried as every write that may meet the database held (store_retry.h): a save that
  // fails puts the routes back (replace_mock_routes_and_save), and the merge runs again
  // whole from the imported routes, which it leaves as they are.
  auto work = [&registry, server_id = std::move(server_id), origin, origin_id = std::move(origin_id),
               imported = std::move(imported)]() {
    return merge_into_server(registry, server_id, origin, origin_id, imported);
  };
  const std::shared_ptr<DbHandle>& db = registry.storage.db;
  auto merging = write_while_held(registry.runtime->blocking_pool(), db, HeldWriteTries::answered_within(*db),
                                  std::move(work));
  co_return refused_while_held(co_await std::move(merging), "no route was imported");
}

asio::awaitable<Result<MockImportResult>> mock_import_openapi(MockRegistry& registry, std::string server_id,
                                                              std::string path) {
  // The path is copied here because it is needed again as the origin id. Ids are compared as text,
  // so "./api.yaml" and "api.yaml" count as two sources, and importing both keeps two sets of
  // routes.
  auto built = co_await routes_from_openapi_file(*registry.runtime, path);
  ImportedRoutes imported = CORV_TRY_CO(std::move(built));
  co_return co_await merge_imported_routes(registry, std::move(server_id), MockRouteOrigin::Openapi, std::move(path),
                                           std::move(imported));
}

asio::awaitable<Result<MockImportResult>> import_collection_routes(MockRegistry& registry,
                                                                   const CollectionStore& collections,
                                                                   std::string server_id, std::string collection_id) {
  // Copies the id, which is moved into the merge further down, but refers to the registry and the
  // collections, so both must outlive the job.
  auto build = [&registry, &collections, collection_id] {
    return routes_from_collection(collections, registry.storage, collection_id);
  };
  auto built = co_await spawn_blocking(registry.runtime->blocking_pool(), std::move(build));
  ImportedRoutes imported = CORV_TRY_CO(std::move(built));
  co_return co_await merge_imported_routes(registry, std::move(server_id), MockRouteOrigin::Collection,
                                           std::move(collection_id), std::move(imported));
}

asio::awaitable<Result<MockImportResult>> mock_sync_collection(MockRegistry& registry,
                                                               const CollectionStore& collections,
                                                               std::string server_id) {
  // The result has two layers: an error when the server is not found, and an empty optional when
  // it exists without a link. The job copies `server_id` because the import below still needs it.
  auto linked = [&registry, server_id]() -> Result<std::optional<std::string>> {
    ensure_mock_servers_loaded(registry);
    auto server = CORV_TRY(find_mock_server(registry, server_id));
    return mock_server_config(*server).collection_id;
  };
  auto found = co_await spawn_blocking(registry.runtime->blocking_pool(), std::move(linked));
  const std::optional<std::string> collection_id = CORV_TRY_CO(std::move(found));
  if (!collection_id) {
    co_return make_error(CoreErrorKind::InvalidConfig, "This mock server was not made from a collection");
  }
  co_return co_await import_collection_routes(registry, collections, std::move(server_id), *collection_id);
}

}  // namespace corvanite
