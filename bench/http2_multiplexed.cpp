// 10,000 GET requests multiplexed over one HTTP/2 connection to nghttpd on loopback
// (cleartext, prior knowledge): our HTTP/2 connection layer with up to 100 streams in
// flight, against h2load with the same connection count and stream concurrency.
// Prints the requests per second of each and the ratio. Needs nghttpd and h2load.

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/http/http2/h2_connection.h"

extern char** environ;

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace corvanite;

namespace {

constexpr int kRequests = 10'000;
constexpr int kStreamsInFlight = 100;

struct Outcome {
  int completed = 0;
  int failures = 0;
  std::string error;
};

asio::awaitable<Outcome> drive(std::uint16_t port) {
  Outcome out;
  auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  auto [cec] = co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port},
                                             asio::as_tuple(asio::use_awaitable));
  if (cec) {
    out.error = cec.message();
    co_return out;
  }
  socket.set_option(tcp::no_delay(true));
  auto session = H2ClientSession::create();
  if (!session) {
    out.error = session.error().message;
    co_return out;
  }
  H2Connection h2(HopStream(std::move(socket)), std::make_shared<WireCapture>(), std::move(*session));
  const H2RequestHead head{"GET", "http", "127.0.0.1:" + std::to_string(port), "/ok.txt", {}, nullptr};
  std::vector<std::int32_t> open;
  int submitted = 0;
  while (out.completed + out.failures < kRequests) {
    while (submitted < kRequests && static_cast<int>(open.size()) < kStreamsInFlight) {
      auto id = h2.session().submit(head);
      if (!id) {
        out.error = id.error().message;
        co_return out;
      }
      open.push_back(*id);
      ++submitted;
    }
    if (auto step = co_await h2.read_once(); !step) {
      out.error = step.error().message;
      co_return out;
    }
    std::erase_if(open, [&](std::int32_t id) {
      H2Stream* s = h2.session().stream(id);
      if (!s->closed) return false;
      if (s->failure || s->status != 200 || s->body_pending != "ok") ++out.failures;
      else ++out.completed;
      h2.session().forget(id);
      return true;
    });
  }
  h2.close();
  co_return out;
}

pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool wait_for_port(std::uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// h2load's own "finished in …, N req/s" figure; 0 when it cannot be read.
double run_h2load(const std::string& url, std::string& summary) {
  const std::string command = "h2load -n " + std::to_string(kRequests) + " -c 1 -m " +
                              std::to_string(kStreamsInFlight) + " " + url + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return 0;
  char line[512];
  double rate = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    const std::string text(line);
    if (text.rfind("finished in", 0) == 0) {
      summary = text;
      if (auto comma = text.find(", "); comma != std::string::npos) rate = std::atof(text.c_str() + comma + 2);
    }
    if (text.rfind("requests:", 0) == 0) summary += text;
  }
  ::pclose(pipe);
  return rate;
}

}  // namespace

int main() {
  if (::access("/usr/sbin/nghttpd", X_OK) != 0 || ::access("/usr/bin/h2load", X_OK) != 0) {
    std::fprintf(stderr, "nghttpd and h2load are needed (scripts/install-deps installs them)\n");
    return 1;
  }
  const auto root = std::filesystem::temp_directory_path() / ("corv-bench-h2-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  std::ofstream(root / "ok.txt") << "ok";
  const auto port = free_port();
  const pid_t server = spawn({"/usr/sbin/nghttpd", "--no-tls", "-a", "127.0.0.1", "-d", root.string(),
                              std::to_string(port)});
  if (server <= 0 || !wait_for_port(port)) {
    std::fprintf(stderr, "nghttpd did not start\n");
    return 1;
  }

  asio::io_context io(1);
  const auto ours_start = std::chrono::steady_clock::now();
  auto future = asio::co_spawn(io, drive(port), asio::use_future);
  io.run();
  const Outcome ours = future.get();
  const double ours_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ours_start).count();
  benchmark::DoNotOptimize(ours);

  std::string summary;
  const double h2load_rate = run_h2load("http://127.0.0.1:" + std::to_string(port) + "/ok.txt", summary);

  ::kill(server, SIGTERM);
  int status = 0;
  ::waitpid(server, &status, 0);
  std::filesystem::remove_all(root);

  const double ours_rate = ours.completed / ours_seconds;
  std::printf("requests: %d over one connection, %d streams in flight\n", kRequests, kStreamsInFlight);
  std::printf("engine: %d ok, %d failed%s%s\n", ours.completed, ours.failures, ours.error.empty() ? "" : ", error: ",
              ours.error.c_str());
  std::printf("engine HTTP/2 connection: %.0f req/s\n", ours_rate);
  std::printf("h2load:                   %.0f req/s\n%s", h2load_rate, summary.c_str());
  if (h2load_rate > 0) std::printf("ratio engine/h2load: %.2f\n", ours_rate / h2load_rate);
  return ours.completed == kRequests && h2load_rate > 0 ? 0 : 1;
}
