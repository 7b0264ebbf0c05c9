#pragma once
// The capture proxy's stop signal: a fresh one for each start of its listener, raised by
// its stop. Every task of that run (each client connection, and later its tunnels and
// intercepted connections) registers what ends its work, typically the shutdown of a
// second descriptor of its socket, which ends every wait on that socket at once; a run that
// starts later has a signal of its own, so an old stop never reaches it.
//
// A callback rather than an awaitable to race: racing two waits spawns each as a task of
// its own, and with Boost 1.81 a spawned task that a stop cancels before its first step
// throws out of the io thread.
//
// It stays beside the slot's task-group cancellation, which the proxy's connections get
// too: a cancellation ends only the one operation a task waits on at that moment (none
// while it is between two), whereas a tunnel waits on two sockets in two coroutines and
// an intercepted connection on a TLS stream over the client's socket; shutting the
// registered sockets down ends every one of those waits at once, and `is_raised` tells
// an exchange that the proxy's stop, not a peer, ended it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace corvanite {

class ProxyStopSignal : public std::enable_shared_from_this<ProxyStopSignal> {
 public:
  //! Holds a callback registered; dropping it removes the callback, waiting for a raise
  //! that is running it, so that what the callback touches may go right after.
  class Registration {
   public:
    Registration() = default;
    Registration(std::shared_ptr<ProxyStopSignal> signal, std::uint64_t id) : signal_(std::move(signal)), id_(id) {}
    Registration(Registration&&) = default;
    Registration& operator=(Registration&&) = default;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }
    void reset();

   private:
    std::shared_ptr<ProxyStopSignal> signal_;
    std::uint64_t id_ = 0;
  };

  //! Runs `on_stop` once when the signal is raised, or at once when it has been. It runs
  //! under the signal's lock, on the raising thread: keep it to a system call.
  [[nodiscard]] Registration on_raise(std::function<void()> on_stop);

  //! Runs every registered callback; later registrations run at once. Raising twice does
  //! nothing more.
  void raise();
  bool is_raised() const;

 private:
  mutable std::mutex mutex_;
  bool raised_ = false;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks_;
};

}  // namespace corvanite
