#include "script_host/host_functions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <expected>
#include <stdexcept>
#include <string>

#include <fmt/core.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Promise.h>

#include "core/processing/dynamic_vars/dynamic_values.h"
#include "core/scripting/script_crypto.h"
#include "core/util/uuid.h"
#include "script_host/error_text.h"
#include "script_host/host_sends.h"
#include "script_host/sandbox_engine.h"
#include "script_host/sandbox_state.h"

namespace corvanite::script_host {

namespace {

//! The longest wait of one `sleep`: 24 hours.
constexpr double kMaxSleepMs = 86'400'000;

const JSErrorFormatString kTypeErrorFormat{"TypeError", "{0}", 1, JSEXN_TYPEERR};

const JSErrorFormatString* type_error_format(void*, unsigned) { return &kTypeErrorFormat; }

bool throw_type_error(JSContext* cx, const std::string& message) {
  JS_ReportErrorNumberUTF8(cx, &type_error_format, nullptr, 0, message.c_str());
  return false;
}

//! Throws an ordinary Error with the message.
bool throw_error(JSContext* cx, const std::string& message) {
  JS_ReportErrorUTF8(cx, "%s", message.c_str());
  return false;
}

//! Argument `index` of the call when it is a string: its UTF-8 text; otherwise a TypeError.
std::optional<std::string> text_argument(JSContext* cx, const JS::CallArgs& args, const char* function, unsigned index,
                                         const char* what) {
  if (index < args.length() && args[index].isString()) {
    if (auto text = utf8_text(cx, args[index])) return text;
    JS_ReportOutOfMemory(cx);  // the only way a string has no UTF-8 text
    return std::nullopt;
  }
  throw_type_error(cx, fmt::format("{}: argument {} ({}) must be a string", function, index + 1, what));
  return std::nullopt;
}

//! The first N arguments of the call, all strings, by their names in messages.
template <std::size_t N>
std::optional<std::array<std::string, N>> text_arguments(JSContext* cx, const JS::CallArgs& args, const char* function,
                                                         const std::array<const char*, N>& names) {
  std::array<std::string, N> texts;
  for (unsigned i = 0; i < N; ++i) {
    auto text = text_argument(cx, args, function, i, names[i]);
    if (!text) return std::nullopt;
    texts[i] = std::move(*text);
  }
  return texts;
}

//! Argument `index` of the call when it is a number; otherwise a TypeError.
std::optional<double> number_argument(JSContext* cx, const JS::CallArgs& args, const char* function, unsigned index,
                                      const char* what) {
  if (index < args.length() && args[index].isNumber()) return args[index].toNumber();
  throw_type_error(cx, fmt::format("{}: argument {} ({}) must be a number", function, index + 1, what));
  return std::nullopt;
}

bool return_text(JSContext* cx, const JS::CallArgs& args, std::string_view text) {
  JSString* str = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
  if (str == nullptr) return false;
  args.rval().setString(str);
  return true;
}

bool return_result(JSContext* cx, const JS::CallArgs& args, const std::expected<std::string, std::string>& result) {
  if (!result) return throw_error(cx, result.error());
  return return_text(cx, args, *result);
}

//! A timer id as an unsigned 32-bit integer: clamped, fraction dropped, NaN as 0.
std::uint32_t timer_id(double id) {
  if (std::isnan(id)) return 0;
  return static_cast<std::uint32_t>(std::clamp(id, 0.0, 4'294'967'295.0));
}

//! digest(algorithm, data, encoding): the digest as lowercase hex.
bool native_digest(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const auto a = text_arguments<3>(cx, args, "digest", {"algorithm", "data", "encoding"});
  if (!a) return false;
  return return_result(cx, args, script_digest_hex((*a)[0], (*a)[1], (*a)[2]));
}

//! hmac(algorithm, message, messageEncoding, key, keyEncoding): the HMAC as lowercase hex.
bool native_hmac(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const auto a =
      text_arguments<5>(cx, args, "hmac", {"algorithm", "message", "message encoding", "key", "key encoding"});
  if (!a) return false;
  return return_result(cx, args, script_hmac_hex((*a)[0], (*a)[1], (*a)[2], (*a)[3], (*a)[4]));
}

//! convert(input, from, to): the input re-encoded.
bool native_convert(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const auto a = text_arguments<3>(cx, args, "convert", {"input", "from", "to"});
  if (!a) return false;
  return return_result(cx, args, convert_script_text((*a)[0], (*a)[1], (*a)[2]));
}

//! uuid(): a random version 4 UUID.
bool native_uuid(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  try {
    return return_text(cx, args, uuid_v4());
  } catch (const std::runtime_error& e) {
    return throw_error(cx, e.what());
  }
}

//! dynamic(name): the dynamic value of that name (no leading `$`), or undefined.
bool native_dynamic(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const auto name = text_argument(cx, args, "dynamic", 0, "name");
  if (!name) return false;
  const auto value = generate_dynamic_variable(*name);
  if (!value) {
    args.rval().setUndefined();
    return true;
  }
  return return_text(cx, args, *value);
}

//! randomHex(count): that many random bytes (clamped to 1..1024) as lowercase hex.
bool native_random_hex(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const auto count = number_argument(cx, args, "randomHex", 0, "count");
  if (!count) return false;
  return return_result(cx, args, script_random_hex(*count));
}

//! sleep(ms, id): a promise that resolves once `ms` milliseconds (at most 24 hours) have
//! passed or timer `id` has been cancelled. The job loop settles it; until then it counts
//! as pending work.
bool native_sleep(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const auto ms = number_argument(cx, args, "sleep", 0, "milliseconds");
  if (!ms) return false;
  const auto id = number_argument(cx, args, "sleep", 1, "timer id");
  if (!id) return false;
  const double wait_ms = std::isnan(*ms) ? 0 : std::trunc(std::clamp(*ms, 0.0, kMaxSleepMs));
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise) return false;
  SandboxState& state = sandbox_state(cx);
  const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(wait_ms));
  state.timers.push_back(
      {std::chrono::steady_clock::now() + wait, timer_id(*id), std::make_unique<JS::PersistentRootedObject>(cx, promise)});
  args.rval().setObject(*promise);
  return true;
}

//! cancelSleep(id): a sleep of timer `id` resolves at the loop's next turn; without one,
//! the id waits in the cancelled set for a sleep that takes it.
bool native_cancel_sleep(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const auto id = number_argument(cx, args, "cancelSleep", 0, "timer id");
  if (!id) return false;
  sandbox_state(cx).cancelled_timers.insert(timer_id(*id));
  args.rval().setUndefined();
  return true;
}

//! sendRequest(description): hands the request description (JSON text) to the engine; a
//! promise of the answer document's text that never rejects.
bool native_send_request(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::optional<std::string> description = text_argument(cx, args, "sendRequest", 0, "request description");
  if (!description) return false;
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise) return false;
  start_host_send(cx, sandbox_state(cx), std::move(*description), promise);
  args.rval().setObject(*promise);
  return true;
}

//! responseBody(): the response body's text (the test phase's; empty otherwise).
bool native_response_body(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_text(cx, args, sandbox_state(cx).response_body);
}

//! The value of a prelude part's script in the current realm (the function that builds
//! the part).
bool evaluate_prelude_part(JSContext* cx, unsigned argc, JS::Value* vp, SandboxEngine::PreludePart part) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SandboxEngine* engine = sandbox_state(cx).engine;
  if (engine == nullptr) return throw_error(cx, "the prelude part is not available");
  return engine->evaluate_part(part, args.rval());
}

//! lodash(), assertions(): the utility and the assertion library parts of the prelude.
bool native_lodash(JSContext* cx, unsigned argc, JS::Value* vp) {
  return evaluate_prelude_part(cx, argc, vp, SandboxEngine::PreludePart::Lodash);
}
bool native_assertions(JSContext* cx, unsigned argc, JS::Value* vp) {
  return evaluate_prelude_part(cx, argc, vp, SandboxEngine::PreludePart::Assertions);
}

constexpr std::array kHostFunctions{
    HostFunction{"digest", 3, &native_digest},
    HostFunction{"hmac", 5, &native_hmac},
    HostFunction{"convert", 3, &native_convert},
    HostFunction{"uuid", 0, &native_uuid},
    HostFunction{"dynamic", 1, &native_dynamic},
    HostFunction{"randomHex", 1, &native_random_hex},
    HostFunction{"sleep", 2, &native_sleep},
    HostFunction{"cancelSleep", 1, &native_cancel_sleep},
    HostFunction{"sendRequest", 1, &native_send_request},
    HostFunction{"responseBody", 0, &native_response_body},
    HostFunction{"lodash", 0, &native_lodash},
    HostFunction{"assertions", 0, &native_assertions},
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
