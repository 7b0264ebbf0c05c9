#include "core/protocols/mqtt/mqtt_commands.h"

#include <fmt/core.h>

#include "core/processing/large_body/json_check.h"
#include "core/protocols/live/live_connect.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/mqtt/mqtt_connect.h"
#include "core/protocols/mqtt/mqtt_session.h"
#include "core/protocols/mqtt/topic_rules.h"
#include "core/runtime/blocking.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! Resolves each text on the blocking pool (the variables are read from the database).
boost::asio::awaitable<Result<std::vector<std::string>>> resolve_texts(const CoreEngine& engine,
                                                                       std::vector<std::string> texts,
                                                                       std::vector<std::string>& unresolved) {
  auto job = [&engine, &texts, &unresolved]() -> Result<std::vector<std::string>> {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.push_back(CORV_TRY(resolve_live_payload(engine, text, unresolved)));
    return out;
  };
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(job));
}

Result<std::string> payload_bytes(std::string text, WsPayloadFormat format) {
  switch (format) {
    case WsPayloadFormat::Text:
      return text;
    case WsPayloadFormat::Json:
      if (trim_unicode_whitespace(text).empty()) return text;
      if (auto fault = check_json_text(text)) {
        return make_error(CoreErrorKind::InvalidConfig, fmt::format("Payload is not valid JSON (line {}, column {}): {}",
                                                                    fault->line, fault->column, fault->message));
      }
      return text;
    case WsPayloadFormat::Hex:
      return decode_hex_payload(text);
    case WsPayloadFormat::Base64:
      return decode_base64_payload(text);
  }
  return text;
}

}  // namespace

boost::asio::awaitable<Result<LiveSendResult>> mqtt_publish(std::string session_id, std::string topic,
                                                            std::string payload, WsPayloadFormat format,
                                                            std::uint8_t qos, bool retain,
                                                            std::optional<std::string> note, CoreEngine engine) {
  LiveSendResult result;
  std::vector<std::string> topic_text{std::string(trim_unicode_whitespace(topic))};
  auto topic_found = co_await resolve_texts(engine, std::move(topic_text), result.unresolved_variables);
  std::vector<std::string> resolved_topic = CORV_TRY_CO(std::move(topic_found));
  CORV_TRY_CO(check_mqtt_topic(resolved_topic[0]));
  CORV_TRY_CO(parse_mqtt_qos(qos));
  std::vector<std::string> payload_text{std::move(payload)};
  auto payload_found = co_await resolve_texts(engine, std::move(payload_text), result.unresolved_variables);
  std::vector<std::string> resolved_payload = CORV_TRY_CO(std::move(payload_found));
  std::string bytes = CORV_TRY_CO(payload_bytes(std::move(resolved_payload[0]), format));
  if (bytes.size() > kMqttMaxPublishPayload) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         fmt::format("Payload is {} bytes; the limit is {} MB", bytes.size(), 64));
  }
  result.bytes = clipped_size(bytes.size());
  if (!engine.live) co_return make_error(CoreErrorKind::Internal, "The engine has no live-session registry");
  MqttPublishCommand command{std::move(resolved_topic[0]), std::move(bytes), std::move(note), retain, qos};
  CORV_TRY_CO(send_live_command(mqtt_session_registry(engine), session_id, MqttCommand(std::move(command))));
  co_return result;
}

boost::asio::awaitable<Status> mqtt_subscribe(std::string session_id, std::vector<MqttSubscription> filters,
                                              CoreEngine engine) {
  std::vector<std::string> unresolved;
  MqttSubscribeCommand command;
  for (const auto& row : filters) {
    std::vector<std::string> text{std::string(trim_unicode_whitespace(row.topic))};
    auto found = co_await resolve_texts(engine, std::move(text), unresolved);
    std::vector<std::string> filter = CORV_TRY_CO(std::move(found));
    CORV_TRY_CO(check_mqtt_topic_filter(filter[0]));
    CORV_TRY_CO(parse_mqtt_qos(row.qos));
    command.filters.emplace_back(std::move(filter[0]), row.qos);
  }
  if (command.filters.empty()) co_return Status{};
  if (!engine.live) co_return make_error(CoreErrorKind::Internal, "The engine has no live-session registry");
  co_return send_live_command(mqtt_session_registry(engine), session_id, MqttCommand(std::move(command)));
}

boost::asio::awaitable<Status> mqtt_unsubscribe(std::string session_id, std::vector<std::string> topics,
                                                CoreEngine engine) {
  std::vector<std::string> unresolved;
  for (auto& topic : topics) topic = std::string(trim_unicode_whitespace(topic));
  auto found = co_await resolve_texts(engine, std::move(topics), unresolved);
  std::vector<std::string> resolved = CORV_TRY_CO(std::move(found));
  if (!engine.live) co_return make_error(CoreErrorKind::Internal, "The engine has no live-session registry");
  co_return send_live_command(mqtt_session_registry(engine), session_id,
                              MqttCommand(MqttUnsubscribeCommand{std::move(resolved)}));
}

Result<bool> mqtt_disconnect(std::string session_id, const CoreEngine& engine) {
  if (!engine.live) return false;
  const LiveSessionRegistry& registry = mqtt_session_registry(engine);
  std::optional<LiveSessionHandle> stopped;
  bool queued = false;
  {
    std::lock_guard lock(registry.shared->mutex);
    auto it = registry.shared->sessions.find(session_id);
    if (it == registry.shared->sessions.end()) return false;
    if (auto* open = std::get_if<LiveSessionHandle::Connected>(&it->second.state)) {
      if (open->command_type != live_command_type<MqttCommand>()) return false;
      // The handle stays: the session removes it when it ends.
      queued = static_cast<const LiveSender<MqttCommand>*>(open->sender.get())->send(MqttDisconnectCommand{});
    } else {
      stopped = live_sessions_remove(registry.shared->sessions, session_id);
    }
  }
  if (stopped) {
    end_live_session(std::move(*stopped));
    return true;
  }
  return queued;
}

}  // namespace corvanite
