/*
 * Carries out the user's publish, subscribe, unsubscribe and disconnect on a live MQTT session.
 * Texts are trimmed and resolved where needed, checked, packed into an MqttCommand and handed to
 * the session through the registry, so nothing here writes to the network itself. A publish takes
 * one of two routes, at once or through the coroutine, and both meet in prepare_mqtt_publish and
 * queue_mqtt_publish. Work that reads variables runs on the blocking pool.
 */
#include "core/protocols/mqtt/mqtt_commands.h"

#include <fmt/core.h>

#include "core/models/exec_scope.h"
#include "core/processing/large_body/json_check.h"
#include "core/processing/templating/template_context.h"
#include "core/protocols/live/live_connect.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/mqtt/mqtt_connect.h"
#include "core/protocols/mqtt/mqtt_session.h"
#include "core/protocols/mqtt/topic_rules.h"
#include "core/runtime/blocking.h"
#include "core/storage/variable_scopes.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! Resolves each text on the blocking pool (the variables are read from the database).
boost::asio::awaitable<Result<std::vector<std::string>>> resolve_texts(const ProtocolContext& engine,
                                                                       std::vector<std::string> texts,
                                                                       std::vector<std::string>& unresolved) {
  // Holds references only, so the engine, the texts and the unresolved list must stay alive until
  // the job has run. The first text that fails ends it, and no partial list is returned.
  auto job = [&engine, &texts, &unresolved]() -> Result<std::vector<std::string>> {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.push_back(CORV_TRY(resolve_live_payload(engine, text, unresolved)));
    return out;
  };
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(job));
}

// Text and JSON go out exactly as typed, JSON only after a syntax check; hex and Base64 are
// decoded into the bytes they stand for.
Result<std::string> payload_bytes(std::string text, WsPayloadFormat format) {
  switch (format) {
    case WsPayloadFormat::Text:
      return text;
    case WsPayloadFormat::Json:
      // A blank payload passes as JSON, though a parser would reject it, and keeps its whitespace.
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

//! The publish of what the user typed, with `context`'s values: the topic is resolved and
//! checked before the payload is resolved, as the rules come in that order.
Result<MqttPublishCommand> prepare_mqtt_publish(TemplateContext& context, std::string_view topic,
                                                std::string_view payload, WsPayloadFormat format,
                                                std::uint8_t qos, bool retain,
                                                std::vector<std::string>& unresolved) {
  MqttPublishCommand command;
  command.topic = resolve_template(context, trim_unicode_whitespace(topic), unresolved);
  // The check runs on the resolved topic, since a variable's value can break a rule that the typed
  // text kept.
  CORV_TRY(check_mqtt_topic(command.topic));
  command.qos = CORV_TRY(parse_mqtt_qos(qos));
  std::string text = resolve_template(context, payload, unresolved);
  command.payload = CORV_TRY(payload_bytes(std::move(text), format));
  // Measured after decoding, so the limit applies to the bytes sent: hex input may be about twice
  // as long as its payload. The 64 in the text is a literal, so it has to be changed along with
  // the constant.
  if (command.payload.size() > kMqttMaxPublishPayload) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Payload is {} bytes; the limit is {} MB", command.payload.size(), 64));
  }
  command.retain = retain;
  return command;
}

// Takes the prepared command still wrapped in its Result, so both publish routes can pass a
// failure straight in; it comes back out before anything is sent.
Result<LiveSendResult> queue_mqtt_publish(const std::string& session_id, Result<MqttPublishCommand> prepared,
                                          std::optional<std::string> note, const ProtocolContext& engine,
                                          LiveSendResult result) {
  MqttPublishCommand command = CORV_TRY(std::move(prepared));
  command.note = std::move(note);
  result.bytes = clipped_size(command.payload.size());
  if (!engine.live) return make_error(CoreErrorKind::Internal, "The engine has no live-session registry");
  CORV_TRY(send_live_command(mqtt_session_registry(engine), session_id, MqttCommand(std::move(command))));
  return result;
}

}  // namespace

std::optional<Result<LiveSendResult>> mqtt_publish_at_once(const std::string& session_id, const std::string& topic,
                                                           const std::string& payload, WsPayloadFormat format,
                                                           std::uint8_t qos, bool retain,
                                                           std::optional<std::string>& note,
                                                           const ProtocolContext& engine) {
  // Leaves before `note` is touched, so a caller who gets nothing back still has the note for the
  // slower route. Once past this line the note is moved from, even if the publish fails.
  if (topic.find("{{") != std::string::npos || !live_payload_goes_at_once(payload)) return std::nullopt;
  LiveSendResult result;
  // Text without a reference goes as typed, without reading the variables.
  TemplateContext context;
  auto prepared = prepare_mqtt_publish(context, topic, payload, format, qos, retain, result.unresolved_variables);
  return queue_mqtt_publish(session_id, std::move(prepared), std::move(note), engine, std::move(result));
}

boost::asio::awaitable<Result<LiveSendResult>> mqtt_publish(std::string session_id, std::string topic,
                                                            std::string payload, WsPayloadFormat format,
                                                            std::uint8_t qos, bool retain,
                                                            std::optional<std::string> note, ProtocolContext engine) {
  // An engaged result is final whether it succeeded or failed; only an empty one goes on below.
  if (auto done = mqtt_publish_at_once(session_id, topic, payload, format, qos, retain, note, engine)) {
    co_return std::move(*done);
  }
  LiveSendResult result;
  // Asked again because live_payload_goes_at_once can turn down a payload that has no reference.
  // Such a payload needs no variables and is prepared right here.
  const bool has_references = topic.find("{{") != std::string::npos || payload.find("{{") != std::string::npos;
  // Captures by reference, so this coroutine's locals must outlive the job on the pool. That
  // includes `result`, whose list of unresolved variables is filled in there and moved on only
  // after the wait.
  auto prepare = [&]() -> Result<MqttPublishCommand> {
    // Topic and payload are resolved with the variables as they are at this moment, read
    // once.
    TemplateContext context;
    if (has_references) {
      const VariableScope scope = CORV_TRY(load_variable_scopes(engine.storage, default_exec_scope()));
      context = build_template_context(scope, {});
    }
    return prepare_mqtt_publish(context, topic, payload, format, qos, retain, result.unresolved_variables);
  };
  // Only reading the variables needs the blocking pool.
  Result<MqttPublishCommand> prepared = make_error(CoreErrorKind::Internal, "not prepared");
  if (has_references) {
    prepared = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(prepare));
  } else {
    prepared = prepare();
  }
  co_return queue_mqtt_publish(session_id, std::move(prepared), std::move(note), engine, std::move(result));
}

boost::asio::awaitable<Status> mqtt_subscribe(std::string session_id, std::vector<MqttSubscription> filters,
                                              ProtocolContext engine) {
  std::vector<std::string> unresolved;
  MqttSubscribeCommand command;
  // Filters are gathered into one command, sent only after the last row has passed, so one bad row
  // means that none is subscribed.
  for (const auto& row : filters) {
    std::vector<std::string> text{std::string(trim_unicode_whitespace(row.topic))};
    auto found = co_await resolve_texts(engine, std::move(text), unresolved);
    std::vector<std::string> filter = CORV_TRY_CO(std::move(found));
    // Checked after resolving, as a variable may bring in a misplaced wildcard or leave the filter
    // empty.
    CORV_TRY_CO(check_mqtt_topic_filter(filter[0]));
    CORV_TRY_CO(parse_mqtt_qos(row.qos));
    command.filters.emplace_back(std::move(filter[0]), row.qos);
  }
  // No rows counts as success and sends nothing, since a SUBSCRIBE needs at least one filter. This
  // holds even without a registry.
  if (command.filters.empty()) co_return Status{};
  if (!engine.live) co_return make_error(CoreErrorKind::Internal, "The engine has no live-session registry");
  co_return send_live_command(mqtt_session_registry(engine), session_id, MqttCommand(std::move(command)));
}

boost::asio::awaitable<Status> mqtt_unsubscribe(std::string session_id, std::vector<std::string> topics,
                                                ProtocolContext engine) {
  std::vector<std::string> unresolved;
  // Trimmed before resolving, as in mqtt_subscribe, so the same typed text gives the same filter
  // in both. Whitespace that comes from a variable's value stays.
  for (auto& topic : topics) topic = std::string(trim_unicode_whitespace(topic));
  auto found = co_await resolve_texts(engine, std::move(topics), unresolved);
  std::vector<std::string> resolved = CORV_TRY_CO(std::move(found));
  if (!engine.live) co_return make_error(CoreErrorKind::Internal, "The engine has no live-session registry");
  co_return send_live_command(mqtt_session_registry(engine), session_id,
                              MqttCommand(MqttUnsubscribeCommand{std::move(resolved)}));
}

Result<bool> mqtt_disconnect(std::string session_id, const ProtocolContext& engine) {
  // Without a registry there is no session to stop, so this is a plain false and not the Internal
  // error the sending functions give.
  if (!engine.live) return false;
  return stop_live_session(mqtt_session_registry(engine), session_id, MqttCommand(MqttDisconnectCommand{}));
}

}  // namespace corvanite
