#pragma once
// The per-execution stop control shared by the execution driver and the hop: which kind
// of live stream runs (written only by the hop) and why it must stop (written only by
// `stop_live_stream`).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace corvanite {

enum class StopReason { TimedOut, Cancelled };

//! 0: no live stream; 1: a finite live stream (chunked, download); 2: an open-ended one (sse, ndjson).
enum LiveStreamKind : std::uint8_t { kNoLiveStream = 0, kFiniteStream = 1, kOpenEndedStream = 2 };

struct StreamControl {
  std::atomic<std::uint8_t> stream_state{kNoLiveStream};
  //! The stop signal; a signal given while nobody waits stays set for the next wait.
  std::atomic<bool> stop_signalled{false};

  std::mutex mutex;
  std::optional<StopReason> stop_reason;  //!< set once, never changed
  //! Set by a reader waiting for the stop signal; called (from any thread, outside the
  //! lock) after the signal is given. Guarded by `mutex`.
  std::function<void()> waker;
};

//! Installs (or, with an empty function, removes) the stop signal's waker.
void set_stop_waker(StreamControl& control, std::function<void()> waker);

//! Asks a running live stream to stop; false (and nothing stored) when none runs.
bool stop_live_stream(StreamControl& control, bool timed_out);

//! The stop reason, read under the control's lock.
std::optional<StopReason> shared_state_read(StreamControl& control);

}  // namespace corvanite
