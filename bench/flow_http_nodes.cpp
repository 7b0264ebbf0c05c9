// A flow of N HTTP Request nodes in a chain (start -> GET -> GET -> ...) against nginx
// (one worker) on loopback, next to N plain run_request_boxed sends of the same request,
// in interleaved rounds. Figures are microseconds per node and per send; the run passes
// when a node costs at most 1.1 times a plain send (the ratio of the medians).
//
//   bench_flow_http_nodes [rounds=10] [nodes=300]
//
// $CORVANITE_BENCH_PEER_CPU pins nginx to that CPU (pin the bench itself with taskset).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "bench/interleaved.h"
#include "bench/local_peers.h"
#include "bench/users_nginx.h"
#include "core/engine.h"
#include "core/pipeline/execute.h"
#include "core/platform/memory_credential_store.h"
#include "core/runner/flow/flow_run.h"
#include "core/runtime/runtime.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;

//! A chain of `nodes` inline GET nodes after the start node.
FlowDocument chain_of_gets(const std::string& url, int nodes) {
  // With nodes = 2 this gives nodes s, h0 and h1 and edges e0 (s to h0) and e1 (h0 to h1), so the
  // document holds nodes + 1 nodes in all.
  FlowDocument document;
  document.id = "bench-flow";
  document.name = "Bench";
  document.nodes.push_back(FlowNode{"s", "s", "", 0, 0, FlowNodeConfig{FlowStartSettings{}}});
  std::string previous = "s";
  for (int i = 0; i < nodes; ++i) {
    FlowHttpConfig config;
    config.method = HttpMethod::Get;
    config.url = url;
    const std::string id = fmt::format("h{}", i);
    document.nodes.push_back(FlowNode{id, id, "", 0, 0, FlowNodeConfig{std::move(config)}});
    // The edge leaves the output port of the node added before this one, which keeps the flow a
    // single line in which no two GETs run side by side.
    document.edges.push_back(FlowEdge{fmt::format("e{}", i), previous, std::string(kPortOut), id});
    previous = id;
  }
  return document;
}

// User plus system time of this whole process, threads of the runtime included; nginx is a process
// of its own, so its work is not counted. The microsecond parts may add up to more than a second:
// 1.7 s and 0.6 s give 1 + 1,300,000 / 1e6 = 2.3.
double cpu_seconds_of_process() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes the receiver by value, so that it lives in the coroutine frame for as long as the wait
// lasts.
boost::asio::awaitable<Result<FlowRunSummary>> summary_of(FlowSummaryReceiver receiver) {
  co_return co_await receiver.receive();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max turns that into 1, so the divisions by
  // `nodes` below never see zero.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int nodes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  // The process id in the name keeps two benches running at once out of each other's files.
  const auto work = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-flow-http-{}", ::getpid());
  std::filesystem::create_directories(work);
  bench::UsersNginx nginx(work);
  if (!nginx.started()) return 1;
  const std::string url = fmt::format("http://127.0.0.1:{}/users/1", nginx.port);
  auto made = new_core_engine({.data_dir = work / "data",
                               .credential_store = std::make_shared<MemoryCredentialStore>(),
                               .runtime = {},
                               .debug_server_port = 0});
  if (!made) {
    std::fprintf(stderr, "engine: %s\n", made.error().message.c_str());
    return 1;
  }
  CoreEngine engine = std::move(*made);
  engine.runtime->start();

  std::vector<double> flow_cpu_us;
  std::vector<double> plain_cpu_us;
  std::vector<double> flow_walls;  //!< per round, in the order run
  std::vector<double> plain_walls;
  // Returns the wall time per node, or -1 on failure. The figures are pushed only at the end of a
  // full run, so a failed round leaves nothing in the vectors. Building the document and starting
  // the run are inside the timed span.
  auto flow_us = [&]() -> double {
    const double cpu_before = cpu_seconds_of_process();
    const auto start = Clock::now();
    auto started = start_flow_run(engine, chain_of_gets(url, nodes), FlowTrigger::Manual);
    if (!started) {
      std::fprintf(stderr, "flow: %s\n", started.error().message.c_str());
      return -1;
    }
    // get() blocks this thread until the run has ended on the runtime's io, so the whole chain
    // costs one hand-over between threads.
    auto summary = boost::asio::co_spawn(engine.runtime->io(), summary_of(std::move(started->summary_receiver)),
                                         boost::asio::use_future)
                       .get();
    // The start node counts as succeeded too: 300 GETs must report 301.
    if (!summary || summary->status != FlowRunStatus::Success || summary->succeeded != static_cast<std::uint32_t>(nodes + 1)) {
      std::fprintf(stderr, "flow run failed: %s\n",
                   summary ? summary->error.value_or("not every node succeeded").c_str() : summary.error().message.c_str());
      return -1;
    }
    // Divided by the GETs alone, which spreads the start node's cost over them: a run of 60 ms
    // with 300 nodes is 200 us per node.
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / nodes;
    flow_cpu_us.push_back((cpu_seconds_of_process() - cpu_before) * 1e6 / nodes);
    flow_walls.push_back(wall);
    return wall;
  };
  // Sends one request after another, as the chain does, and builds a new tab for each inside the
  // timed span. Unlike the flow, each send goes to the io and back to this thread through its own
  // future.
  auto plain_us = [&]() -> double {
    const double cpu_before = cpu_seconds_of_process();
    const auto start = Clock::now();
    for (int i = 0; i < nodes; ++i) {
      RequestTabState tab = new_request_tab("plain-tab", "Get user");
      tab.url = url;
      // `tab` and the temporary ExecScope both outlive the send, because get() returns within this
      // same full expression.
      auto sent = boost::asio::co_spawn(engine.runtime->io(), pipeline::run_request_boxed(engine, ExecScope{}, tab),
                                        boost::asio::use_future)
                      .get();
      if (!sent || sent->status_code != 200) return -1;
    }
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / nodes;
    plain_cpu_us.push_back((cpu_seconds_of_process() - cpu_before) * 1e6 / nodes);
    plain_walls.push_back(wall);
    return wall;
  };
  // One warm-up round of each, not counted.
  (void)flow_us();
  (void)plain_us();
  // The warm-up figures would otherwise enter the medians, and a warm-up that failed on one side
  // only would shift the pairing of rounds below.
  flow_cpu_us.clear();
  plain_cpu_us.clear();
  flow_walls.clear();
  plain_walls.clear();
  const auto compared = bench::compare_interleaved(
      fmt::format("a flow of {} HTTP Request nodes against nginx", nodes), "us per node or send", rounds,
      {{"flow run (HTTP Request nodes)", flow_us}, {"plain run_request_boxed sends", plain_us}});
  std::printf("  CPU of this process per node: %.1f us; per plain send: %.1f us\n",
              bench::spread_of(flow_cpu_us).median, bench::spread_of(plain_cpu_us).median);
  // Entry i of both wall vectors is taken as one round, so a slowdown lasting longer than a round
  // weighs on both sides and largely cancels out. Ratios of 1.02, 1.30 and 1.05 have the median
  // 1.05, and the one slow round does not decide the result.
  std::vector<double> round_ratios;
  for (std::size_t i = 0; i < std::min(flow_walls.size(), plain_walls.size()); ++i) {
    if (plain_walls[i] > 0) round_ratios.push_back(flow_walls[i] / plain_walls[i]);
  }
  // When the comparison itself failed, no ratio is worked out and the run ends as FAIL.
  bool passed = compared.ok;
  if (compared.ok) {
    const double ratio = bench::spread_of(round_ratios).median;
    std::printf("cost per node, flow / plain sends (median of the per-round ratios): %.2f (at most 1.10)\n", ratio);
    passed = ratio <= 1.1;
  }
  std::printf("%s\n", passed ? "PASS" : "FAIL");
  // The engine's data directory lies under `work`, so the runtime is stopped before the directory
  // is removed.
  engine.runtime->shutdown();
  // With an error_code, remove_all reports a failed removal there instead of throwing, so
  // leftovers in the temporary directory do not change the exit code.
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return passed ? 0 : 1;
}
