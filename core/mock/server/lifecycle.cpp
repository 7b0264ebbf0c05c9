/*
 * Runs the commands that act on mock servers by id. A command first sees that the stored servers
 * are loaded, then finds its server, saves any change on the blocking pool, and only after that
 * touches the listener. The save decides: when it is refused, the command ends before a listener
 * is started or stopped. Starting, stopping, deleting and autostarting end by broadcasting the
 * whole status list. The coroutines hold the registry by reference, so it must outlive each of
 * them.
 */
#include "core/mock/server/lifecycle.h"

#include <utility>

#include "core/chaos/chaos_engine.h"
#include "core/mock/server/listener.h"
#include "core/mock/server/registry.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/store_retry.h"
#include "core/storage/held_refusal.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> load_on_pool(MockRegistry& registry) {
  // Spares later calls a trip to the pool once the servers are loaded. The lambda below may hold
  // `registry` by reference because this coroutine waits for it to finish.
  if (mock_servers_loaded(registry)) co_return;
  auto load = [&registry]() -> Status {
    ensure_mock_servers_loaded(registry);
    return {};
  };
  (void)co_await spawn_blocking(registry.runtime->blocking_pool(), std::move(load));
}

asio::awaitable<Result<std::shared_ptr<MockServer>>> find_loaded(MockRegistry& registry, const std::string& id) {
  co_await load_on_pool(registry);
  co_return find_mock_server(registry, id);
}

//! Sets the server's `autostart` to `value` and saves, when it differs. A save the
//! database refuses puts the old value back: memory never holds what the row does not.
asio::awaitable<Status> set_autostart(MockRegistry& registry, const std::shared_ptr<MockServer>& server, bool value) {
  // An equal value returns before any write, so starting a server that is already marked costs no
  // save.
  if (mock_server_config(*server).autostart == value) co_return Status{};
  // The lambda owns a share of the server, so the config it edits stays alive through every try of
  // the save.
  auto save = [&registry, server, value] {
    return change_mock_server_config_and_save(registry, *server,
                                              [value](MockServerConfig& config) { config.autostart = value; });
  };
  co_return co_await save_mock_servers_while_held(registry, std::move(save));
}

}  // namespace

asio::awaitable<Status> save_mock_servers_while_held(MockRegistry& registry, std::function<Status()> save) {
  const std::shared_ptr<DbHandle>& db = registry.storage.db;
  // Kept in a named value and moved into the wait, so that no temporary argument sits inside the
  // co_await expression.
  auto saving = write_while_held(registry.runtime->blocking_pool(), db, HeldWriteTries::answered_within(*db),
                                 std::move(save));
  co_return refused_while_held(co_await std::move(saving), "the mock servers were not saved");
}

asio::awaitable<Status> save_mock_servers_while_held(MockRegistry& registry) {
  auto saving = save_mock_servers_while_held(registry, [&registry] { return save_mock_servers(registry); });
  co_return co_await std::move(saving);
}

void broadcast_mock_servers(MockRegistry& registry) {
  // With no chaos engine there are no subscribers to tell, so the status list is not even built.
  if (!registry.chaos) return;
  broadcast_mock_event(*registry.chaos, MockEvent{MockServersEvent{mock_server_statuses(registry)}});
}

asio::awaitable<std::vector<MockServerStatus>> mock_list_servers(MockRegistry& registry) {
  co_await load_on_pool(registry);
  co_return mock_server_statuses(registry);
}

asio::awaitable<Result<MockServerStatus>> mock_start_server(MockRegistry& registry, std::string server_id) {
  auto found = co_await find_loaded(registry, server_id);
  auto server = CORV_TRY_CO(std::move(found));
  auto saved = co_await set_autostart(registry, server, true);
  CORV_TRY_CO(std::move(saved));
  // Held until after the broadcast: a CORV_TRY_CO here would leave before the subscribers hear of
  // a failed start. `autostart` is already saved by then and stays set, so the next
  // mock_autostart_servers tries this server again.
  Status started = co_await start_mock_server(*server);
  broadcast_mock_servers(registry);
  CORV_TRY_CO(std::move(started));
  co_return mock_server_status(*server);
}

asio::awaitable<Result<MockServerStatus>> stop_mock_server(MockRegistry& registry, std::string server_id) {
  auto found = co_await find_loaded(registry, server_id);
  auto server = CORV_TRY_CO(std::move(found));
  // Comes before the shutdown, so a refused save returns its error while the server goes on
  // serving.
  auto saved = co_await set_autostart(registry, server, false);
  CORV_TRY_CO(std::move(saved));
  co_await shutdown_mock_server(*server);
  broadcast_mock_servers(registry);
  co_return mock_server_status(*server);
}

asio::awaitable<Status> mock_delete_server(MockRegistry& registry, std::string server_id) {
  auto found = co_await find_loaded(registry, server_id);
  (void)CORV_TRY_CO(std::move(found));
  // Every server of the id (a stored list edited by hand may hold two).
  std::vector<std::shared_ptr<MockServer>> deleted;
  // Gathered before the save: `deleted` owns shares of the servers, so they can still be shut down
  // below after the list has let them go.
  for (auto& server : mock_servers(registry)) {
    if (mock_server_id(*server) == server_id) deleted.push_back(std::move(server));
  }
  // Stored first: a delete the database refuses leaves the server listed and serving, as
  // the row still holds it. Once stored it leaves the list, then stops.
  auto save = [&registry, &server_id] { return save_mock_servers_without(registry, server_id); };
  // The lambda refers to `server_id` in this coroutine's frame, which lives through the wait, so
  // each try leaves out the same id.
  auto saved = co_await save_mock_servers_while_held(registry, std::move(save));
  CORV_TRY_CO(std::move(saved));
  for (const auto& server : deleted) {
    co_await shutdown_mock_server(*server);
    remove_mock_server_listener(registry, *server);
  }
  broadcast_mock_servers(registry);
  co_return Status{};
}

asio::awaitable<std::vector<MockServerStatus>> mock_autostart_servers(MockRegistry& registry) {
  co_await load_on_pool(registry);
  for (const auto& server : mock_servers(registry)) {
    // The returned error is dropped so that the loop goes on: if the second of three marked
    // servers cannot bind, the third is still tried.
    if (mock_server_config(*server).autostart) (void)co_await start_mock_server(*server);
  }
  broadcast_mock_servers(registry);
  co_return mock_server_statuses(registry);
}

}  // namespace corvanite
