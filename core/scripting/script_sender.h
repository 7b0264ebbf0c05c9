#pragma once
// How a script's `pm.sendRequest` reaches the send road: the road hands the sandbox a
// function, so that the sandbox never includes the road that runs it.

#include <functional>
#include <string>
#include <string_view>

namespace corvanite {

inline constexpr std::string_view kScriptSendUnavailable = "pm.sendRequest is not available here";

//! Sends one `pm.sendRequest` description (its JSON text) and calls `done` exactly once
//! with the answer document, on any thread. An empty function: sends are not available.
using ScriptSendFunction = std::function<void(std::string_view spec_text, std::function<void(std::string answer)> done)>;

}  // namespace corvanite
