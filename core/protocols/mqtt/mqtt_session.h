#pragma once
// One open MQTT connection's session: it subscribes the tab's filters, carries out the
// commands queued for it (subscribe, unsubscribe, publish, disconnect), records every
// packet in both directions, lets the client state machine answer the QoS 1 and 2 flows,
// keeps the tab's subscription list in step with SUBACK and UNSUBACK, sends PINGREQ every
// keep-alive period, flushes its batch every 50 ms, and ends with one `closed` event.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/protocols/live/live_queue.h"
#include "core/protocols/mqtt/mqtt_handshake.h"

namespace corvanite {

//! The commands of an open MQTT session, queued by the session commands.
struct MqttSubscribeCommand {
  std::vector<std::pair<std::string, std::uint8_t>> filters;  //!< resolved filter and requested QoS; never empty
};
struct MqttUnsubscribeCommand {
  std::vector<std::string> topics;  //!< resolved filters; possibly empty
};
struct MqttPublishCommand {
  std::string topic;
  std::string payload;
  std::optional<std::string> note;  //!< replaces the recorded PUBLISH's note; never sent
  bool retain = false;
  std::uint8_t qos = 0;
};
struct MqttDisconnectCommand {};
using MqttCommand = std::variant<MqttSubscribeCommand, MqttUnsubscribeCommand, MqttPublishCommand, MqttDisconnectCommand>;

//! Publishes and requests that may wait for their acknowledgement at once.
inline constexpr std::uint16_t kMqttInFlightLimit = 100;

//! Runs the session to its end. The end of its command queue (every sender gone: the tab
//! was closed or connected anew) is the order to send DISCONNECT and stop.
boost::asio::awaitable<void> mqtt_session(MqttSessionStart start, LiveReceiver<MqttCommand> commands);

}  // namespace corvanite
