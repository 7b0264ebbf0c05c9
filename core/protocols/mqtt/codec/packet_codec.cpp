/*
 * Turns MQTT packets into bytes and back. Decoding checks the first byte and the length before it
 * cuts out the body, which decode_body reads front to back through a BodyReader. Encoding goes the
 * other way round: write_body fills a BodyWriter first, because the header needs the body's
 * length, and only then does write_mqtt_packet touch the caller's buffer. The functions keep no
 * state between calls, and errors carry the packet's name and, for a field cut short, that field.
 */
#include "core/protocols/mqtt/codec/packet_codec.h"

#include <fmt/core.h>

#include "core/util/utf8.h"

namespace corvanite {

namespace {

auto codec_error(std::string text) { return make_error(CoreErrorKind::SerializationError, std::move(text)); }

// The names stand in wire order and the table starts at type 1, so PUBLISH (3) is entry 2. The
// type must be 1 to 14, as anything else would index outside the table; decode_mqtt_packet turns 0
// and 15 away before it asks for a name.
std::string_view packet_name(MqttPacketType type) {
  static constexpr std::string_view kNames[] = {"CONNECT", "CONNACK",  "PUBLISH",     "PUBACK",   "PUBREC",
                                                "PUBREL",  "PUBCOMP",  "SUBSCRIBE",   "SUBACK",   "UNSUBSCRIBE",
                                                "UNSUBACK", "PINGREQ", "PINGRESP",    "DISCONNECT"};
  return kNames[static_cast<std::size_t>(type) - 1];
}

// Reads the body of one packet front to back; every read names what ran short.
class BodyReader {
 public:
  // Keeps a view, so the body's bytes must outlive the reader.
  BodyReader(std::string_view body, MqttPacketType type) : body_(body), type_(type) {}

  Result<std::uint8_t> byte(std::string_view what) {
    if (pos_ >= body_.size()) return short_of(what);
    return static_cast<std::uint8_t>(body_[pos_++]);
  }
  Result<std::uint16_t> u16(std::string_view what) {
    // pos_ never passes the end, so this subtraction cannot wrap around. Testing pos_ + 2 before
    // reading also keeps a lone last byte from being taken as half a number.
    if (body_.size() - pos_ < 2) return short_of(what);
    const auto hi = static_cast<std::uint8_t>(body_[pos_]);
    const auto lo = static_cast<std::uint8_t>(body_[pos_ + 1]);
    pos_ += 2;
    // High byte first: 0x01 0x2C gives 1 * 256 + 44 = 300.
    return static_cast<std::uint16_t>((hi << 8) | lo);
  }
  // A field with a two-byte length in front, its bytes taken as they are: 00 04 and then MQTT
  // moves the position by six. Length 0 gives an empty string, not an error.
  Result<std::string> binary(std::string_view what) {
    const std::uint16_t length = CORV_TRY(u16(what));
    if (body_.size() - pos_ < length) return short_of(what);
    std::string value(body_.substr(pos_, length));
    pos_ += length;
    return value;
  }
  Result<std::string> text(std::string_view what) {
    std::string value = CORV_TRY(binary(what));
    // NUL needs its own test because it is valid UTF-8, yet MQTT forbids it in text fields.
    if (!is_valid_utf8(value) || value.find('\0') != std::string::npos)
      return codec_error(fmt::format("{} of the {} is not valid UTF-8 text", what, packet_name(type_)));
    return value;
  }
  Result<std::uint16_t> packet_id() {
    const std::uint16_t id = CORV_TRY(u16("the packet id"));
    if (id == 0) return codec_error(fmt::format("{} with packet id 0", packet_name(type_)));
    return id;
  }
  // Takes what is left, possibly nothing, and leaves the reader done, so no finish() is needed
  // after it.
  std::string rest() {
    std::string value(body_.substr(pos_));
    pos_ = body_.size();
    return value;
  }
  bool done() const { return pos_ == body_.size(); }
  // Called after the last field of a packet with a fixed layout, so that surplus bytes are an
  // error and not silently dropped.
  Status finish() {
    if (!done())
      return codec_error(fmt::format("{} has {} bytes after its last field", packet_name(type_), body_.size() - pos_));
    return {};
  }

 private:
  // Returns the bare error instead of a Result, so that reads with different value types can all
  // return it.
  std::unexpected<CoreError> short_of(std::string_view what) const {
    return codec_error(fmt::format("{} ends inside {}", packet_name(type_), what));
  }
  std::string_view body_;
  MqttPacketType type_;
  std::size_t pos_ = 0;
};

// The flags byte says which optional fields follow, so it is checked in full before any of them is
// read. Flags 0xC2, for example, mean clean session, a user name and a password, but no Will.
Result<MqttPacket> decode_connect(BodyReader& in) {
  const std::string protocol = CORV_TRY(in.binary("the protocol name"));
  if (protocol != "MQTT") return codec_error(fmt::format("CONNECT names the protocol '{}', not 'MQTT'", protocol));
  const std::uint8_t level = CORV_TRY(in.byte("the protocol level"));
  if (level != 4) return codec_error(fmt::format("CONNECT asks for protocol level {}, not 4 (MQTT 3.1.1)", level));
  const std::uint8_t flags = CORV_TRY(in.byte("the connect flags"));
  if (flags & 0x01) return codec_error("CONNECT sets the reserved connect flag");
  const bool has_will = flags & 0x04;
  const std::uint8_t will_qos = (flags >> 3) & 0x03;
  const bool will_retain = flags & 0x20;
  const bool has_password = flags & 0x40;
  const bool has_user = flags & 0x80;
  if (will_qos == 3) return codec_error("CONNECT asks for Will QoS 3");
  // Without a Will these bits have nothing to describe, so they must be 0.
  if (!has_will && (will_qos != 0 || will_retain))
    return codec_error("CONNECT sets Will QoS or Will retain without a Will");
  if (has_password && !has_user) return codec_error("CONNECT carries a password without a user name");

  MqttConnect connect;
  connect.clean_session = flags & 0x02;
  connect.keep_alive = CORV_TRY(in.u16("the keep-alive"));
  connect.client_id = CORV_TRY(in.text("the client id"));
  // The fields carry no tags; only their order tells them apart: client id, Will topic, Will
  // message, user name, password. write_body must keep the same order.
  if (has_will) {
    MqttWill will;
    will.qos = will_qos;
    will.retain = will_retain;
    will.topic = CORV_TRY(in.text("the Will topic"));
    will.payload = CORV_TRY(in.binary("the Will message"));
    connect.will = std::move(will);
  }
  if (has_user) connect.user_name = CORV_TRY(in.text("the user name"));
  // Read as binary, like the Will message, since neither has to be UTF-8 text.
  if (has_password) connect.password = CORV_TRY(in.binary("the password"));
  CORV_TRY(in.finish());
  return connect;
}

// The flags matter only to PUBLISH here; for the other types decode_mqtt_packet has already
// compared them with required_flags.
Result<MqttPacket> decode_body(MqttPacketType type, std::uint8_t flags, std::string_view body) {
  BodyReader in(body, type);
  switch (type) {
    case MqttPacketType::Connect:
      return decode_connect(in);
    case MqttPacketType::Connack: {
      const std::uint8_t ack_flags = CORV_TRY(in.byte("the acknowledge flags"));
      // Only the lowest bit, session present, has a meaning.
      if (ack_flags & 0xFE) return codec_error("CONNACK sets reserved acknowledge flags");
      const std::uint8_t code = CORV_TRY(in.byte("the return code"));
      if (code > 5) return codec_error(fmt::format("CONNACK return code {} is not one of 0 to 5", code));
      CORV_TRY(in.finish());
      return MqttConnack{.session_present = (ack_flags & 0x01) != 0, .return_code = code};
    }
    case MqttPacketType::Publish: {
      MqttPublish publish;
      publish.dup = (flags & 0x08) != 0;
      publish.retain = (flags & 0x01) != 0;
      // Flags 0x0B (1011 in binary) give dup, QoS 1 and retain. Two bits can also say 3, which is
      // no QoS level and is refused next.
      publish.qos = static_cast<std::uint8_t>((flags >> 1) & 0x03);
      if (publish.qos == 3) return codec_error("PUBLISH with QoS 3");
      if (publish.qos == 0 && publish.dup) return codec_error("PUBLISH at QoS 0 sets the dup flag");
      publish.topic = CORV_TRY(in.text("the topic"));
      // A QoS 0 PUBLISH has no id on the wire, so packet_id keeps its 0. Reading one anyway would
      // eat the first two bytes of the payload.
      if (publish.qos > 0) publish.packet_id = CORV_TRY(in.packet_id());
      // The payload has no length of its own; it runs to the end of the body and may be empty.
      publish.payload = in.rest();
      return publish;
    }
    case MqttPacketType::Puback:
    case MqttPacketType::Pubrec:
    case MqttPacketType::Pubrel:
    case MqttPacketType::Pubcomp:
    case MqttPacketType::Unsuback: {
      const std::uint16_t id = CORV_TRY(in.packet_id());
      CORV_TRY(in.finish());
      // These five share one layout, so only the type of the returned value differs. The default
      // can only be UNSUBACK, the one left of the outer cases.
      switch (type) {
        case MqttPacketType::Puback: return MqttPuback{id};
        case MqttPacketType::Pubrec: return MqttPubrec{id};
        case MqttPacketType::Pubrel: return MqttPubrel{id};
        case MqttPacketType::Pubcomp: return MqttPubcomp{id};
        default: return MqttUnsuback{id};
      }
    }
    case MqttPacketType::Subscribe: {
      MqttSubscribe subscribe;
      subscribe.packet_id = CORV_TRY(in.packet_id());
      // The list has no count in front; it ends where the body ends. A filter without its QoS byte
      // therefore fails inside the loop.
      while (!in.done()) {
        MqttTopicRequest request;
        request.filter = CORV_TRY(in.text("a topic filter"));
        const std::uint8_t qos = CORV_TRY(in.byte("a requested QoS"));
        if (qos > 2) return codec_error(fmt::format("SUBSCRIBE requests QoS byte {} for '{}'", qos, request.filter));
        request.qos = qos;
        subscribe.filters.push_back(std::move(request));
      }
      if (subscribe.filters.empty()) return codec_error("SUBSCRIBE without a topic filter");
      return subscribe;
    }
    case MqttPacketType::Suback: {
      MqttSuback suback;
      suback.packet_id = CORV_TRY(in.packet_id());
      while (!in.done()) {
        const std::uint8_t code = CORV_TRY(in.byte("a return code"));
        // The failure code 0x80 is 128, so the valid codes are not one unbroken range.
        if (code > 2 && code != kMqttSubackFailure)
          return codec_error(fmt::format("SUBACK return code {} is not 0, 1, 2 or 128", code));
        suback.return_codes.push_back(code);
      }
      return suback;
    }
    case MqttPacketType::Unsubscribe: {
      MqttUnsubscribe unsubscribe;
      unsubscribe.packet_id = CORV_TRY(in.packet_id());
      while (!in.done()) unsubscribe.topics.push_back(CORV_TRY(in.text("a topic filter")));
      if (unsubscribe.topics.empty()) return codec_error("UNSUBSCRIBE without a topic filter");
      return unsubscribe;
    }
    case MqttPacketType::Pingreq:
      CORV_TRY(in.finish());
      return MqttPingreq{};
    case MqttPacketType::Pingresp:
      CORV_TRY(in.finish());
      return MqttPingresp{};
    case MqttPacketType::Disconnect:
      CORV_TRY(in.finish());
      return MqttDisconnect{};
  }
  // Reached only by a value outside the enumerators, which decode_mqtt_packet does not let
  // through.
  return codec_error("unknown packet type");
}

// The fixed-header flags each type must carry; PUBLISH's flags are its own.
std::uint8_t required_flags(MqttPacketType type) {
  switch (type) {
    case MqttPacketType::Pubrel:
    case MqttPacketType::Subscribe:
    case MqttPacketType::Unsubscribe:
      return 0x02;
    // PUBLISH lands here too, but its callers never use this answer for it.
    default:
      return 0x00;
  }
}

// Collects a body apart from the caller's buffer, so a packet that fails halfway leaves nothing
// behind there. `body` is public because write_body appends the PUBLISH payload to it without a
// length, and write_mqtt_packet takes the finished bytes from it.
class BodyWriter {
 public:
  explicit BodyWriter(MqttPacketType type) : type_(type) {}
  void byte(std::uint8_t value) { body.push_back(static_cast<char>(value)); }
  void u16(std::uint16_t value) {
    byte(static_cast<std::uint8_t>(value >> 8));
    byte(static_cast<std::uint8_t>(value & 0xFF));
  }
  Status binary(std::string_view value, std::string_view what) {
    // The length goes out as two bytes, so a larger size would be cut by the cast below. It counts
    // bytes, not characters, and nothing is appended on failure.
    if (value.size() > 0xFFFF)
      return codec_error(fmt::format("{} of the {} is {} bytes; the limit is 65535", what, packet_name(type_),
                                     value.size()));
    u16(static_cast<std::uint16_t>(value.size()));
    body.append(value);
    return {};
  }
  Status packet_id(std::uint16_t id) {
    if (id == 0) return codec_error(fmt::format("{} needs a packet id other than 0", packet_name(type_)));
    u16(id);
    return {};
  }
  // Only checks and writes nothing, because the QoS is packed into flag bits in CONNECT and
  // PUBLISH but is a byte of its own in SUBSCRIBE.
  Status qos(std::uint8_t value, std::string_view what) {
    if (value > 2) return codec_error(fmt::format("{} of the {} is {}; QoS is 0, 1 or 2", what, packet_name(type_), value));
    return {};
  }
  std::string body;

 private:
  MqttPacketType type_;
};

// The body and the low four bits of the first byte.
Result<std::uint8_t> write_body(const MqttPacket& packet, BodyWriter& out) {
  // Each packet with a layout of its own returns from its branch; those with just an id, or
  // nothing, fall through to the end.
  const MqttPacketType type = mqtt_packet_type(packet);
  if (const auto* connect = std::get_if<MqttConnect>(&packet)) {
    if (connect->password && !connect->user_name) return codec_error("CONNECT carries a password without a user name");
    CORV_TRY(out.binary("MQTT", "the protocol name"));
    out.byte(4);
    std::uint8_t flags = connect->clean_session ? 0x02 : 0x00;
    if (connect->will) {
      // Must come before the shift: an unchecked QoS of 4 would become 0x20, the Will retain bit.
      CORV_TRY(out.qos(connect->will->qos, "the Will QoS"));
      flags |= 0x04 | static_cast<std::uint8_t>(connect->will->qos << 3) | (connect->will->retain ? 0x20 : 0x00);
    }
    if (connect->password) flags |= 0x40;
    if (connect->user_name) flags |= 0x80;
    out.byte(flags);
    out.u16(connect->keep_alive);
    CORV_TRY(out.binary(connect->client_id, "the client id"));
    if (connect->will) {
      CORV_TRY(out.binary(connect->will->topic, "the Will topic"));
      CORV_TRY(out.binary(connect->will->payload, "the Will message"));
    }
    if (connect->user_name) CORV_TRY(out.binary(*connect->user_name, "the user name"));
    if (connect->password) CORV_TRY(out.binary(*connect->password, "the password"));
    return 0;
  }
  if (const auto* connack = std::get_if<MqttConnack>(&packet)) {
    if (connack->return_code > 5)
      return codec_error(fmt::format("CONNACK return code {} is not one of 0 to 5", connack->return_code));
    out.byte(connack->session_present ? 1 : 0);
    out.byte(connack->return_code);
    return 0;
  }
  if (const auto* publish = std::get_if<MqttPublish>(&packet)) {
    CORV_TRY(out.qos(publish->qos, "the QoS"));
    CORV_TRY(out.binary(publish->topic, "the topic"));
    if (publish->qos > 0) CORV_TRY(out.packet_id(publish->packet_id));
    out.body.append(publish->payload);
    // A dup flag at QoS 0 is dropped, not reported; the decoder would refuse such a packet.
    const bool dup = publish->dup && publish->qos > 0;
    // Dup, QoS 1 and retain give 0x08 | 0x02 | 0x01 = 0x0B.
    return static_cast<std::uint8_t>((dup ? 0x08 : 0) | (publish->qos << 1) | (publish->retain ? 1 : 0));
  }
  if (const auto* subscribe = std::get_if<MqttSubscribe>(&packet)) {
    if (subscribe->filters.empty()) return codec_error("SUBSCRIBE needs at least one topic filter");
    CORV_TRY(out.packet_id(subscribe->packet_id));
    for (const auto& request : subscribe->filters) {
      CORV_TRY(out.binary(request.filter, "a topic filter"));
      CORV_TRY(out.qos(request.qos, "a requested QoS"));
      out.byte(request.qos);
    }
    return required_flags(type);
  }
  if (const auto* suback = std::get_if<MqttSuback>(&packet)) {
    CORV_TRY(out.packet_id(suback->packet_id));
    for (std::uint8_t code : suback->return_codes) {
      if (code > 2 && code != kMqttSubackFailure)
        return codec_error(fmt::format("SUBACK return code {} is not 0, 1, 2 or 128", code));
      out.byte(code);
    }
    return 0;
  }
  if (const auto* unsubscribe = std::get_if<MqttUnsubscribe>(&packet)) {
    if (unsubscribe->topics.empty()) return codec_error("UNSUBSCRIBE needs at least one topic filter");
    CORV_TRY(out.packet_id(unsubscribe->packet_id));
    for (const auto& topic : unsubscribe->topics) CORV_TRY(out.binary(topic, "a topic filter"));
    return required_flags(type);
  }
  std::optional<std::uint16_t> id;
  // Picks up packet_id from whichever alternative has one. PINGREQ, PINGRESP and DISCONNECT have
  // none, so id stays unset and their body stays empty.
  std::visit(
      [&](const auto& value) {
        if constexpr (requires { value.packet_id; }) id = value.packet_id;
      },
      packet);
  if (id) CORV_TRY(out.packet_id(*id));
  return required_flags(type);
}

}  // namespace

// Depends on the order of the variant's alternatives: MqttPublish at index 2 gives type 3. Moving
// an alternative would change what goes on the wire.
MqttPacketType mqtt_packet_type(const MqttPacket& packet) {
  return static_cast<MqttPacketType>(packet.index() + 1);
}

// Works on a view and removes nothing, so the caller drops the reported size itself and may call
// again for the next packet. An empty optional asks for more bytes, while an error is final for
// these bytes.
Result<std::optional<MqttDecoded>> decode_mqtt_packet(std::string_view buffer, std::size_t max_packet_size) {
  if (buffer.empty()) return std::nullopt;
  const auto first = static_cast<std::uint8_t>(buffer[0]);
  const std::uint8_t type_number = first >> 4;
  const std::uint8_t flags = first & 0x0F;
  if (type_number == 0 || type_number == 15)
    return codec_error(fmt::format("packet type {} is reserved", type_number));
  const auto type = static_cast<MqttPacketType>(type_number);
  if (type != MqttPacketType::Publish && flags != required_flags(type))
    return codec_error(fmt::format("{} with fixed-header flags {} instead of {}", packet_name(type), flags,
                                   required_flags(type)));

  std::size_t remaining = 0;
  std::size_t header = 1;
  // Seven bits per byte, lowest group first, with the top bit set while more follow: 0xC1 0x02 is
  // 65 + 2 * 128 = 321.
  for (std::size_t shift = 0;; shift += 7) {
    // header counts the type byte too, so 5 means four length bytes were read and the last still
    // announced another. Testing this before the buffer's size avoids waiting for a fifth byte.
    if (header == 5) return codec_error("the remaining length runs past four bytes");
    if (header >= buffer.size()) return std::nullopt;
    const auto digit = static_cast<std::uint8_t>(buffer[header++]);
    remaining |= static_cast<std::size_t>(digit & 0x7F) << shift;
    if (!(digit & 0x80)) break;
  }
  const std::size_t total = header + remaining;
  // Comes before the wait for the body, so a packet that is too large fails at once instead of
  // being buffered up to its announced size.
  if (total > max_packet_size)
    return codec_error(fmt::format("a {} of {} bytes is over the limit of {} bytes", packet_name(type), total,
                                   max_packet_size));
  if (buffer.size() < total) return std::nullopt;
  // Cut to exactly this packet, since the reader takes the end of its view as the end of the body
  // and the next packet may already follow.
  MqttPacket packet = CORV_TRY(decode_body(type, flags, buffer.substr(header, remaining)));
  return MqttDecoded{std::move(packet), total};
}

Result<std::size_t> write_mqtt_packet(const MqttPacket& packet, std::string& out, std::size_t max_packet_size) {
  const MqttPacketType type = mqtt_packet_type(packet);
  BodyWriter body(type);
  // Every check on the packet's content happens here, before `out` is changed.
  const std::uint8_t flags = CORV_TRY(write_body(packet, body));
  const std::size_t remaining = body.body.size();
  std::size_t length_bytes = 1;
  // One byte holds up to 127. For 321, 321 >> 7 is 2, so the loop runs once and two bytes are
  // needed.
  for (std::size_t rest = remaining >> 7; rest > 0; rest >>= 7) ++length_bytes;
  const std::size_t total = 1 + length_bytes + remaining;
  // The first limit is what four length bytes can express, the second the caller's. The text names
  // the smaller; the 5 there is the type byte plus four length bytes.
  if (remaining > kMqttMaxRemainingLength || total > max_packet_size)
    return codec_error(fmt::format("a {} of {} bytes is over the limit of {} bytes", packet_name(type), total,
                                   std::min(max_packet_size, kMqttMaxRemainingLength + 5)));
  out.reserve(out.size() + total);
  out.push_back(static_cast<char>((static_cast<std::uint8_t>(type) << 4) | flags));
  std::size_t rest = remaining;
  // Runs at least once, so an empty body still gets its length byte: PINGREQ is 0xC0 0x00. It
  // writes as many bytes as length_bytes counted, which `total` relies on.
  do {
    std::uint8_t digit = rest & 0x7F;
    rest >>= 7;
    if (rest > 0) digit |= 0x80;
    out.push_back(static_cast<char>(digit));
  } while (rest > 0);
  out.append(body.body);
  return total;
}

}  // namespace corvanite
