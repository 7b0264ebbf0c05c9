#include "script_host/route_sandbox.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <js/Context.h>
#include <js/GCAPI.h>
#include <js/JSON.h>
#include <js/String.h>
#include <jsapi.h>

#include "core/scripting/script_outcome.h"
#include "core/util/utf8.h"
#include "script_host/counting_allocator.h"
#include "script_host/error_text.h"
#include "script_host/interrupt_ticker.h"
#include "script_host/sandbox_engine.h"
#include "script_host/sandbox_state.h"
#include "script_host/script_prelude.h"

namespace corvanite::script_host {

namespace {

//! The file name of the route's script in stacks and messages: its line 1 is the user's.
constexpr const char* kRouteScriptFileName = "route-script.js";
constexpr const char* kRoutePreludeFileName = "route-prelude.js";
//! Room to collect the output once the script has filled its memory.
constexpr std::size_t kRouteCollectionReserveBytes = 16u << 20;
constexpr std::uint64_t kRouteGcHeadroomBytes = 1u << 20;

std::uint64_t route_host_peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

bool define_input_global(JSContext* cx, JS::HandleObject global, std::string_view input) {
  JS::RootedString text(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(input.data(), input.size())));
  if (!text) return false;
  JS::RootedValue value(cx, JS::StringValue(text));
  return JS_DefineProperty(cx, global, "__mock_input", value, JSPROP_ENUMERATE);
}

//! Where the output's JSON text goes, and the allocation cap of the run's engine work.
struct OutputText {
  std::string utf8;
  std::size_t engine_cap = SIZE_MAX;
};

//! Appends JSON text the engine writes in UTF-16 to the UTF-8 output, as the host's own
//! bookkeeping: outside the allocation cap, which holds again for the engine after it.
//! The engine's JSON text escapes lone surrogates; one that still came is written as
//! U+FFFD.
bool append_json_utf8(const char16_t* chars, std::uint32_t length, void* data) {
  auto& text = *static_cast<OutputText*>(data);
  set_allocation_cap(SIZE_MAX);
  std::string& out = text.utf8;
  out.reserve(out.size() + length);
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint32_t c = chars[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  set_allocation_cap(text.engine_cap);
  return true;
}

//! What the run left for the host (the prelude's `__mock_out`) as JSON text, written by
//! the engine's own JSON writer rather than by a script, so that nothing to compile runs
//! after the user's code and a script that replaced `JSON` does not write it. None, with
//! any exception pending, when it cannot be written.
std::optional<std::string> stringified_output(JSContext* cx, JS::HandleObject global, std::size_t engine_cap) {
  JS::RootedValue out(cx);
  if (!JS_GetProperty(cx, global, "__mock_out", &out) || !out.isObject()) return std::nullopt;
  OutputText text;
  text.engine_cap = engine_cap;
  if (!JS_Stringify(cx, &out, nullptr, JS::NullHandleValue, &append_json_utf8, &text)) return std::nullopt;
  return std::move(text.utf8);
}

//! The stack quota of a route run, restored for the next script phase.
class RouteStackQuota {
 public:
  RouteStackQuota(SandboxEngine& engine, std::size_t bytes) : engine_(engine) {
    engine_.set_stack_quota(std::min(bytes, SandboxEngine::kStackQuotaBytes));
  }
  ~RouteStackQuota() { engine_.set_stack_quota(SandboxEngine::kStackQuotaBytes); }
  RouteStackQuota(const RouteStackQuota&) = delete;
  RouteStackQuota& operator=(const RouteStackQuota&) = delete;

 private:
  SandboxEngine& engine_;
};

}  // namespace

RouteScriptHostReply run_route_sandbox(const RouteScriptRun& run, SandboxEngine* engine, std::string_view engine_failure) {
  RouteScriptHostReply reply;
  SandboxJobQueue no_engine_jobs;
  SandboxState state(run.time_limit_ms, engine != nullptr ? engine->jobs() : no_engine_jobs);
  bool timed_out = false;
  auto finish = [&]() -> RouteScriptHostReply {
    reply.duration_ms = state.clock.duration_ms();
    reply.host_reusable = engine != nullptr && !allocation_refused() && !state.out_of_memory && !timed_out;
    set_allocation_cap(SIZE_MAX);
    reply.peak_rss_bytes = route_host_peak_rss_bytes();
    return std::move(reply);
  };
  reset_allocation_refused();
  if (engine == nullptr) {
    reply.error = ScriptErrorInfo{"Could not start the script engine: " + std::string(engine_failure), std::nullopt};
    return finish();
  }
  JSContext* cx = engine->cx();
  JS_SetContextPrivate(cx, &state);
  const std::size_t memory_limit = static_cast<std::size_t>(std::min<std::uint64_t>(run.memory_limit_bytes, SIZE_MAX / 4));
  const std::uint64_t gc_floor = std::uint64_t{JS_GetGCParameter(cx, JSGC_BYTES)} + kRouteGcHeadroomBytes;
  JS_SetGCParameter(cx, JSGC_MAX_BYTES,
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(run.memory_limit_bytes, gc_floor), UINT32_MAX)));
  {
    RouteStackQuota quota(*engine, run.stack_limit_bytes);
    ArmedTicker ticking(engine->ticker());
    // Every allocation from here counts against the run's limit.
    state.allocation_cap = allocated_bytes() + memory_limit;
    JS::RootedObject global(cx);
    {
      EngineAllocations capped(cx);
      global = engine->new_bare_global();
    }
    auto reached_memory_limit = [&] { return state.out_of_memory || allocation_refused(); };
    auto past_time_limit = [&] { return state.interrupted_at_limit || state.clock.clock_expired(); };
    if (!global) {
      JS_ClearPendingException(cx);
      reply.error = ScriptErrorInfo{
          "Could not start the script engine: " +
              std::string(reached_memory_limit() ? "out of memory" : "the global object could not be created"),
          std::nullopt};
    } else {
      JSAutoRealm realm(cx, global);
      bool prepared;
      {
        EngineAllocations capped(cx);
        JS::RootedValue ignored(cx);
        prepared = define_input_global(cx, global, run.input) &&
                   engine->evaluate(route_script_prelude_text(), kRoutePreludeFileName, true, &ignored);
      }
      if (!prepared) {
        const ScriptErrorInfo why = route_script_error_text(cx, kRoutePreludeFileName,
                                                            reached_memory_limit() ? "out of memory" : "the prelude was stopped");
        reply.error = ScriptErrorInfo{
            "The script engine failed to start: " + annotate_script_error(why.message, run.memory_limit_bytes), std::nullopt};
      } else {
        JS::RootedValue ignored(cx);
        bool evaluated;
        {
          EngineAllocations capped(cx);
          evaluated = engine->evaluate(run.code, kRouteScriptFileName, false, &ignored);
        }
        if (!evaluated) {
          if (past_time_limit()) {
            timed_out = true;
            JS_ClearPendingException(cx);
            reply.error = ScriptErrorInfo{
                fmt::format("The script took longer than {} ms (an endless loop?) and was stopped", run.time_limit_ms),
                std::nullopt};
          } else if (reached_memory_limit()) {
            JS_ClearPendingException(cx);
            reply.error = ScriptErrorInfo{annotate_script_error("out of memory", run.memory_limit_bytes), std::nullopt};
          } else {
            reply.error = route_script_error_text(cx, kRouteScriptFileName, "the script was stopped");
            reply.error->message = annotate_script_error(reply.error->message, run.memory_limit_bytes);
          }
        }
        // The output is taken whether or not the script failed: what it logged, set and
        // decided before the failure still counts.
        state.clock.disarm();
        state.allocation_cap = allocated_bytes() + kRouteCollectionReserveBytes;
        std::optional<std::string> collected;
        {
          EngineAllocations capped(cx);
          collected = stringified_output(cx, global, state.allocation_cap);
        }
        if (collected) {
          reply.collected = std::move(*collected);
        } else {
          JS_ClearPendingException(cx);
        }
      }
      state.jobs.clear();
      JS::ClearKeptObjects(cx);
    }
  }
  JS_SetContextPrivate(cx, nullptr);
  return finish();
}

}  // namespace corvanite::script_host
