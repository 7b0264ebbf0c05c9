#pragma once
// One script phase inside SpiderMonkey: a fresh global in a new realm of the host's
// context with the run's limits, the host functions and input globals, the prelude, the
// wrapped user code, the job loop over promise jobs and timers, and the collection of
// results.

#include <string_view>

#include "core/scripting/script_host_protocol.h"

namespace corvanite::script_host {

class SandboxEngine;

//! Runs the phase of `input`, whose response body is `response_body`, in `engine` (null:
//! it could not start, for `engine_failure`); every failure is inside the outcome. `host_reusable` is false when the run reached the
//! memory cap or the time limit: the host is then replaced rather than given another run.
ScriptHostReply run_sandbox(const ScriptInput& input, std::string_view response_body, SandboxEngine* engine,
                            std::string_view engine_failure);

}  // namespace corvanite::script_host
