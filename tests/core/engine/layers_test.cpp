// The layers run one way. Every `#include "core/..."` and `#include "desktop/..."` of
// core/, desktop/ and script_host/ is read from the source tree, its file and its target
// are mapped to their layer folder, and the edge must be allowed by the one table below:
// a folder includes folders on lower floors; an edge within a floor or upward only when
// the exception list names it, with its reason. The table is the architecture in code
// (ARCHITECTURE.md, "Layers"); a new folder gets its floor here before its first include.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace corvanite {
namespace {

namespace fs = std::filesystem;

//! From the bottom. A folder of core/ is its layer; core/error.* is `error`, the other
//! files of the core root (CoreEngine, its health report) are `engine`; desktop/ and
//! script_host/ are one layer each.
constexpr std::array<std::array<std::string_view, 4>, 27> kFloors{{
    {"error"},
    {"util"},
    {"reader", "url", "runtime", "platform"},
    {"models", "jsonpath", "files"},  // files: folders listed for the served page's picker, dropped files kept
    {"storage"},
    {"auth"},  // the schemes the transport signs with: Digest, Signature V4, JWT
    {"http"},
    {"processing"},
    {"chaos"},  // the chaos policy, fault rolls and the Mock & Chaos log: the send road, the proxy and mock servers call it
    {"scripting"},    // the sandbox: it is handed a sender function, never the road
    {"script_host"},  // the script host process, built on the sandbox's records
    {"context"},      // what a send travels with: stores, runtime, HTTP state, chaos, first-use hooks
    {"oauth", "chaining"},  // OAuth flows; chained-value references and recorded responses
    {"pipeline"},           // the one send road
    {"importers"},  // command importers (curl, grpcurl, websocat, …): they stand on nothing above processing
    {"protocols", "transfer"},
    {"code_snippet"},  // renders every protocol's request
    {"capture"},  // a captured request's records, its body read and split, and its draft as a request tab: the
                  // webhook receiver, the proxy and mock servers share it; it stands on nothing above processing
    {"servers"},  // local servers: the slot, the accept loop, the HTTP/1.1 connection loop
    {"demo_servers"},  // the built-in test server, the demo gRPC, GraphQL and Socket.IO services and the demo
                       // MQTT broker, on the spine
    {"webhook"},  // the inboxes and the receiver; on the spine
    {"proxy", "mock"},  // the capture proxy: settings, root CA; mock servers: routes, their matching
                        // and answers; both listen on the servers' spine
    {"runner"},    // runners: Run & Diff, cron expressions, flows, data-driven runs
    {"loadtest"},  // load tests: they run a collection's requests in a collection run's order, on the runners' context
    {"engine"},        // CoreEngine, the composition root: it builds every context the layers are handed
    {"commands"},      // command bodies that need the whole engine, and those beside the road that never send
    {"desktop"},
}};

struct Exception {
  std::string_view from;
  std::string_view to;
  std::string_view reason;
};

//! Edges within a floor or upward that stay, each with its reason.
constexpr std::array<Exception, 1> kExceptions{{
    {"pipeline", "protocols", "a GraphQL tab goes over HTTP on the send road once prepare_graphql_request (with the "
                              "GraphQL document parser) has turned it into a POST"},
}};

constexpr std::optional<std::size_t> floor_of(std::string_view layer) {
  for (std::size_t i = 0; i < kFloors.size(); ++i) {
    for (std::string_view name : kFloors[i]) {
      if (!name.empty() && name == layer) return i;
    }
  }
  return std::nullopt;
}

//! The layer of a path from the repository root ("core/http/engine.h" -> "http").
std::string layer_of(std::string_view path) {
  const auto slash = path.find('/');
  const std::string_view top = path.substr(0, slash);
  if (top != "core") return std::string(top);
  const std::string_view rest = path.substr(slash + 1);
  const auto next = rest.find('/');
  if (next != std::string_view::npos) return std::string(rest.substr(0, next));
  return rest.starts_with("error.") ? "error" : "engine";
}

const Exception* exception_for(std::string_view from, std::string_view to) {
  for (const auto& e : kExceptions) {
    if (e.from == from && e.to == to) return &e;
  }
  return nullptr;
}

//! Why an include of `target` from `file` breaks the table, or nothing when it may stand.
std::optional<std::string> refusal(std::string_view file, std::string_view target) {
  const std::string from = layer_of(file);
  const std::string to = layer_of(target);
  if (from == to) return std::nullopt;
  const auto from_floor = floor_of(from);
  const auto to_floor = floor_of(to);
  if (!from_floor) return "the layer " + from + " has no floor in the layer table";
  if (!to_floor) return "the layer " + to + " has no floor in the layer table";
  if (*to_floor < *from_floor || exception_for(from, to)) return std::nullopt;
  const std::string how = *to_floor == *from_floor ? "sits on the same floor as" : "sits above";
  return from + " -> " + to + " is not in the layer table (" + to + " " + how + " " + from + ")";
}

struct Include {
  std::string file;  //!< from the repository root
  std::size_t line = 0;
  std::string text;    //!< the include line as written
  std::string target;  //!< the included path
};

//! Every include of core/ or desktop/ in the source files under the given folders.
std::vector<Include> scan_includes(const fs::path& root, std::initializer_list<std::string_view> folders) {
  std::vector<Include> out;
  for (std::string_view folder : folders) {
    const fs::path dir = root / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string file = fs::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      std::string line;
      for (std::size_t n = 1; std::getline(in, line); ++n) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 10, "#include \"") != 0) continue;
        const auto open = start + 10;
        const auto close = line.find('"', open);
        if (close == std::string::npos) continue;
        std::string target = line.substr(open, close - open);
        if (!target.starts_with("core/") && !target.starts_with("desktop/")) continue;
        out.push_back({file, n, line.substr(start), std::move(target)});
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const Include& a, const Include& b) {
    return std::tie(a.file, a.line) < std::tie(b.file, b.line);
  });
  return out;
}

struct RuleCase {
  std::string_view file;
  std::string_view target;
  bool allowed;
};

// The rule itself, on edges of each kind.
constexpr RuleCase kRuleCases[] = {
    {"core/http/send_request.cpp", "core/auth/digest.h", true},            // downward
    {"core/http/engine.h", "core/http/body/request_body.h", true},         // within the folder
    {"core/util/text.h", "core/error.h", true},                            // the root's error header is `error`
    {"core/http/engine.cpp", "core/pipeline/execute.h", false},            // upward
    {"core/storage/history.cpp", "core/engine.h", false},                  // into the composition root
    {"core/models/rows.h", "core/jsonpath/query.h", false},                // same floor, no exception
    {"core/transfer/har.cpp", "core/importers/curl/curl_import.h", true},  // importers stand below transfer
    {"core/pipeline/execute.cpp", "core/engine.h", false},                 // the road is handed its context
    {"core/pipeline/execute.cpp", "core/context/send_context.h", true},    // the send context stands below it
    {"core/runner/flow/flow_run.cpp", "core/engine.h", false},             // so are the runners theirs
    {"core/pipeline/chain_run.cpp", "core/protocols/graphql/request/prepare_graphql_request.h", true},  // excepted
    {"core/engine.cpp", "desktop/bridge/binder.h", false},                 // core never includes desktop/
    {"desktop/main.cpp", "core/engine.h", true},
    {"script_host/main.cpp", "core/scripting/script_host_protocol.h", true},
    {"script_host/main.cpp", "core/pipeline/execute.h", false},
    {"core/newfolder/x.cpp", "core/util/text.h", false},  // a folder without a floor
    {"core/chaos/chaos_log.cpp", "core/processing/dynamic_vars/utc_clock.h", true},
    {"core/pipeline/execute.cpp", "core/chaos/fault_roll.h", true},     // the send road rolls outbound faults
    {"core/chaos/chaos_engine.cpp", "core/servers/local_server.h", false},  // chaos stands below the servers
};

TEST(Layers, TheRuleAllowsDownwardAndExceptedEdgesOnly) {
  for (const auto& c : kRuleCases) {
    SCOPED_TRACE(std::string(c.file) + " includes " + std::string(c.target));
    EXPECT_EQ(!refusal(c.file, c.target).has_value(), c.allowed);
  }
  EXPECT_EQ(layer_of("core/engine_health.h"), "engine");
  EXPECT_EQ(layer_of("core/error.cpp"), "error");
  EXPECT_EQ(layer_of("core/protocols/grpc/call/invoke.cpp"), "protocols");
  EXPECT_EQ(layer_of("desktop/bridge/binder.h"), "desktop");
}

TEST(Layers, EveryIncludeOfCoreDesktopAndTheScriptHostFollowsTheTable) {
  const fs::path root = CORVANITE_SOURCE_DIR;
  const auto includes = scan_includes(root, {"core", "desktop", "script_host"});
  ASSERT_GT(includes.size(), 1000u) << "the source tree was not found under " << root;
  std::string failures;
  for (const auto& include : includes) {
    if (auto why = refusal(include.file, include.target)) {
      failures += include.file + ":" + std::to_string(include.line) + ": " + include.text + "\n    " + *why + "\n";
    }
  }
  EXPECT_TRUE(failures.empty()) << "Includes that run against the layers:\n" << failures;
}

TEST(Layers, EveryFolderHasAFloorAndEveryExceptionIsStillNeeded) {
  const fs::path root = CORVANITE_SOURCE_DIR;
  for (const auto& entry : fs::directory_iterator(root / "core")) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(floor_of(name).has_value()) << "core/" << name << " has no floor in the layer table";
  }
  std::set<std::pair<std::string, std::string>> used;
  for (const auto& include : scan_includes(root, {"core", "desktop", "script_host"})) {
    used.emplace(layer_of(include.file), layer_of(include.target));
  }
  for (const auto& e : kExceptions) {
    EXPECT_TRUE(floor_of(e.from) && floor_of(e.to)) << e.from << " -> " << e.to << " names a layer without a floor";
    EXPECT_FALSE(e.reason.empty());
    EXPECT_TRUE(used.contains({std::string(e.from), std::string(e.to)}))
        << "no include needs the exception " << e.from << " -> " << e.to << " any more: remove it from the table";
  }
}

}  // namespace
}  // namespace corvanite
