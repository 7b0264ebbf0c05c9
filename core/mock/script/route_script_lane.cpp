#include "core/mock/script/route_script_lane.h"

#include <algorithm>
#include <utility>
#include <vector>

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
    : threads_(std::max<std::size_t>(1, threads)), waiting_(waiting), worker_([this] { work(); }, threads_) {}

RouteScriptLane::~RouteScriptLane() {
  stop();
  // No run holds the lane: a run's caller resumes on its own executor, never on a
  // thread of the lane, so this never runs on one of them.
  worker_.stop();
}

void RouteScriptLane::submit(std::shared_ptr<ScriptRunStop> stop, std::move_only_function<void(bool)> job) {
  bool admitted = false;
  const bool handed = worker_.hand_over([&] {
    if (stopped_ || queue_.size() + running_ >= bound()) {
      ++refused_;
      return;
    }
    live_.insert(stop);
    queue_.push_back(Job{std::move(stop), std::move(job)});
    admitted = true;
  });
  if (admitted) return;
  if (!handed) {
    // The lane's threads are stopping, or none could be made.
    auto lock = worker_.lock();
    ++refused_;
  }
  job(false);
}

void RouteScriptLane::stop() {
  std::vector<std::shared_ptr<ScriptRunStop>> stops;
  {
    auto lock = worker_.lock();
    stopped_ = true;
    stops.assign(live_.begin(), live_.end());
  }
  // Outside the lock: a request writes to the run's descriptor, nothing else.
  for (const auto& stop : stops) stop->request();
}

RouteScriptLane::Counts RouteScriptLane::counts() const {
  auto lock = worker_.lock();
  return Counts{queue_.size() + running_, running_, finished_, refused_};
}

void RouteScriptLane::work() {
  auto lock = worker_.lock();
  for (;;) {
    // At the threads' stop the runs still queued are taken all the same: each was told
    // to stop (the destructor stops the lane first), so it ends at once and its caller
    // hears so.
    if (!worker_.wait(lock, [this] { return !queue_.empty(); }) && queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    job.run(true);
    job.run = nullptr;  // what the run held goes outside the lock
    lock.lock();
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
