#pragma once
// Route scripts: the optional JavaScript of a mock route, run for each of its requests
// before its rules, in the engine's script host (a fresh global each run, no `pm`, timers
// or sends). It sees `req` and a working copy of the shared `state`, sets template `vars`,
// and may answer through `respond(...)`. Limits of one run: 32 MiB of memory, 512 KiB of
// native stack, 1000 ms from the run's start, 50 console lines of at most 2000 bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/mock/routes/mock_route.h"
#include "core/mock/script/route_script_output.h"
#include "core/mock/script/route_script_request.h"
#include "core/mock/script/script_decision.h"
#include "core/mock/state/state_op.h"

namespace corvanite {

class ScriptRunStop;

inline constexpr std::uint64_t kRouteScriptTimeLimitMs = 1000;
inline constexpr std::uint64_t kRouteScriptMemoryBytes = 32u << 20;
inline constexpr std::uint64_t kRouteScriptStackBytes = 512u << 10;
inline constexpr std::size_t kRouteScriptLogLines = 50;
inline constexpr std::size_t kRouteScriptLogLineBytes = 2000;

struct RouteScriptOutcome {
  std::optional<ScriptDecision> decision;
  nlohmann::ordered_json vars = nlohmann::ordered_json::object();  //!< in the order the script made them
  std::vector<StateOp> ops;        //!< empty when the run has an error: a failed script changes no state
  //! The console lines (at most 50, each cut to 2000 bytes), then a line for each part of
  //! the output that could not be read.
  std::vector<std::string> logs;
  std::optional<std::string> error;
  std::optional<std::uint32_t> error_line;  //!< 1-based, in the script as the user wrote it
  std::uint32_t duration_ms = 0;            //!< from the start of the run to the end of reading the output
  //! The script host's peak resident size so far, when it answered.
  std::optional<std::uint64_t> host_peak_rss_bytes;
};

//! The user's script as the host evaluates it: the body of a function whose returned
//! value (other than undefined and null) is passed to `respond` when the script did not
//! call it; the script's first line is line 1.
std::string wrap_route_script(std::string_view script);

//! Runs the script with `request` and the state copy `state` (an object) and waits for
//! it: call it on a blocking worker. Every failure ends up in `error`. `stop` ends the run
//! from another thread.
RouteScriptOutcome run_mock_route_script(std::string_view script, const RouteScriptRequest& request,
                                         const nlohmann::ordered_json& state, const ScriptRunStop* stop = nullptr);

//! What a decision answers with: a saved response (its index), a response the script
//! built, or the error text of a decision the route cannot follow.
struct ScriptDecisionFailure {
  std::string message;
  bool operator==(const ScriptDecisionFailure&) const = default;
};
using ResolvedScriptDecision = std::variant<std::size_t, CustomResponse, ScriptDecisionFailure>;

//! A name finds the first response of that name (or status label); a status of 100-999
//! the first response with it, else an empty response of that status (with a line added
//! to `logs`); a custom response passes when its status is a whole 100-999.
ResolvedScriptDecision resolve_script_decision(std::span<const MockResponse> responses, const ScriptDecision& decision,
                                               std::vector<std::string>& logs);

}  // namespace corvanite
