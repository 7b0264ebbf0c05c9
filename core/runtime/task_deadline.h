#pragma once
// Waiting for a task at most so long: the task runs on a strand of its own, so that the
// limit ends the wait at once and cancels the task there. A result that still arrives
// afterwards is dropped with the channel that would have carried it. Asio-heavy: include
// only where it is used.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/runtime/runtime.h"

namespace corvanite {

//! The task's result, or none when `timeout_ms` passed first (the task is then
//! cancelled). A task that throws gives Internal `failure_text`.
//! The task runs on a strand of `context`.
template <class T>
boost::asio::awaitable<std::optional<Result<T>>> await_task_with_deadline_on(boost::asio::io_context& context,
                                                                             boost::asio::awaitable<Result<T>> task,
                                                                             std::uint32_t timeout_ms,
                                                                             std::string failure_text) {
  namespace asio = boost::asio;
  using namespace asio::experimental::awaitable_operators;
  using Done = asio::experimental::concurrent_channel<void(boost::system::error_code, Result<T>)>;
  const auto executor = co_await asio::this_coro::executor;
  auto done = std::make_shared<Done>(executor, 1);
  auto stop = std::make_shared<asio::cancellation_signal>();
  auto strand = asio::make_strand(context);
  asio::co_spawn(strand, std::move(task),
                 asio::bind_cancellation_slot(stop->slot(), [done, stop, failure_text](std::exception_ptr failure,
                                                                                       Result<T> result) {
                   if (failure) result = make_error(CoreErrorKind::Internal, failure_text);
                   done->try_send(boost::system::error_code{}, std::move(result));
                 }));
  asio::steady_timer deadline(executor, std::chrono::milliseconds(timeout_ms));
  auto first = co_await (done->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                         deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (first.index() == 0) {
    auto [ec, result] = std::move(std::get<0>(first));
    if (!ec) co_return std::optional<Result<T>>(std::move(result));
  }
  asio::post(strand, [stop] { stop->emit(asio::cancellation_type::terminal); });
  co_return std::nullopt;
}

//! As await_task_with_deadline_on, the task on a strand of the runtime's shared context.
template <class T>
boost::asio::awaitable<std::optional<Result<T>>> await_task_with_deadline(Runtime& runtime,
                                                                          boost::asio::awaitable<Result<T>> task,
                                                                          std::uint32_t timeout_ms,
                                                                          std::string failure_text) {
  return await_task_with_deadline_on(runtime.io(), std::move(task), timeout_ms, std::move(failure_text));
}

}  // namespace corvanite
