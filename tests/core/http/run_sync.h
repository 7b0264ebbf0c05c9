/*
 * Starts an awaitable on the runtime's io context and blocks the calling thread on its future;
 * start and finish are separate so that several coroutines can be in flight at once.
 */
#pragma once
// Runs one coroutine on the runtime and waits (bounded) for its result.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <stdexcept>

#include "core/runtime/runtime.h"

namespace corvanite::testing {

template <class T>
std::future<T> start(Runtime& runtime, boost::asio::awaitable<T> work) {
  return boost::asio::co_spawn(runtime.io(), std::move(work), boost::asio::use_future);
}

template <class T>
T finish(std::future<T>& future) {
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Giving up does not cancel the coroutine, which may still use what it refers to.
    throw std::runtime_error("the coroutine did not finish within 60 s");
  }
  return future.get();
}

template <class T>
T run_sync(Runtime& runtime, boost::asio::awaitable<T> work) {
  auto future = start(runtime, std::move(work));
  return finish(future);
}

}  // namespace corvanite::testing
