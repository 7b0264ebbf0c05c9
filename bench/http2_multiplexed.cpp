// GET requests multiplexed over one HTTP/2 connection to nghttpd on loopback (cleartext,
// prior knowledge): our HTTP/2 connection layer with up to 100 streams in flight, against
// `h2load -n N -c 1 -m 100` on the same server. Interleaved rounds; time per request
// (h2load's from its own rate). Needs nghttpd and h2load.
//
//   bench_http2_multiplexed [rounds=5] [requests per round=100000]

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.h"
#include "bench/loopback_peer.h"
#include "core/http/http2/h2_connection.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace corvanite;

namespace {

// Read by drive, run_h2load and both round lambdas, so main must set it before the first round.
int requests_per_round = 100'000;  // set from the command line
// Also passed to h2load as -m, so both sides work under the same limit.
constexpr int kStreamsInFlight = 100;

// Tells two kinds of trouble apart: failures counts streams that ended with a wrong answer, while
// a non-empty error means the whole run stopped early and completed falls short.
struct Outcome {
  int completed = 0;
  int failures = 0;
  std::string error;
};

// Runs one round on one new connection: fills the window of open streams, reads once, settles the
// streams that closed, and repeats. Connection-level errors come back in Outcome::error with the
// counts reached so far.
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
  // Turns off Nagle's algorithm, so small request writes aren't held back waiting for an
  // acknowledgement.
  socket.set_option(tcp::no_delay(true));
  auto session = H2ClientSession::create();
  if (!session) {
    out.error = session.error().message;
    co_return out;
  }
  H2Connection h2(HopStream(std::move(socket)), std::make_shared<WireCapture>(), std::move(*session));
  const H2RequestHead head{"GET", "http", "127.0.0.1:" + std::to_string(port), "/ok.txt", {}, nullptr, nullptr};
  int open = 0;
  int submitted = 0;
  std::vector<std::int32_t> closed;
  // At this point submitted equals completed + failures + open, so the loop ends only when nothing
  // is in flight. With 250 requests, the first pass submits 100; if 30 of them close, open drops
  // to 70 and the next pass submits 30 more.
  while (out.completed + out.failures < requests_per_round) {
    while (submitted < requests_per_round && open < kStreamsInFlight) {
      auto id = h2.session().submit(head);
      if (!id) {
        out.error = id.error().message;
        co_return out;
      }
      ++open;
      ++submitted;
    }
    // One read may close no stream or several, so the code below takes whatever number of ids
    // results.
    if (auto step = co_await h2.read_once(); !step) {
      out.error = step.error().message;
      co_return out;
    }
    // The vector is reused between passes; the ids still in it belong to streams already
    // forgotten.
    closed.clear();
    h2.session().take_closed(closed);
    for (const std::int32_t id : closed) {
      // The pointer comes from the session, so everything needed is read through it before
      // forget(id).
      H2Stream* s = h2.session().stream(id);
      if (s->failure || s->status != 200 || s->body_pending != "ok") ++out.failures;
      else ++out.completed;
      h2.session().forget(id);
      --open;
    }
  }
  h2.close();
  co_return out;
}

// h2load's own "finished in …, N req/s" figure; 0 when it cannot be read.
double run_h2load(const std::string& url, std::string& summary) {
  const std::string command = "h2load -n " + std::to_string(requests_per_round) + " -c 1 -m " +
                              std::to_string(kStreamsInFlight) + " " + url + " 2>&1";
  // popen captures standard output only; the 2>&1 in the command brings error output into the same
  // pipe.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return 0;
  char line[512];
  double rate = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    const std::string text(line);
    if (text.rfind("finished in", 0) == 0) {
      summary = text;
      // For "finished in 2.00s, 50000.00 req/s, ..." the first comma is followed by the rate;
      // skipping two characters lands on the 5, and atof stops at the space, giving 50000.
      if (auto comma = text.find(", "); comma != std::string::npos) rate = std::atof(text.c_str() + comma + 2);
    }
    // Appended to the "finished in" line, whose assignment above replaces the previous round's
    // summary.
    if (text.rfind("requests:", 0) == 0) summary += text;
  }
  ::pclose(pipe);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // atoi gives 0 for text that is not a number; the floor of 1 keeps the per-request divisions
  // valid.
  if (argc > 2) requests_per_round = std::max(1, std::atoi(argv[2]));
  if (::access("/usr/sbin/nghttpd", X_OK) != 0 || ::access("/usr/bin/h2load", X_OK) != 0) {
    std::fprintf(stderr, "nghttpd and h2load are needed (scripts/install-deps installs them)\n");
    return 1;
  }
  const auto root = std::filesystem::temp_directory_path() / ("corv-bench-h2-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the server starts. Its content must match the body drive compares with.
  std::ofstream(root / "ok.txt") << "ok";
  const auto port = bench::free_port();
  const pid_t server = bench::spawn_silent({"/usr/sbin/nghttpd", "--no-tls", "-a", "127.0.0.1", "-d", root.string(),
                              std::to_string(port)});
  if (server <= 0 || !bench::wait_for_port(port)) {
    std::fprintf(stderr, "nghttpd did not start\n");
    return 1;
  }

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/ok.txt";
  int engine_failures = 0;
  std::string engine_error, summary;
  auto engine_round = [&]() -> double {
    // Each round gets its own context and connection, so connecting and session setup count in the
    // measured time.
    asio::io_context io(1);
    const auto start = std::chrono::steady_clock::now();
    auto future = asio::co_spawn(io, drive(port), asio::use_future);
    // Returns once the coroutine has finished, so the get() below does not block; it rethrows an
    // exception that escaped drive.
    io.run();
    const Outcome ours = future.get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(ours);
    if (ours.completed != requests_per_round) {
      engine_failures += ours.failures;
      engine_error = ours.error;
      return -1;
    }
    return seconds * 1e6 / requests_per_round;
  };
  auto h2load_round = [&]() -> double {
    const double rate = run_h2load(url, summary);
    // Turns requests per second into microseconds per request: 50000 req/s becomes 20. An
    // unreadable rate of 0 becomes -1 instead of a division by zero.
    return rate > 0 ? 1e6 / rate : -1;
  };
  const auto comparison = bench::compare_interleaved(
      std::to_string(requests_per_round) + " GET over one HTTP/2 connection, " + std::to_string(kStreamsInFlight) +
          " streams in flight",
      "us/request", rounds, {{"engine HTTP/2 connection", engine_round}, {"h2load", h2load_round}});

  ::kill(server, SIGTERM);
  // Waiting reaps the child and makes sure the server has exited before its document root is
  // removed.
  int status = 0;
  ::waitpid(server, &status, 0);
  std::filesystem::remove_all(root);
  // Spreads are indexed in the order the sides were listed above. They hold times, so h2load's
  // goes on top to give a throughput ratio: 20 us against the engine's 10 us prints 2.00.
  if (comparison.spreads.size() == 2 && comparison.spreads[0].median > 0) {
    std::printf("  throughput ratio engine/h2load (medians): %.2f\n",
                comparison.spreads[1].median / comparison.spreads[0].median);
  }
  std::printf("last h2load summary: %s", summary.c_str());
  // An early stop can leave the failure count at 0, so the error text is tested as well.
  if (engine_failures > 0 || !engine_error.empty()) {
    std::printf("engine failures: %d%s%s\n", engine_failures, engine_error.empty() ? "" : ", error: ",
                engine_error.c_str());
  }
  return comparison.ok ? 0 : 1;
}
