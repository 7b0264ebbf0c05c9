#pragma once
// What the benchmarks need to call the engine as the interface does: `corvanite --serve`
// in a data directory of its own (its addresses read from its output), and the browser's
// side of the bridge, one /ipc WebSocket with the launch token, called in turn.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/local_peers.h"

extern char** environ;

namespace corvanite::bench {

//! The `corvanite` to run: `explicit_path`, else $CORVANITE_BIN, else the one beside this
//! program.
inline std::string corvanite_binary(const std::string& explicit_path = {}) {
  if (!explicit_path.empty()) return explicit_path;
  if (const char* from_env = std::getenv("CORVANITE_BIN")) return from_env;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvanite").string();
}

//! `corvanite --serve` with a fresh data directory; ended (SIGTERM, then waited for) and
//! its directory removed when this goes.
struct ServeProcess {
  pid_t pid = -1;
  std::filesystem::path data_dir;
  std::uint16_t port = 0;
  std::uint16_t test_server_port = 0;
  std::string token;

  ServeProcess() = default;
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;
  ~ServeProcess() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    std::error_code ignored;
    if (!data_dir.empty()) std::filesystem::remove_all(data_dir, ignored);
  }

  //! The CPU time the process has used so far, in seconds: the scheduler's own count of
  //! every live thread's time on a CPU, to the nanosecond (the serve process keeps its
  //! threads, and a few hundred calls are only a few clock ticks); the user and system
  //! time to the clock tick where that count cannot be read; -1 when neither can.
  double cpu_seconds() const {
    const long long on_cpu_ns = cpu_ns_of_all_threads(pid);
    if (on_cpu_ns >= 0) return static_cast<double>(on_cpu_ns) / 1e9;
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos) return -1;
    std::istringstream fields(text.substr(end_of_name + 2));
    std::string field;
    double user = -1, system = -1;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
      if (index == 14) user = std::atof(field.c_str());
      if (index == 15) system = std::atof(field.c_str());
    }
    if (user < 0 || system < 0) return -1;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  //! A figure of /proc/<pid>/status in KiB ("VmRSS:", "VmHWM:"); -1 when unreadable.
  long status_kb(const char* field) const {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string_view(field).size());
    }
    return -1;
  }
};

//! Starts `corvanite --serve` and reads its address lines (at most 20 s).
inline bool start_serve_process(const std::string& binary, ServeProcess& server) {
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
  // On $CORVANITE_BENCH_SERVE_CPU the serve process runs on a CPU of its own, apart from
  // this program, as the engine and a browser's page do: it inherits this thread's
  // affinity for the spawn.
  cpu_set_t own;
  const char* serve_cpu = std::getenv("CORVANITE_BENCH_SERVE_CPU");
  const bool apart = serve_cpu != nullptr && *serve_cpu != '\0' && ::sched_getaffinity(0, sizeof own, &own) == 0;
  if (apart) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::atoi(serve_cpu), &one);
    ::sched_setaffinity(0, sizeof one, &one);
  }
  const int spawned = posix_spawn(&server.pid, binary.c_str(), &actions, nullptr, args.data(), environ);
  if (apart) ::sched_setaffinity(0, sizeof own, &own);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    server.pid = -1;
    ::close(out[0]);
    return false;
  }
  std::string text;
  const std::regex address(R"(Built-in test server at http://127\.0\.0\.1:(\d+)\n[\s\S]*?http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[512];
  std::smatch m;
  while (std::chrono::steady_clock::now() < deadline && !std::regex_search(text, m, address)) {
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

//! The browser's side of the bridge, blocking: one call at a time.
class BridgeConnection {
 public:
  explicit BridgeConnection(const ServeProcess& server) : ws_(io_) {
    namespace websocket = boost::beast::websocket;
    const std::string host = fmt::format("127.0.0.1:{}", server.port);
    boost::beast::get_lowest_layer(ws_).connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port));
    // As a browser's WebSocket: small frames go at once, not held for the peer's ACK.
    boost::beast::get_lowest_layer(ws_).socket().set_option(boost::asio::ip::tcp::no_delay(true));
    ws_.set_option(websocket::stream_base::decorator([host, token = server.token](websocket::request_type& req) {
      req.set(boost::beast::http::field::origin, "http://" + host);
      req.set(boost::beast::http::field::sec_websocket_protocol, "corvanite." + token);
    }));
    ws_.handshake(host, "/ipc");
    ws_.text(true);
  }
  ~BridgeConnection() {
    boost::beast::error_code ignored;
    ws_.close(boost::beast::websocket::close_code::normal, ignored);
  }

  //! A new channel argument ("__CHANNEL__:<id>"), as the interface passes one.
  std::string channel() { return fmt::format("__CHANNEL__:{}", next_channel_++); }

  struct Reply {
    nlohmann::json value;  //!< the reply's `value` (null for an error reply)
    std::optional<std::chrono::steady_clock::time_point> first_channel_frame;
    std::chrono::steady_clock::time_point arrived;
    bool ok = false;
  };

  //! Sends a call without waiting for its reply; its id. The frame's members go in the
  //! page's order, `{t, id, cmd, args}`.
  int send_call(const std::string& cmd, const nlohmann::json& args) { return send_call_text(cmd, args.dump()); }

  //! The same with the arguments given as JSON text, so that a caller can send them in
  //! the page's member order too (a nlohmann::json object sorts its keys).
  int send_call_text(const std::string& cmd, std::string_view args_text) {
    const int id = next_call_++;
    const std::string frame =
        fmt::format(R"({{"t":"call","id":{},"cmd":{},"args":{}}})", id, nlohmann::json(cmd).dump(), args_text);
    ws_.write(boost::asio::buffer(frame));
    return id;
  }

  //! The next text frame the host sent, parsed (discarded JSON for a raw-bytes frame). A
  //! message carries one frame, or an array of channel frames handed out one by one.
  nlohmann::json read_frame() {
    if (unread_.empty()) {
      buffer_.consume(buffer_.size());
      ws_.read(buffer_);
      last_read_ = std::chrono::steady_clock::now();
      nlohmann::json message = nlohmann::json::parse(boost::beast::buffers_to_string(buffer_.data()), nullptr, false);
      if (!message.is_array()) return message;
      for (auto& frame : message) unread_.push_back(std::move(frame));
      if (unread_.empty()) return nlohmann::json::object();
    }
    nlohmann::json frame = std::move(unread_.front());
    unread_.pop_front();
    return frame;
  }

  //! Sends a call and reads until its reply; channel frames on the way are noted.
  Reply call(const std::string& cmd, const nlohmann::json& args) { return reply_to(cmd, send_call(cmd, args)); }

  //! The same with the arguments as JSON text (see send_call_text).
  Reply call_text(const std::string& cmd, std::string_view args_text) {
    return reply_to(cmd, send_call_text(cmd, args_text));
  }

  //! Reads until the reply to call `id`; channel frames on the way are noted.
  Reply reply_to(const std::string& cmd, int id) {
    Reply reply;
    for (;;) {
      const auto answer = read_frame();
      // A frame arrived with its message.
      const auto arrived = last_read_;
      if (answer.is_discarded()) continue;  // a raw-bytes frame
      if (answer.value("t", "") == "ch") {
        if (!reply.first_channel_frame) reply.first_channel_frame = arrived;
        continue;
      }
      if (answer.value("id", 0) != id) continue;
      reply.arrived = arrived;
      reply.ok = answer.value("t", "") == "ok";
      if (reply.ok) reply.value = answer["value"];
      else std::fprintf(stderr, "%s answered %s\n", cmd.c_str(), answer.dump().substr(0, 400).c_str());
      return reply;
    }
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<nlohmann::json> unread_;  //!< frames of the last message not handed out yet
  std::chrono::steady_clock::time_point last_read_;  //!< when the last message arrived
  int next_call_ = 1;
  int next_channel_ = 1;
};

}  // namespace corvanite::bench
