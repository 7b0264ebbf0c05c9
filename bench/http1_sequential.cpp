// Sequential GET requests to a loopback server: our engine (a fresh connection per
// request, as the workbench sends) against curl reading the same URL list in one
// invocation, once over a kept-alive connection and once with a new connection per
// request (the server closes each one). The engine runs twice: its sends made in turn by
// one coroutine, and each send handed over by a thread outside the runtime that waits for
// it. Interleaved rounds; time per request.
//
//   bench_http1_sequential [rounds=5] [requests per round=2000] [engine]
//
// With "engine" last, only the engine side runs (for perf stat, callgrind).

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/interleaved.h"
#include "core/http/engine.h"
#include "core/http/send_request.h"
#include "core/runtime/runtime.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace corvanite;

namespace {

constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\ncontent-length: 2\r\ncontent-type: text/plain\r\n\r\nok";
constexpr std::string_view kClosingAnswer =
    "HTTP/1.1 200 OK\r\ncontent-length: 2\r\nconnection: close\r\ncontent-type: text/plain\r\n\r\nok";

// Answers every request on a connection until the client closes it (keep-alive); a
// target under /close/ is answered with "connection: close" and the connection closed.
asio::awaitable<void> serve_connection(tcp::socket socket) {
  std::string buffer;
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                                   asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    const bool close = buffer.find(" /close/") != std::string::npos;
    buffer.erase(0, n);
    auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(close ? kClosingAnswer : kAnswer),
                                                asio::as_tuple(asio::use_awaitable));
    if (wec || close) co_return;
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    socket.set_option(tcp::no_delay(true));
    asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket)), asio::detached);
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int per_round = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  asio::io_context server_io(1);
  tcp::acceptor acceptor(server_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  asio::co_spawn(server_io, accept_loop(acceptor), asio::detached);
  std::thread server_thread([&] { server_io.run(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

  // Our engine: every request through the execution driver and one hop, made one after
  // another by one coroutine on a send lane (as curl makes its requests in one loop, and
  // as a run sends its requests), or each handed to a lane by this thread, which waits
  // for its answer (a thread outside the runtime: two thread hand-offs per request).
  Runtime runtime(2, 2);
  HttpEngineState state;
  int failures = 0;
  auto send_one = [&](int i) -> asio::awaitable<void> {
    RequestTabState tab;
    tab.id = "bench";
    tab.url = base + "close/" + std::to_string(i);
    auto result = co_await engine_execute(runtime, state, default_exec_scope(), std::move(tab), "");
    if (!result || *result->body != "ok") ++failures;
    benchmark::DoNotOptimize(result);
  };
  auto engine_round = [&]() -> double {
    const auto start = std::chrono::steady_clock::now();
    auto all = [&]() -> asio::awaitable<void> {
      for (int i = 0; i < per_round; ++i) co_await send_one(i);
    };
    asio::co_spawn(runtime.send_lane(), all(), asio::use_future).get();
    return seconds_since(start) * 1e6 / per_round;
  };
  auto engine_handed_round = [&]() -> double {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < per_round; ++i) asio::co_spawn(runtime.send_lane(), send_one(i), asio::use_future).get();
    return seconds_since(start) * 1e6 / per_round;
  };

  // curl: one invocation per round reading a URL list.
  const auto dir = std::filesystem::temp_directory_path() / ("corv-bench-http1-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto url_list = [&](const std::string& name, const std::string& prefix) {
    const auto list = dir / name;
    std::ofstream out(list);
    for (int i = 0; i < per_round; ++i) out << "url = \"" << base << prefix << i << "\"\noutput = \"/dev/null\"\n";
    return list.string();
  };
  const std::string kept_list = url_list("kept", "item/");
  const std::string closed_list = url_list("closed", "close/");
  int curl_failures = 0;
  auto curl_round = [&](const std::string& list) {
    return [&, list]() -> double {
      const std::string command = "curl -s -K " + list;
      const auto start = std::chrono::steady_clock::now();
      if (std::system(command.c_str()) != 0) ++curl_failures;
      return seconds_since(start) * 1e6 / per_round;
    };
  };

  if (argc > 3 && std::string(argv[3]) == "engine") {
    std::vector<double> rounds_us;
    for (int round = 0; round < rounds; ++round) rounds_us.push_back(engine_round());
    const auto s = bench::spread_of(rounds_us);
    std::printf("engine only: %.1f / %.1f / %.1f us/request (min / median / max), failures %d\n", s.min, s.median,
                s.max, failures);
    server_io.stop();
    server_thread.join();
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
  }
  const auto comparison = bench::compare_interleaved(
      "HTTP/1.1 sequential GET, " + std::to_string(per_round) + " requests per round", "us/request", rounds,
      {{"engine (new connection each)", engine_round},
       {"curl (new connection each)", curl_round(closed_list)},
       {"engine, each send from another thread", engine_handed_round},
       {"curl (one kept-alive connection)", curl_round(kept_list)}});
  if (comparison.spreads.size() == 4 && comparison.spreads[1].median > 0) {
    std::printf("  ratio engine, each send from another thread / curl (new connection each): median %.2f\n",
                comparison.spreads[2].median / comparison.spreads[1].median);
  }

  server_io.stop();
  server_thread.join();
  std::filesystem::remove_all(dir);
  std::printf("engine failures: %d, curl failures: %d\n", failures, curl_failures);
  return failures == 0 && curl_failures == 0 && comparison.ok ? 0 : 1;
}
