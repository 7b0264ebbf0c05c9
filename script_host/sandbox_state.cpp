/*
 * Promise jobs wait here as persistent roots until the job loop takes them one at a time, while
 * the context's private pointer leads callbacks to the run's state and to the allocation cap that
 * holds during engine work.
 */
#include "script_host/sandbox_state.h"

#include <js/Context.h>

#include "script_host/counting_allocator.h"

namespace corvanite::script_host {

//! The queue as the debugger would save it; never used, as no debugger exists here.
class SandboxJobQueue::EmptySavedQueue final : public JS::JobQueue::SavedJobQueue {};

JSObject* SandboxJobQueue::getIncumbentGlobal(JSContext* cx) { return JS::CurrentGlobalOrNull(cx); }

bool SandboxJobQueue::enqueuePromiseJob(JSContext* cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                                        JS::HandleObject) {
  jobs_.push_back(std::make_unique<JS::PersistentRootedObject>(cx, job));
  return true;
}

// The queue must not be empty, since front() on an empty deque is undefined; the job loop tests
// empty() first.
std::unique_ptr<JS::PersistentRootedObject> SandboxJobQueue::take() {
  auto job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

js::UniquePtr<JS::JobQueue::SavedJobQueue> SandboxJobQueue::saveJobQueue(JSContext*) {
  return js::MakeUnique<EmptySavedQueue>();
}

SandboxState& sandbox_state(JSContext* cx) { return *static_cast<SandboxState*>(JS_GetContextPrivate(cx)); }

EngineAllocations::EngineAllocations(JSContext* cx) {
  // Outside a run the private pointer is null, and the cap stays unchanged.
  if (auto* state = static_cast<SandboxState*>(JS_GetContextPrivate(cx))) set_allocation_cap(state->allocation_cap);
}

EngineAllocations::~EngineAllocations() { set_allocation_cap(SIZE_MAX); }

}  // namespace corvanite::script_host
