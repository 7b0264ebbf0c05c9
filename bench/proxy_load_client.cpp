// A keep-alive load client for the capture proxy's benchmark (bench/proxy_throughput.sh):
// plain GETs in absolute form through an HTTP proxy, GETs inside a CONNECT tunnel, GETs
// over TLS inside a CONNECT (the proxy decrypting, the client verifying against the root
// CA) kept alive or a connection per request, bare CONNECT handshakes to new or cached
// host names, and one large download; each next to its peer (nginx as a forward proxy
// opening a connection per request, or nginx reached directly) in interleaved rounds. Blocking Beast, one thread per connection.
//
//   bench_proxy_load_client row=<plain|tunnel|decrypted|connect|download> key=value...
//
// Keys: proxy, peer_proxy (ports of the two proxies), origin, tls_origin (nginx's plain
// and TLS ports), ca (the root CA's PEM), origin_ca (nginx's self-signed certificate), path (default /ok), big (the download's path),
// rounds (3), seconds (3), connections (16). Figures are microseconds per request (per
// connect for `connect`, milliseconds per download for `download`): lower is better.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.h"

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  std::map<std::string, std::string> values;
  std::string get(const std::string& key, const std::string& fallback = {}) const {
    const auto found = values.find(key);
    return found == values.end() ? fallback : found->second;
  }
  int number(const std::string& key, int fallback) const {
    const std::string text = get(key);
    return text.empty() ? fallback : std::atoi(text.c_str());
  }
  std::uint16_t port(const std::string& key) const { return static_cast<std::uint16_t>(number(key, 0)); }
};

//! How one side reaches the origin.
enum class Route {
  Direct,     //!< straight to the origin, origin-form targets
  Absolute,   //!< to an HTTP proxy, absolute-form targets
  Tunnel,     //!< CONNECT through a proxy, then plain HTTP inside
  TlsDirect,  //!< TLS straight to the origin
  TlsTunnel,  //!< CONNECT through the proxy, then TLS inside (decrypted by it)
};

struct Target {
  Route route = Route::Direct;
  std::uint16_t proxy_port = 0;   //!< the proxy the route goes through
  std::uint16_t origin_port = 0;  //!< the origin's port (plain or TLS)
  std::string host = "127.0.0.1";  //!< the origin's name in CONNECT and SNI
  std::string path = "/ok";
};

tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }

//! Writes a CONNECT and reads its answer head; false unless it is 200.
bool open_tunnel(tcp::socket& socket, const std::string& authority) {
  const std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(head), ec);
  if (ec) return false;
  // Byte by byte, so that nothing of the tunnel's own bytes is read here.
  std::string answer;
  char c = 0;
  while (answer.size() < 4096 && !answer.ends_with("\r\n\r\n")) {
    if (asio::read(socket, asio::buffer(&c, 1), ec) != 1 || ec) return false;
    answer += c;
  }
  return answer.starts_with("HTTP/1.1 200") || answer.starts_with("HTTP/1.0 200");
}

//! One client connection along a route: plain or TLS, kept alive across requests.
class Connection {
 public:
  Connection(asio::io_context& io, ssl::context& tls, const Target& target) : socket_(io), target_(target) {
    boost::system::error_code ec;
    const bool via_proxy = target.route != Route::Direct && target.route != Route::TlsDirect;
    socket_.connect(loopback(via_proxy ? target.proxy_port : target.origin_port), ec);
    if (ec) return;
    socket_.set_option(tcp::no_delay(true), ec);
    const std::string authority = target.host + ":" + std::to_string(target.origin_port);
    if ((target.route == Route::Tunnel || target.route == Route::TlsTunnel) && !open_tunnel(socket_, authority)) return;
    if (target.route == Route::TlsDirect || target.route == Route::TlsTunnel) {
      stream_ = std::make_unique<ssl::stream<tcp::socket&>>(socket_, tls);
      SSL_set_tlsext_host_name(stream_->native_handle(), target.host.c_str());
      stream_->set_verify_callback(ssl::host_name_verification(target.host));
      stream_->handshake(ssl::stream_base::client, ec);
      if (ec) return;
    }
    ok_ = true;
  }

  bool ok() const { return ok_; }
  //! Why the last GET failed.
  std::string failure = "the connection could not be opened";

  //! What one GET came to.
  enum class Got { Failed, KeptAlive, Closed };

  //! One GET and its whole answer. A peer that closes after each answer
  //! makes the caller open a new connection for the next one.
  Got get() {
    http::request<http::empty_body> request{http::verb::get, target_text(), 11};
    request.set(http::field::host, target_.host + ":" + std::to_string(target_.origin_port));
    http::response_parser<http::string_body> answer;
    answer.body_limit(std::uint64_t{1} << 34);
    boost::system::error_code ec;
    if (stream_) {
      http::write(*stream_, request, ec);
      if (!ec) http::read(*stream_, buffer_, answer, ec);
    } else {
      http::write(socket_, request, ec);
      if (!ec) http::read(socket_, buffer_, answer, ec);
    }
    if (ec || answer.get().result_int() != 200) {
      failure = "GET " + target_text() + ": " + (ec ? ec.message() : std::to_string(answer.get().result_int()));
      return Got::Failed;
    }
    return answer.get().keep_alive() ? Got::KeptAlive : Got::Closed;
  }

  //! One GET whose body is read and dropped in pieces: the bytes of the body, or -1.
  long long download() {
    http::request<http::empty_body> request{http::verb::get, target_text(), 11};
    request.set(http::field::host, target_.host + ":" + std::to_string(target_.origin_port));
    boost::system::error_code ec;
    http::write(socket_, request, ec);
    if (ec) return -1;
    http::response_parser<http::buffer_body> answer;
    answer.body_limit(boost::none);
    http::read_header(socket_, buffer_, answer, ec);
    if (ec) return -1;
    std::vector<char> chunk(1 << 16);
    long long bytes = 0;
    // Each turn reads a piece; the parser ends the loop at the body's end.
    while (!answer.is_done()) {
      answer.get().body().data = chunk.data();
      answer.get().body().size = chunk.size();
      http::read(socket_, buffer_, answer, ec);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) return -1;
      bytes += static_cast<long long>(chunk.size() - answer.get().body().size);
    }
    return bytes;
  }

 private:
  std::string target_text() const {
    if (target_.route != Route::Absolute) return target_.path;
    return "http://" + target_.host + ":" + std::to_string(target_.origin_port) + target_.path;
  }

  tcp::socket socket_;
  std::unique_ptr<ssl::stream<tcp::socket&>> stream_;
  beast::flat_buffer buffer_;
  Target target_;
  bool ok_ = false;
};

//! Trusts the proxy's root CA and the origin's own certificate, each when given.
std::unique_ptr<ssl::context> client_tls(const std::string& ca_file, const std::string& origin_ca_file) {
  auto tls = std::make_unique<ssl::context>(ssl::context::tls_client);
  tls->set_verify_mode(ssl::verify_peer);
  if (!ca_file.empty()) tls->load_verify_file(ca_file);
  if (!origin_ca_file.empty()) tls->load_verify_file(origin_ca_file);
  return tls;
}

//! `connections` threads sending GETs for `seconds`, each on one kept-alive connection
//! (a new one per request when `each`): microseconds per request over all of them, or -1
//! when a request failed.
double keep_alive_round(const Target& target, ssl::context& tls, int connections, int seconds, bool each) {
  std::atomic<long long> done{0};
  std::atomic<bool> failed{false};
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      asio::io_context io;
      std::unique_ptr<Connection> connection;
      // Each turn sends one request; the round's end (or a failure) ends the loop.
      while (Clock::now() < until && !failed) {
        const bool reused = connection && !each;
        if (!reused) connection = std::make_unique<Connection>(io, tls, target);
        Connection::Got got = connection->ok() ? connection->get() : Connection::Got::Failed;
        // A peer may close a kept-alive connection between two answers (a forward proxy may
        // now and then): the request goes again once on a new connection, as browsers and
        // wrk do.
        if (got == Connection::Got::Failed && reused) {
          connection = std::make_unique<Connection>(io, tls, target);
          got = connection->ok() ? connection->get() : Connection::Got::Failed;
        }
        if (got == Connection::Got::Failed) {
          std::fprintf(stderr, "%s\n", connection->failure.c_str());
          failed = true;
          break;
        }
        if (got == Connection::Got::Closed) connection.reset();
        done.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double elapsed_us = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
  if (failed || done == 0) return -1;
  return elapsed_us / static_cast<double>(done.load());
}

//! CONNECT and the TLS handshake, no request: microseconds per connect. `new_host` names
//! a host never asked before on each connect, so that the proxy mints a certificate for
//! it; otherwise every connect names the same one, whose certificate is cached. With
//! `direct_port`, the handshake is made with that TLS origin itself (no proxy, no
//! CONNECT), the peer figure.
double connect_round(std::uint16_t proxy_port, ssl::context& tls, int seconds, bool new_host,
                     std::uint16_t direct_port = 0) {
  static std::atomic<long long> serial{0};
  long long done = 0;
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  const auto started = Clock::now();
  asio::io_context io;
  // Each turn makes one connection; the round's end (or a failure) ends the loop.
  while (Clock::now() < until) {
    Target target;
    target.route = direct_port != 0 ? Route::TlsDirect : Route::TlsTunnel;
    target.proxy_port = proxy_port;
    target.origin_port = direct_port != 0 ? direct_port : 443;
    if (direct_port != 0) target.host = "127.0.0.1";
    else target.host = new_host ? "h" + std::to_string(serial.fetch_add(1)) + ".bench.test" : std::string("cached.bench.test");
    Connection connection(io, tls, target);
    if (!connection.ok()) return -1;
    ++done;
  }
  const double elapsed_us = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
  return done == 0 ? -1 : elapsed_us / static_cast<double>(done);
}

//! One download through an HTTP proxy: milliseconds, also printed as MB/s.
double download_round(const std::string& name, std::uint16_t proxy_port, std::uint16_t origin_port,
                      const std::string& path, ssl::context& tls) {
  asio::io_context io;
  Target target{Route::Absolute, proxy_port, origin_port, "127.0.0.1", path};
  Connection connection(io, tls, target);
  if (!connection.ok()) return -1;
  const auto started = Clock::now();
  const long long bytes = connection.download();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (bytes <= 0) return -1;
  std::printf("  %s: %.1f MB/s\n", name.c_str(), static_cast<double>(bytes) / 1e6 / (ms / 1000.0));
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto equals = arg.find('=');
    if (equals != std::string::npos) options.values[arg.substr(0, equals)] = arg.substr(equals + 1);
  }
  const std::string row = options.get("row");
  const int rounds = options.number("rounds", 3);
  const int seconds = options.number("seconds", 3);
  const int connections = options.number("connections", 16);
  const std::string path = options.get("path", "/ok");
  auto tls = client_tls(options.get("ca"), options.get("origin_ca"));
  using corvanite::bench::Side;
  auto keep_alive = [&](Route route, std::uint16_t proxy, std::uint16_t origin, bool each = false) {
    return [&tls, route, proxy, origin, path, connections, seconds, each] {
      return keep_alive_round(Target{route, proxy, origin, "127.0.0.1", path}, *tls, connections, seconds, each);
    };
  };
  // Tunnels go to the name `tunnel_host` (default localhost), which the benchmark's proxy
  // is told to pass through blind rather than decrypt.
  const std::string tunnel_host = options.get("tunnel_host", "localhost");
  auto tunnel = [&](std::uint16_t through) {
    return [&tls, through, tunnel_host, origin = options.port("origin"), path, connections, seconds] {
      return keep_alive_round(Target{Route::Tunnel, through, origin, tunnel_host, path}, *tls, connections, seconds,
                              false);
    };
  };
  const std::uint16_t proxy = options.port("proxy");
  const std::uint16_t peer_proxy = options.port("peer_proxy");
  const std::uint16_t origin = options.port("origin");
  const std::uint16_t tls_origin = options.port("tls_origin");
  corvanite::bench::Comparison compared;
  if (row == "plain") {
    compared = corvanite::bench::compare_interleaved(
        "plain GETs, keep-alive, " + std::to_string(connections) + " connections", "us/request", rounds,
        {Side{"through Corvanite (absolute form)", keep_alive(Route::Absolute, proxy, origin)},
         Side{"through nginx as a forward proxy (absolute form)", keep_alive(Route::Absolute, peer_proxy, origin)},
         Side{"nginx directly", keep_alive(Route::Direct, 0, origin)}});
  } else if (row == "tunnel") {
    compared = corvanite::bench::compare_interleaved(
        "GETs inside a CONNECT tunnel, keep-alive, " + std::to_string(connections) + " connections", "us/request",
        rounds,
        {Side{"Corvanite tunnel", tunnel(proxy)}, Side{"nginx directly", keep_alive(Route::Direct, 0, origin)}});
  } else if (row == "decrypted") {
    compared = corvanite::bench::compare_interleaved(
        "HTTPS GETs, keep-alive, " + std::to_string(connections) + " connections", "us/request", rounds,
        {Side{"decrypted by Corvanite", keep_alive(Route::TlsTunnel, proxy, tls_origin)},
         Side{"nginx over TLS directly", keep_alive(Route::TlsDirect, 0, tls_origin)}});
    const bool kept_ok = compared.ok;
    compared = corvanite::bench::compare_interleaved(
        "HTTPS GETs, a connection per request, " + std::to_string(connections) + " connections", "us/request",
        rounds,
        {Side{"decrypted by Corvanite", keep_alive(Route::TlsTunnel, proxy, tls_origin, true)},
         Side{"nginx over TLS directly", keep_alive(Route::TlsDirect, 0, tls_origin, true)}});
    compared.ok = compared.ok && kept_ok;
  } else if (row == "connect") {
    compared = corvanite::bench::compare_interleaved(
        "CONNECT and TLS handshake with the proxy, one at a time", "us/connect", rounds,
        {Side{"a new host (certificate minted)", [&] { return connect_round(proxy, *tls, seconds, true); }},
         Side{"a cached host", [&] { return connect_round(proxy, *tls, seconds, false); }},
         Side{"a TLS handshake with nginx directly", [&] { return connect_round(proxy, *tls, seconds, false, tls_origin); }}});
  } else if (row == "download") {
    const std::string big = options.get("big", "/big.bin");
    compared = corvanite::bench::compare_interleaved(
        "one large download through the proxy", "ms", rounds,
        {Side{"Corvanite", [&] { return download_round("Corvanite", proxy, origin, big, *tls); }},
         Side{"nginx as a forward proxy", [&] { return download_round("nginx as a forward proxy", peer_proxy, origin, big, *tls); }}});
  } else {
    std::fprintf(stderr, "row must be plain, tunnel, decrypted, connect or download\n");
    return 2;
  }
  return compared.ok ? 0 : 1;
}
