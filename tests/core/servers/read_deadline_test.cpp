// Read deadlines of the HTTP/1.x connections, on a real loopback connection whose peer
// never writes: a deadline ends the pending read when it comes due, whatever deadlines
// were armed before it, and a disarmed one never does. One deadline serves every case in
// turn, as a connection re-arms its own for each request.

#include <chrono>
#include <exception>
#include <functional>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/servers/http1/http1_connection.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  std::function<void(ReadDeadline&)> arrange;
  bool fires;
  //! When it fires, not before this; when it does not, the read is ended at this time.
  std::chrono::milliseconds after;
};

struct Outcome {
  bool fired = false;
  bool read_ended_by_cancel = false;
  Clock::duration waited{};
};

TEST(ReadDeadline, EndsTheReadWhenItComesDue) {
  const Case cases[] = {
      {"a sooner deadline after a later one", [](ReadDeadline& d) { d.arm(60s); d.arm(150ms); }, true, 150ms},
      {"a later deadline after a sooner one", [](ReadDeadline& d) { d.arm(100ms); d.arm(400ms); }, true, 400ms},
      {"the same deadline armed again", [](ReadDeadline& d) { d.arm(100ms); }, true, 100ms},
      {"a disarmed deadline", [](ReadDeadline& d) { d.arm(100ms); d.disarm(); }, false, 400ms},
      {"a zero deadline", [](ReadDeadline& d) { d.arm(100ms); d.arm(0ms); }, false, 400ms},
      {"a deadline after a disarmed one", [](ReadDeadline& d) { d.arm(50ms); d.disarm(); d.arm(200ms); }, true, 200ms},
  };
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket peer(io);
  peer.connect(acceptor.local_endpoint());
  tcp::socket socket = acceptor.accept();
  std::vector<Outcome> outcomes;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
        ReadDeadline deadline(socket);
        for (const Case& c : cases) {
          // A deadline that does not fire is replaced by this one; one that does, by
          // nothing (the guard is far off then).
          asio::steady_timer guard(io, c.fires ? std::chrono::milliseconds(5s) : c.after);
          guard.async_wait([&socket](boost::system::error_code ec) {
            if (!ec) socket.cancel();
          });
          const auto started = Clock::now();
          c.arrange(deadline);
          char byte = 0;
          auto [ec, n] = co_await socket.async_read_some(asio::buffer(&byte, 1), kTuple);
          guard.cancel();
          outcomes.push_back(Outcome{deadline.fired(), ec == asio::error::operation_aborted, Clock::now() - started});
          deadline.disarm();
        }
      },
      [](std::exception_ptr failure) {
        if (failure) std::rethrow_exception(failure);
      });
  io.run_for(30s);
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& o = outcomes[i];
    EXPECT_EQ(o.fired, c.fires) << c.name;
    EXPECT_TRUE(o.read_ended_by_cancel) << c.name;
    EXPECT_GE(o.waited, c.after) << c.name;
    EXPECT_LT(o.waited, c.after + 3s) << c.name;
  }
}

}  // namespace
}  // namespace corvanite
