#include "core/mock/server/route_edits.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/mock/server/lifecycle.h"
#include "core/mock/server/registry.h"
#include "core/mock/server/route_normalise.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/store_retry.h"
#include "core/storage/held_refusal.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

//! Runs `edit` (taking the server, returning Result<T>) on the blocking pool under the
//! server's edit lock, after the one-time load; the lock is a plain mutex there, held
//! over the copy, the replacement and the save. It is tried as every write that may meet
//! the database held (store_retry.h): a save that fails puts the routes back
//! (replace_mock_routes_and_save), and `edit` runs again whole from its own arguments.
template <class T, class Edit>
asio::awaitable<Result<T>> edit_routes(MockRegistry& registry, std::string server_id, Edit edit) {
  auto work = [&registry, server_id = std::move(server_id), edit = std::move(edit)]() mutable -> Result<T> {
    auto server = CORV_TRY(find_mock_server(registry, server_id));
    std::lock_guard lock(server->edit_mutex);
    return edit(*server);
  };
  const std::shared_ptr<DbHandle>& db = registry.storage.db;
  auto editing = write_while_held(registry.runtime->blocking_pool(), db, HeldWriteTries::answered_within(*db),
                                  std::move(work));
  co_return refused_while_held(co_await std::move(editing), "the mock server's routes were not saved");
}

}  // namespace

asio::awaitable<Result<std::vector<MockRoute>>> mock_list_routes(MockRegistry& registry, std::string server_id) {
  auto list = [&registry, server_id = std::move(server_id)]() -> Result<std::vector<MockRoute>> {
    auto server = CORV_TRY(find_mock_server(registry, server_id));
    return mock_routes_with_hits(*server);
  };
  co_return co_await spawn_blocking(registry.runtime->blocking_pool(), std::move(list));
}

asio::awaitable<Result<std::vector<MockRoute>>> mock_set_routes(MockRegistry& registry, std::string server_id,
                                                                std::vector<MockRoute> routes) {
  auto set = [&registry, routes = std::move(routes)](MockServer& server) -> Result<std::vector<MockRoute>> {
    CORV_TRY(replace_mock_routes_and_save(registry, server, routes));
    broadcast_mock_servers(registry);
    return mock_routes_with_hits(server);
  };
  co_return co_await edit_routes<std::vector<MockRoute>>(registry, std::move(server_id), std::move(set));
}

asio::awaitable<Result<MockRoute>> mock_save_route(MockRegistry& registry, std::string server_id, MockRoute route) {
  auto save = [&registry, route = std::move(route)](MockServer& server) -> Result<MockRoute> {
    MockRoute saved = CORV_TRY(normalize_mock_route(route));
    if (is_blank_text(saved.id)) saved.id = new_mock_id("rt");
    std::vector<MockRoute> routes = mock_routes(server);
    const auto same = std::find_if(routes.begin(), routes.end(), [&](const MockRoute& r) { return r.id == saved.id; });
    if (same != routes.end()) *same = saved;
    else routes.push_back(saved);
    CORV_TRY(replace_mock_routes_and_save(registry, server, std::move(routes)));
    broadcast_mock_servers(registry);
    for (MockRoute& listed : mock_routes_with_hits(server)) {
      if (listed.id == saved.id) return std::move(listed);
    }
    return saved;
  };
  co_return co_await edit_routes<MockRoute>(registry, std::move(server_id), std::move(save));
}

asio::awaitable<Result<bool>> mock_delete_route(MockRegistry& registry, std::string server_id, std::string route_id) {
  auto remove = [&registry, route_id = std::move(route_id)](MockServer& server) -> Result<bool> {
    std::vector<MockRoute> routes = mock_routes(server);
    const auto removed = std::erase_if(routes, [&](const MockRoute& r) { return r.id == route_id; });
    if (removed == 0) return false;
    CORV_TRY(replace_mock_routes_and_save(registry, server, std::move(routes)));
    broadcast_mock_servers(registry);
    return true;
  };
  co_return co_await edit_routes<bool>(registry, std::move(server_id), std::move(remove));
}

}  // namespace corvanite
