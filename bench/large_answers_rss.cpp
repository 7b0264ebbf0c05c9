// Memory after large answers: twenty sends, each answered with 50 MB, through the whole
// road of one request (preparation, the send, the recent executions, history with its
// offloaded body), against a loopback server. Prints the resident set after each send,
// the peak (VmHWM), and the settled figure two seconds after the last send, once with
// the recent executions bounded by count alone and once with their byte budget.
//
// Run: build this bench (-DCORVANITE_BUILD_BENCH=ON), then
//   build/default/bench_large_answers_rss            (both modes, one process each)
//   build/default/bench_large_answers_rss budget     (one mode: budget or count)

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "core/engine.h"
#include "core/http/recent_executions.h"
#include "core/pipeline/execute.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"

namespace {

using namespace corvanite;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t kAnswerBytes = 50'000'000;
constexpr int kSends = 20;

//! "VmRSS" or "VmHWM" from /proc/self/status, in MiB.
double status_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1)) / 1024.0;
  }
  return 0;
}

//! Answers every request with the same 50 MB JSON-ish text body, one connection at a time.
class BigAnswerServer {
 public:
  BigAnswerServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    body_.assign(kAnswerBytes, 'x');
    head_ = fmt::format("HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\ncontent-length: {}\r\nconnection: close\r\n\r\n",
                        body_.size());
    thread_ = std::thread([this] { serve(); });
  }
  ~BigAnswerServer() {
    stopping_ = true;
    asio::io_context io;
    tcp::socket poke(io);
    boost::system::error_code ignored;
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  void serve() {
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (stopping_) return;
      if (ec) continue;
      std::string request;
      asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", ec);
      if (ec) continue;
      asio::write(socket, std::array{asio::buffer(head_), asio::buffer(body_)}, ec);
      socket.shutdown(tcp::socket::shutdown_send, ec);
      socket.close(ec);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::string head_, body_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

int run_mode(bool budget) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("corvanite-rss-bench-{}", ::getpid());
  auto engine = new_core_engine({.data_dir = dir,
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {},
                                 .debug_server_port = 0});
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().display().c_str());
    return 1;
  }
  if (!budget) engine->http.recent = std::make_shared<RecentExecutions>(std::numeric_limits<std::uint64_t>::max());
  BigAnswerServer server;
  std::printf("%s: recent executions bounded by %s\n", budget ? "budget" : "count", budget ? "16 and 512 MiB" : "16 only");
  std::printf("  before: RSS %.0f MiB\n", status_mib("VmRSS:"));
  for (int i = 1; i <= kSends; ++i) {
    RequestTabState tab = new_request_tab(fmt::format("rss-{}", i), "big answer");
    tab.url = fmt::format("http://127.0.0.1:{}/big", server.port());
    auto future = asio::co_spawn(engine->runtime->io(), pipeline::run_request_boxed(*engine, ExecScope{}, tab),
                                 asio::use_future);
    auto result = future.get();
    if (!result || result->body_size_bytes != kAnswerBytes) {
      std::fprintf(stderr, "send %d failed: %s\n", i, result ? "short body" : result.error().message.c_str());
      return 1;
    }
    if (i == 1 || i % 5 == 0) {
      std::printf("  after send %2d: RSS %.0f MiB (recent executions hold %.0f MiB)\n", i, status_mib("VmRSS:"),
                  static_cast<double>(engine->http.recent->held_bytes()) / (1024.0 * 1024.0));
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::printf("  peak RSS %.0f MiB, settled RSS %.0f MiB (2 s after the last send)\n", status_mib("VmHWM:"),
              status_mib("VmRSS:"));
  engine->runtime->shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return run_mode(std::string_view(argv[1]) != "count");
  // Each mode in a process of its own, so that one's peak does not hide the other's.
  int failures = 0;
  for (const char* mode : {"count", "budget"}) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      const int rc = run_mode(std::string_view(mode) != "count");
      std::fflush(stdout);
      std::_Exit(rc);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  return failures;
}
