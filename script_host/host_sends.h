#pragma once
// The requests a script sends: `sendRequest` hands each description to the engine as a
// HostCall frame on the host's standard output, and the job loop settles its promise when
// the engine's HostReply arrives on the standard input. The script's clock stops while
// any of them is in flight; the script thread never waits on one while other work is due.

#include <chrono>
#include <string>

#include <jsapi.h>

namespace corvanite::script_host {

struct SandboxState;

//! Starts one send of `description` whose answer resolves `promise`. A description that
//! cannot be handed on resolves it at once with a failure answer.
void start_host_send(JSContext* cx, SandboxState& state, std::string description, JS::HandleObject promise);

//! Waits until `until` at the latest for the engine's answers and settles the sends they
//! answer; true when one was settled. When the engine is gone every send fails.
bool settle_host_sends(JSContext* cx, SandboxState& state, std::chrono::steady_clock::time_point until);

}  // namespace corvanite::script_host
