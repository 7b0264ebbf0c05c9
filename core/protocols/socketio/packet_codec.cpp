/*
 * Converts Socket.IO packets between their text form and `SocketIoPacket`. Decoding eats the text
 * from the left in a fixed order: type digit, attachment count, namespace, acknowledgement id,
 * JSON payload; encoding writes the parts in that same order. Decoding failures come back as a
 * NetworkError quoting a shortened preview of the text.
 */
#include "core/protocols/socketio/packet_codec.h"

#include <charconv>

#include "core/jsonpath/value_text.h"
#include "core/reader/json_parser.h"
#include "core/util/text.h"
#include "core/util/whole_number.h"

namespace corvanite {

namespace {

constexpr std::size_t kPreviewBytes = 120;

std::unexpected<CoreError> invalid_packet(std::string_view why, std::string_view preview) {
  std::string message = "Invalid Socket.IO packet (";
  message += why;
  message += "): ";
  message += preview;
  return make_error(CoreErrorKind::NetworkError, std::move(message));
}

}  // namespace

// Texts up to 120 bytes come back whole. Longer ones are cut and get an ellipsis, which is 3 bytes
// in UTF-8, so a preview can reach 123 bytes.
std::string packet_preview(std::string_view text) {
  if (text.size() <= kPreviewBytes) return std::string(text);
  std::size_t length = kPreviewBytes;
  // Back off continuation bytes so that the cut never splits a character.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::string preview(text.substr(0, length));
  preview += "\u2026";
  return preview;
}

// For example, `51-/admin,12["x"]` gives type 5, 1 attachment, namespace "/admin", id 12 and the
// payload `["x"]`. Each step removes what it read from `rest`, so the steps cannot be reordered.
Result<SocketIoPacket> decode_socketio_packet(std::string_view text) {
  if (text.empty()) return invalid_packet("empty", "");
  auto fail = [text](std::string_view why) { return invalid_packet(why, packet_preview(text)); };

  // A non-ASCII first character starts with a byte above '6', so one byte decides.
  if (text[0] < '0' || text[0] > '6') return fail("unknown packet type");
  SocketIoPacket packet;
  packet.packet_type = static_cast<SocketIoPacketType>(text[0] - '0');
  std::string_view rest = text.substr(1);

  if (packet.packet_type == SocketIoPacketType::BinaryEvent || packet.packet_type == SocketIoPacketType::BinaryAck) {
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return fail("missing attachment count");
    const auto count = parse_whole_u64(rest.substr(0, dash));
    if (!count) return fail("bad attachment count");
    packet.attachments = *count;
    rest.remove_prefix(dash + 1);
  }

  if (rest.starts_with('/')) {
    const auto comma = rest.find(',');
    // Without a comma, `substr` takes everything left as the namespace, and there is no id or
    // payload.
    packet.namespace_ = std::string(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }

  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits > 0) {
    std::uint64_t id = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, id);
    // An id too long for 64 bits is skipped, and no id is kept.
    if (ec == std::errc{} && end == rest.data() + digits) packet.ack_id = id;
    // The digits are dropped even when no id was kept; otherwise they would be parsed as part of
    // the payload.
    rest.remove_prefix(digits);
  }

  // A payload is optional: blank text leaves `data` unset instead of failing as bad JSON.
  if (!trim_unicode_whitespace(rest).empty()) {
    auto data = reader::parse_json_value(rest, reader::RepeatedKeys::Merge);
    if (!data) return fail("payload is not JSON");
    packet.data = std::move(*data);
  }
  return packet;
}

std::string encode_socketio_packet(const SocketIoPacket& packet) {
  std::string text(1, static_cast<char>('0' + static_cast<std::uint8_t>(packet.packet_type)));
  if (packet.attachments != 0) {
    text += std::to_string(packet.attachments);
    text += '-';
  }
  // "/" is the default namespace and is left out. Any other one needs its comma even when nothing
  // follows, since the comma marks where the namespace ends.
  if (!packet.namespace_.empty() && packet.namespace_ != "/") {
    text += packet.namespace_;
    text += ',';
  }
  if (packet.ack_id) text += std::to_string(*packet.ack_id);
  if (packet.data) jsonpath::append_compact_json(text, *packet.data);
  return text;
}

}  // namespace corvanite
