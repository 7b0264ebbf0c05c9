#pragma once
// Large buffers: backed by transparent huge pages, their pages faulted in ahead of use.

#include <atomic>
#include <cstddef>
#include <thread>

namespace corvanite {

//! Asks the kernel to back the whole 2 MiB spans inside [data, data + size) with huge
//! pages. A large body is written once into memory it has never touched: with 4 KiB pages
//! that is one page fault per 4 KiB (costly under virtualisation), and every later pass
//! over it (hashing, writing its file) walks 512 times more page-table entries. A hint
//! only: nothing happens for buffers under 4 MiB, or where the kernel declines.
void advise_huge_pages(const void* data, std::size_t size);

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
