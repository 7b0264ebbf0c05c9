/*
 * Decides what may be written to the broker and what answers its packets, without doing any I/O.
 * outgoing() gives ids to requests and records in waiting_ which acknowledgement each one expects;
 * incoming() matches acknowledgements against that map and returns the next packet to write. Both
 * share the id counter and the list of held publishes, so a publish that finds its id taken leaves
 * later, as the reply to the acknowledgement that frees the id.
 */
#include "core/protocols/mqtt/client_state.h"

#include <fmt/core.h>

namespace corvanite {

std::string MqttStateError::text() const {
  switch (kind) {
    case Kind::PingUnanswered: return "the previous PINGREQ has had no PINGRESP";
    case Kind::IdInUse: return fmt::format("packet id {} is still waiting for its acknowledgement", packet_id);
    case Kind::Unsolicited: return fmt::format("unsolicited acknowledgement for packet id {}", packet_id);
  }
  return "unknown state error";
}

std::uint16_t MqttClientState::next_id() {
  // With a limit of 3 the ids run 1, 2, 3, 1. Zero is never given out, as MQTT forbids it for
  // packets that carry an id, and testing before adding keeps a limit of 65535 from overflowing.
  last_id_ = last_id_ >= limit_ ? 1 : static_cast<std::uint16_t>(last_id_ + 1);
  return last_id_;
}

MqttPacket MqttClientState::start_publish(MqttPublish publish) {
  waiting_[publish.packet_id] = publish.qos == 1 ? Wait::Puback : Wait::Pubrec;
  return MqttPacket(std::move(publish));
}

MqttOutgoing MqttClientState::outgoing(MqttPacket request) {
  if (auto* publish = std::get_if<MqttPublish>(&request)) {
    if (publish->qos == 0) {
      publish->packet_id = 0;
      return MqttOutgoing(std::move(request));
    }
    // The counter moves on even if the publish is then held. With a limit of 1, a second publish
    // also draws id 1, waits in held_, and is sent when the first one is acknowledged.
    publish->packet_id = next_id();
    if (waiting_.contains(publish->packet_id)) {
      held_.push_back(std::move(*publish));
      return MqttHeldBack{};
    }
    return MqttOutgoing(start_publish(std::move(*publish)));
  }
  if (std::holds_alternative<MqttPingreq>(request)) {
    if (ping_pending_) return MqttStateError{MqttStateError::Kind::PingUnanswered, 0};
    ping_pending_ = true;
    return MqttOutgoing(std::move(request));
  }
  // Unlike a publish, a subscribe or unsubscribe whose id is taken is refused, not held. The
  // counter has still advanced, so a retry tries the following id.
  auto assign = [&](std::uint16_t& packet_id, Wait wait) -> std::optional<MqttStateError> {
    packet_id = next_id();
    if (waiting_.contains(packet_id)) return MqttStateError{MqttStateError::Kind::IdInUse, packet_id};
    waiting_[packet_id] = wait;
    return std::nullopt;
  };
  if (auto* subscribe = std::get_if<MqttSubscribe>(&request)) {
    if (auto refused = assign(subscribe->packet_id, Wait::Suback)) return *refused;
  } else if (auto* unsubscribe = std::get_if<MqttUnsubscribe>(&request)) {
    if (auto refused = assign(unsubscribe->packet_id, Wait::Unsuback)) return *refused;
  }
  return MqttOutgoing(std::move(request));
}

MqttIncoming MqttClientState::release(std::uint16_t packet_id, Wait expected) {
  auto it = waiting_.find(packet_id);
  // The kind must match as well as the id: a PUBACK for an id that waits for PUBREC is refused,
  // and the entry stays in place.
  if (it == waiting_.end() || it->second != expected) {
    return MqttStateError{MqttStateError::Kind::Unsolicited, packet_id};
  }
  // Free the id first, since start_publish enters the same id again for the held publish. The
  // search from the front picks the oldest one, and any others with this id wait for the next
  // acknowledgement.
  waiting_.erase(it);
  for (auto held = held_.begin(); held != held_.end(); ++held) {
    if (held->packet_id != packet_id) continue;
    MqttPublish publish = std::move(*held);
    held_.erase(held);
    return MqttIncoming(start_publish(std::move(publish)));
  }
  return std::monostate{};
}

MqttIncoming MqttClientState::incoming(const MqttPacket& packet) {
  if (const auto* publish = std::get_if<MqttPublish>(&packet)) {
    if (publish->qos == 1) return MqttIncoming(MqttPacket(MqttPuback{publish->packet_id}));
    if (publish->qos == 2) {
      // The id is remembered until PUBREL arrives. A repeated publish with the same id leaves the
      // set unchanged and is answered with PUBREC again.
      incoming_qos2_.insert(publish->packet_id);
      return MqttIncoming(MqttPacket(MqttPubrec{publish->packet_id}));
    }
    return std::monostate{};
  }
  if (const auto* puback = std::get_if<MqttPuback>(&packet)) return release(puback->packet_id, Wait::Puback);
  if (const auto* pubrec = std::get_if<MqttPubrec>(&packet)) {
    auto it = waiting_.find(pubrec->packet_id);
    if (it == waiting_.end() || it->second != Wait::Pubrec) {
      return MqttStateError{MqttStateError::Kind::Unsolicited, pubrec->packet_id};
    }
    // The entry is changed, not erased, so a QoS 2 id stays taken through both round trips,
    // PUBLISH to PUBREC and PUBREL to PUBCOMP, and only PUBCOMP releases it.
    it->second = Wait::Pubcomp;
    return MqttIncoming(MqttPacket(MqttPubrel{pubrec->packet_id}));
  }
  if (const auto* pubrel = std::get_if<MqttPubrel>(&packet)) {
    if (incoming_qos2_.erase(pubrel->packet_id) == 0) {
      return MqttStateError{MqttStateError::Kind::Unsolicited, pubrel->packet_id};
    }
    return MqttIncoming(MqttPacket(MqttPubcomp{pubrel->packet_id}));
  }
  if (const auto* pubcomp = std::get_if<MqttPubcomp>(&packet)) return release(pubcomp->packet_id, Wait::Pubcomp);
  // Only the id matters here: it is freed whatever result the SUBACK carries, so a refused
  // subscription has to be noticed by the caller.
  if (const auto* suback = std::get_if<MqttSuback>(&packet)) return release(suback->packet_id, Wait::Suback);
  if (const auto* unsuback = std::get_if<MqttUnsuback>(&packet)) return release(unsuback->packet_id, Wait::Unsuback);
  if (std::holds_alternative<MqttPingresp>(packet)) ping_pending_ = false;
  return std::monostate{};
}

}  // namespace corvanite
