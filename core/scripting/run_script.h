#pragma once
// One script phase of a send, run off the io threads: a blocking worker drives a script
// host process (core/scripting/script_host_client.h) and the caller awaits its outcome.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "core/scripting/script_host_client.h"
#include "core/scripting/script_outcome.h"
#include "core/scripting/script_sender.h"

namespace corvanite {

class Runtime;

//! Runs the phase and completes with its outcome in every case: whatever fails below
//! (the host cannot start, dies or is killed) becomes the fallback outcome with the error
//! "The script engine stopped unexpectedly: …", the input's request and variables. When
//! the caller stops waiting (its wait is cancelled) or the runtime shuts down, the script
//! is stopped at once and nothing of it is kept. The script's `pm.sendRequest` calls go to `sender` (none: they
//! fail with "pm.sendRequest is not available here"). `run_bound` bounds the phase's wall
//! time, its waits on those calls included (run_in_script_host).
boost::asio::awaitable<ScriptOutcome> run_script(Runtime& runtime, ScriptInput input,
                                                 ScriptSendFunction sender = {},
                                                 std::chrono::milliseconds run_bound = kScriptRunBound);

}  // namespace corvanite
