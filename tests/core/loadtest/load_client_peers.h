#pragma once
// The peers of the load client's tests: one nginx from a config of the test's own, with a
// listener per connection policy on free loopback ports, every request logged with its
// connection number and byte counts; python3 peers for what nginx will not do (reset a
// connection half-way through a body, leave a backlog full); and a rig that runs the
// client's coroutines on two threads of a plain io_context.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/client/load_client.h"
#include "core/loadtest/client/load_connect.h"
#include "tests/core/proxy/origin_peers.h"
#include "tests/core/proxy/proxy_peers.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

//! One request as nginx logged it.
struct LoadLogLine {
  std::uint64_t connection = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t request_length = 0;
  int status = 0;
  std::string protocol;
  std::string uri;
  std::string host;  //!< the Host header, "-" when there was none
};

//! nginx with these listeners on free loopback ports, all logging to one file:
//! - `port`: HTTP/1.1, kept alive; `one_request_port`: keepalive_requests 1;
//!   `idle_close_port`: keepalive_timeout 1s;
//! - `h2c_port`: HTTP/2 over TCP; `h2c_hundred_port`: the same with keepalive_requests 100;
//! - `tls_h2_port`: TLS offering h2 and http/1.1 by ALPN; `tls_port`: TLS, HTTP/1.1 only.
//! Locations: /ok (200 "ok"), /drop (444: closed without an answer), /empty (200, no
//! body), /missing (404 "nope"), /read-body (reads the request body, answers "ok"), /big (10 MB),
//! /echo-keys (the X-A and X-B headers in JSON), /echo-after?pad=… (the pad, then X-A, then
//! more text).
class LoadNginx {
 public:
  LoadNginx() : certificate_(dir_.path()) {
    const std::string root = dir_.path().string();
    std::filesystem::create_directories(dir_.path() / "www");
    std::ofstream(dir_.path() / "www" / "big", std::ios::binary) << std::string(10'000'000, 'b');
    // Seven different ports: two listeners on one port would merge into one server.
    std::set<std::uint16_t> taken;
    for (auto* p : {&port, &one_request_port, &idle_close_port, &h2c_port, &h2c_hundred_port, &tls_h2_port, &tls_port}) {
      for (int attempt = 0; attempt < 100 && !taken.insert(*p = free_tcp_port()).second; ++attempt) {
      }
    }
    const std::string locations =
        "    location = /ok { return 200 'ok'; }\n"
        "    location = /drop { return 444; }\n"
        "    location = /empty { return 200 ''; }\n"
        "    location = /missing { return 404 'nope'; }\n"
        "    location = /read-body { client_max_body_size 16m; echo_read_request_body; echo -n ok; }\n"
        "    location = /echo-keys { default_type application/json; echo -n '{\"a\":\"$http_x_a\",\"b\":\"$http_x_b\"}'; }\n"
        "    location = /echo-after { default_type text/plain; echo -n '${arg_pad}${http_x_a}|the rest of the answer'; }\n"
        "    location = /big { root " + root + "/www; }\n";
    auto server = [&](std::uint16_t p, std::string listen_extra, std::string settings) {
      return "  server {\n    listen 127.0.0.1:" + std::to_string(p) + listen_extra + ";\n" + settings + locations +
             "  }\n";
    };
    const std::string tls_files = "    ssl_certificate " + certificate_.cert.string() +
                                  ";\n    ssl_certificate_key " + certificate_.key.string() + ";\n";
    std::ofstream(dir_.path() / "nginx.conf")
        << "master_process off;\ndaemon off;\nuser root;\nworker_rlimit_nofile 4096;\n"
        << "load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;\n"
        << "pid " << root << "/nginx.pid;\nerror_log " << root << "/error.log;\n"
        << "events { worker_connections 2048; }\n"
        << "http {\n"
        << "  client_body_temp_path " << root << "/body;\n  proxy_temp_path " << root << "/proxy;\n"
        << "  fastcgi_temp_path " << root << "/fastcgi;\n  uwsgi_temp_path " << root << "/uwsgi;\n"
        << "  scgi_temp_path " << root << "/scgi;\n"
        << "  log_format load '$connection $bytes_sent $request_length $status $server_protocol $request_uri "
           "$http_host';\n"
        << "  access_log " << root << "/access.log load;\n"
        << "  keepalive_requests 100000;\n"
        << server(port, "", "") << server(one_request_port, "", "    keepalive_requests 1;\n")
        << server(idle_close_port, "", "    keepalive_timeout 1s;\n") << server(h2c_port, " http2", "")
        << server(h2c_hundred_port, " http2", "    keepalive_requests 100;\n")
        << server(tls_h2_port, " ssl http2", tls_files) << server(tls_port, " ssl", tls_files) << "}\n";
    process_ = std::make_unique<PeerProcess>(
        "nginx", std::vector<std::string>{"-c", root + "/nginx.conf", "-e", root + "/error.log"});
    const bool up = poll_until([this] {
      return accepts_connections("127.0.0.1", port) && accepts_connections("127.0.0.1", tls_port) &&
             accepts_connections("127.0.0.1", h2c_hundred_port);
    });
    EXPECT_TRUE(up) << "nginx did not start: " << read_file_bytes(dir_.path() / "error.log");
  }

  //! The requests logged so far, in order.
  std::vector<LoadLogLine> log() const {
    std::vector<LoadLogLine> lines;
    std::ifstream in(dir_.path() / "access.log");
    LoadLogLine line;
    while (in >> line.connection >> line.bytes_sent >> line.request_length >> line.status >> line.protocol >>
           line.uri >> line.host) {
      lines.push_back(line);
    }
    return lines;
  }
  //! Waits until nginx has logged `count` requests.
  bool wait_for_log(std::size_t count) const {
    return poll_until([&] { return log().size() >= count; });
  }

  const std::filesystem::path& certificate() const { return certificate_.cert; }
  const std::filesystem::path& certificate_key() const { return certificate_.key; }

  std::uint16_t port = 0;
  std::uint16_t one_request_port = 0;
  std::uint16_t idle_close_port = 0;
  std::uint16_t h2c_port = 0;
  std::uint16_t h2c_hundred_port = 0;
  std::uint16_t tls_h2_port = 0;
  std::uint16_t tls_port = 0;

 private:
  TempDir dir_;
  SelfSignedCertificate certificate_;
  std::unique_ptr<PeerProcess> process_;
};

//! A python3 program given on the command line that prints its port first.
class PythonPeer {
 public:
  explicit PythonPeer(const std::string& script) : process_("python3", {"-c", script}) {
    const std::string line = process_.read_line();
    port = static_cast<std::uint16_t>(std::stoi(line.empty() ? "0" : line));
    EXPECT_NE(port, 0) << "the python3 peer did not start";
  }
  std::uint16_t port = 0;

 private:
  PeerProcess process_;
};

//! Answers every request with a head promising 100000 bytes, sends 1000 of them and
//! resets the connection (SO_LINGER 0).
inline constexpr const char* kResetMidBodyPeer = R"(
import socket, struct, sys
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    data = b''
    while b'\r\n\r\n' not in data:
        more = c.recv(65536)
        if not more: break
        data += more
    c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n' + b'x' * 1000)
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    c.close()
)";

//! Keeps each connection and answers by path, each body "hello world": /chunked (in one
//! write), /chunked-split (the body in two writes apart), /token-close ("Connection:
//! keep-alive, close", yet it keeps reading), /until-eof (no length: the body ends at the close),
//! /bad-chunk (a chunk size that is not hexadecimal). The idle paths answer "ok" and then,
//! 50 ms later while the connection idles, end it: /close closes it, /reset resets it
//! (SO_LINGER 0), /stray sends an answer nobody asked for and keeps the connection;
//! /close-at-once ends it with the answer, without saying so: the answer's last bytes and
//! the end of stream go in one segment (TCP_CORK), so both are there when the client reads.
//! Heads in other shapes, each followed by "hello world" on a kept connection: /head-split
//! (the head in two writes apart, cut inside a name), /big-head (a head of about 6 KB),
//! /interim (a 103 answer before the real one, in one write). /reset-at-once resets the
//! connection once it has read the request, before any answer.
inline constexpr const char* kShapedAnswersPeer = R"(
import socket, struct, threading, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(16)
print(s.getsockname()[1], flush=True)
def serve(c):
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    data = b''
    while True:
        while b'\r\n\r\n' not in data:
            more = c.recv(65536)
            if not more:
                c.close(); return
            data += more
        head, data = data.split(b'\r\n\r\n', 1)
        path = head.split(b' ')[1]
        chunked = b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
        if path == b'/chunked':
            c.sendall(chunked + b'5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n')
        elif path == b'/chunked-split':
            c.sendall(chunked + b'5\r\nhel')
            time.sleep(0.02)
            c.sendall(b'lo\r\n6\r\n world\r\n0\r\n\r\n')
        elif path == b'/token-close':
            c.sendall(b'HTTP/1.1 200 OK\r\nConnection: keep-alive, close\r\nContent-Length: 11\r\n\r\nhello world')
        elif path == b'/until-eof':
            c.sendall(b'HTTP/1.1 200 OK\r\n\r\nhello world')
            c.close(); return
        elif path == b'/close-at-once':
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')
            c.close(); return
        elif path == b'/head-split':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Len')
            time.sleep(0.02)
            c.sendall(b'gth: 11\r\n\r\nhello world')
        elif path == b'/big-head':
            c.sendall(b'HTTP/1.1 200 OK\r\nX-Filler: ' + b'a' * 6000 + b'\r\nContent-Length: 11\r\n\r\nhello world')
        elif path == b'/interim':
            c.sendall(b'HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world')
        elif path == b'/reset-at-once':
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            c.close(); return
        elif path in (b'/close', b'/reset', b'/stray'):
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')
            time.sleep(0.05)
            if path == b'/close':
                c.close(); return
            if path == b'/reset':
                c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
                c.close(); return
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n')
        else:
            c.sendall(chunked + b'zz\r\nhello\r\n0\r\n\r\n')
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

//! A listener that never accepts, its backlog filled by its own connections, so that a
//! further connect waits for an answer that never comes.
inline constexpr const char* kFullBacklogPeer = R"(
import socket, sys, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(0)
port = s.getsockname()[1]
held = []
for _ in range(4):
    c = socket.socket(); c.setblocking(False)
    try: c.connect(('127.0.0.1', port))
    except BlockingIOError: pass
    held.append(c)
time.sleep(0.2)
print(port, flush=True)
sys.stdin.read()
)";

//! Runs the client's coroutines on two threads.
class LoadClientRig {
 public:
  LoadClientRig() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io.run(); });
  }
  ~LoadClientRig() {
    work_.reset();
    io.stop();
    for (auto& t : threads_) t.join();
  }

  template <class T>
  T run(boost::asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return run_on(io.get_executor(), std::move(task), limit);
  }

  //! As the engine runs a load test's control loop: on a strand of its own (its waits race
  //! a timer against the cancel, which must not complete on two threads at once).
  template <class T>
  T run_on_strand(boost::asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return run_on(boost::asio::make_strand(io), std::move(task), limit);
  }

  //! A loopback endpoint on `port`; TLS when `tls` is given, HTTP/2 with `h2_slots`
  //! connections when that is above 0.
  static std::unique_ptr<LoadEndpoint> endpoint(std::uint16_t port, std::optional<TlsClientSetup> tls = std::nullopt,
                                                std::size_t h2_slots = 0) {
    auto e = std::make_unique<LoadEndpoint>();
    e->key = "127.0.0.1:" + std::to_string(port);
    e->host = "127.0.0.1";
    e->port = port;
    e->addresses.emplace_back(boost::asio::ip::make_address("127.0.0.1"), port);
    if (tls) e->tls = LoadEndpointTls{std::move(*tls), TlsServerName{"127.0.0.1", true}};
    e->http2 = h2_slots > 0;
    for (std::size_t i = 0; i < h2_slots; ++i) e->http2_pool.push_back(std::make_unique<LoadHttp2Slot>());
    return e;
  }

  boost::asio::io_context io;

 private:
  template <class T, class Executor>
  T run_on(Executor executor, boost::asio::awaitable<T> task, std::chrono::seconds limit) {
    auto done = boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future);
    if (done.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "the client did not finish in time";
      std::abort();
    }
    return done.get();
  }

  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io.get_executor()};
  std::vector<std::thread> threads_;
};

}  // namespace corvanite::testing
