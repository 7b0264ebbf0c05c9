#pragma once
// The time limit's clock hand: one thread for the host's life that, while a run is armed,
// asks the engine every few milliseconds to call the interrupt callback, which checks the
// run's clock. Between runs it sleeps.

#include <condition_variable>
#include <mutex>
#include <thread>

struct JSContext;

namespace corvanite::script_host {

class InterruptTicker {
 public:
  explicit InterruptTicker(JSContext* cx);
  ~InterruptTicker();
  InterruptTicker(const InterruptTicker&) = delete;
  InterruptTicker& operator=(const InterruptTicker&) = delete;

  //! From here until disarm(), script code is asked to check the clock.
  void arm();
  void disarm();

 private:
  void tick_while_armed(JSContext* cx);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

//! Arms the ticker for one scope (a run).
class ArmedTicker {
 public:
  explicit ArmedTicker(InterruptTicker& ticker) : ticker_(ticker) { ticker_.arm(); }
  ~ArmedTicker() { ticker_.disarm(); }
  ArmedTicker(const ArmedTicker&) = delete;
  ArmedTicker& operator=(const ArmedTicker&) = delete;

 private:
  InterruptTicker& ticker_;
};

}  // namespace corvanite::script_host
