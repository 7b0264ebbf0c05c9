#pragma once
// The start of a load test: the configuration checked and planned, the success statuses
// parsed, the running-test slot claimed, the target prepared (every request built, every
// host resolved and probed), `started` announced and the run task handed to the slot.
// Everything that can be wrong is reported here, before any load is made; a failure
// after the claim frees the slot again.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/loadtest/client/load_endpoint.h"
#include "core/loadtest/config.h"
#include "core/loadtest/report.h"

namespace corvanite {

struct RunContext;
class Runtime;

using LoadSuccessRanges = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

//! The inclusive ranges of `success_statuses` in the order written ("2xx", "200-299, 304",
//! "+204"; pieces split at spaces, commas and semicolons); 100 to 399 when the text holds
//! none. A bad piece fails with "'{}' is not a status code or range (e.g. 200-299, 304)".
std::expected<LoadSuccessRanges, std::string> parse_success_statuses(std::string_view text);

//! Users that share one send lane (one thread). A lane's users wake each other on its one
//! thread, where spread one to a lane every answer crossed threads; but one thread that
//! carries every user of a test against a fast local server is busy all the time and
//! keeps the server waiting. In groups of 24 a test of 32 users runs on two threads (on a
//! machine with at least four cores): one kept busy by its 24 users, so that it seldom
//! sleeps and the server's answers seldom have to wake it, the other with the rest (in
//! interleaved rounds 3 to 5 % more requests than groups of 16, with less CPU a request).
//! A test grows onto more lanes only as it has more users.
inline constexpr std::size_t kLoadUsersPerLane = 24;

//! Where each next user of a run goes: kLoadUsersPerLane users in a row on one lane, then
//! the next lane in turn (the lanes wrap around when the run has more groups than the
//! runtime has lanes). Called by the control loop, one user at a time.
std::function<boost::asio::any_io_executor()> load_user_lanes(const std::shared_ptr<Runtime>& runtime);

//! The configuration's name trimmed, or the target label when that leaves nothing.
std::string load_display_name(std::string_view name, std::string_view target_label);

//! "HTTP/1.1 + HTTP/2" when both occur, "HTTP/2" when every endpoint speaks it, else "HTTP/1.1".
std::string load_protocol_label(const std::vector<std::unique_ptr<LoadEndpoint>>& endpoints);

//! Starts a run and answers its id once every endpoint has answered; `send_event`
//! delivers the run's events (`started` before this returns) from any thread.
boost::asio::awaitable<Result<std::string>> start_load_test(RunContext engine, LoadTestConfig config,
                                                            std::function<bool(const LoadTestEvent&)> send_event);

}  // namespace corvanite
