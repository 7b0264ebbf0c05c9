#pragma once
// The state of one sandbox run that the engine's callbacks and the host functions share:
// the clock, the promise job queue, the timers of `sleep` and the requests of
// `sendRequest`. It lives on the script thread for exactly one run and is reached from
// callbacks through the context's private pointer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include <js/Promise.h>
#include <js/RootingAPI.h>
#include <jsapi.h>

#include "core/scripting/script_clock.h"

namespace corvanite::script_host {

//! The promise jobs of one run, run by the host's job loop in the order queued.
class SandboxJobQueue final : public JS::JobQueue {
 public:
  JSObject* getIncumbentGlobal(JSContext* cx) override;
  bool enqueuePromiseJob(JSContext* cx, JS::HandleObject promise, JS::HandleObject job,
                         JS::HandleObject allocation_site, JS::HandleObject incumbent_global) override;
  //! Only the debugger calls this, and no debugger exists in the sandbox.
  void runJobs(JSContext*) override {}
  bool empty() const override { return jobs_.empty(); }

  //! The next job, removed from the queue.
  std::unique_ptr<JS::PersistentRootedObject> take();
  void clear() { jobs_.clear(); }

 private:
  class EmptySavedQueue;
  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override;

  std::deque<std::unique_ptr<JS::PersistentRootedObject>> jobs_;
};

//! A pending `sleep`: its promise resolves at `due` or once its id is cancelled.
struct SandboxTimer {
  std::chrono::steady_clock::time_point due;
  std::uint32_t id = 0;
  std::unique_ptr<JS::PersistentRootedObject> promise;
};

//! A `sendRequest` in flight: its promise resolves with the engine's answer document.
struct SandboxSend {
  std::uint32_t id = 0;
  std::unique_ptr<JS::PersistentRootedObject> promise;
};

class SandboxEngine;

struct SandboxState {
  SandboxState(std::uint64_t limit_ms, SandboxJobQueue& job_queue) : clock(limit_ms), jobs(job_queue) {}

  ScriptClock clock;
  SandboxJobQueue& jobs;  //!< the engine's, which outlives the run
  std::vector<SandboxTimer> timers;
  std::set<std::uint32_t> cancelled_timers;
  std::vector<SandboxSend> sends;
  std::uint32_t last_send_id = 0;
  //! The response body as the engine sent it, handed to the script when it first asks.
  std::string_view response_body;
  //! The engine the run is in (null when it could not start).
  SandboxEngine* engine = nullptr;
  bool interrupted_at_limit = false;  //!< the interrupt stopped script code at the limit
  bool out_of_memory = false;         //!< the engine reported running out of memory
  //! The live-byte cap of the allocator while the engine works for this run.
  std::size_t allocation_cap = SIZE_MAX;
};

//! The run's state from inside a callback or host function.
SandboxState& sandbox_state(JSContext* cx);

//! The allocation cap holds while the engine works for the script, and only then: the
//! host's own bookkeeping around the engine (documents, messages) is never refused.
class EngineAllocations {
 public:
  explicit EngineAllocations(JSContext* cx);
  ~EngineAllocations();
  EngineAllocations(const EngineAllocations&) = delete;
  EngineAllocations& operator=(const EngineAllocations&) = delete;
};

}  // namespace corvanite::script_host
