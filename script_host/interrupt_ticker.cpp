/*
 * Runs a thread that sleeps until armed, then requests an interrupt about every 2 ms until
 * disarmed or stopped.
 */
#include "script_host/interrupt_ticker.h"

#include <chrono>

#include <js/Interrupt.h>

namespace corvanite::script_host {

namespace {

//! How often script code is asked to check the clock.
constexpr std::chrono::milliseconds kInterruptInterval{2};

}  // namespace

// The thread starts here, when the mutex and flags are already constructed because `thread_` is
// declared last.
InterruptTicker::InterruptTicker(JSContext* cx) : thread_([this, cx] { tick_while_armed(cx); }) {}

InterruptTicker::~InterruptTicker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void InterruptTicker::arm() {
  {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  wake_.notify_one();
}

void InterruptTicker::disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

void InterruptTicker::tick_while_armed(JSContext* cx) {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!armed_) {
      wake_.wait(lock, [this] { return stop_ || armed_; });
      continue;
    }
    // True means disarmed or stopping, so no request is made; a full interval without either falls
    // through.
    if (wake_.wait_for(lock, kInterruptInterval, [this] { return stop_ || !armed_; })) continue;
    // Made with the mutex held, so no new request follows once disarm() has returned.
    JS_RequestInterruptCallback(cx);
  }
}

}  // namespace corvanite::script_host
