#include "desktop/commands/http_commands.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/pipeline/chain_run.h"
#include "core/engine.h"
#include "core/http/engine.h"
#include "core/http/streaming/stream_json.h"
#include "core/http/streaming/stream_type_info.h"
#include "core/models/request_tab.h"
#include "core/pipeline/execute.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

//! The channel messages of one run, gathered where the run gives them (its send lane):
//! what one stretch of the lane's work gives leaves together, once the lane has run what
//! was ready, in one hand-off to the caller's transport rather than one each. The order
//! across both channels is the order they were given in.
class GatheredRunMessages : public std::enable_shared_from_this<GatheredRunMessages> {
 public:
  GatheredRunMessages(boost::asio::io_context& lane, Channel<StreamTelemetryEvent> events,
                      Channel<StreamMessage> stream)
      : lane_(lane), stream_(std::move(stream)), events_(std::move(events)) {}

  void add(bool phase_event, std::string text) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(Message{phase_event, std::move(text)});
      if (flush_posted_) return;
      flush_posted_ = true;
    }
    boost::asio::post(lane_, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->flush();
    });
  }

  //! Sends what is gathered, in order. The lock is held while sending, so that two
  //! flushes keep the order too.
  void flush() {
    std::lock_guard lock(mutex_);
    flush_posted_ = false;
    for (const auto& message : pending_) {
      if (message.phase_event) events_.send_json_text(message.text);
      else stream_.send_json_text(message.text);
    }
    pending_.clear();
  }

 private:
  struct Message {
    bool phase_event = false;
    std::string text;
  };
  boost::asio::io_context& lane_;
  // The senders are shared with the engine's tasks, which call them from any thread; a
  // message that cannot be delivered is dropped and the run goes on. The phase events'
  // channel ends first (members end in reverse order).
  Channel<StreamMessage> stream_;
  Channel<StreamTelemetryEvent> events_;
  std::mutex mutex_;
  std::vector<Message> pending_;  //!< guarded by mutex_
  bool flush_posted_ = false;     //!< guarded by mutex_
};

//! The tab is the binder's decoded argument, read in place (it lives in the call's task
//! until the reply); the run holds the send context it needs by value.
boost::asio::awaitable<Result<HttpExecutionResult>> execute_http_request(RequestTabState&& tab,
                                                                         Channel<StreamTelemetryEvent> on_event,
                                                                         Channel<StreamMessage> on_stream,
                                                                         const CoreEngine& engine) {
  // The runtime is held for the lane's sake: the lane is used until the reply.
  const std::shared_ptr<Runtime> runtime = engine.runtime;
  // The whole run (preparation, every send of a chain, the recording) stays on one send
  // lane's thread instead of passing between the shared io threads at every step: the
  // lane this call came in on when it came in on one (the page's bridge session), so
  // that the call, its run and its reply never change threads.
  boost::asio::io_context& lane = runtime->send_lane(co_await boost::asio::this_coro::executor);
  auto gathered = std::make_shared<GatheredRunMessages>(lane, std::move(on_event), std::move(on_stream));
  EventSink sink = [gathered](StreamTelemetryEvent event) { gathered->add(true, reader::to_json_text(event)); };
  StreamSink stream_sink = [gathered](const StreamMessage& message) {
    gathered->add(false, stream_message_json(message));
  };
  auto run = run_chained_request(engine, default_exec_scope(), std::move(tab), {}, std::move(sink),
                                           std::move(stream_sink));
  // Already on that lane (the call started there), the run is this task's own wait;
  // from anywhere else it becomes a task of the lane's.
  Result<HttpExecutionResult> result = make_error(CoreErrorKind::Internal, "The request did not run");
  if (lane.get_executor().running_in_this_thread()) result = co_await std::move(run);
  else result = co_await boost::asio::co_spawn(lane, std::move(run), boost::asio::use_awaitable);
  // Whatever the run gave last reaches the caller before the reply.
  gathered->flush();
  gathered.reset();
  co_return result;
}

}  // namespace

std::vector<CommandRow> http_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&execute_http_request>(
      "execute_http_request", {"tab", "onEvent", "onStream"},
      "Send a request through the custom `Boost.Beast` engine. Live phase events (DNS, TCP, TLS, TTFB,\n"
      "download) stream over `on_event`; SSE / NDJSON / chunked / large bodies stream over\n"
      "`on_stream` as batched events while they arrive (QRX-402); the full result (timings,\n"
      "TLS chain, wire summary) is returned."));
  rows.back().starts_on_caller_lane = true;
  rows.push_back(bind_command<&cancel_in_flight_request>(
      "cancel_http_request", {"requestId"},
      "Cancel the in-flight request of a tab. Returns `true` when a request was cancelled."));
  rows.push_back(
      bind_command<&list_cookies>("list_cookies", {}, "List every unexpired cookie in the persistent cookie jar."));
  rows.push_back(
      bind_command<&clear_cookie_jar>("clear_cookies", {}, "Delete every cookie in the persistent cookie jar."));
  return rows;
}

}  // namespace corvanite::desktop
