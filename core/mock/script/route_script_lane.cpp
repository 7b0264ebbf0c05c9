#include "core/mock/script/route_script_lane.h"

#include <algorithm>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/scripting/script_host_client.h"
#include "core/scripting/script_outcome.h"

namespace corvanite {

namespace asio = boost::asio;

RouteScriptLane::RouteScriptLane(std::size_t threads, std::size_t waiting)
    : threads_(std::max<std::size_t>(1, threads)), waiting_(waiting) {
  workers_.reserve(threads_);
  for (std::size_t i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });
}

RouteScriptLane::~RouteScriptLane() {
  stop();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  // No run holds the lane: a run's caller resumes on its own executor, never on a
  // thread of the lane, so this never runs on one of them.
  for (auto& worker : workers_) worker.join();
}

void RouteScriptLane::submit(std::shared_ptr<ScriptRunStop> stop, std::move_only_function<void(bool)> job) {
  {
    std::lock_guard lock(mutex_);
    if (!stopped_ && queue_.size() + running_ < bound()) {
      live_.insert(stop);
      queue_.push_back(Job{std::move(stop), std::move(job)});
      wake_.notify_one();
      return;
    }
    ++refused_;
  }
  job(false);
}

void RouteScriptLane::stop() {
  std::vector<std::shared_ptr<ScriptRunStop>> stops;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    stops.assign(live_.begin(), live_.end());
  }
  // Outside the lock: a request writes to the run's descriptor, nothing else.
  for (const auto& stop : stops) stop->request();
}

RouteScriptLane::Counts RouteScriptLane::counts() const {
  std::lock_guard lock(mutex_);
  return Counts{queue_.size() + running_, running_, finished_, refused_};
}

void RouteScriptLane::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    job.run(true);
    std::lock_guard lock(mutex_);
    --running_;
    ++finished_;
    live_.erase(job.stop);
  }
}

namespace {

RouteScriptOutcome stopped_outcome() {
  RouteScriptOutcome outcome;
  outcome.error = std::string(kScriptEngineStoppedPrefix) + "the run was stopped because its caller stopped waiting";
  return outcome;
}

}  // namespace

asio::awaitable<std::optional<RouteScriptOutcome>> run_route_script_on_lane(RouteScriptLane& lane, std::string script,
                                                                            RouteScriptRequest request,
                                                                            nlohmann::ordered_json state) {
  using Result = std::optional<RouteScriptOutcome>;
  auto initiate = [&lane](auto handler, std::string code, RouteScriptRequest input, nlohmann::ordered_json copy) {
    auto stop = std::make_shared<ScriptRunStop>();
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([stop](asio::cancellation_type type) {
        if (type != asio::cancellation_type::none) stop->request();
      });
    }
    auto resume = asio::make_work_guard(asio::get_associated_executor(handler));
    lane.submit(stop, [handler = std::move(handler), resume = std::move(resume), stop, code = std::move(code),
                       input = std::move(input), copy = std::move(copy)](bool admitted) mutable {
      Result result;
      if (admitted) {
        result = stop->requested() ? stopped_outcome() : run_mock_route_script(code, input, copy, stop.get());
      }
      auto deliver = [handler = std::move(handler), result = std::move(result)]() mutable {
        // The slot is cleared on the caller's executor, where cancellations are emitted.
        auto caller_slot = asio::get_associated_cancellation_slot(handler);
        if (caller_slot.is_connected()) caller_slot.clear();
        std::move(handler)(std::move(result));
      };
      auto executor = resume.get_executor();
      // A refusal runs inside the initiation, on the caller's thread: posted, never inline.
      if (admitted) asio::dispatch(executor, std::move(deliver));
      else asio::post(executor, std::move(deliver));
    });
  };
  auto waiting = asio::async_initiate<const asio::use_awaitable_t<>&, void(Result)>(
      std::move(initiate), asio::use_awaitable, std::move(script), std::move(request), std::move(state));
  co_return co_await std::move(waiting);
}

}  // namespace corvanite
