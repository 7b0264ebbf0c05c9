// Test phases of a five-test script in the script host against Node's
// `vm.runInNewContext` running the same prelude and script, each phase in a fresh context;
// then pre-request phases with an empty script, timed one by one.
//
//   bench_script_phase [rounds=5] [phases per round=200]
//
// The engine side runs the phases one after another through run_in_script_host (hosts
// are reused between phases; every phase gets a fresh global). The Node side runs in one
// node process kept for the whole bench: per phase a new context with the same host
// globals, the prelude, the wrapped script, its promise jobs, and the collection. The two
// sides take turns round by round (bench/interleaved.h), so that both see the same load;
// figures are milliseconds a phase, and the ratio is the engine's median over Node's.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/interleaved.h"
#include "bench/node_process.h"
#include "core/models/script_records.h"
#include "core/scripting/script_host_client.h"
#include "script_host/script_prelude.h"

extern char** environ;

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* kScript = R"JS(pm.test("status is 200", () => { if (pm.response.code !== 200) throw new Error("status"); });
pm.test("has a body", () => { if (pm.response.text().length === 0) throw new Error("empty"); });
pm.test("parses as JSON", () => { JSON.parse(pm.response.text()); });
pm.test("items are numbered", () => { const b = JSON.parse(pm.response.text()); if (b.items.length !== 20) throw new Error("n"); });
pm.test("sets a variable", () => { pm.environment.set("last", String(Date.now())); });)JS";

ScriptInput test_phase_input() {
  ScriptInput in;
  in.code = kScript;
  in.phase = ScriptPhase::Test;
  in.request = {"GET", "http://127.0.0.1:45123/items", {{"Accept", "application/json", false}}, "none", "", {}, {}};
  in.response = ScriptResponse{200, "OK", {{"Content-Type", "application/json", false}}, 12, 0, false, {}};
  std::string body = R"({"items":[)";
  for (int i = 0; i < 20; ++i) body += fmt::format(R"({}{{"id":{},"name":"item {}"}})", i ? "," : "", i, i);
  body += "]}";
  in.response->size_bytes = body.size();
  in.response_body = body;
  in.vars.environment = {{"base", "http://127.0.0.1:45123"}};
  in.environment_name = "Local";
  return in;
}

ScriptInput empty_pre_request_input() {
  ScriptInput in;
  in.phase = ScriptPhase::PreRequest;
  in.request = {"GET", "http://127.0.0.1:45123/items", {{"Accept", "application/json", false}}, "none", "", {}, {}};
  in.vars.environment = {{"base", "http://127.0.0.1:45123"}};
  in.environment_name = "Local";
  return in;
}

// Reads "<kind> <count>" lines; runs that many phases of the kind ("test" or "empty") and
// answers "<median ms of one phase> <mean ms>".
const char* kNodeHarness = R"JS(
const fs = require("fs");
const vm = require("vm");
const readline = require("readline");
const [preludeFile, lodashFile, assertionsFile, dir] = process.argv.slice(2);
const prelude = new vm.Script(fs.readFileSync(preludeFile, "utf8"), { filename: "eval_script" });
const lodash = new vm.Script(fs.readFileSync(lodashFile, "utf8"), { filename: "eval_script" });
const assertions = new vm.Script(fs.readFileSync(assertionsFile, "utf8"), { filename: "eval_script" });
const kinds = {};
for (const [kind, tests, file] of [["test", 5, "tests.js"], ["empty", 0, "pre-request.js"]]) {
  kinds[kind] = {
    tests,
    file,
    input: fs.readFileSync(`${dir}/${kind}.json`, "utf8"),
    body: fs.readFileSync(`${dir}/${kind}.body`, "utf8"),
    wrapped: "__corvanite_run(async function () {" + fs.readFileSync(`${dir}/${kind}.js`, "utf8") + "\n});",
  };
}
async function phase(kind) {
  const native = {
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    cancelSleep: () => {},
    responseBody: () => kind.body,
    lodash: () => lodash.runInContext(context),
    assertions: () => assertions.runInContext(context),
  };
  const context = { __native: native, __input_json: kind.input };
  prelude.runInContext(vm.createContext(context));
  vm.runInContext(kind.wrapped, context, { filename: kind.file });
  await new Promise((r) => setImmediate(r));
  const collected = JSON.parse(vm.runInContext("__corvanite_collect()", context));
  if (collected.error || collected.tests.length !== kind.tests || collected.tests.some((t) => t.status !== "passed")) {
    throw new Error(JSON.stringify(collected));
  }
}
const lines = readline.createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  const [name, count] = line.split(" ");
  const times = [];
  for (let i = 0; i < Number(count); i++) {
    const start = process.hrtime.bigint();
    await phase(kinds[name]);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  times.sort((a, b) => a - b);
  console.log(`${times[Math.floor(times.length / 2)]} ${mean}`);
});
)JS";

//! The node process that runs the other side, spoken to over two pipes.
class NodeSide {
 public:
  NodeSide(const std::string& harness, const std::string& prelude, const std::string& lodash,
           const std::string& assertions, const std::string& dir)
      : node_({harness, prelude, lodash, assertions, dir}) {}

  //! Runs `count` phases of `kind`; the median and mean milliseconds of one, or -1s.
  std::pair<double, double> run(const char* kind, int count) {
    if (!node_.running()) return {-1, -1};
    std::fprintf(node_.to(), "%s %d\n", kind, count);
    std::fflush(node_.to());
    double median = -1, mean = -1;
    if (std::fscanf(node_.from(), "%lf %lf", &median, &mean) != 2) return {-1, -1};
    return {median, mean};
  }

 private:
  bench::NodeProcess node_;
};

//! Runs `count` phases in the script host; the median and mean milliseconds of one, or
//! -1s when a phase did not give the expected tests.
std::pair<double, double> engine_run(const ScriptInput& in, std::size_t tests, int count) {
  std::vector<double> times;
  double total = 0;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    const ScriptOutcome outcome = run_in_script_host(in).outcome;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (outcome.error || outcome.tests.size() != tests) {
      std::fprintf(stderr, "phase %d failed: %s\n", i, outcome.error ? outcome.error->message.c_str() : "tests missing");
      return {-1, -1};
    }
    times.push_back(ms);
    total += ms;
  }
  return {bench::spread_of(times).median, total / count};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int phases = argc > 2 ? std::atoi(argv[2]) : 200;
  if (std::getenv("CORVANITE_SCRIPT_HOST") == nullptr) ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
  const ScriptInput test_in = test_phase_input();
  const ScriptInput empty_in = empty_pre_request_input();

  const fs::path dir = fs::temp_directory_path() / fmt::format("corvanite-script-bench-{}", ::getpid());
  fs::create_directories(dir);
  auto write = [&](const std::string& name, std::string_view text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  for (const auto& [kind, in] : {std::pair{"test", &test_in}, std::pair{"empty", &empty_in}}) {
    write(fmt::format("{}.json", kind), script_input_document(*in));
    write(fmt::format("{}.js", kind), in->code);
    write(fmt::format("{}.body", kind), in->response_body);
  }
  NodeSide node(write("harness.js", kNodeHarness), write("prelude.js", script_prelude_text()),
                write("lodash.js", script_prelude_lodash_text()), write("assertions.js", script_prelude_assertions_text()),
                dir.string());

  // One phase of each kind first, so that both sides are compared warm (hosts started,
  // node loaded).
  bool ok = engine_run(test_in, 5, 1).first > 0 && engine_run(empty_in, 0, 1).first > 0 &&
            node.run("test", 1).first > 0 && node.run("empty", 1).first > 0;
  if (!ok) {
    std::fprintf(stderr, "a first phase failed\n");
    fs::remove_all(dir);
    return 1;
  }

  const std::string per_round = fmt::format("{} phases a round", phases);
  const auto test_phases = bench::compare_interleaved(
      "test phases, five tests (" + per_round + ")", "ms a phase, mean of the round", rounds,
      {{"script host (SpiderMonkey 102)", [&] { return engine_run(test_in, 5, phases).second; }},
       {"node vm.runInNewContext", [&] { return node.run("test", phases).second; }}});
  const auto empty_phases = bench::compare_interleaved(
      "pre-request phases, empty script (" + per_round + ")", "ms a phase, median of the round", rounds,
      {{"script host (SpiderMonkey 102)", [&] { return engine_run(empty_in, 0, phases).first; }},
       {"node vm.runInNewContext", [&] { return node.run("empty", phases).first; }}});
  fs::remove_all(dir);
  return test_phases.ok && empty_phases.ok ? 0 : 1;
}
