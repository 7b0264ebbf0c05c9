#pragma once
// The commands that drive an open MQTT session: publish, subscribe, unsubscribe and
// disconnect. None touches the network: each checks what the user typed, resolves its
// `{{variables}}` with the values of the moment, and queues one command on the tab's
// session, which writes to the broker and reports on the tab's event channel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/protocols/protocol_context.h"
#include "core/error.h"
#include "core/models/mqtt_settings.h"
#include "core/models/websocket_settings.h"
#include "core/protocols/live/live_types.h"

namespace corvanite {

//! The largest payload a publish takes: 64 MiB less 1,024 bytes for the rest of the packet.
inline constexpr std::size_t kMqttMaxPublishPayload = 64ull * 1024 * 1024 - 1024;

//! `mqtt_publish` without any wait, for a topic without `{{` and a payload that
//! `live_payload_goes_at_once`: it runs on the caller's thread. None for any other, which
//! is then left as it was (with `note`) for `mqtt_publish`.
std::optional<Result<LiveSendResult>> mqtt_publish_at_once(const std::string& session_id, const std::string& topic,
                                                           const std::string& payload, WsPayloadFormat format,
                                                           std::uint8_t qos, bool retain,
                                                           std::optional<std::string>& note,
                                                           const ProtocolContext& engine);

//! `mqtt_publish`: topic trimmed, resolved and checked, QoS checked, payload resolved and
//! turned into bytes by `format`, the size checked, then queued.
boost::asio::awaitable<Result<LiveSendResult>> mqtt_publish(std::string session_id, std::string topic,
                                                            std::string payload, WsPayloadFormat format,
                                                            std::uint8_t qos, bool retain,
                                                            std::optional<std::string> note, ProtocolContext engine);

//! `mqtt_subscribe`: every row resolved and checked (the first bad row fails the whole
//! call), then one request queued; an empty list queues nothing.
boost::asio::awaitable<Status> mqtt_subscribe(std::string session_id, std::vector<MqttSubscription> filters,
                                              ProtocolContext engine);

//! `mqtt_unsubscribe`: every text trimmed and resolved, then one request queued.
boost::asio::awaitable<Status> mqtt_unsubscribe(std::string session_id, std::vector<std::string> topics,
                                                ProtocolContext engine);

//! `mqtt_disconnect`: DISCONNECT queued on an open session, or its connect stopped; false
//! when the tab has none or its session has ended. Never an error.
Result<bool> mqtt_disconnect(std::string session_id, const ProtocolContext& engine);

}  // namespace corvanite
