// Boost.Asio's coroutine frames pair their own operator new and delete; GCC 12 warns
// about that pairing wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "desktop/commands/http_commands.h"

#include <memory>

#include "core/engine.h"
#include "core/http/engine.h"
#include "core/models/request_tab.h"
#include "core/pipeline/execute.h"
#include "core/reader/json_parser.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

//! A request tab argument, read as the request model reads it from a command.
template <>
struct ArgReader<RequestTabState> {
  static constexpr std::string_view ts_type = "RequestTabState";
  static constexpr std::string_view expected = "a request tab";
  static std::expected<RequestTabState, ArgResult> read(const ArgSite& site, const nlohmann::json& v) {
    if (!v.is_object()) return std::unexpected(invalid_argument_text(site.command, site.key, expected, json_kind_text(v)));
    auto value = reader::value_from_json(v);
    if (!value) return std::unexpected(invalid_argument_text(site.command, site.key, expected, value.error().message));
    auto tab = deserialize_request_tab(*value);
    if (!tab) return std::unexpected(invalid_argument_text(site.command, site.key, expected, tab.error().message));
    return std::move(*tab);
  }
};

namespace {

boost::asio::awaitable<Result<JsonText>> execute_http_request(RequestTabState tab, ChannelSender on_event,
                                                              ChannelSender on_stream, const CoreEngine& engine) {
  // The senders are shared with the engine's tasks, which call them from any thread; a
  // message that cannot be delivered is dropped and the run goes on.
  auto events = std::make_shared<ChannelSender>(std::move(on_event));
  EventSink sink = [events](StreamTelemetryEvent event) { events->send_json_text(event.to_json().dump()); };
  // The response body is not streamed live yet: the send delivers it whole with the
  // result, so `onStream` is held for the length of the run and receives nothing.
  auto stream = std::make_shared<ChannelSender>(std::move(on_stream));
  CoreEngine copy = engine;
  auto run = pipeline::run_chained_request(copy, default_exec_scope(), std::move(tab), {}, std::move(sink));
  auto result = co_await std::move(run);
  events.reset();
  stream.reset();
  if (!result) co_return std::unexpected(std::move(result).error());
  co_return JsonText{to_json(*result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

//! True when a request was in flight under the id; never an error.
Result<bool> cancel_http_request(std::string request_id, const CoreEngine& engine) {
  CoreEngine copy = engine;
  return cancel_in_flight_request(copy.http, request_id);
}

}  // namespace

std::vector<CommandRow> http_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&execute_http_request>(
      "execute_http_request", {"tab", "onEvent", "onStream"},
      "Sends the request of one editor tab and replies with the full execution result. `onEvent` receives the "
      "steps of the exchange as they happen; `onStream` receives a streamed response body."));
  rows.push_back(bind_command<&cancel_http_request>(
      "cancel_http_request", {"requestId"},
      "Stops the request in flight under this id. Answers whether one was found."));
  return rows;
}

}  // namespace corvanite::desktop
