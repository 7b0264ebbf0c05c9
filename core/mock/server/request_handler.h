#pragma once
// How a mock server answers one whole request (`mock_handle_request`): a CORS preflight
// is answered at once; otherwise the most specific matching route builds the answer (or
// the "no route" 404 lists the routes), CORS headers are added, the chaos faults rolled
// for mock traffic are applied, the delays are waited out and one call-log row is
// written. A drop fault ends the connection with a reset instead of an answer. An answer
// whose head cannot be written (a header field of 64 KiB or more) goes out as a 500 that
// says why. The connections are mock_connection.h's.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/chaos/connection_abort.h"
#include "core/mock/answer/mock_answer.h"
#include "core/servers/limits/body_budget.h"
#include "core/servers/http1/http1_connection.h"

namespace corvanite {

struct MockServer;
class MockServedRoutes;

//! Texts of the request handling that the interface and tests share.
inline constexpr std::string_view kMockNoRouteError = "No mock route matches this request";
inline constexpr std::string_view kMockNoRouteHint =
    "Add a route to this mock server in Corvanite \u2192 Mock Servers, or check the method and path.";
inline constexpr std::string_view kMockCorsMaxAge = "600";

//! One request whose body has been read, from its head to its answer.
struct MockIncoming {
  Http1Request request;
  boost::asio::ip::address client;
  //! `client` as text, when the caller has it already (one connection's requests share it).
  std::string client_ip;
  std::chrono::steady_clock::time_point started;  //!< when its head arrived
  //! The body's share of the byte budget, given back once the body is no longer needed
  //! (before the delays); none outside a connection.
  BodyBudgetShare* body_share = nullptr;
};

//! A request's answer as it is to be sent on its connection: the status, header rows and
//! body of `answer`, for a request of `version` (10 or 11) that asked to keep the
//! connection or not.
struct MockReply {
  MockAnswer answer;
  unsigned version = 11;
  bool keep_alive = true;
  //! The routes the answer came from, held until it is written (its head lines are theirs).
  std::shared_ptr<const MockServedRoutes> routes;
};

//! The answer to one request, or ChaosAbort when a drop fault applies (the row is written
//! and a hang's wait is done by then; the caller resets the connection). A stop of the
//! server during a wait ends the coroutine where it stands, with no row.
boost::asio::awaitable<std::expected<MockReply, ChaosAbort>> mock_handle_request(
    MockServer& server, MockIncoming incoming, boost::asio::thread_pool& blocking);

}  // namespace corvanite
