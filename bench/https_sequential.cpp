// Sequential HTTPS requests to a loopback TLS server that closes every connection and
// sends a leaf and an intermediate; the root sits at the end of the system trust list
// (SSL_CERT_FILE: the system bundle with the root appended), as a public root would.
// Our engine (configuration, handshake with verification, inspection of the chain)
// against curl reading the same URL list with the same trust list and no session
// reuse; both open a new connection per request. curl reads its whole trust list for
// every connection, so a third side gives it the root alone: that side times the
// handshakes without the reading. Interleaved rounds; time per request.
//
//   bench_https_sequential [rounds=5] [requests per round=200] [engine]
//
// With "engine" last, only the engine side runs (for perf stat, callgrind).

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
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
using namespace corvanite;

namespace {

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

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int per_round = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const auto dir = std::filesystem::temp_directory_path() / ("corv-bench-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string d = dir.string();
  const std::string quiet = " >/dev/null 2>&1";
  const std::string make_certs =
      "cd " + d + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root.key "
      "-out root.pem -days 2 -subj /CN=BenchRoot" + quiet +
      " && printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n' > ca.ext"
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout inter.key -out inter.csr "
      "-subj /CN=BenchIntermediate" + quiet +
      " && openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile ca.ext "
      "-out inter.pem" + quiet +
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr "
      "-subj /CN=localhost" + quiet +
      " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > leaf.ext && openssl x509 -req -in server.csr "
      "-CA inter.pem -CAkey inter.key -CAcreateserial -days 2 -extfile leaf.ext -out server.pem" + quiet +
      " && cat server.pem inter.pem > chain.pem"
      " && cat /etc/ssl/certs/ca-certificates.crt root.pem > trust.pem";
  if (std::system(make_certs.c_str()) != 0) {
    std::fprintf(stderr, "openssl could not make the certificates\n");
    return 1;
  }
  // The engine reads the system trust once, on its first TLS connection.
  ::setenv("SSL_CERT_FILE", (d + "/trust.pem").c_str(), 1);

  ssl::context server_context(ssl::context::tls_server);
  server_context.use_certificate_chain_file(d + "/chain.pem");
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
  std::size_t chain_rows = 0;
  auto engine_round = [&]() -> double {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < per_round; ++i) {
      RequestTabState tab;
      tab.id = "bench";
      tab.url = base + std::to_string(i);
      // On a send lane, as the send command runs its sends.
      auto result = asio::co_spawn(runtime.send_lane(),
                                   engine_execute(runtime, state, default_exec_scope(), std::move(tab), ""),
                                   asio::use_future)
                        .get();
      if (!result || *result->body != "ok") {
        if (failures++ == 0 && !result) std::fprintf(stderr, "first failure: %s\n", result.error().message.c_str());
      } else if (result->tls) {
        chain_rows = result->tls->chain.size();
      }
      benchmark::DoNotOptimize(result);
    }
    return seconds_since(start) * 1e6 / per_round;
  };

  const auto list = dir / "urls";
  {
    std::ofstream out(list);
    for (int i = 0; i < per_round; ++i) out << "url = \"" << base << i << "\"\noutput = \"/dev/null\"\n";
  }
  int curl_failures = 0;
  auto curl_round = [&](const std::string& trust) {
    return [&, trust]() -> double {
      const std::string command = "curl -s --no-sessionid --cacert " + d + "/" + trust + " -K " + list.string();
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
      "HTTPS sequential GET, leaf + intermediate, root late in the system list, " + std::to_string(per_round) +
          " requests per round",
      "us/request", rounds,
      {{"engine (new TLS connection each)", engine_round},
       {"curl (new TLS connection each, no reuse)", curl_round("trust.pem")},
       {"curl, the root alone as its trust list", curl_round("root.pem")}});

  server_io.stop();
  server_thread.join();
  std::filesystem::remove_all(dir);
  std::printf("certificate rows in the engine's inspection: %zu; engine failures: %d, curl failures: %d\n", chain_rows,
              failures, curl_failures);
  return failures == 0 && curl_failures == 0 && comparison.ok ? 0 : 1;
}
