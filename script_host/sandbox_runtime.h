#pragma once
// One script phase inside SpiderMonkey: a fresh context and global with the run's
// limits, the host functions and input globals, the prelude, the wrapped user code, the
// job loop over promise jobs and timers, and the collection of results.

#include "core/scripting/script_host_protocol.h"

namespace corvanite::script_host {

//! Runs the phase; every failure is inside the outcome. `host_reusable` is false when
//! the run reached the memory cap.
ScriptHostReply run_sandbox(const ScriptInput& input);

}  // namespace corvanite::script_host
