#pragma once
// One HTTP/2 connection of an endpoint, shared by the virtual users whose numbers have
// the same remainder. Whoever finds it empty or closed opens the next connection while
// the others wait in arrival order (Asio has no asynchronous mutex; this is a small
// FIFO with a plain mutex held for a few steps, never across a wait).

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace corvanite {

class LoadH2Sender;

struct LoadHttp2Slot {
  std::mutex lock;
  // Guarded by `lock`.
  std::shared_ptr<LoadH2Sender> sender;  //!< the slot's handle; clones are copies of it
  bool opening = false;                  //!< a VU is opening the next connection
  //! Each wakes one waiting VU, in arrival order, once the opening has ended.
  std::deque<std::function<void()>> waiters;
};

}  // namespace corvanite
