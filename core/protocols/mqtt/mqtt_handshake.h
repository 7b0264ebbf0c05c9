#pragma once
// The MQTT connect task's body: every check of the connect parameters before any
// traffic, the connection through the shared transport (name resolution, proxies, TLS),
// CONNECT, and CONNACK within 10 seconds. It hands the open connection and the batch
// that holds both packets to the session, and the connect's reply beside them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/network_settings.h"
#include "core/protocols/live/live_batch.h"
#include "core/protocols/live/live_connect.h"
#include "core/protocols/live/live_types.h"
#include "core/protocols/mqtt/codec/packet_codec.h"
#include "core/protocols/mqtt/mqtt_connection.h"

namespace corvanite {

class Runtime;

//! How long the broker has to answer CONNECT in the application, whatever the tab's
//! timeout.
inline constexpr std::chrono::seconds kMqttConnackWait{10};

//! Everything the connect task needs, built once by the connect.
struct MqttConnectParams {
  std::string url;  //!< the broker's display URL
  NetworkSettings network;
  std::string client_cert_passphrase;  //!< empty when none
  std::string client_id;               //!< never empty
  std::vector<std::pair<std::string, std::uint8_t>> subscriptions;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<MqttWill> will;
  std::uint16_t keep_alive_secs = 60;  //!< 0 turns keep-alive off
  bool clean_session = true;
  //! How long the broker has to answer CONNECT, whatever the tab's timeout.
  std::chrono::milliseconds connack_wait = kMqttConnackWait;
};

//! What the session starts from: the connection (bytes after the CONNACK stay in its read
//! buffer), the batch holding the CONNECT and CONNACK entries, and the filters to
//! subscribe at once.
struct MqttSessionStart {
  std::shared_ptr<MqttConnection> connection;
  LiveBatch batch;
  std::uint16_t keep_alive_secs = 0;
  std::vector<std::pair<std::string, std::uint8_t>> subscriptions;
};

using MqttHandshakeResult = LiveHandshake<MqttSessionStart, LiveConnectInfo>;

//! The CONNECT the parameters make: a login (username flag set, an absent name empty)
//! when a username or a password is given, so that a password without a name still
//! reaches the broker.
MqttConnect mqtt_connect_packet(const MqttConnectParams& params);

//! Runs the handshake. Dropping it at any wait closes what it opened.
boost::asio::awaitable<Result<MqttHandshakeResult>> mqtt_handshake(std::shared_ptr<Runtime> runtime,
                                                                   MqttConnectParams params, LiveEventSink sink);

}  // namespace corvanite
