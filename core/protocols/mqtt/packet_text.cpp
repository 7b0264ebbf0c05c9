/*
 * Turns MQTT packets into live entries, builds their wire form and words connection errors. Both
 * `describe_mqtt_packet` overloads go through the visitor `Describe`, which returns the entry and
 * its payload as a pair; the payload stays empty for everything but a PUBLISH. A refused CONNACK
 * takes its note from `mqtt_connack_refusal`, which wraps the reason found by
 * `mqtt_connack_reason`. Nothing here keeps state between calls, so the functions can be called in
 * any order.
 */
#include "core/protocols/mqtt/packet_text.h"

#include <fmt/core.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

namespace corvanite {

namespace {

std::string id_tag(std::uint16_t packet_id) { return "id " + std::to_string(packet_id); }

// Shared start of the acknowledgement, subscribe and unsubscribe entries: marks the packet as
// control and makes the id its first tag. SUBSCRIBE, SUBACK and UNSUBSCRIBE then add a name on
// top.
LivePacket id_only(std::string_view kind, std::uint16_t packet_id) {
  LivePacket packet = live_packet_new(kind);
  packet.control = true;
  packet.tags.push_back(id_tag(packet_id));
  return packet;
}

// Joins the formatted items with ", " in list order, so "a" and "b" give "a, b" and an empty list
// gives "". The separator depends on the text built so far, not on an index.
template <class List, class Format>
std::string joined(const List& items, Format format) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += format(item);
  }
  return out;
}

// One overload per packet type, picked by `std::visit`. A type added to the variant without a
// matching overload stops the build instead of going unshown. Each overload sets `control` except
// the one for PUBLISH, the packet that carries application data.
struct Describe {
  std::pair<LivePacket, std::string> operator()(const MqttConnect& connect) const {
    LivePacket packet = live_packet_new("connect");
    packet.control = true;
    packet.name = connect.client_id;
    packet.tags.push_back(fmt::format("keep-alive {}s", connect.keep_alive));
    if (connect.clean_session) packet.tags.emplace_back("clean session");
    if (connect.user_name) packet.tags.push_back("user " + *connect.user_name);
    if (connect.will) packet.note = fmt::format("Last Will on {} (QoS {})", connect.will->topic, connect.will->qos);
    return {std::move(packet), {}};
  }
  std::pair<LivePacket, std::string> operator()(const MqttConnack& connack) const {
    LivePacket packet = live_packet_new("connack");
    packet.control = true;
    packet.tags.push_back(fmt::format("code {}", connack.return_code));
    if (connack.session_present) packet.tags.emplace_back("session present");
    // Code 0 means the connection was accepted, so it gets no note. Code 5 gives "The broker
    // refused the connection: not authorized (CONNACK return code 5)".
    if (connack.return_code != 0) packet.note = mqtt_connack_refusal(connack.return_code);
    return {std::move(packet), {}};
  }
  std::pair<LivePacket, std::string> operator()(const MqttPublish& publish) const {
    LivePacket packet = live_packet_new("publish");
    packet.name = publish.topic;
    packet.tags.push_back("QoS " + std::to_string(publish.qos));
    if (publish.retain) packet.tags.emplace_back("retained");
    if (publish.dup) packet.tags.emplace_back("dup");
    // MQTT never uses 0 as a packet id, and a QoS 0 PUBLISH has none, so 0 here means there is no
    // id to show.
    if (publish.packet_id != 0) packet.tags.push_back(id_tag(publish.packet_id));
    return {std::move(packet), publish.payload};
  }
  std::pair<LivePacket, std::string> operator()(const MqttPuback& p) const { return {id_only("puback", p.packet_id), {}}; }
  std::pair<LivePacket, std::string> operator()(const MqttPubrec& p) const { return {id_only("pubrec", p.packet_id), {}}; }
  std::pair<LivePacket, std::string> operator()(const MqttPubrel& p) const { return {id_only("pubrel", p.packet_id), {}}; }
  std::pair<LivePacket, std::string> operator()(const MqttPubcomp& p) const {
    return {id_only("pubcomp", p.packet_id), {}};
  }
  std::pair<LivePacket, std::string> operator()(const MqttSubscribe& subscribe) const {
    LivePacket packet = id_only("subscribe", subscribe.packet_id);
    packet.name = joined(subscribe.filters,
                         [](const MqttTopicRequest& f) { return fmt::format("{} (QoS {})", f.filter, f.qos); });
    return {std::move(packet), {}};
  }
  std::pair<LivePacket, std::string> operator()(const MqttSuback& suback) const {
    LivePacket packet = id_only("suback", suback.packet_id);
    // A SUBACK holds one code per requested filter, in the order of the SUBSCRIBE, so the names
    // line up with that entry's filters. Codes 1 and `kMqttSubackFailure` read "granted QoS 1,
    // refused".
    packet.name = joined(suback.return_codes, [](std::uint8_t code) {
      return code == kMqttSubackFailure ? std::string("refused") : fmt::format("granted QoS {}", code);
    });
    return {std::move(packet), {}};
  }
  std::pair<LivePacket, std::string> operator()(const MqttUnsubscribe& unsubscribe) const {
    LivePacket packet = id_only("unsubscribe", unsubscribe.packet_id);
    packet.name = joined(unsubscribe.topics, [](const std::string& t) { return t; });
    return {std::move(packet), {}};
  }
  std::pair<LivePacket, std::string> operator()(const MqttUnsuback& p) const {
    return {id_only("unsuback", p.packet_id), {}};
  }
  std::pair<LivePacket, std::string> operator()(const MqttPingreq&) const { return control("pingreq"); }
  std::pair<LivePacket, std::string> operator()(const MqttPingresp&) const { return control("pingresp"); }
  std::pair<LivePacket, std::string> operator()(const MqttDisconnect&) const { return control("disconnect"); }

  // For the packets without fields worth showing: kind and control flag only, with no tags, name
  // or payload.
  static std::pair<LivePacket, std::string> control(std::string_view kind) {
    LivePacket packet = live_packet_new(kind);
    packet.control = true;
    return {std::move(packet), {}};
  }
};

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run and callers
// need not copy it. Code 0 also falls to the default and gives "".
std::string_view mqtt_connack_reason(std::uint8_t return_code) {
  switch (return_code) {
    case 1: return "unacceptable protocol version (the broker does not accept MQTT 3.1.1)";
    case 2: return "client identifier rejected (try another Client ID)";
    case 3: return "server unavailable";
    case 4: return "bad user name or password";
    case 5: return "not authorized";
    default: return "";
  }
}

std::string mqtt_connack_refusal(std::uint8_t return_code) {
  return fmt::format("The broker refused the connection: {} (CONNACK return code {})", mqtt_connack_reason(return_code),
                     return_code);
}

std::pair<LivePacket, std::string> describe_mqtt_packet(const MqttPacket& packet) {
  return std::visit(Describe{}, packet);
}

// Avoids copying a message that may be many megabytes. The payload is moved out before the visitor
// runs, because the PUBLISH overload copies whatever payload it finds; by then that is an empty
// string. Other packet types have no payload to save and are described as usual.
std::pair<LivePacket, std::string> describe_mqtt_packet(MqttPacket&& packet) {
  auto* publish = std::get_if<MqttPublish>(&packet);
  if (publish == nullptr) return std::visit(Describe{}, packet);
  std::string payload = std::move(publish->payload);
  // A moved-from string is valid but its content is unspecified, so it is cleared to make sure the
  // visitor copies nothing.
  publish->payload.clear();
  return {Describe{}(*publish).first, std::move(payload)};
}

Result<std::size_t> encode_mqtt_packet(const MqttPacket& packet, std::string& out) {
  // The size limit is handed to the codec, so an oversized packet comes back as an ordinary
  // encoding error, which is then reworded as a `CoreError`.
  auto written = write_mqtt_packet(packet, out, kMqttClientMaxPacket);
  if (!written) {
    return make_error(CoreErrorKind::InvalidConfig, "Could not encode the MQTT packet: " + written.error().message);
  }
  return *written;
}

std::string describe_mqtt_io_error(const boost::system::error_code& error) {
  namespace errc = boost::asio::error;
  if (error == errc::connection_reset) return "Connection reset by the broker";
  if (error == errc::connection_aborted) return "Connection aborted";
  if (error == errc::broken_pipe) return "Connection lost (broken pipe)";
  // Over TLS, a peer that drops the connection without the closing handshake shows up as
  // `stream_truncated` rather than `eof`. To the user both are the same event, so they share one
  // text.
  if (error == errc::eof || error == boost::asio::ssl::error::stream_truncated) return "The broker closed the connection";
  return "Network error: " + error.message();
}

}  // namespace corvanite
