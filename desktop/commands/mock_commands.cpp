// The mock servers' commands. Each waits without holding a thread; the database work
// (the one-time load, the saves) runs on the blocking pool inside the core operations.

#include "desktop/commands/mock_commands.h"

#include <string>
#include <vector>

#include "core/engine.h"
#include "core/mock/import/route_merge.h"
#include "core/mock/server/lifecycle.h"
#include "core/mock/server/registry.h"
#include "core/mock/server/route_edits.h"
#include "core/mock/server/server_setup.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {
namespace {

boost::asio::awaitable<Result<std::vector<MockServerStatus>>> mock_list_servers_reply(CoreEngine engine) {
  co_return co_await mock_list_servers(*engine.mocks);
}

boost::asio::awaitable<Result<MockCreateResult>> mock_create_server_reply(MockServerDraft draft, CoreEngine engine) {
  co_return co_await mock_create_server(*engine.mocks, std::move(draft), engine.collections.get());
}

boost::asio::awaitable<Result<MockServerStatus>> mock_update_server_reply(MockServerConfig config, CoreEngine engine) {
  co_return co_await mock_update_server(*engine.mocks, std::move(config));
}

boost::asio::awaitable<Status> mock_delete_server_reply(std::string server_id, CoreEngine engine) {
  co_return co_await mock_delete_server(*engine.mocks, std::move(server_id));
}

boost::asio::awaitable<Result<MockServerStatus>> mock_start_reply(std::string server_id, CoreEngine engine) {
  co_return co_await mock_start_server(*engine.mocks, std::move(server_id));
}

boost::asio::awaitable<Result<MockServerStatus>> mock_stop_reply(std::string server_id, CoreEngine engine) {
  co_return co_await stop_mock_server(*engine.mocks, std::move(server_id));
}

boost::asio::awaitable<Result<std::vector<MockServerStatus>>> mock_autostart_reply(CoreEngine engine) {
  co_return co_await mock_autostart_servers(*engine.mocks);
}

boost::asio::awaitable<Result<std::vector<MockRoute>>> mock_list_routes_reply(std::string server_id,
                                                                              CoreEngine engine) {
  co_return co_await mock_list_routes(*engine.mocks, std::move(server_id));
}

boost::asio::awaitable<Result<MockRoute>> mock_save_route_reply(std::string server_id, MockRoute route,
                                                                CoreEngine engine) {
  co_return co_await mock_save_route(*engine.mocks, std::move(server_id), std::move(route));
}

boost::asio::awaitable<Result<bool>> mock_delete_route_reply(std::string server_id, std::string route_id,
                                                             CoreEngine engine) {
  co_return co_await mock_delete_route(*engine.mocks, std::move(server_id), std::move(route_id));
}

boost::asio::awaitable<Result<std::vector<MockRoute>>> mock_set_routes_reply(std::string server_id,
                                                                             std::vector<MockRoute> routes,
                                                                             CoreEngine engine) {
  co_return co_await mock_set_routes(*engine.mocks, std::move(server_id), std::move(routes));
}

boost::asio::awaitable<Result<MockImportResult>> mock_import_collection_reply(std::string server_id,
                                                                             std::string collection_id,
                                                                             CoreEngine engine) {
  co_return co_await import_collection_routes(*engine.mocks, *engine.collections, std::move(server_id),
                                              std::move(collection_id));
}

boost::asio::awaitable<Result<MockImportResult>> mock_sync_collection_reply(std::string server_id, CoreEngine engine) {
  co_return co_await mock_sync_collection(*engine.mocks, *engine.collections, std::move(server_id));
}

boost::asio::awaitable<Result<MockImportResult>> mock_import_openapi_reply(std::string server_id, std::string path,
                                                                          CoreEngine engine) {
  co_return co_await mock_import_openapi(*engine.mocks, std::move(server_id), std::move(path));
}

}  // namespace

std::vector<CommandRow> mock_server_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&mock_list_servers_reply>(
      "mock_list_servers", {}, "Every mock server with its status, settings and counters."));
  rows.push_back(bind_command<&mock_create_server_reply>(
      "mock_create_server", {"draft"},
      "Create a mock server from scratch, a collection or an OpenAPI file (and start it)."));
  rows.push_back(bind_command<&mock_update_server_reply>(
      "mock_update_server", {"config"},
      "Change a mock server's name / port / interface / CORS / delay (restarts on a new address)."));
  rows.push_back(bind_command<&mock_delete_server_reply>("mock_delete_server", {"serverId"},
                                                         "Stop and delete a mock server with its routes."));
  rows.push_back(bind_command<&mock_start_reply>(
      "mock_start", {"serverId"}, "Start a mock server (it also starts with Corvanite from now on)."));
  rows.push_back(bind_command<&mock_stop_reply>("mock_stop", {"serverId"},
                                                "Stop a mock server and close its connections."));
  rows.push_back(bind_command<&mock_autostart_reply>(
      "mock_autostart", {}, "Start the mock servers that were running the last time Corvanite closed."));
  return rows;
}

std::vector<CommandRow> mock_route_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&mock_list_routes_reply>(
      "mock_list_routes", {"serverId"}, "A mock server's routes, in matching order, with hit counts."));
  rows.push_back(bind_command<&mock_save_route_reply>(
      "mock_save_route", {"serverId", "route"}, "Create (empty id) or replace a route of a mock server."));
  rows.push_back(bind_command<&mock_delete_route_reply>("mock_delete_route", {"serverId", "routeId"}, ""));
  rows.push_back(bind_command<&mock_set_routes_reply>(
      "mock_set_routes", {"serverId", "routes"},
      "Replace every route of a mock server (reorder, bulk enable / disable, remove a source)."));
  return rows;
}

std::vector<CommandRow> mock_import_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&mock_import_collection_reply>(
      "mock_import_collection", {"serverId", "collectionId"},
      "Add routes for a collection's requests (last recorded responses or placeholders)."));
  rows.push_back(bind_command<&mock_sync_collection_reply>("mock_sync_collection", {"serverId"},
                                                           "Import the mock server's collection again."));
  rows.push_back(bind_command<&mock_import_openapi_reply>(
      "mock_import_openapi", {"serverId", "path"}, "Add routes for an OpenAPI 3 / Swagger 2 file (JSON or YAML)."));
  return rows;
}

}  // namespace corvanite::desktop
