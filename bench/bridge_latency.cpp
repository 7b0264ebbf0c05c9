// Time from a command call to its reply over the headless bridge (`corvanite --serve`,
// WebSocket on 127.0.0.1) for a loopback request, next to the engine's own send time
// for the same request (the result's `timing.total_us`). The gap is what the bridge
// adds: framing, the dispatcher, the JSON reply and the socket in both directions.
// The request goes to the built-in test server (started on a free port). Prints the
// median, the 95th percentile and the mean of both.
//
// Run: build the `corvanite` executable and this bench (-DCORVANITE_BUILD_BENCH=ON), then
//   build/default/bench_bridge_latency [calls=300] [corvanite binary]
// The binary defaults to the `corvanite` beside this program (or $CORVANITE_BIN).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/models/request_tab.h"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Server {
  pid_t pid = -1;
  std::filesystem::path data_dir;
  std::uint16_t port = 0;
  std::uint16_t test_server_port = 0;
  std::string token;

  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    std::error_code ignored;
    if (!data_dir.empty()) std::filesystem::remove_all(data_dir, ignored);
  }
};

//! Starts `corvanite --serve` and reads its address lines (at most 20 s).
bool start_server(const std::string& binary, Server& server) {
  char templ[] = "/tmp/corvanite-bench-XXXXXX";
  if (!::mkdtemp(templ)) return false;
  server.data_dir = templ;
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> argv{binary, "--serve", "--data-dir", server.data_dir.string(), "--test-server-port", "0"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const int spawned = posix_spawn(&server.pid, binary.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    server.pid = -1;
    return false;
  }
  std::string text;
  const std::regex address(R"(Built-in test server at http://127\.0\.0\.1:(\d+)\n[\s\S]*?http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  char buf[512];
  std::smatch m;
  while (Clock::now() < deadline && !std::regex_search(text, m, address)) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (!std::regex_search(text, m, address)) {
    std::fprintf(stderr, "corvanite did not print its addresses:\n%s\n", text.c_str());
    return false;
  }
  server.test_server_port = static_cast<std::uint16_t>(std::stoi(m[1].str()));
  server.port = static_cast<std::uint16_t>(std::stoi(m[2].str()));
  server.token = m[3].str();
  return true;
}

struct Stats {
  double median, p95, mean;
};

Stats stats_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 95 / 100)], mean};
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  std::string binary = argc > 2 ? argv[2] : "";
  if (binary.empty() && std::getenv("CORVANITE_BIN")) binary = std::getenv("CORVANITE_BIN");
  if (binary.empty()) binary = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvanite").string();

  Server server;
  if (!start_server(binary, server)) return 1;

  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  const std::string host = fmt::format("127.0.0.1:{}", server.port);
  beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
  ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
    req.set(beast::http::field::origin, "http://" + host);
    req.set(beast::http::field::sec_websocket_protocol, "corvanite." + server.token);
  }));
  ws.handshake(host, "/ipc");

  corvanite::RequestTabState tab = corvanite::new_request_tab("bench-tab", "bench");
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok", server.test_server_port);
  const nlohmann::json tab_json = nlohmann::json::parse(corvanite::reader::to_json(tab).dump());

  std::vector<double> round_trip_ms, engine_ms, first_event_ms;
  beast::flat_buffer buffer;
  // The first calls warm up the engine and the test server; they are not counted.
  const int warm_up = 10;
  for (int i = 0; i < calls + warm_up; ++i) {
    const nlohmann::json frame = {{"t", "call"},
                                  {"id", i + 1},
                                  {"cmd", "execute_http_request"},
                                  {"args", {{"tab", tab_json},
                                            {"onEvent", fmt::format("__CHANNEL__:{}", 2 * i + 1)},
                                            {"onStream", fmt::format("__CHANNEL__:{}", 2 * i + 2)}}}};
    const auto sent = Clock::now();
    std::optional<Clock::time_point> first_event;
    ws.text(true);
    ws.write(asio::buffer(frame.dump()));
    for (;;) {
      buffer.consume(buffer.size());
      ws.read(buffer);
      const auto arrived = Clock::now();
      const auto reply = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
      if (reply.value("t", "") == "ch") {
        if (!first_event) first_event = arrived;
        continue;
      }
      if (reply.value("t", "") != "ok" || reply.value("id", 0) != i + 1) {
        std::fprintf(stderr, "unexpected reply: %s\n", reply.dump().c_str());
        return 1;
      }
      if (i >= warm_up) {
        round_trip_ms.push_back(std::chrono::duration<double, std::milli>(arrived - sent).count());
        engine_ms.push_back(static_cast<double>(reply["value"]["timing"]["total_us"].get<std::uint64_t>()) / 1000.0);
        if (first_event) first_event_ms.push_back(std::chrono::duration<double, std::milli>(*first_event - sent).count());
      }
      break;
    }
  }
  beast::error_code ignored;
  ws.close(websocket::close_code::normal, ignored);

  const Stats trip = stats_of(round_trip_ms);
  const Stats engine = stats_of(engine_ms);
  std::printf("%d calls of execute_http_request to the built-in test server over `corvanite --serve`\n", calls);
  std::printf("%-34s %10s %10s %10s\n", "", "median", "p95", "mean");
  std::printf("%-34s %8.2f ms %7.2f ms %7.2f ms\n", "call -> reply (bridge)", trip.median, trip.p95, trip.mean);
  if (!first_event_ms.empty()) {
    const Stats first = stats_of(first_event_ms);
    std::printf("%-34s %8.2f ms %7.2f ms %7.2f ms\n", "call -> first channel frame", first.median, first.p95, first.mean);
  }
  std::printf("%-34s %8.2f ms %7.2f ms %7.2f ms\n", "engine send (timing.total_us)", engine.median, engine.p95,
              engine.mean);
  std::printf("%-34s %8.2f ms\n", "bridge overhead (median gap)", trip.median - engine.median);
  return 0;
}
