#pragma once
// The capture proxy's stop signal: a fresh one for each start of its listener, raised by
// its stop. Every task of that run (each client connection, and later its tunnels and
// intercepted connections) races its own work against `raised()` and ends when it wins;
// a run that starts later has a signal of its own, so an old stop never reaches it.

#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

namespace corvanite {

class ProxyStopSignal {
 public:
  //! Wakes every waiter; later waits end at once. Raising twice does nothing more.
  void raise();
  bool is_raised() const;
  //! Resumes once the signal is raised; a wait cancelled meanwhile (the task's work won
  //! the race) ends too. Runs on the caller's executor, which must be a strand.
  boost::asio::awaitable<void> raised();

 private:
  struct Waiter;
  mutable std::mutex mutex_;
  bool raised_ = false;
  std::list<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace corvanite
