#include "core/http/stream_control.h"

namespace corvanite {

bool stop_live_stream(StreamControl& control, bool timed_out) {
  if (control.stream_state.load() == kNoLiveStream) return false;
  std::function<void()> waker;
  {
    std::lock_guard lock(control.mutex);
    if (!control.stop_reason) control.stop_reason = timed_out ? StopReason::TimedOut : StopReason::Cancelled;
    waker = control.waker;
  }
  // The reason is stored before the signal, so a woken reader always finds it.
  control.stop_signalled.store(true);
  if (waker) waker();
  return true;
}

void set_stop_waker(StreamControl& control, std::function<void()> waker) {
  std::lock_guard lock(control.mutex);
  control.waker = std::move(waker);
}

std::optional<StopReason> shared_state_read(StreamControl& control) {
  std::lock_guard lock(control.mutex);
  return control.stop_reason;
}

}  // namespace corvanite
