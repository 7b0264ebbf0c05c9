#include "script_host/host_sends.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include <js/Promise.h>
#include <js/String.h>

#include "core/scripting/script_host_protocol.h"
#include "script_host/sandbox_state.h"

namespace corvanite::script_host {

namespace {

//! The engine's end of the host's socket: frames come in on standard input and go out on
//! standard output.
constexpr int kFromEngine = 0;
constexpr int kToEngine = 1;

//! Resolves the send's promise with `answer` and ends its wait on the clock.
void settle(JSContext* cx, SandboxState& state, std::uint32_t id, std::string_view answer) {
  auto it = std::find_if(state.sends.begin(), state.sends.end(), [id](const SandboxSend& s) { return s.id == id; });
  if (it == state.sends.end()) return;
  SandboxSend send = std::move(*it);
  state.sends.erase(it);
  state.clock.end_wait();
  JS::RootedObject promise(cx, *send.promise);
  EngineAllocations capped(cx);
  JS::RootedString text(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(answer.data(), answer.size())));
  JS::RootedValue value(cx);
  if (text) value.setString(text);
  // A resolution that fails (the memory limit) leaves the promise pending; the script
  // then ends as one waiting for a promise that never settles.
  if (!text || !JS::ResolvePromise(cx, promise, value)) JS_ClearPendingException(cx);
}

void fail_all(JSContext* cx, SandboxState& state, std::string_view why) {
  const std::string answer = script_send_error_answer("pm.sendRequest failed: " + std::string(why));
  while (!state.sends.empty()) settle(cx, state, state.sends.front().id, answer);
}

}  // namespace

void start_host_send(JSContext* cx, SandboxState& state, std::string description, JS::HandleObject promise) {
  state.clock.begin_wait();
  const std::uint32_t id = ++state.last_send_id;
  state.sends.push_back({id, std::make_unique<JS::PersistentRootedObject>(cx, promise)});
  const ScriptHostCall call{id, "sendRequest", std::move(description)};
  if (auto sent = write_script_host_frame(kToEngine, ScriptHostMessage::HostCall, reader::to_json_text(call)); !sent) {
    settle(cx, state, id, script_send_error_answer("pm.sendRequest failed: " + sent.error().message));
  }
}

bool settle_host_sends(JSContext* cx, SandboxState& state, std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
  pollfd from_engine{kFromEngine, POLLIN, 0};
  // No script code runs while the host waits here: with a send in flight, that time is not
  // the script's own.
  state.clock.begin_idle();
  const int n = ::poll(&from_engine, 1, static_cast<int>(std::clamp<long long>(left, 0, 1000)));
  state.clock.end_idle();
  if (n < 0 && errno == EINTR) return false;
  if (n == 0) return false;
  auto frame = read_script_host_frame(kFromEngine);
  if (!frame || frame->type != ScriptHostMessage::HostReply) {
    fail_all(cx, state, frame ? "the engine sent an unexpected message" : frame.error().message);
    return true;
  }
  auto reply = reader::read_json_text<ScriptHostCallReply>(frame->payload, reader::ReadMode::Command);
  if (!reply) {
    fail_all(cx, state, "the engine's answer did not read: " + reply.error().message);
    return true;
  }
  if (reply->result) {
    settle(cx, state, reply->id, *reply->result);
  } else {
    settle(cx, state, reply->id,
           script_send_error_answer("pm.sendRequest failed: " + reply->error.value_or("no answer")));
  }
  return true;
}

}  // namespace corvanite::script_host
