// 1,000 test phases of a five-test script in the script host against Node's
// `vm.runInNewContext` running the same prelude and script, each phase in a fresh context.
//
//   bench_script_phase [phases=1000]
//
// The engine side runs the phases one after another through run_in_script_host (hosts
// are reused between phases; every phase gets a fresh context and global). The Node side
// runs in one node process: per phase a new context with the same three globals, the
// prelude, the wrapped script, its promise jobs, and the collection. Ratio = the engine's
// time / Node's.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/scripting/script_host_client.h"
#include "core/models/script_records.h"
#include "script_host/script_prelude.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* kScript = R"JS(pm.test("status is 200", () => { if (pm.response.code !== 200) throw new Error("status"); });
pm.test("has a body", () => { if (pm.response.text().length === 0) throw new Error("empty"); });
pm.test("parses as JSON", () => { JSON.parse(pm.response.text()); });
pm.test("items are numbered", () => { const b = JSON.parse(pm.response.text()); if (b.items.length !== 20) throw new Error("n"); });
pm.test("sets a variable", () => { pm.environment.set("last", String(Date.now())); });)JS";

ScriptInput phase_input() {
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

const char* kNodeHarness = R"JS(
const fs = require("fs");
const vm = require("vm");
const [preludeFile, inputFile, codeFile, bodyFile, count] = process.argv.slice(2);
const prelude = new vm.Script(fs.readFileSync(preludeFile, "utf8"), { filename: "eval_script" });
const input = fs.readFileSync(inputFile, "utf8");
const body = fs.readFileSync(bodyFile, "utf8");
const wrapped = "__corvanite_run(async function () {" + fs.readFileSync(codeFile, "utf8") + "\n});";
async function phase() {
  const native = {
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    cancelSleep: () => {},
  };
  const context = { __native: native, __input_json: input, __response_body: body };
  prelude.runInContext(vm.createContext(context));
  vm.runInContext(wrapped, context, { filename: "tests.js" });
  await new Promise((r) => setImmediate(r));
  const collected = JSON.parse(vm.runInContext("__corvanite_collect()", context));
  if (collected.tests.length !== 5 || collected.tests.some((t) => t.status !== "passed")) throw new Error(JSON.stringify(collected));
}
(async () => {
  const n = Number(count);
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) await phase();
  console.log(Number(process.hrtime.bigint() - start) / 1e9);
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  const int phases = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (std::getenv("CORVANITE_SCRIPT_HOST") == nullptr) ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
  const ScriptInput in = phase_input();

  // One phase first, so that both sides are compared warm (the host started, node loaded).
  const ScriptOutcome first = run_in_script_host(in).outcome;
  if (first.error || first.tests.size() != 5) {
    std::fprintf(stderr, "the script did not pass: %s\n", first.error ? first.error->message.c_str() : "tests missing");
    return 1;
  }
  const auto start = Clock::now();
  for (int i = 0; i < phases; ++i) {
    const ScriptOutcome outcome = run_in_script_host(in).outcome;
    if (outcome.error || outcome.tests.size() != 5) {
      std::fprintf(stderr, "phase %d failed: %s\n", i, outcome.error ? outcome.error->message.c_str() : "tests missing");
      return 1;
    }
  }
  const double engine_s = std::chrono::duration<double>(Clock::now() - start).count();

  const fs::path dir = fs::temp_directory_path() / fmt::format("corvanite-script-bench-{}", ::getpid());
  fs::create_directories(dir);
  auto write = [&](const char* name, std::string_view text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  const std::string harness = write("harness.js", kNodeHarness);
  const std::string command =
      fmt::format("node {} {} {} {} {} {}", harness, write("prelude.js", script_prelude_text()),
                  write("input.json", script_input_document(in)), write("code.js", kScript),
                  write("body.txt", in.response_body), phases);
  double node_s = -1;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &node_s) != 1) node_s = -1;
    ::pclose(pipe);
  }
  fs::remove_all(dir);

  std::printf("phases                      %d\n", phases);
  std::printf("script host (SpiderMonkey)  %.3f s  (%.3f ms a phase)\n", engine_s, engine_s * 1000 / phases);
  if (node_s < 0) {
    std::printf("node vm.runInNewContext     failed\n");
    return 1;
  }
  std::printf("node vm.runInNewContext     %.3f s  (%.3f ms a phase)\n", node_s, node_s * 1000 / phases);
  std::printf("ratio (engine / node)       %.2f\n", engine_s / node_s);
  return 0;
}
