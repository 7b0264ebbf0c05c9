// Runs of a ten-line mock route script in the script host against Node's
// `vm.runInNewContext` running the same route prelude and wrapped script, each run in a
// fresh context.
//
//   bench_route_script [rounds=5] [runs per round=400]
//
// 2,000 runs a side by default. The engine side runs them one after another through
// run_mock_route_script (hosts are reused between runs; every run gets a fresh global).
// The Node side runs in one node process kept for the whole bench: per run a new context
// with the input global, the prelude, the wrapped script and the collection of
// `__mock_out`. The two sides take turns round by round (bench/interleaved.h); figures
// are microseconds a run, and the ratio is the engine's over Node's.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/interleaved.h"
#include "bench/node_process.h"
#include "core/mock/script/route_script.h"
#include "script_host/script_prelude.h"

extern char** environ;

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

const char* kScript = R"JS(const id = req.params.id;
const cart = state.get("cart:" + id, { items: [] });
const wanted = Number(req.query.qty || 1);
for (let i = 0; i < wanted; i++) cart.items.push({ sku: "sku-" + i, at: req.path });
state.set("cart:" + id, cart);
state.inc("visits");
vars.count = cart.items.length;
vars.user = req.header("X-User") || "guest";
console.log("cart", id, "has", cart.items.length, "items");
if (cart.items.length > 100) respond(409); else respond({ status: 200, body: { cart: cart, user: vars.user } });)JS";

RouteScriptRequest bench_request() {
  static const std::vector<KeyValueRow> query = {{"", "qty", "3", "", true}};
  static const std::vector<KeyValueRow> headers = {{"", "X-User", "ada", "", true},
                                                   {"", "Accept", "application/json", "", true}};
  MockRequestView view;
  view.method = "POST";
  view.path = "/carts/42";
  view.query = query;
  view.headers = headers;
  view.body = "{}";
  return build_script_request(view, {{"id", "42"}}, "http://127.0.0.1:4010/carts/42?qty=3", "127.0.0.1");
}

const json& bench_state() {
  static const json state = json::parse(R"({"visits":7,"cart:42":{"items":[{"sku":"first","at":"/"}]}})");
  return state;
}

// Reads "<count>" lines; runs that many route scripts and answers "<mean µs of one run>".
const char* kNodeHarness = R"JS(
const fs = require("fs");
const vm = require("vm");
const readline = require("readline");
const [preludeFile, dir] = process.argv.slice(2);
const prelude = new vm.Script(fs.readFileSync(preludeFile, "utf8"), { filename: "route-prelude.js" });
const input = fs.readFileSync(`${dir}/input.json`, "utf8");
const wrapped = new vm.Script(fs.readFileSync(`${dir}/wrapped.js`, "utf8"), { filename: "route-script.js" });
function run() {
  const context = vm.createContext({ __mock_input: input });
  prelude.runInContext(context);
  wrapped.runInContext(context);
  const out = JSON.parse(vm.runInContext("JSON.stringify(globalThis.__mock_out)", context));
  if (!out.decision || out.decision.kind !== "custom" || out.ops.length !== 2 || out.logs.length !== 1) {
    throw new Error(JSON.stringify(out));
  }
}
const lines = readline.createInterface({ input: process.stdin });
lines.on("line", (line) => {
  const count = Number(line);
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) run();
  console.log(`${Number(process.hrtime.bigint() - start) / 1e3 / count}`);
});
)JS";

class NodeSide {
 public:
  NodeSide(const std::string& harness, const std::string& prelude, const std::string& dir)
      : node_({harness, prelude, dir}) {}

  //! Runs `count` route scripts; the mean microseconds of one, or -1.
  double run(int count) {
    if (!node_.running()) return -1;
    std::fprintf(node_.to(), "%d\n", count);
    std::fflush(node_.to());
    double mean = -1;
    if (std::fscanf(node_.from(), "%lf", &mean) != 1) return -1;
    return mean;
  }

 private:
  bench::NodeProcess node_;
};

//! Runs `count` route scripts in the script host; the mean microseconds of one, or -1
//! when a run did not give the expected output.
double engine_run(const RouteScriptRequest& request, int count) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const RouteScriptOutcome outcome = run_mock_route_script(kScript, request, bench_state());
    if (outcome.error || !outcome.decision || outcome.ops.size() != 2 || outcome.logs.size() != 1) {
      std::fprintf(stderr, "run %d failed: %s\n", i, outcome.error.value_or("unexpected output").c_str());
      return -1;
    }
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 400;
  if (std::getenv("CORVANITE_SCRIPT_HOST") == nullptr) ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
  const RouteScriptRequest request = bench_request();

  const fs::path dir = fs::temp_directory_path() / fmt::format("corvanite-route-bench-{}", ::getpid());
  fs::create_directories(dir);
  auto write = [&](const std::string& name, std::string_view text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  json input = json::object();
  input["request"] = route_script_request_json(request);
  input["state"] = bench_state();
  write("input.json", input.dump());
  write("wrapped.js", wrap_route_script(kScript));
  NodeSide node(write("harness.js", kNodeHarness), write("prelude.js", route_script_prelude_text()), dir.string());

  // One run of each side first, so that both are compared warm.
  if (engine_run(request, 1) < 0 || node.run(1) < 0) {
    std::fprintf(stderr, "a first run failed\n");
    fs::remove_all(dir);
    return 1;
  }
  const auto compared = bench::compare_interleaved(
      fmt::format("ten-line route script ({} runs a round)", runs), "µs a run, mean of the round", rounds,
      {{"script host (SpiderMonkey 102)", [&] { return engine_run(request, runs); }},
       {"node vm.runInNewContext", [&] { return node.run(runs); }}});
  fs::remove_all(dir);
  return compared.ok ? 0 : 1;
}
