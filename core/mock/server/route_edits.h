#pragma once
// Reading and editing one mock server's routes: the list with live hit counts, a whole
// new list, one route saved (replaced in place by id, or appended), one route deleted.
// Each edit holds the server's edit lock from its copy of the routes to their
// replacement and save, so that concurrent edits never lose one another's change; each
// saves every server and tells the subscribers the server list before it returns.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/mock/routes/mock_route.h"

namespace corvanite {

struct MockRegistry;

boost::asio::awaitable<Result<std::vector<MockRoute>>> mock_list_routes(MockRegistry& registry,
                                                                        std::string server_id);
boost::asio::awaitable<Result<std::vector<MockRoute>>> mock_set_routes(MockRegistry& registry, std::string server_id,
                                                                       std::vector<MockRoute> routes);
boost::asio::awaitable<Result<MockRoute>> mock_save_route(MockRegistry& registry, std::string server_id,
                                                          MockRoute route);
//! False, with nothing saved and no event, when no route has the id.
boost::asio::awaitable<Result<bool>> mock_delete_route(MockRegistry& registry, std::string server_id,
                                                       std::string route_id);

}  // namespace corvanite
