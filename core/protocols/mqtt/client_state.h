#pragma once
// The MQTT client's own bookkeeping of one connection: packet ids from one counter that
// runs 1..limit and starts again at 1 (shared by QoS 1 and 2 publishes, subscribes and
// unsubscribes), the requests that wait for their acknowledgement, the acknowledgements
// it writes by itself (PUBACK, PUBREC, PUBREL, PUBCOMP), the publishes held back while
// their packet id is still taken, and the PINGREQ that waits for its PINGRESP.
//
// It neither reads nor writes: the session hands it each request and each packet from
// the broker, and writes what it gives back.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/protocols/mqtt/codec/packet_codec.h"

namespace corvanite {

//! The packet id of the counter is still waiting for its acknowledgement: the publish is
//! kept and written as the reply to the acknowledgement that frees the id.
struct MqttHeldBack {};

//! Why the state machine refused a request or a packet.
struct MqttStateError {
  enum class Kind : std::uint8_t {
    PingUnanswered,  //!< a PINGREQ while the previous one has had no PINGRESP
    IdInUse,         //!< a subscribe or unsubscribe whose packet id is still taken
    Unsolicited,     //!< an acknowledgement for a packet id that does not wait for one
  };
  Kind kind = Kind::Unsolicited;
  std::uint16_t packet_id = 0;
  std::string text() const;
};

using MqttOutgoing = std::variant<MqttPacket, MqttHeldBack, MqttStateError>;
using MqttIncoming = std::variant<std::monostate, MqttPacket, MqttStateError>;

class MqttClientState {
 public:
  explicit MqttClientState(std::uint16_t in_flight_limit) : limit_(in_flight_limit == 0 ? 1 : in_flight_limit) {}

  //! A PUBLISH, SUBSCRIBE, UNSUBSCRIBE or PINGREQ to write (ids of QoS 1 and 2 publishes,
  //! subscribes and unsubscribes are given here), a publish held back, or a refusal.
  MqttOutgoing outgoing(MqttPacket request);

  //! A packet from the broker: the reply to write, nothing, or an error (the packet is
  //! then ignored).
  MqttIncoming incoming(const MqttPacket& packet);

  std::size_t held_back() const { return held_.size(); }
  std::uint16_t in_flight_limit() const { return limit_; }

 private:
  enum class Wait : std::uint8_t { Puback, Pubrec, Pubcomp, Suback, Unsuback };
  std::uint16_t next_id();
  //! The id's acknowledgement came: frees it and gives the held publish that waited for it.
  MqttIncoming release(std::uint16_t packet_id, Wait expected);
  MqttPacket start_publish(MqttPublish publish);

  std::uint16_t limit_;
  std::uint16_t last_id_ = 0;
  std::unordered_map<std::uint16_t, Wait> waiting_;
  std::unordered_set<std::uint16_t> incoming_qos2_;  //!< PUBREC sent, PUBREL not yet seen
  std::deque<MqttPublish> held_;                      //!< in the order held, each with its id
  bool ping_pending_ = false;
};

}  // namespace corvanite
