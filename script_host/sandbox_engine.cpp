#include "script_host/sandbox_engine.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include <js/CompilationAndEvaluation.h>
#include <js/Context.h>
#include <js/ContextOptions.h>
#include <js/GCAPI.h>
#include <js/GlobalObject.h>
#include <js/HeapAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/MemoryCallbacks.h>
#include <js/Modules.h>
#include <js/Promise.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <jsapi.h>

#include "script_host/counting_allocator.h"
#include "script_host/interrupt_ticker.h"
#include "script_host/sandbox_state.h"
#include "script_host/script_prelude.h"

namespace corvanite::script_host {

namespace {

//! The garbage-collected heap's cap between runs; each run sets its own.
constexpr std::uint32_t kDefaultGcHeapBytes = 64u << 20;
//! Growth of the garbage-collected heap, and of all allocated bytes, since the last
//! collection past which the garbage of earlier runs is collected before the next run.
//! Below them a run's own cap still holds: the engine collects before it refuses.
constexpr std::uint64_t kGcHeapGrowthBeforeCollection = 16u << 20;
constexpr std::size_t kAllocatedGrowthBeforeCollection = 32u << 20;
//! Growth of the garbage-collected heap since the last collection of any kind past which
//! only the runs' zone is collected: the realms of ended runs that pile up in it make
//! every new run's realm slower to set up and use (measured: a ten-line route script
//! costs about a fifth less with them collected at this growth than at the full
//! collection's), and collecting that zone alone skips the atoms and the engine's
//! built-in code, which a full collection marks each time.
constexpr std::uint64_t kGcHeapGrowthBeforeZoneCollection = 1u << 20;

//! Calls or loop turns of a script before the engine moves it from its plain interpreter
//! to the baseline tier (the engine's own default is 10; its baseline compiler starts at
//! 100).
constexpr std::uint32_t kBaselineWarmUpCalls = 100;

//! The global of a run. Its default class hooks define each standard class (Array, JSON,
//! Promise, …) the first time code reaches it, so that a run builds only those it uses.
const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

//! How many of the scripts runs evaluated stay compiled, and how much of their text.
constexpr std::size_t kCompiledScriptsKept = 16;
constexpr std::size_t kCompiledSourceBytesKept = 1u << 20;

//! The file name of the prelude in stacks and messages.
constexpr const char* kPreludeFileName = "eval_script";

bool clock_expired_callback(JSContext* cx) {
  auto* state = static_cast<SandboxState*>(JS_GetContextPrivate(cx));
  if (state != nullptr && state->clock.clock_expired()) {
    state->interrupted_at_limit = true;
    return false;  // stops the running code with an exception scripts cannot catch
  }
  return true;
}

void out_of_memory_callback(JSContext* cx, void*) {
  if (auto* state = static_cast<SandboxState*>(JS_GetContextPrivate(cx))) state->out_of_memory = true;
}

//! `import()` has no modules to load here: it rejects with a catchable error.
bool reject_dynamic_import(JSContext* cx, JS::HandleValue, JS::HandleObject, JS::HandleObject) {
  JS_ReportErrorASCII(cx, "import() is not available in scripts");
  return false;
}

}  // namespace

std::unique_ptr<SandboxEngine> SandboxEngine::create(std::string& failure) {
  JSContext* cx = JS_NewContext(kDefaultGcHeapBytes);
  if (cx == nullptr) {
    failure = "Allocation failed while creating object";
    return nullptr;
  }
  // Deeper recursion than the quota allows throws "too much recursion".
  JS_SetNativeStackQuota(cx, kStackQuotaBytes);
  JS::ContextOptionsRef(cx).setWasm(false).setAsmJS(false);
  // Every run's code is new to the engine (its own realm's scripts), and most of it runs
  // a few times: the baseline interpreter's per-script set-up, which the engine makes
  // after 10 calls or loop turns, was paid again each run for little. Code goes on to the
  // baseline compiler at the same point as before.
  JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_BASELINE_INTERPRETER_WARMUP_TRIGGER, kBaselineWarmUpCalls);
  auto jobs = std::make_unique<SandboxJobQueue>();
  JS::SetJobQueue(cx, jobs.get());
  JS::SetModuleDynamicImportHook(JS_GetRuntime(cx), &reject_dynamic_import);
  JS::SetOutOfMemoryCallback(cx, &out_of_memory_callback, nullptr);
  if (!JS::InitSelfHostedCode(cx) || !JS_AddInterruptCallback(cx, &clock_expired_callback)) {
    JS_DestroyContext(cx);
    failure = "the engine's built-in code did not load";
    return nullptr;
  }
  std::unique_ptr<SandboxEngine> engine(new SandboxEngine(cx, std::move(jobs)));

  // The prelude and its parts are compiled once, every function in full, so that each run
  // only instantiates them (a part only in a run that reaches it).
  JS::CompileOptions options(cx);
  options.setFileAndLine(kPreludeFileName, 1).setForceStrictMode();
  options.setEagerDelazificationStrategy(JS::DelazificationOption::ParseEverythingEagerly);
  for (auto [text, stencil] : {std::pair{script_prelude_text(), &engine->prelude_},
                               std::pair{script_prelude_lodash_text(), &engine->lodash_},
                               std::pair{script_prelude_assertions_text(), &engine->assertions_}}) {
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed)) {
      failure = "the prelude could not be read";
      return nullptr;
    }
    *stencil = JS::CompileGlobalScriptToStencil(cx, options, source);
    if (!*stencil) {
      JS_ClearPendingException(cx);
      failure = "the prelude did not compile";
      return nullptr;
    }
  }
  engine->prelude_options_ = JS::InstantiateOptions(options);
  JS::RealmOptions anchor_options;
  engine->zone_anchor_ = std::make_unique<JS::PersistentRootedObject>(
      cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::DontFireOnNewGlobalHook, anchor_options));
  if (!*engine->zone_anchor_) {
    JS_ClearPendingException(cx);
    failure = "Allocation failed while creating object";
    return nullptr;
  }
  engine->note_heap_baseline();
  engine->prepare_next_run();
  return engine;
}

SandboxEngine::SandboxEngine(JSContext* cx, std::unique_ptr<SandboxJobQueue> jobs)
    : cx_(cx),
      jobs_(std::move(jobs)),
      ticker_(std::make_unique<InterruptTicker>(cx)),
      next_global_(std::make_unique<JS::PersistentRootedObject>(cx)),
      next_prelude_(std::make_unique<JS::PersistentRootedScript>(cx)) {}

SandboxEngine::~SandboxEngine() {
  ticker_.reset();
  compiled_scripts_.clear();
  next_prelude_.reset();
  next_global_.reset();
  zone_anchor_.reset();
  prelude_ = nullptr;
  lodash_ = nullptr;
  assertions_ = nullptr;
  JS_DestroyContext(cx_);
}

JSObject* SandboxEngine::new_run_global() {
  // A compartment of its own: another run's objects could be reached only through
  // wrappers, and nothing hands one over. The shared zone keeps the heap of short runs
  // dense, so that their garbage is collected less often.
  JS::RealmOptions options;
  options.creationOptions().setNewCompartmentInExistingZone(*zone_anchor_);
  return JS_NewGlobalObject(cx_, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options);
}

JSScript* SandboxEngine::instantiate_prelude() {
  return JS::InstantiateGlobalStencil(cx_, prelude_options_, prelude_.get());
}

JSObject* SandboxEngine::new_bare_global() {
  JSObject* global = new_run_global();
  if (global == nullptr) JS_ClearPendingException(cx_);
  return global;
}

void SandboxEngine::set_stack_quota(std::size_t bytes) { JS_SetNativeStackQuota(cx_, bytes); }

JSObject* SandboxEngine::take_run_global() {
  if (JSObject* prepared = *next_global_) {
    *next_global_ = nullptr;
    return prepared;  // its prelude waits in next_prelude_ for run_prelude
  }
  *next_prelude_ = nullptr;
  JSObject* global = new_run_global();
  if (global == nullptr) JS_ClearPendingException(cx_);  // outside any realm it cannot be read
  return global;
}

bool SandboxEngine::run_prelude() {
  JS::RootedScript script(cx_, *next_prelude_);
  *next_prelude_ = nullptr;
  if (!script) script = instantiate_prelude();
  if (!script) return false;
  JS::RootedValue ignored(cx_);
  return JS_ExecuteScript(cx_, script, &ignored);
}

JS::Stencil* SandboxEngine::compiled(std::string_view source, const char* file_name, bool strict) {
  for (auto it = compiled_scripts_.begin(); it != compiled_scripts_.end(); ++it) {
    if (it->strict == strict && it->file_name == file_name && it->source == source) {
      if (it != compiled_scripts_.begin()) {
        CompiledScript found = std::move(*it);
        compiled_scripts_.erase(it);
        compiled_scripts_.push_front(std::move(found));
      }
      return compiled_scripts_.front().stencil.get();
    }
  }
  JS::CompileOptions options(cx_);
  options.setFileAndLine(file_name, 1);
  if (strict) options.setForceStrictMode();
  options.setEagerDelazificationStrategy(JS::DelazificationOption::ParseEverythingEagerly);
  JS::SourceText<mozilla::Utf8Unit> text;
  if (!text.init(cx_, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return nullptr;
  RefPtr<JS::Stencil> stencil = JS::CompileGlobalScriptToStencil(cx_, options, text);
  if (!stencil) return nullptr;
  compiled_scripts_.push_front({file_name, strict, std::string(source), std::move(stencil)});
  std::size_t kept_bytes = 0;
  for (auto it = compiled_scripts_.begin(); it != compiled_scripts_.end(); ++it) {
    kept_bytes += it->source.size();
    const auto kept = static_cast<std::size_t>(it - compiled_scripts_.begin());
    if (kept > 0 && (kept >= kCompiledScriptsKept || kept_bytes > kCompiledSourceBytesKept)) {
      compiled_scripts_.erase(it, compiled_scripts_.end());
      break;
    }
  }
  return compiled_scripts_.front().stencil.get();
}

bool SandboxEngine::evaluate_part(PreludePart part, JS::MutableHandleValue out) {
  JS::Stencil* stencil = part == PreludePart::Lodash ? lodash_.get() : assertions_.get();
  JS::RootedScript script(cx_, JS::InstantiateGlobalStencil(cx_, prelude_options_, stencil));
  if (!script) return false;
  return JS_ExecuteScript(cx_, script, out);
}

bool SandboxEngine::evaluate(std::string_view source, const char* file_name, bool strict, JS::MutableHandleValue out) {
  JS::Stencil* stencil = compiled(source, file_name, strict);
  if (stencil == nullptr) return false;
  JS::CompileOptions options(cx_);
  JS::RootedScript script(cx_, JS::InstantiateGlobalStencil(cx_, JS::InstantiateOptions(options), stencil));
  if (!script) return false;
  return JS_ExecuteScript(cx_, script, out);
}

void SandboxEngine::prepare_next_run() {
  // A run's own caps no longer hold.
  JS_SetGCParameter(cx_, JSGC_MAX_BYTES, kDefaultGcHeapBytes);
  collect_garbage_if_grown();
  if (*next_global_) return;  // a run that made a global of its own left this one ready
  *next_prelude_ = nullptr;
  const std::size_t before = allocated_bytes();
  *next_global_ = new_run_global();
  if (!*next_global_) {
    JS_ClearPendingException(cx_);
    return;  // the run makes its own
  }
  JSAutoRealm realm(cx_, *next_global_);
  *next_prelude_ = instantiate_prelude();
  if (!*next_prelude_) JS_ClearPendingException(cx_);  // the run instantiates it again
  const std::size_t after = allocated_bytes();
  prepared_bytes_ = after > before ? after - before : 0;
}

void SandboxEngine::note_heap_baseline() {
  gc_bytes_after_collection_ = JS_GetGCParameter(cx_, JSGC_BYTES);
  allocated_bytes_after_collection_ = allocated_bytes();
  gc_bytes_after_zone_collection_ = gc_bytes_after_collection_;
}

void SandboxEngine::collect_garbage_if_grown() {
  const std::uint64_t gc_bytes = JS_GetGCParameter(cx_, JSGC_BYTES);
  const std::size_t allocated = allocated_bytes();
  if (gc_bytes >= gc_bytes_after_collection_ + kGcHeapGrowthBeforeCollection ||
      allocated >= allocated_bytes_after_collection_ + kAllocatedGrowthBeforeCollection) {
    JS_GC(cx_);
    note_heap_baseline();
    return;
  }
  if (gc_bytes >= gc_bytes_after_zone_collection_ + kGcHeapGrowthBeforeZoneCollection) {
    JS::PrepareZoneForGC(cx_, JS::GetObjectZone(*zone_anchor_));
    JS::NonIncrementalGC(cx_, JS::GCOptions::Normal, JS::GCReason::API);
    gc_bytes_after_zone_collection_ = JS_GetGCParameter(cx_, JSGC_BYTES);
  }
}

}  // namespace corvanite::script_host
