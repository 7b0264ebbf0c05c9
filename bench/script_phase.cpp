// Test phases of a five-test script in the script host against Node's
// `vm.runInNewContext` running the same prelude and script, each phase in a fresh context;
// the same five tests written with pm.expect and pm.response.to, as users write them; then
// pre-request phases with an empty script, timed one by one.
//
//   bench_script_phase [rounds=5] [phases per round=200]
//
// With BENCH_OLD_SCRIPT_HOST naming another build of the script host, the bench also runs
// both hosts in alternating rounds and compares the hosts' own CPU time a phase (from
// /proc/<host>/task/*/schedstat, every thread of every host the bench started), for the
// phases of each kind; the ratio is the median of the rounds' new-over-old ratios.
//
//   bench_script_phase <rounds> <phases> <file>
//
// times instead the host's CPU a phase of each test script in the file (one a line, each
// with one pm.test), in rounds that take them in turn: a script and one with a step more
// tell what the step costs (the engine's library is stripped, so a profile cannot).
//
// The engine side runs the phases one after another through run_in_script_host (hosts
// are reused between phases; every phase gets a fresh global). The Node side runs in one
// node process kept for the whole bench: per phase a new context with the same host
// globals, the prelude, the wrapped script, its promise jobs, and the collection. The two
// sides take turns round by round (bench/interleaved.h), so that both see the same load;
// figures are milliseconds a phase, and the ratio is the engine's median over Node's.

#include <signal.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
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

// The same tests as a user writes them: each check an assertion chain.
const char* kExpectScript = R"JS(pm.test("status is 200", () => { pm.response.to.have.status(200); });
pm.test("has a body", () => { pm.expect(pm.response.text()).to.not.be.empty; });
pm.test("parses as JSON", () => { pm.response.to.be.json; pm.expect(pm.response.headers.get("Content-Type")).to.include("application/json"); });
pm.test("items are numbered", () => { const b = pm.response.json(); pm.expect(b.items).to.be.an("array").that.has.lengthOf(20); pm.expect(b.items[3]).to.have.property("id", 3); });
pm.test("sets a variable", () => { pm.environment.set("last", String(Date.now())); pm.expect(pm.environment.get("last")).to.be.a("string").and.not.equal(""); });)JS";

ScriptInput test_phase_input(const char* code = kScript) {
  ScriptInput in;
  in.code = code;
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
for (const [kind, tests, file] of [["test", 5, "tests.js"], ["expect", 5, "tests.js"], ["empty", 0, "pre-request.js"]]) {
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

//! The CPU time, in nanoseconds, of every thread of each process whose parent is this
//! one (the script hosts the bench started, and node), by process id.
std::map<int, std::uint64_t> children_cpu_ns() {
  std::map<int, std::uint64_t> out;
  const int self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = ::readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid …": the name may hold spaces, so the fields after its ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != self) continue;
    std::uint64_t total = 0;
    const std::string tasks = fmt::format("/proc/{}/task", pid);
    if (DIR* dir = ::opendir(tasks.c_str())) {
      while (const dirent* task = ::readdir(dir)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream schedstat(tasks + "/" + task->d_name + "/schedstat");
        std::uint64_t on_cpu = 0;
        if (schedstat >> on_cpu) total += on_cpu;
      }
      ::closedir(dir);
    }
    out[pid] = total;
  }
  ::closedir(proc);
  return out;
}

//! The CPU the children that were there at `before` used since, in milliseconds.
double children_cpu_ms_since(const std::map<int, std::uint64_t>& before) {
  std::uint64_t used = 0;
  for (const auto& [pid, ns] : children_cpu_ns()) {
    if (auto it = before.find(pid); it != before.end() && ns >= it->second) used += ns - it->second;
  }
  return static_cast<double>(used) / 1e6;
}

//! Runs the phases of each kind in two builds of the script host, round by round in
//! turn, and prints each host's CPU time a phase and the median of the rounds'
//! new-over-old ratios. Each round first starts fresh hosts of its build and warms them.
bool compare_hosts(const std::string& old_host, const std::string& new_host, int rounds, int phases,
                   const std::vector<std::tuple<std::string, const ScriptInput*, std::size_t>>& kinds) {
  bool ok = true;
  for (const auto& [title, in, tests] : kinds) {
    std::vector<double> old_ms, new_ms, ratios;
    for (int round = 0; round < rounds && ok; ++round) {
      double figures[2] = {0, 0};
      for (int side = 0; side < 2; ++side) {
        ::setenv("CORVANITE_SCRIPT_HOST", (side == 0 ? old_host : new_host).c_str(), 1);
        stop_idle_script_hosts();
        ok = ok && engine_run(*in, tests, 20).first > 0;  // the hosts started and warm
        const auto before = children_cpu_ns();
        ok = ok && engine_run(*in, tests, phases).first > 0;
        figures[side] = children_cpu_ms_since(before) / phases;
      }
      old_ms.push_back(figures[0]);
      new_ms.push_back(figures[1]);
      if (figures[0] > 0) ratios.push_back(figures[1] / figures[0]);
    }
    const auto o = bench::spread_of(old_ms), n = bench::spread_of(new_ms), r = bench::spread_of(ratios);
    std::printf("== host CPU a phase, %s (%d interleaved rounds of %d phases; ms: min / median / max)\n", title.c_str(),
                rounds, phases);
    std::printf("  %-44s %10.3f %10.3f %10.3f\n", "old host", o.min, o.median, o.max);
    std::printf("  %-44s %10.3f %10.3f %10.3f\n", "new host", n.min, n.median, n.max);
    std::printf("  new / old per round: median %.2f (min %.2f, max %.2f)\n", r.median, r.min, r.max);
  }
  ::setenv("CORVANITE_SCRIPT_HOST", new_host.c_str(), 1);
  stop_idle_script_hosts();
  return ok;
}

//! Host CPU time a phase of each test script in `file` (one a line), in rounds that take
//! the scripts in turn: for finding by bisection what a part of a script costs.
int time_scripts(const std::string& file, int rounds, int phases) {
  std::vector<std::string> scripts;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) scripts.push_back(line);
  }
  std::vector<ScriptInput> inputs;
  for (const auto& code : scripts) inputs.push_back(test_phase_input(code.c_str()));
  std::vector<std::vector<double>> figures(inputs.size());
  for (auto& in : inputs) {
    if (engine_run(in, 1, 20).first < 0) return 1;  // hosts started and warm; one test each
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const auto before = children_cpu_ns();
      if (engine_run(inputs[i], 1, phases).first < 0) return 1;
      figures[i].push_back(children_cpu_ms_since(before) / phases);
    }
  }
  std::printf("== host CPU a phase (%d rounds of %d phases; ms: min / median / max)\n", rounds, phases);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto s = bench::spread_of(figures[i]);
    std::printf("  %8.3f %8.3f %8.3f  %s\n", s.min, s.median, s.max, scripts[i].c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int phases = argc > 2 ? std::atoi(argv[2]) : 200;
  if (std::getenv("CORVANITE_SCRIPT_HOST") == nullptr) ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
  if (argc > 3) return time_scripts(argv[3], rounds, phases);
  const ScriptInput test_in = test_phase_input();
  const ScriptInput expect_in = test_phase_input(kExpectScript);
  const ScriptInput empty_in = empty_pre_request_input();

  const fs::path dir = fs::temp_directory_path() / fmt::format("corvanite-script-bench-{}", ::getpid());
  fs::create_directories(dir);
  auto write = [&](const std::string& name, std::string_view text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  for (const auto& [kind, in] :
       {std::pair{"test", &test_in}, std::pair{"expect", &expect_in}, std::pair{"empty", &empty_in}}) {
    write(fmt::format("{}.json", kind), script_input_document(*in));
    write(fmt::format("{}.js", kind), in->code);
    write(fmt::format("{}.body", kind), in->response_body);
  }
  NodeSide node(write("harness.js", kNodeHarness), write("prelude.js", script_prelude_text()),
                write("lodash.js", script_prelude_lodash_text()), write("assertions.js", script_prelude_assertions_text()),
                dir.string());

  // One phase of each kind first, so that both sides are compared warm (hosts started,
  // node loaded).
  bool ok = engine_run(test_in, 5, 1).first > 0 && engine_run(expect_in, 5, 1).first > 0 &&
            engine_run(empty_in, 0, 1).first > 0 && node.run("test", 1).first > 0 && node.run("expect", 1).first > 0 &&
            node.run("empty", 1).first > 0;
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
  const auto expect_phases = bench::compare_interleaved(
      "test phases, five tests with pm.expect (" + per_round + ")", "ms a phase, mean of the round", rounds,
      {{"script host (SpiderMonkey 102)", [&] { return engine_run(expect_in, 5, phases).second; }},
       {"node vm.runInNewContext", [&] { return node.run("expect", phases).second; }}});
  const auto empty_phases = bench::compare_interleaved(
      "pre-request phases, empty script (" + per_round + ")", "ms a phase, median of the round", rounds,
      {{"script host (SpiderMonkey 102)", [&] { return engine_run(empty_in, 0, phases).first; }},
       {"node vm.runInNewContext", [&] { return node.run("empty", phases).first; }}});
  fs::remove_all(dir);
  bool hosts_ok = true;
  if (const char* old_host = std::getenv("BENCH_OLD_SCRIPT_HOST"); old_host != nullptr && *old_host != '\0') {
    const std::string new_host = std::getenv("CORVANITE_SCRIPT_HOST");
    hosts_ok = compare_hosts(old_host, new_host, rounds, phases,
                             {{"five tests with pm.expect", &expect_in, 5},
                              {"five tests that throw", &test_in, 5},
                              {"empty pre-request script", &empty_in, 0}});
  }
  return test_phases.ok && expect_phases.ok && empty_phases.ok && hosts_ok ? 0 : 1;
}
