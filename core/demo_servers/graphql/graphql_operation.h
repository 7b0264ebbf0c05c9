#pragma once
// One operation of a GraphQL-over-WebSocket session, run as a task of its own: a query
// or mutation answers once and completes; `countdown` counts down and completes;
// `ticker` sends price ticks until it is cancelled. Everything it produces goes into the
// session's outgoing queue; it never touches the socket.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/demo_servers/graphql/demo_graphql.h"
#include "core/demo_servers/socketio/session_queue.h"

namespace corvanite {

//! The ticker's price for tick `seq`: 100 + ((37 × seq) mod 500) / 10, the product
//! wrapping in 64 bits (103.7, 107.4, 111.1, …).
double demo_ticker_price(std::uint64_t seq);

//! The wait between events in milliseconds: `intervalMs` when it is a non-negative
//! integer, clamped to 10..60000; otherwise 500 for `countdown` and 1000 for the rest.
std::uint64_t demo_stream_interval_ms(std::string_view field_name, const nlohmann::ordered_json& arguments);

//! Where `countdown` starts: `from` when a non-negative 64-bit integer, 0 when
//! negative, 5 otherwise; at most 10000.
std::int64_t demo_countdown_start(const nlohmann::ordered_json& arguments);

//! Runs the operation, queueing {"id","type":result_type,"payload"} results and
//! {"id","type":"complete"}. Ends quietly when the queue is closed; sends nothing more
//! once cancelled. Returns true when it ended by itself.
boost::asio::awaitable<bool> run_demo_graphql_operation(DemoGraphqlOperation prepared, SessionSender outgoing,
                                                        std::string id, std::string result_type);

}  // namespace corvanite
