/*
 * Routes messages between the broker's clients: a PUBLISH is matched against the subscriptions and
 * queued for the clients that match, and a SUBSCRIBE also replays retained messages. Each entry
 * point takes the state's lock once and does its queueing under it, so the packets of one call
 * stay together in a client's queue. The mutex is not recursive, so these functions must not call
 * one another.
 */
#include "core/demo_servers/mqtt_broker/broker_state.h"

#include <algorithm>

#include "core/protocols/mqtt/codec/topic_filter.h"

namespace corvanite {

namespace {

// Queues the wire form of one packet; a packet the codec refuses (over 16 MiB) is dropped,
// as is every packet for a client whose queue has closed.
bool queue_packet(const DemoMqttClient& client, const MqttPacket& packet) {
  SessionOutgoing item{.kind = SessionOutgoing::Kind::Binary, .bytes = {}};
  if (!write_mqtt_packet(packet, item.bytes, kDemoBrokerMaxPacket)) return false;
  return queue_outgoing(client.outbound, std::move(item));
}

// The delivery of `publish` to a client at `qos`: its own packet id, dup 0.
MqttPublish delivery(DemoMqttClient& client, const MqttPublish& publish, std::uint8_t qos, bool retain) {
  // QoS 0 carries no packet id and leaves the client's counter alone. The counter changes here, so
  // the caller holds the state's lock.
  return MqttPublish{.topic = publish.topic,
                     .payload = publish.payload,
                     .packet_id = qos > 0 ? next_delivery_packet_id(client) : std::uint16_t{0},
                     .dup = false,
                     .retain = retain,
                     .qos = qos};
}

}  // namespace

// Walks both strings level by level; f and t are the starts of the current levels. An empty level
// counts, so "a/+" matches "a/". For "a/+/c" and "a/b/c" the pairs a/a, +/b and c/c pass, and both
// end together.
bool mqtt_topic_matches(std::string_view filter, std::string_view topic) {
  if (topic.starts_with('$')) return false;
  std::size_t f = 0;
  std::size_t t = 0;
  while (true) {
    const std::size_t f_end = std::min(filter.find('/', f), filter.size());
    const std::string_view level = filter.substr(f, f_end - f);
    if (level == "#") return true;
    const std::size_t t_end = std::min(topic.find('/', t), topic.size());
    const std::string_view topic_level = topic.substr(t, t_end - t);
    // Comes after the filter's own '#' check, so "a/#" as a topic matches the filter "a/#" but not
    // "a/+".
    if (topic_level == "#") return false;
    if (level != "+" && level != topic_level) return false;
    const bool filter_done = f_end == filter.size();
    const bool topic_done = t_end == topic.size();
    if (filter_done || topic_done) {
      if (filter_done && topic_done) return true;
      if (filter_done) return false;
      // Topic done, filter not: "a" against "a/#".
      return filter.substr(f_end + 1) == "#";
    }
    f = f_end + 1;
    t = t_end + 1;
  }
}

std::uint16_t next_delivery_packet_id(DemoMqttClient& client) {
  // The wrap is explicit because 65,535 + 1 would be cut to 0, which is not a valid packet id.
  client.next_packet_id = client.next_packet_id == 65'535 ? 1 : static_cast<std::uint16_t>(client.next_packet_id + 1);
  return client.next_packet_id;
}

void demo_mqtt_broker_publish(DemoMqttBrokerState& state, const MqttPublish& publish) {
  std::lock_guard lock(state.mutex);
  if (publish.retain) {
    if (publish.payload.empty()) {
      // An empty payload clears the stored message but is still delivered below to current
      // subscribers.
      state.retained.erase(publish.topic);
    } else {
      MqttPublish kept = publish;
      kept.packet_id = 0;
      kept.dup = false;
      state.retained.insert_or_assign(publish.topic, std::move(kept));
    }
  }
  for (auto& [number, client] : state.clients) {
    // Empty means no match, which differs from a match at QoS 0. With "a/#" at 0 and "a/b" at 2, a
    // QoS 1 publish to "a/b" gives max 2, then min(1, 2) = 1, in one copy.
    std::optional<std::uint8_t> granted;
    for (const auto& subscription : client.subscriptions)
      if (mqtt_topic_matches(subscription.filter, publish.topic))
        granted = std::max(granted.value_or(0), subscription.qos);
    if (!granted) continue;
    queue_packet(client, delivery(client, publish, std::min(publish.qos, *granted), false));
  }
}

bool demo_mqtt_broker_subscribe(DemoMqttBrokerState& state, std::uint64_t number, const MqttSubscribe& subscribe) {
  // Checked before locking, as this needs the request alone. Return codes keep the order of the
  // filters, refused ones included.
  MqttSuback suback{.packet_id = subscribe.packet_id, .return_codes = {}};
  std::vector<MqttTopicRequest> granted;
  for (const auto& request : subscribe.filters) {
    const bool refused = request.filter.starts_with("forbidden/") || !check_mqtt_topic_filter(request.filter);
    suback.return_codes.push_back(refused ? kMqttSubackFailure : request.qos);
    if (!refused) granted.push_back(request);
  }

  std::lock_guard lock(state.mutex);
  const auto found = state.clients.find(number);
  if (found == state.clients.end()) return false;
  DemoMqttClient& client = found->second;
  for (const auto& request : granted) {
    // Subscribing again to the same filter replaces the old entry, and its QoS with it.
    std::erase_if(client.subscriptions, [&](const MqttTopicRequest& s) { return s.filter == request.filter; });
    client.subscriptions.push_back(request);
  }
  // Queued under the same lock that recorded the filters, so no delivery from another thread gets
  // ahead of the SUBACK.
  queue_packet(client, suback);
  for (const auto& [topic, message] : state.retained) {
    // Tests this request's filters, not the client's older ones, so earlier subscriptions do not
    // cause a second replay.
    std::optional<std::uint8_t> best;
    for (const auto& request : granted)
      if (mqtt_topic_matches(request.filter, topic)) best = std::max(best.value_or(0), request.qos);
    if (best) queue_packet(client, delivery(client, message, std::min(message.qos, *best), true));
  }
  return true;
}

bool demo_mqtt_broker_unsubscribe(DemoMqttBrokerState& state, std::uint64_t number,
                                  const MqttUnsubscribe& unsubscribe) {
  std::lock_guard lock(state.mutex);
  const auto found = state.clients.find(number);
  if (found == state.clients.end()) return false;
  // Filters are compared as text: dropping "a/#" leaves "a/b" in place. The UNSUBACK is queued
  // even when nothing was removed.
  std::erase_if(found->second.subscriptions, [&](const MqttTopicRequest& s) {
    return std::ranges::find(unsubscribe.topics, s.filter) != unsubscribe.topics.end();
  });
  return queue_packet(found->second, MqttUnsuback{unsubscribe.packet_id});
}

bool demo_mqtt_broker_send(DemoMqttBrokerState& state, std::uint64_t number, const MqttPacket& packet) {
  std::lock_guard lock(state.mutex);
  const auto found = state.clients.find(number);
  // False both for a client no longer registered and for a packet that could not be queued.
  return found != state.clients.end() && queue_packet(found->second, packet);
}

}  // namespace corvanite
