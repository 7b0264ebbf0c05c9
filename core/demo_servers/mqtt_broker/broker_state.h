#pragma once
// What every connection of the demo MQTT broker shares: the connected clients with their
// subscriptions and outbound queues, and the retained messages. Everything here runs
// under the state's one lock and never touches a socket; deliveries are only queued, as
// wire bytes, on each client's outbound queue.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/protocols/mqtt/codec/packet_codec.h"
#include "core/demo_servers/socketio/session_queue.h"

namespace corvanite {

//! The largest packet the broker reads or writes (16 MiB).
inline constexpr std::size_t kDemoBrokerMaxPacket = 16 * 1024 * 1024;
//! A client whose outbound queue holds more than this (64 MiB) is disconnected.
inline constexpr std::uint64_t kDemoBrokerOutboundLimit = 64ull * 1024 * 1024;

struct DemoMqttClient {
  std::vector<MqttTopicRequest> subscriptions;  //!< (filter, granted QoS) in the order subscribed
  SessionSender outbound;                       //!< wire bytes waiting to be written to the client
  std::uint16_t next_packet_id = 0;             //!< the last id used for a QoS 1 or 2 delivery
};

struct DemoMqttBrokerState {
  std::mutex mutex;
  std::map<std::uint64_t, DemoMqttClient> clients;  //!< by client number
  std::map<std::string, MqttPublish> retained;      //!< by topic
};

//! Whether `topic` matches `filter`: '#' takes the rest (also no level: a/# matches a),
//! '+' exactly one level, a topic starting with '$' matches nothing, and a topic level
//! that is exactly '#' only matches under a '#'.
bool mqtt_topic_matches(std::string_view filter, std::string_view topic);

//! The client's next delivery id: 1 after 0 and after 65,535, never 0.
std::uint16_t next_delivery_packet_id(DemoMqttClient& client);

//! Stores or clears the retained message of a retained PUBLISH and queues one copy for
//! every client with a matching subscription, at the lower of the PUBLISH's QoS and the
//! highest matching granted QoS, with retain 0. Takes the lock.
void demo_mqtt_broker_publish(DemoMqttBrokerState& state, const MqttPublish& publish);

//! SUBSCRIBE: grants or refuses each filter (a "forbidden/" prefix and a filter that breaks
//! the wildcard rule get 0x80), records the granted ones, and queues the SUBACK followed
//! by every matching retained message (retain set). Takes the lock; false when the client
//! is gone.
bool demo_mqtt_broker_subscribe(DemoMqttBrokerState& state, std::uint64_t client, const MqttSubscribe& subscribe);

//! UNSUBSCRIBE: drops the listed filters and queues the UNSUBACK. Takes the lock.
bool demo_mqtt_broker_unsubscribe(DemoMqttBrokerState& state, std::uint64_t client,
                                  const MqttUnsubscribe& unsubscribe);

//! Queues one packet for a client under the lock (replies share the deliveries' order).
bool demo_mqtt_broker_send(DemoMqttBrokerState& state, std::uint64_t client, const MqttPacket& packet);

}  // namespace corvanite
