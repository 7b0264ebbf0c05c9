/*
 * Bridges a blocking script run to a coroutine: the run goes to the runtime's blocking pool, and
 * its outcome resumes the caller on the caller's own executor. The caller's cancellation and the
 * runtime's shutdown both only raise one shared stop request. Neither completes the wait, so the
 * handler runs once, after the run has returned.
 */
#include "core/scripting/run_script.h"

#include <exception>
#include <memory>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/scripting/script_host_client.h"

namespace corvanite {

namespace asio = boost::asio;

boost::asio::awaitable<ScriptOutcome> run_script(Runtime& runtime, ScriptInput input, ScriptSendFunction sender,
                                                 std::chrono::milliseconds run_bound) {
  // Shared because the cancellation slot, the shutdown callback and the worker's job each hold it,
  // and their lifetimes end in no fixed order.
  auto stop = std::make_shared<ScriptRunStop>();
  auto initiate = [&runtime, stop, sender = std::move(sender), run_bound](auto handler, ScriptInput job_input) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([stop](asio::cancellation_type) { stop->request(); });
    }
    // While the job runs, the caller's executor may have nothing else to do; the guard keeps its
    // context from running out of work before the outcome is dispatched.
    auto resume = asio::make_work_guard(asio::get_associated_executor(handler));
    // A runtime shutting down stops the run instead of waiting for the worker until the
    // script's limit.
    auto at_shutdown = runtime.stop_on_shutdown([stop] { stop->request(); });
    post_blocking_job(blocking_pool(runtime), [handler = std::move(handler), input = std::move(job_input),
                                               resume = std::move(resume), stop, sender, run_bound,
                                               at_shutdown = std::move(at_shutdown)]() mutable {
      ScriptOutcome outcome;
      try {
        outcome = run_in_script_host(input, stop.get(), sender, run_bound).outcome;
      } catch (const std::exception& e) {
        // The run took `input` by const reference, so it is still whole for the fallback.
        outcome = script_failure_outcome(fallback_outcome(input), e.what());
      }
      at_shutdown.reset();
      auto executor = resume.get_executor();
      asio::dispatch(executor, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        // Cleared on the handler's executor, not on the worker, since a cancellation slot is not
        // thread-safe.
        if (slot.is_connected()) slot.clear();
        std::move(handler)(std::move(outcome));
      });
    });
  };
  // Named before the co_await: GCC 12 destroys a temporary closure inside a co_await twice.
  auto waiting = asio::async_initiate<const asio::use_awaitable_t<>&, void(ScriptOutcome)>(
      std::move(initiate), asio::use_awaitable, std::move(input));
  co_return co_await std::move(waiting);
}

}  // namespace corvanite
