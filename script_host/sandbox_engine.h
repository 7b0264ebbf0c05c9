#pragma once
// The script host's one JavaScript context, kept for the host's life: the sandbox's fixed
// settings (stack quota, no WebAssembly or asm.js, the import hook, the interrupt and
// out-of-memory callbacks), the engine's built-in code, the prelude and its parts (the
// utility and assertion libraries) compiled once, and the interrupt ticker. Each run gets a global of its own, in a
// new realm and compartment of this context, so that nothing of one run is reachable from
// the next. Between runs the
// host collects the garbage earlier runs left, once it has grown past a threshold (the
// runs' zone alone after a little growth, everything after much more), and
// makes the next run's global with the prelude instantiated in it (not yet run). Scripts
// are compiled once and instantiated into each global that evaluates them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include <js/CompileOptions.h>
#include <js/RootingAPI.h>
#include <js/experimental/JSStencil.h>
#include <mozilla/RefPtr.h>

struct JSContext;

namespace corvanite::script_host {

class InterruptTicker;
class SandboxJobQueue;

class SandboxEngine {
 public:
  //! Null with `failure` set when the engine cannot start.
  static std::unique_ptr<SandboxEngine> create(std::string& failure);
  ~SandboxEngine();
  SandboxEngine(const SandboxEngine&) = delete;
  SandboxEngine& operator=(const SandboxEngine&) = delete;

  JSContext* cx() const { return cx_; }
  SandboxJobQueue& jobs() { return *jobs_; }
  InterruptTicker& ticker() { return *ticker_; }

  //! The bytes the host allocated to make the global that is ready for the next run (0
  //! when none is): a run counts them against its memory limit, as it would have had it
  //! made its global and prelude itself.
  std::size_t prepared_bytes() const { return *next_global_ ? prepared_bytes_ : 0; }

  //! The global of a run: the one made between runs, or a new one when none is ready.
  //! Null (no exception pending) when it cannot be made.
  JSObject* take_run_global();

  //! A global of its own for a run that does not use the prelude (a route script); the
  //! global made ahead for the next script phase stays ready. Null (no exception
  //! pending) when it cannot be made.
  JSObject* new_bare_global();

  //! The native stack that script code may use: kStackQuotaBytes unless a run sets less
  //! for itself (and restores it).
  void set_stack_quota(std::size_t bytes);
  static constexpr std::size_t kStackQuotaBytes = 1u << 20;

  //! Runs the prelude in the global take_run_global gave (the current realm's); false
  //! with the exception pending.
  bool run_prelude();

  //! The prelude's parts that a run instantiates only when its script first reaches them.
  enum class PreludePart { Lodash, Assertions };
  //! Evaluates a prelude part's script (compiled with the prelude) in the current realm;
  //! false with the exception pending.
  bool evaluate_part(PreludePart part, JS::MutableHandleValue out);

  //! Evaluates `source` in the current realm, compiled once for all runs that evaluate
  //! the same text under the same name and mode; false with the exception pending.
  bool evaluate(std::string_view source, const char* file_name, bool strict, JS::MutableHandleValue out);

  //! Between runs: a full collection when the garbage-collected heap or the allocated
  //! bytes grew past their thresholds since the last one, then the next run's global
  //! unless one is still ready.
  void prepare_next_run();

 private:
  SandboxEngine(JSContext* cx, std::unique_ptr<SandboxJobQueue> jobs);
  JSObject* new_run_global();
  JSScript* instantiate_prelude();
  void collect_garbage_if_grown();
  void note_heap_baseline();

  //! A script some run evaluated, kept compiled for the next runs that evaluate it.
  struct CompiledScript {
    std::string file_name;
    bool strict = false;
    std::string source;
    RefPtr<JS::Stencil> stencil;
  };
  JS::Stencil* compiled(std::string_view source, const char* file_name, bool strict);

  JSContext* cx_;
  std::unique_ptr<SandboxJobQueue> jobs_;
  std::unique_ptr<InterruptTicker> ticker_;
  RefPtr<JS::Stencil> prelude_;
  RefPtr<JS::Stencil> lodash_;
  RefPtr<JS::Stencil> assertions_;
  JS::InstantiateOptions prelude_options_;
  //! A global of no run that keeps the zone every run's realm is made in.
  std::unique_ptr<JS::PersistentRootedObject> zone_anchor_;
  //! The next run's global and its prelude (null when none is ready).
  std::unique_ptr<JS::PersistentRootedObject> next_global_;
  std::unique_ptr<JS::PersistentRootedScript> next_prelude_;
  std::size_t prepared_bytes_ = 0;
  //! The scripts evaluated last, the latest first.
  std::deque<CompiledScript> compiled_scripts_;
  std::uint64_t gc_bytes_after_collection_ = 0;
  std::uint64_t gc_bytes_after_zone_collection_ = 0;
  std::size_t allocated_bytes_after_collection_ = 0;
};

}  // namespace corvanite::script_host
