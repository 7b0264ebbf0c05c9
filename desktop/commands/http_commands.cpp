#include "desktop/commands/http_commands.h"

#include <memory>

#include <boost/asio/co_spawn.hpp>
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

boost::asio::awaitable<Result<HttpExecutionResult>> execute_http_request(RequestTabState tab,
                                                                         Channel<StreamTelemetryEvent> on_event,
                                                                         Channel<StreamMessage> on_stream,
                                                                         const CoreEngine& engine) {
  // The senders are shared with the engine's tasks, which call them from any thread; a
  // message that cannot be delivered is dropped and the run goes on.
  auto events = std::make_shared<Channel<StreamTelemetryEvent>>(std::move(on_event));
  EventSink sink = [events](StreamTelemetryEvent event) { events->send(event); };
  auto stream = std::make_shared<Channel<StreamMessage>>(std::move(on_stream));
  StreamSink stream_sink = [stream](const StreamMessage& message) {
    stream->send_json_text(stream_message_json(message));
  };
  CoreEngine copy = engine;
  auto run = run_chained_request(copy, default_exec_scope(), std::move(tab), {}, std::move(sink),
                                           std::move(stream_sink));
  // The whole run (preparation, every send of a chain, the recording) stays on one send
  // lane's thread instead of passing between the shared io threads at every step.
  auto on_lane = boost::asio::co_spawn(copy.runtime->send_lane(), std::move(run), boost::asio::use_awaitable);
  auto result = co_await std::move(on_lane);
  events.reset();
  stream.reset();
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
