// 10,000 sequential GET requests to a loopback server: our engine (a fresh connection
// per request, as the workbench sends) against one curl invocation that reads the same
// URL list over a kept-alive connection. Prints the time per request of each and the ratio.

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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/http/engine.h"
#include "core/runtime/runtime.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace corvanite;

namespace {

constexpr int kRequests = 10'000;
constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\ncontent-length: 2\r\ncontent-type: text/plain\r\n\r\nok";

// Answers every request on a connection until the client closes it (keep-alive).
asio::awaitable<void> serve_connection(tcp::socket socket) {
  std::string buffer;
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                                   asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    buffer.erase(0, n);
    auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(kAnswer), asio::as_tuple(asio::use_awaitable));
    if (wec) co_return;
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

int main() {
  asio::io_context server_io(1);
  tcp::acceptor acceptor(server_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  asio::co_spawn(server_io, accept_loop(acceptor), asio::detached);
  std::thread server_thread([&] { server_io.run(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/item/";

  // Our engine: every request through the execution driver and one hop.
  Runtime runtime(2, 2);
  HttpEngineState state;
  int failures = 0;
  const auto ours_start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    PreparedRequest request{.id = "bench", .method = "GET", .url = base + std::to_string(i)};
    auto result = asio::co_spawn(runtime.io(), engine_execute(runtime, state, default_exec_scope(), std::move(request)),
                                 asio::use_future)
                      .get();
    if (!result || result->body != "ok") ++failures;
    benchmark::DoNotOptimize(result);
  }
  const double ours = seconds_since(ours_start);

  // curl: one invocation, one URL list, one kept-alive connection.
  const auto list = std::filesystem::temp_directory_path() / ("corv-bench-urls-" + std::to_string(::getpid()));
  {
    std::ofstream out(list);
    for (int i = 0; i < kRequests; ++i) out << "url = \"" << base << i << "\"\noutput = \"/dev/null\"\n";
  }
  const std::string command = "curl -s -K " + list.string();
  const auto curl_start = std::chrono::steady_clock::now();
  const int curl_status = std::system(command.c_str());
  const double curl = seconds_since(curl_start);
  std::filesystem::remove(list);

  server_io.stop();
  server_thread.join();

  std::printf("requests: %d (engine failures: %d, curl exit status: %d)\n", kRequests, failures, curl_status);
  std::printf("engine: %.1f us/request (new connection each)\n", ours * 1e6 / kRequests);
  std::printf("curl:   %.1f us/request (one kept-alive connection)\n", curl * 1e6 / kRequests);
  std::printf("ratio engine/curl: %.2f\n", ours / curl);
  return failures == 0 && curl_status == 0 ? 0 : 1;
}
