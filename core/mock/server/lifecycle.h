#pragma once
// Listing, starting, stopping, deleting and restoring mock servers by id. Starting a
// server by command sets its `autostart` and stopping clears it (each change saved), so
// that `mock_autostart_servers` starts again the servers the user left running. Every
// change tells the Mock & Chaos subscribers the whole server list (the `servers` event)
// before it returns.

#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/mock_server_records.h"

namespace corvanite {

struct MockRegistry;

//! The `servers` event with every server's status.
void broadcast_mock_servers(MockRegistry& registry);

//! `save` (a blocking write of the servers, such as save_mock_servers) on the blocking
//! pool, tried as every write that may meet the database held (store_retry.h): it writes
//! what memory holds, so a try again writes it whole. A database held for one busy timeout
//! is refused with "…; the mock servers were not saved".
boost::asio::awaitable<Status> save_mock_servers_while_held(MockRegistry& registry, std::function<Status()> save);
//! The same for save_mock_servers.
boost::asio::awaitable<Status> save_mock_servers_while_held(MockRegistry& registry);

//! Every server's status, in order (loading them first, on the blocking pool).
boost::asio::awaitable<std::vector<MockServerStatus>> mock_list_servers(MockRegistry& registry);

//! Sets `autostart` (saved when it changes), starts the server, tells the subscribers
//! (also after a failed start, whose text is then the status's `error`) and returns its
//! status or the start's error. NotFound for an unknown id, with no event.
boost::asio::awaitable<Result<MockServerStatus>> mock_start_server(MockRegistry& registry, std::string server_id);

//! Clears `autostart` (saved when it changes), stops the server, tells the subscribers
//! and returns its status.
boost::asio::awaitable<Result<MockServerStatus>> stop_mock_server(MockRegistry& registry, std::string server_id);

//! Saves the list without the server, then takes it out of the list, stops it and tells
//! the subscribers. A save the database refuses changes nothing: the server stays listed
//! and serving, as its row holds it.
boost::asio::awaitable<Status> mock_delete_server(MockRegistry& registry, std::string server_id);

//! Starts, one after another, the servers whose `autostart` is set (a failed start stays
//! in that server's `error`), tells the subscribers and returns every status.
boost::asio::awaitable<std::vector<MockServerStatus>> mock_autostart_servers(MockRegistry& registry);

}  // namespace corvanite
