#pragma once
// One script phase inside SpiderMonkey: a fresh context and global with the run's
// limits, the host functions and input globals, the prelude, the wrapped user code, the
// job loop over promise jobs and timers, and the collection of results.

#include <memory>
#include <string>
#include <string_view>

#include "core/scripting/script_host_protocol.h"

struct JSContext;

namespace corvanite::script_host {

class SandboxJobQueue;

//! A context with the sandbox's fixed settings (stack quota, no WebAssembly or asm.js,
//! the import hook, the interrupt callback) and the engine's built-in code loaded. The
//! host prepares one while it waits for the next run; each run uses a fresh one.
class SandboxEngine {
 public:
  //! Null with `failure` set when the engine cannot start.
  static std::unique_ptr<SandboxEngine> create(std::string& failure);
  ~SandboxEngine();
  SandboxEngine(const SandboxEngine&) = delete;
  SandboxEngine& operator=(const SandboxEngine&) = delete;
  JSContext* cx() const { return cx_; }
  SandboxJobQueue& jobs() { return *jobs_; }

 private:
  SandboxEngine(JSContext* cx, std::unique_ptr<SandboxJobQueue> jobs);
  JSContext* cx_;
  std::unique_ptr<SandboxJobQueue> jobs_;
};

//! Runs the phase in `engine` (null: it could not start, for `engine_failure`); every
//! failure is inside the outcome. `host_reusable` is false when the run reached the
//! memory cap. The engine is spent afterwards.
ScriptHostReply run_sandbox(const ScriptInput& input, SandboxEngine* engine, std::string_view engine_failure);

}  // namespace corvanite::script_host
