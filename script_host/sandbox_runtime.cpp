#include "script_host/sandbox_runtime.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <js/Context.h>
#include <js/GCAPI.h>
#include <js/GlobalObject.h>
#include <js/Promise.h>
#include <js/String.h>
#include <jsapi.h>

#include "script_host/counting_allocator.h"
#include "script_host/error_text.h"
#include "script_host/host_functions.h"
#include "script_host/host_sends.h"
#include "script_host/interrupt_ticker.h"
#include "script_host/sandbox_engine.h"
#include "script_host/sandbox_state.h"

namespace corvanite::script_host {

namespace {

using Clock = std::chrono::steady_clock;

//! Extra allocation room once the results are collected, so that a run which filled its
//! memory can still hand them back.
constexpr std::size_t kCollectionReserveBytes = 16u << 20;
//! Room above the heap the host holds when a run starts that every run's heap cap leaves
//! at least.
constexpr std::uint64_t kGcHeapHeadroomBytes = 1u << 20;

bool set_string_global(JSContext* cx, JS::HandleObject global, const char* name, std::string_view value) {
  JS::RootedString str(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(value.data(), value.size())));
  if (!str) return false;
  JS::RootedValue v(cx, JS::StringValue(str));
  return JS_DefineProperty(cx, global, name, v, JSPROP_ENUMERATE);
}

//! The host functions, the input document and the prelude.
bool set_up(SandboxEngine& engine, JS::HandleObject global, const ScriptInput& input) {
  JSContext* cx = engine.cx();
  const std::string document = script_input_document(input);
  EngineAllocations capped(cx);
  JS::RootedObject native(cx, make_native_object(cx));
  if (!native) return false;
  JS::RootedValue native_value(cx, JS::ObjectValue(*native));
  if (!JS_DefineProperty(cx, global, "__native", native_value, JSPROP_ENUMERATE)) return false;
  if (!set_string_global(cx, global, "__input_json", document)) return false;
  return engine.run_prelude();
}

enum class LoopEnd { Done, TimedOut };

//! Settles the sleeps that are due or cancelled; a cancelled id is taken out of the set by
//! the sleep that notices it.
bool settle_timers(JSContext* cx, SandboxState& state) {
  const auto now = Clock::now();
  auto& timers = state.timers;
  std::vector<SandboxTimer> ready;
  for (auto it = timers.begin(); it != timers.end();) {
    const bool cancelled = state.cancelled_timers.erase(it->id) > 0;
    if (cancelled || it->due <= now) {
      ready.push_back(std::move(*it));
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(ready.begin(), ready.end(), [](const SandboxTimer& a, const SandboxTimer& b) { return a.due < b.due; });
  for (auto& timer : ready) {
    JS::RootedObject promise(cx, *timer.promise);
    EngineAllocations capped(cx);
    if (!JS::ResolvePromise(cx, promise, JS::UndefinedHandleValue)) JS_ClearPendingException(cx);
  }
  return !ready.empty();
}

//! Runs promise jobs and settles timers and sends until nothing is left or the limit passes.
LoopEnd job_loop(JSContext* cx, SandboxState& state) {
  for (;;) {
    while (!state.jobs.empty()) {
      auto job = state.jobs.take();
      JS::RootedObject fn(cx, *job);
      JS::RootedValue ignored(cx);
      bool ran;
      {
        EngineAllocations capped(cx);
        ran = JS::Call(cx, JS::UndefinedHandleValue, fn, JS::HandleValueArray::empty(), &ignored);
      }
      if (!ran) {
        if (state.interrupted_at_limit) return LoopEnd::TimedOut;
        const ScriptErrorInfo error = uncaught_error_text(cx, std::nullopt, "the job was stopped");
        std::fprintf(stderr, "error executing job: %s\n", error.message.c_str());
        break;  // as after any job ended in an exception: the queue is left to the timers
      }
      if (state.clock.clock_expired()) return LoopEnd::TimedOut;
    }
    if (state.clock.clock_expired()) return LoopEnd::TimedOut;
    if (state.timers.empty() && state.sends.empty()) return LoopEnd::Done;
    if (settle_timers(cx, state)) continue;
    // Nothing is ready: wait until the next timer is due, a cancelled one can be settled,
    // the limit passes, or an answer to a send arrives.
    auto wake = Clock::now() + (state.clock.limit() - state.clock.active_script_elapsed()) + std::chrono::milliseconds(1);
    if (!state.timers.empty()) {
      wake = std::min(wake, std::min_element(state.timers.begin(), state.timers.end(),
                                             [](const SandboxTimer& a, const SandboxTimer& b) { return a.due < b.due; })
                                ->due);
    }
    if (state.sends.empty()) std::this_thread::sleep_until(wake);
    else settle_host_sends(cx, state, wake);
  }
}

std::uint64_t peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

//! Fills the outcome from the collect document (or the collection failure).
void collect(SandboxEngine& engine, SandboxState& state, bool timed_out, std::optional<ScriptErrorInfo> evaluation_error,
             ScriptOutcome& outcome) {
  JSContext* cx = engine.cx();
  state.clock.disarm();
  JS::RootedValue value(cx);
  std::optional<ScriptErrorInfo> failure;
  std::optional<Collected> collected;
  bool evaluated;
  {
    EngineAllocations capped(cx);
    evaluated = engine.evaluate("__corvanite_collect()", "eval_script", true, &value);
  }
  if (!evaluated) {
    failure = uncaught_error_text(cx, std::nullopt, state.out_of_memory ? "out of memory" : "the collection was stopped");
  } else if (auto text = [&] {
               EngineAllocations capped(cx);
               return utf8_text(cx, value);
             }()) {
    if (auto read = read_collected(*text)) collected = std::move(*read);
    else failure = ScriptErrorInfo{read.error().message, std::nullopt};
  } else {
    failure = ScriptErrorInfo{"__corvanite_collect() did not return a string", std::nullopt};
  }
  if (!collected) {
    outcome.error = evaluation_error
                        ? evaluation_error
                        : std::optional(ScriptErrorInfo{"Could not read the script results: " + failure->message, std::nullopt});
    return;
  }
  outcome.console = std::move(collected->console);
  outcome.tests = std::move(collected->tests);
  outcome.environment_read = std::move(collected->environment_read);
  if (!timed_out) {
    outcome.request = std::move(collected->request);
    outcome.vars = std::move(collected->vars);
    if (collected->next_request_set) {
      outcome.next_request_set = true;
      outcome.next_request = collected->next_request;
    }
    outcome.skip_request = collected->skip_request;
  }
  outcome.error = evaluation_error ? evaluation_error : collected->error;
  if (!outcome.error && !timed_out && !collected->main_done) {
    outcome.error = ScriptErrorInfo{std::string(kScriptDidNotFinish), std::nullopt};
  }
}

}  // namespace

ScriptHostReply run_sandbox(const ScriptInput& input, std::string_view response_body, SandboxEngine* engine,
                            std::string_view engine_failure) {
  ScriptHostReply reply;
  ScriptOutcome& outcome = reply.outcome;
  outcome = fallback_outcome(input);
  SandboxJobQueue no_engine_jobs;
  SandboxState state(input.time_limit_ms, engine != nullptr ? engine->jobs() : no_engine_jobs);
  state.response_body = response_body;
  state.engine = engine;
  const std::uint64_t limit_ms = static_cast<std::uint64_t>(state.clock.limit().count());
  bool abandoned_sends = false;
  bool timed_out = false;
  auto finish = [&]() -> ScriptHostReply {
    outcome.duration_ms = state.clock.duration_ms();
    reply.host_reusable =
        engine != nullptr && !allocation_refused() && !state.out_of_memory && !abandoned_sends && !timed_out;
    set_allocation_cap(SIZE_MAX);
    reply.peak_rss_bytes = peak_rss_bytes();
    return std::move(reply);
  };

  reset_allocation_refused();
  const std::size_t memory_limit = static_cast<std::size_t>(std::min<std::uint64_t>(input.memory_limit_bytes, SIZE_MAX / 4));
  if (engine == nullptr) {
    outcome.error = ScriptErrorInfo{"Could not start the script engine: " + std::string(engine_failure), std::nullopt};
    return finish();
  }
  JSContext* cx = engine->cx();
  JS_SetContextPrivate(cx, &state);
  // The engine already holds its built-in code, the prelude and what earlier runs left on
  // the heap; a cap below what it holds would make the engine abort instead of reporting
  // "out of memory", so the cap starts at that floor (the allocation cap below still
  // counts the script's bytes from 0).
  const std::uint64_t gc_floor = std::uint64_t{JS_GetGCParameter(cx, JSGC_BYTES)} + kGcHeapHeadroomBytes;
  JS_SetGCParameter(cx, JSGC_MAX_BYTES,
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(input.memory_limit_bytes, gc_floor), UINT32_MAX)));
  {
    ArmedTicker ticking(engine->ticker());
    // From here the script's allocations count: everything the process holds now, plus the
    // limit less what its global and prelude took when they were made ahead of the run.
    state.allocation_cap = allocated_bytes() + (memory_limit - std::min(memory_limit, engine->prepared_bytes()));
    JS::RootedObject global(cx);
    {
      EngineAllocations capped(cx);
      global = engine->take_run_global();
    }
    std::optional<ScriptErrorInfo> setup_error;
    std::optional<ScriptErrorInfo> evaluation_error;
    if (!global) {
      // Outside any realm the pending exception cannot be read; only its kind is known.
      JS_ClearPendingException(cx);
      setup_error = ScriptErrorInfo{
          state.out_of_memory || allocation_refused() ? "out of memory" : "the global object could not be created",
          std::nullopt};
    }
    {
      std::optional<JSAutoRealm> realm;
      if (global) {
        realm.emplace(cx, global);
        if (!set_up(*engine, global, input)) {
          setup_error = uncaught_error_text(cx, std::nullopt, state.out_of_memory ? "out of memory" : "the prelude was stopped");
        } else {
          const std::string file_name(script_file_name(input.phase));
          const std::string wrapped = "__corvanite_run(async function () {" + input.code + "\n});";
          JS::RootedValue ignored(cx);
          bool evaluated;
          {
            EngineAllocations capped(cx);
            evaluated = engine->evaluate(wrapped, file_name.c_str(), false, &ignored);
          }
          if (!evaluated) {
            evaluation_error = uncaught_error_text(cx, std::string_view(file_name),
                                                   state.out_of_memory ? "out of memory" : "the script was stopped");
          }
        }
      }
      const bool failed_early = setup_error || evaluation_error;
      if (failed_early && (state.interrupted_at_limit || state.clock.clock_expired())) {
        timed_out = true;
        setup_error.reset();
        evaluation_error.reset();
      }
      if (setup_error) {
        outcome.error = ScriptErrorInfo{"The script engine failed to start: " + setup_error->message, std::nullopt};
      } else {
        if (!timed_out && !evaluation_error) timed_out = job_loop(cx, state) == LoopEnd::TimedOut;
        state.allocation_cap = allocated_bytes() + kCollectionReserveBytes;
        collect(*engine, state, timed_out, std::move(evaluation_error), outcome);
        if (timed_out) {
          outcome.timed_out = true;
          outcome.error = ScriptErrorInfo{script_timeout_message(limit_ms), std::nullopt};
        } else {
          // An out-of-memory the engine reported is the phase's error when the outcome
          // would otherwise say nothing, or only that the script did not finish.
          const bool reached_memory_limit = state.out_of_memory || allocation_refused();
          if (reached_memory_limit && (!outcome.error || outcome.error->message == kScriptDidNotFinish)) {
            outcome.error = ScriptErrorInfo{"out of memory", std::nullopt};
          }
          if (outcome.error) outcome.error->message = annotate_script_error(outcome.error->message, input.memory_limit_bytes);
        }
      }
      // The engine may still answer a send abandoned here: this host takes no further run.
      abandoned_sends = !state.sends.empty();
      state.timers.clear();
      state.sends.clear();
      state.jobs.clear();
      JS::ClearKeptObjects(cx);
    }
  }
  JS_SetContextPrivate(cx, nullptr);
  return finish();
}

}  // namespace corvanite::script_host
