#pragma once
// Time limits kept by one timer per io_context. A send has two limits (the whole
// request and each connection attempt), and nearly every send ends well before them:
// adding and removing a limit here takes a lock and a map entry, no timer of its own, no
// cancelled wait to complete, and no thread woken for it. The shared timer is set again
// only when a limit ends sooner than every limit already kept.

#include <chrono>
#include <cstdint>
#include <functional>

namespace boost::asio {
class io_context;
}

namespace corvanite {

class Runtime;

class Deadlines {
 public:
  using Clock = std::chrono::steady_clock;

  //! One kept limit; `id` 0 names none.
  struct Handle {
    Clock::time_point at{};
    std::uint64_t id = 0;
  };

  virtual ~Deadlines() = default;

  //! Calls `expired` once, on one of the io_context's threads (not on the caller's
  //! strand: it posts there itself when it must), once `at` has passed, unless
  //! `cancel` came first.
  virtual Handle add(Clock::time_point at, std::move_only_function<void()> expired) = 0;

  //! True when the limit was still kept: its `expired` will not be called. False when it
  //! has already been called or is being called.
  virtual bool cancel(const Handle& handle) = 0;
};

//! The limits of `runtime`'s io_context.
Deadlines& deadlines_of(Runtime& runtime);
//! The limits of `io`, made on first use and ended with it.
Deadlines& deadlines_of(boost::asio::io_context& io);

}  // namespace corvanite
