// 1,000 sequential HTTPS requests to a loopback TLS server that closes every connection:
// our engine (configuration, handshake with verification against a CA bundle, inspection
// of the chain) against one curl invocation reading the same URL list with the same CA
// bundle and no session reuse. Both open a new connection per request. Prints the time
// per request of each and the ratio.
// Run: cmake --preset bench && cmake --build --preset bench && build/bench/bench_https_sequential

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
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
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
using namespace corvanite;

namespace {

constexpr int kRequests = 1'000;
constexpr std::string_view kAnswer =
    "HTTP/1.1 200 OK\r\ncontent-length: 2\r\nconnection: close\r\ncontent-type: text/plain\r\n\r\nok";

asio::awaitable<void> serve_connection(ssl::stream<tcp::socket> stream) {
  auto [hec] = co_await stream.async_handshake(ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
  if (hec) co_return;
  std::string buffer;
  auto [ec, n] = co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                                 asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  co_await asio::async_write(stream, asio::buffer(kAnswer), asio::as_tuple(asio::use_awaitable));
  co_await stream.async_shutdown(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, ssl::context& context) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    socket.set_option(tcp::no_delay(true));
    asio::co_spawn(acceptor.get_executor(), serve_connection(ssl::stream<tcp::socket>(std::move(socket), context)),
                   asio::detached);
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("corv-bench-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string d = dir.string();
  const std::string make_certs =
      "cd " + d + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem "
      "-days 2 -subj /CN=BenchCA >/dev/null 2>&1 && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
      "-keyout server.key -out server.csr -subj /CN=localhost >/dev/null 2>&1 && printf "
      "'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext && openssl x509 -req -in server.csr -CA ca.pem -CAkey "
      "ca.key -CAcreateserial -days 2 -extfile ext -out server.pem >/dev/null 2>&1";
  if (std::system(make_certs.c_str()) != 0) {
    std::fprintf(stderr, "openssl could not make the certificates\n");
    return 1;
  }

  ssl::context server_context(ssl::context::tls_server);
  server_context.use_certificate_chain_file(d + "/server.pem");
  server_context.use_private_key_file(d + "/server.key", ssl::context::pem);
  asio::io_context server_io(1);
  tcp::acceptor acceptor(server_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  asio::co_spawn(server_io, accept_loop(acceptor, server_context), asio::detached);
  std::thread server_thread([&] { server_io.run(); });
  const std::string base = "https://localhost:" + std::to_string(port) + "/item/";

  Runtime runtime(2, 2);
  HttpEngineState state;
  int failures = 0;
  const auto ours_start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    PreparedRequest request{.id = "bench", .method = "GET", .url = base + std::to_string(i)};
    request.network.ca_bundle_path = d + "/ca.pem";
    auto result = asio::co_spawn(runtime.io(), engine_execute(runtime, state, default_exec_scope(), std::move(request)),
                                 asio::use_future)
                      .get();
    if (!result || result->body != "ok") {
      if (failures++ == 0 && !result) std::fprintf(stderr, "first failure: %s\n", result.error().message.c_str());
    }
    benchmark::DoNotOptimize(result);
  }
  const double ours = seconds_since(ours_start);

  const auto list = dir / "urls";
  {
    std::ofstream out(list);
    for (int i = 0; i < kRequests; ++i) out << "url = \"" << base << i << "\"\noutput = \"/dev/null\"\n";
  }
  const std::string command = "curl -s --no-sessionid --cacert " + d + "/ca.pem -K " + list.string();
  const auto curl_start = std::chrono::steady_clock::now();
  const int curl_status = std::system(command.c_str());
  const double curl = seconds_since(curl_start);

  server_io.stop();
  server_thread.join();
  std::filesystem::remove_all(dir);

  std::printf("requests: %d (engine failures: %d, curl exit status: %d)\n", kRequests, failures, curl_status);
  std::printf("engine: %.1f us/request (new TLS connection each)\n", ours * 1e6 / kRequests);
  std::printf("curl:   %.1f us/request (new TLS connection each, no session reuse)\n", curl * 1e6 / kRequests);
  std::printf("ratio engine/curl: %.2f\n", ours / curl);
  return failures == 0 && curl_status == 0 ? 0 : 1;
}
