#pragma once
// Large buffers: their pages faulted in ahead of use. They are not asked to be backed by
// transparent huge pages: a 50 MB body read into fresh memory took 2.5 to 3 times as long
// as on plain pages. On a virtual machine that hands free memory back to its host (free
// page reporting), the huge pages come from exactly that memory and the host faults them
// in again a small page at a time: 120 to 200 ms to fault in 50 MB, against about 26 ms
// on plain pages (2 to 3 ms only when huge pages freed a moment before are taken again).

#include <atomic>
#include <cstddef>
#include <thread>

namespace corvanite {

//! Faults in the pages of [data, data + size) front to back on a thread of its own, so
//! that a reader filling the buffer in the same order finds its pages ready: the kernel's
//! zeroing of fresh memory runs beside the reads instead of inside each of them. The
//! bytes are left as they are. The buffer must stay where it is until the object is
//! destroyed; destruction stops the thread at its next step and waits for it. Does
//! nothing for buffers under 4 MiB, or where the kernel has no such request.
class BackgroundPrefault {
 public:
  BackgroundPrefault(void* data, std::size_t size);
  ~BackgroundPrefault();
  BackgroundPrefault(const BackgroundPrefault&) = delete;
  BackgroundPrefault& operator=(const BackgroundPrefault&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace corvanite
