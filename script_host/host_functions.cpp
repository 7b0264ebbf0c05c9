#include "script_host/host_functions.h"

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Promise.h>

#include "script_host/error_text.h"
#include "script_host/host_sends.h"
#include "script_host/sandbox_state.h"

namespace corvanite::script_host {

namespace {

//! sleep(ms, id): a promise that resolves once `ms` milliseconds have passed or timer `id`
//! has been cancelled. The job loop settles it; until then it counts as pending work.
bool native_sleep(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double ms = 0;
  double id = 0;
  if (!JS::ToNumber(cx, args.get(0), &ms) || !JS::ToNumber(cx, args.get(1), &id)) return false;
  if (!std::isfinite(ms) || ms < 0) ms = 0;
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise) return false;
  SandboxState& state = sandbox_state(cx);
  const auto wait = std::chrono::microseconds(static_cast<std::int64_t>(std::min(ms, 1e12) * 1000));
  state.timers.push_back({std::chrono::steady_clock::now() + wait, static_cast<std::uint32_t>(id),
                          std::make_unique<JS::PersistentRootedObject>(cx, promise)});
  args.rval().setObject(*promise);
  return true;
}

//! cancelSleep(id): the sleep of timer `id` resolves at the loop's next turn.
bool native_cancel_sleep(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double id = 0;
  if (!JS::ToNumber(cx, args.get(0), &id)) return false;
  sandbox_state(cx).cancelled_timers.insert(static_cast<std::uint32_t>(id));
  args.rval().setUndefined();
  return true;
}

const JSErrorFormatString kTypeErrorFormat{"TypeError", "{0}", 1, JSEXN_TYPEERR};
const JSErrorFormatString* type_error_format(void*, unsigned) { return &kTypeErrorFormat; }

//! sendRequest(description): hands the request description (JSON text) to the engine; a
//! promise of the answer document's text that never rejects.
bool native_send_request(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.get(0).isString()) {
    JS_ReportErrorNumberUTF8(cx, type_error_format, nullptr, 0, "sendRequest expects the request description as a text");
    return false;
  }
  std::optional<std::string> description = utf8_text(cx, args[0]);
  if (!description) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise) return false;
  start_host_send(cx, sandbox_state(cx), std::move(*description), promise);
  args.rval().setObject(*promise);
  return true;
}

constexpr std::array kHostFunctions{
    HostFunction{"sleep", 2, &native_sleep},
    HostFunction{"cancelSleep", 1, &native_cancel_sleep},
    HostFunction{"sendRequest", 1, &native_send_request},
};

}  // namespace

std::span<const HostFunction> host_functions() { return kHostFunctions; }

JSObject* make_native_object(JSContext* cx) {
  JS::RootedObject native(cx, JS_NewPlainObject(cx));
  if (!native) return nullptr;
  for (const auto& fn : host_functions()) {
    // JS_DefineFunction makes `length` configurable, not writable, not enumerable.
    if (!JS_DefineFunction(cx, native, fn.name, fn.native, fn.length, JSPROP_ENUMERATE)) return nullptr;
  }
  return native;
}

}  // namespace corvanite::script_host
