#pragma once
// Opening the byte stream of one load-test connection: the next address of the
// endpoint, a TCP connect limited to 10 s, TCP_NODELAY, the count of opened
// connections, and the TLS handshake on the endpoint's shared configuration.
// Asio-heavy: include only where a connection is opened.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>

#include "core/loadtest/client/load_endpoint.h"
#include "core/loadtest/client/load_errors.h"
#include "core/loadtest/client/load_stream.h"
#include "core/loadtest/stats.h"

namespace corvanite {

using LoadStreamResult = std::expected<LoadStream, LoadClientFailure>;

//! Connects on the caller's executor. Every established TCP connection adds one to the
//! shard's `connections_opened`, also when its TLS handshake fails.
boost::asio::awaitable<LoadStreamResult> load_client_connect(LoadEndpoint& endpoint,
                                                             std::shared_ptr<LoadStatsShard> shard,
                                                             std::chrono::milliseconds limit = kLoadConnectLimit);

//! "127.0.0.1:80", "[::1]:443".
std::string load_address_text(const boost::asio::ip::tcp::endpoint& address);

}  // namespace corvanite
