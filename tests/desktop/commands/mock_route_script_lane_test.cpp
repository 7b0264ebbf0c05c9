// Route scripts on their own lane: a flood of callers of a mock route whose script never
// ends holds every place of the lane, yet a command that needs the blocking pool is
// answered before the first of those scripts could have ended; callers past the lane's
// bound are answered 503 at once; stopping the server stops the runs it was waiting for.
// The real engine, a real mock server on a loopback port, the commands through the
// dispatcher, and a blocking HTTP/1.1 client per caller.

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <gtest/gtest.h>

#include "core/mock/script/route_script_lane.h"
#include "core/mock/server/listener.h"
#include "core/mock/server/registry.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/run_sync.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::desktop {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

//! What one caller got, and how many runs had ended on the lane when it got it.
struct CallerAnswer {
  int status = 0;  //!< 0: the connection ended without an answer
  std::string body;
  std::string retry_after;
  std::uint64_t runs_ended_then = 0;
};

CallerAnswer call_route(std::uint16_t port, const std::string& path, const RouteScriptLane& lane) {
  CallerAnswer answer;
  try {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    http::request<http::string_body> request{http::verb::get, path, 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    answer.runs_ended_then = lane.counts().finished;
    answer.status = static_cast<int>(response.result_int());
    answer.body = response.body();
    answer.retry_after = std::string(response[http::field::retry_after]);
  } catch (const std::exception&) {
    answer.runs_ended_then = lane.counts().finished;
  }
  return answer;
}

class MockRouteScriptLaneTest : public CommandRepliesTest {
 protected:
  void SetUp() override {
    CommandRepliesTest::SetUp();
    ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
  }

  //! A running server whose route /spin runs a script that never ends by itself.
  std::shared_ptr<MockServer> serve_spinning_route() {
    MockRoute route = new_default_mock_route();
    route.method = "GET";
    route.path = "/spin";
    route.script = "for (;;) {}";
    MockServerConfig config;
    config.id = "ms-00000000aa";
    config.name = "Spinning";
    config.port = 0;
    auto server = make_mock_server(*engine.mocks, config, {});
    EXPECT_TRUE(replace_mock_routes(*server, {route}));
    add_mock_server(*engine.mocks, server);
    auto started = testing::run_sync(*engine.runtime, start_mock_server(*server));
    EXPECT_TRUE(started) << (started ? "" : started.error().display());
    return server;
  }
};

TEST_F(MockRouteScriptLaneTest, AFloodOfLoopingScriptsNeitherStallsCommandsNorWaitsPastTheBound) {
  auto server = serve_spinning_route();
  const std::uint16_t port = mock_bound_port(*server).value_or(0);
  RouteScriptLane& lane = *engine.mocks->scripts;
  const std::size_t bound = lane.bound();
  const std::size_t callers = bound + 16;

  std::mutex answers_mutex;
  std::vector<CallerAnswer> answers(callers);
  auto answered = [&](int status) {
    std::lock_guard lock(answers_mutex);
    return static_cast<std::size_t>(
        std::count_if(answers.begin(), answers.end(), [status](const CallerAnswer& a) { return a.status == status; }));
  };
  std::vector<std::thread> threads;
  // On every way out of the test, a failed assertion too: the server stops, which ends
  // every caller's connection, and the callers are joined.
  struct StopAndJoin {
    Runtime& runtime;
    MockServer& server;
    std::vector<std::thread>& threads;
    ~StopAndJoin() {
      testing::run_sync(runtime, shutdown_mock_server(server));
      for (auto& thread : threads) {
        if (thread.joinable()) thread.join();
      }
    }
  } stop_and_join{*engine.runtime, *server, threads};
  threads.reserve(callers);
  for (std::size_t i = 0; i < callers; ++i) {
    threads.emplace_back([&, i] {
      CallerAnswer answer = call_route(port, "/spin", lane);
      std::lock_guard lock(answers_mutex);
      answers[i] = std::move(answer);
    });
  }
  // Every caller has reached the lane: admitted, or refused.
  ASSERT_TRUE(testing::poll_until([&] {
    const auto now = lane.counts();
    return now.admitted + now.finished + now.refused == callers;
  })) << "admitted " << lane.counts().admitted << ", refused " << lane.counts().refused;
  EXPECT_EQ(lane.counts().admitted, bound);
  EXPECT_EQ(lane.counts().refused, callers - bound);
  EXPECT_TRUE(testing::poll_until([&] { return lane.counts().running == kRouteScriptThreads; }));

  // A command on the blocking pool answers while every looping script still runs: before
  // the first of them could reach its time limit.
  const json flows = call("flow_list", json::object());
  EXPECT_TRUE(flows.contains("ok")) << flows.dump();
  const json state = call("mock_state_list", json::object());
  EXPECT_TRUE(state.contains("ok")) << state.dump();
  EXPECT_EQ(lane.counts().finished, 0u);

  // The refused callers have their 503 by now, each given before any script ended.
  ASSERT_TRUE(testing::poll_until([&] { return answered(503) == callers - bound; }));
  std::size_t refused = 0;
  std::unique_lock lock(answers_mutex);
  for (const auto& answer : answers) {
    if (answer.status != 503) continue;
    ++refused;
    EXPECT_EQ(answer.runs_ended_then, 0u);
    EXPECT_EQ(json::parse(answer.body),
              json::parse(R"({"error":"The mock servers are running too many route scripts at once; try again",)"
                          R"("route":"GET /spin"})"));
    EXPECT_EQ(answer.retry_after, "1");
  }
  EXPECT_EQ(refused, callers - bound);
  lock.unlock();

  // The first admitted runs end at their time limit, as a script error.
  ASSERT_TRUE(testing::poll_until([&] { return answered(500) >= 1; }));

  // Stopping the server ends the connections, and with them the runs that still run or
  // wait (the stop waits for its connections, each of which waits for its run): then the
  // lane empties, every admitted run ended.
  const auto before_stop = lane.counts();
  testing::run_sync(*engine.runtime, shutdown_mock_server(*server));
  EXPECT_TRUE(testing::poll_until([&] { return lane.counts().admitted == 0; }));
  EXPECT_EQ(lane.counts().finished, before_stop.finished + before_stop.admitted);
  for (auto& thread : threads) thread.join();
  threads.clear();
  std::size_t script_errors = 0;
  for (const auto& answer : answers) {
    if (answer.status == 500) {
      ++script_errors;
      EXPECT_NE(answer.body.find("The script took longer than 1000 ms"), std::string::npos) << answer.body;
    }
  }
  EXPECT_GE(script_errors, 1u);
  EXPECT_LE(script_errors + refused, callers);

  // The lane takes runs again once there is room: a server started anew answers again.
  auto restarted = testing::run_sync(*engine.runtime, start_mock_server(*server));
  ASSERT_TRUE(restarted) << restarted.error().display();
  const CallerAnswer again = call_route(mock_bound_port(*server).value_or(0), "/spin", lane);
  EXPECT_EQ(again.status, 500);
}

}  // namespace
}  // namespace corvanite::desktop
