#pragma once
// One mock route script inside SpiderMonkey: a fresh global of its own (no `pm`, timers or
// sends), the run's input as the global `__mock_input`, the route prelude, the wrapped
// script, then `JSON.stringify(globalThis.__mock_out)` taken back as text.

#include <string_view>

#include "core/scripting/script_host_protocol.h"

namespace corvanite::script_host {

class SandboxEngine;

//! Runs `run` in `engine` (null: it could not start, for `engine_failure`); every failure
//! is inside the reply. `host_reusable` is false when the run reached its memory limit or
//! its time limit: the host is then replaced rather than given another run.
RouteScriptHostReply run_route_sandbox(const RouteScriptRun& run, SandboxEngine* engine, std::string_view engine_failure);

}  // namespace corvanite::script_host
