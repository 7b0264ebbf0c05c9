/*
 * Splits each direction's captured bytes into HTTP/2 frames, puts both directions on one timeline
 * and renders each frame as an event with readable names and a short detail. build_h2_frame_events
 * drives the work: it parses sent and received bytes apart, finds each frame's time from the
 * capture's marks, sorts by time and only then cuts to the limit. Header fields are decoded even
 * when the payload was captured in part; the detail then falls back to the declared size. The
 * naming functions accept every value and return hex for types, settings and error codes they
 * don't know.
 */
#include "core/http/http2/frame_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

namespace corvanite {

namespace {

constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// Three bytes of length, one of type, one of flags and four of stream id.
constexpr std::size_t kFrameHeaderBytes = 9;

// The values are the wire's type codes, and h2_frame_type_name uses the same numbers as indexes
// into its table.
enum FrameType : std::uint8_t {
  kData = 0, kHeaders = 1, kPriority = 2, kRstStream = 3, kSettings = 4,
  kPushPromise = 5, kPing = 6, kGoaway = 7, kWindowUpdate = 8, kContinuation = 9,
};

std::uint32_t be24(const unsigned char* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]; }
// Each byte is widened before the shift: as a plain int, a first byte of 0x80 or more would not
// fit once moved up by 24 bits.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::string sized(std::uint32_t length) { return fmt::format("{} bytes", length); }

// `payload` holds the captured part of the payload; `complete` says whether all of it was captured.
std::string frame_detail(std::uint8_t type, std::uint8_t flags, std::uint32_t length, const unsigned char* payload,
                         bool complete) {
  switch (type) {
    case kData: return fmt::format("{} bytes of body data", length);
    case kHeaders:
    case kContinuation: return fmt::format("HPACK header block ({} bytes)", length);
    case kRstStream:
      // Both conditions guard the read: `complete` alone says nothing about a declared length
      // under four bytes.
      if (complete && length >= 4) return "error=" + h2_error_code_name(be32(payload));
      return sized(length);
    case kSettings: {
      // Tested before completeness because an acknowledgement is told by its flag alone and needs
      // no payload.
      if (flags & 0x1) return "settings acknowledged";
      if (!complete) return sized(length);
      std::vector<std::string> entries;
      // Each entry is a two-byte id and a four-byte value, so 00 04 00 00 ff ff gives
      // "INITIAL_WINDOW_SIZE=65535". A tail shorter than six bytes is ignored.
      for (std::uint32_t at = 0; at + 6 <= length; at += 6) {
        entries.push_back(fmt::format("{}={}", h2_setting_name(be16(payload + at)), be32(payload + at + 2)));
      }
      if (entries.empty()) return "(no parameters)";
      return fmt::format("{}", fmt::join(entries, ", "));
    }
    case kPing: {
      if (!complete) return sized(length);
      std::string hex = "opaque=";
      for (std::uint32_t i = 0; i < length; ++i) hex += fmt::format("{:02x}", payload[i]);
      return hex;
    }
    case kGoaway:
      if (complete && length >= 8) {
        // The top bit of the stream id is reserved in HTTP/2 and masked off, here as in the frame
        // header and the window increment.
        return fmt::format("last_stream_id={}, error={}", be32(payload) & 0x7fffffffu,
                           h2_error_code_name(be32(payload + 4)));
      }
      return sized(length);
    case kWindowUpdate:
      if (complete && length >= 4) return fmt::format("increment={}", be32(payload) & 0x7fffffffu);
      return sized(length);
    default: return sized(length);
  }
}

}  // namespace

std::string h2_frame_type_name(std::uint8_t type) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "DATA", "HEADERS", "PRIORITY", "RST_STREAM", "SETTINGS", "PUSH_PROMISE", "PING", "GOAWAY", "WINDOW_UPDATE",
      "CONTINUATION"};
  if (type < kNames.size()) return std::string(kNames[type]);
  return fmt::format("UNKNOWN(0x{:02x})", type);
}

std::vector<std::string> h2_frame_flag_names(std::uint8_t type, std::uint8_t flags) {
  struct Flag {
    std::uint8_t bit;
    const char* name;
  };
  std::vector<Flag> defined;
  // The same bit means different things by type: 0x1 is END_STREAM on DATA but ACK on SETTINGS.
  // HEADERS with flags 0x05 gives END_STREAM and END_HEADERS; set bits that the type's list lacks
  // are left out.
  switch (type) {
    case kData: defined = {{0x1, "END_STREAM"}, {0x8, "PADDED"}}; break;
    case kHeaders: defined = {{0x1, "END_STREAM"}, {0x4, "END_HEADERS"}, {0x8, "PADDED"}, {0x20, "PRIORITY"}}; break;
    case kSettings:
    case kPing: defined = {{0x1, "ACK"}}; break;
    case kPushPromise: defined = {{0x4, "END_HEADERS"}, {0x8, "PADDED"}}; break;
    case kContinuation: defined = {{0x4, "END_HEADERS"}}; break;
    default: break;
  }
  std::vector<std::string> names;
  for (const auto& flag : defined) {
    if (flags & flag.bit) names.emplace_back(flag.name);
  }
  return names;
}

std::string h2_error_code_name(std::uint32_t code) {
  // The code is the index, so the order must follow the protocol's numbering from 0 to 13; 14
  // comes out as "0xe".
  static constexpr std::array<std::string_view, 14> kNames = {
      "NO_ERROR",         "PROTOCOL_ERROR", "INTERNAL_ERROR",  "FLOW_CONTROL_ERROR", "SETTINGS_TIMEOUT",
      "STREAM_CLOSED",    "FRAME_SIZE_ERROR", "REFUSED_STREAM", "CANCEL",            "COMPRESSION_ERROR",
      "CONNECT_ERROR",    "ENHANCE_YOUR_CALM", "INADEQUATE_SECURITY", "HTTP_1_1_REQUIRED"};
  if (code < kNames.size()) return std::string(kNames[code]);
  return fmt::format("0x{:x}", code);
}

std::string h2_setting_name(std::uint16_t id) {
  switch (id) {
    case 1: return "HEADER_TABLE_SIZE";
    case 2: return "ENABLE_PUSH";
    case 3: return "MAX_CONCURRENT_STREAMS";
    case 4: return "INITIAL_WINDOW_SIZE";
    case 5: return "MAX_FRAME_SIZE";
    case 6: return "MAX_HEADER_LIST_SIZE";
    case 8: return "ENABLE_CONNECT_PROTOCOL";
    default: return fmt::format("0x{:x}", id);
  }
}

std::vector<ParsedH2Frame> parse_h2_frames(std::string_view bytes, WireDirection direction) {
  std::vector<ParsedH2Frame> frames;
  std::size_t position = 0;
  if (direction == WireDirection::Sent && bytes.size() >= kClientPreface.size() &&
      bytes.substr(0, kClientPreface.size()) == kClientPreface) {
    // Offsets still count from the start of the stream, so the first frame after the preface sits
    // at 24. Without this skip the preface text would be read as a frame header.
    position = kClientPreface.size();
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // A remainder shorter than a header ends the loop and yields no frame.
  while (position + kFrameHeaderBytes <= bytes.size()) {
    const unsigned char* header = data + position;
    ParsedH2Frame frame;
    frame.length = be24(header);
    frame.type = header[3];
    frame.flags = header[4];
    frame.stream_id = be32(header + 5) & 0x7fffffffu;
    frame.offset = position;
    frame.direction = direction;
    const std::size_t payload_at = position + kFrameHeaderBytes;
    // The loop condition keeps payload_at within the bytes, so this subtraction can't wrap.
    const bool complete = bytes.size() - payload_at >= frame.length;
    frame.detail = frame_detail(frame.type, frame.flags, frame.length, data + payload_at, complete);
    frames.push_back(std::move(frame));
    // Advances by the declared length, captured or not. A payload cut short puts the position past
    // the end, so such a frame is the last one.
    position = payload_at + frames.back().length;
  }
  return frames;
}

H2FrameLog build_h2_frame_events(const WireCaptureContent& capture) {
  auto frames = parse_h2_frames(capture.sent, WireDirection::Sent);
  auto received = parse_h2_frames(capture.received, WireDirection::Received);
  frames.insert(frames.end(), std::make_move_iterator(received.begin()), std::make_move_iterator(received.end()));

  // A frame's time is that of the first chunk of its direction holding its first byte.
  // Both the frames and a direction's marks ascend by offset, so one cursor per
  // direction finds them in one pass.
  struct Timed {
    // Only the time and an index are sorted; the frames stay in place and are looked up
    // afterwards.
    std::chrono::steady_clock::time_point at;
    std::size_t index;
  };
  std::vector<Timed> timed;
  timed.reserve(frames.size());
  std::array<std::vector<const WireTimeMark*>, 2> marks;
  // The direction's numeric value picks the slot here and in `cursor`, so it must stay 0 or 1.
  for (const auto& mark : capture.marks) marks[static_cast<int>(mark.direction)].push_back(&mark);
  std::array<std::size_t, 2> cursor{0, 0};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int d = static_cast<int>(frames[i].direction);
    const auto& list = marks[d];
    // A reference, so progress carries over to the direction's next frame. With marks covering
    // bytes 0–99 and 100–149, a frame at offset 100 passes the first mark, which ends at 100, and
    // takes the second.
    std::size_t& c = cursor[d];
    while (c < list.size() && list[c]->offset + list[c]->length <= frames[i].offset) ++c;
    std::optional<std::chrono::steady_clock::time_point> at;
    if (c < list.size() && list[c]->offset <= frames[i].offset) at = list[c]->at;
    // A frame that no mark covers gets the capture's start, and so shows at 0 microseconds.
    timed.push_back({at.value_or(capture.started_at), i});
  }
  // Frames that begin in one chunk share its time, so ties are normal. The stable sort keeps them
  // in stream order, with sent frames before received ones at the same instant.
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });

  H2FrameLog log;
  log.truncated = timed.size() > kMaxH2FrameEvents;
  // Cutting after the sort keeps the earliest frames of both directions together, not all of the
  // sent ones first.
  const std::size_t kept = std::min(timed.size(), kMaxH2FrameEvents);
  log.events.reserve(kept);
  for (std::size_t k = 0; k < kept; ++k) {
    const ParsedH2Frame& frame = frames[timed[k].index];
    H2FrameEvent event;
    event.seq = static_cast<std::uint32_t>(k + 1);
    event.direction = frame.direction == WireDirection::Sent ? "sent" : "received";
    // A time at or before the start becomes 0; a negative difference cast to unsigned would turn
    // into a huge number.
    event.at_us = timed[k].at > capture.started_at
                      ? static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::microseconds>(timed[k].at - capture.started_at)
                                .count())
                      : 0;
    event.frame_type = h2_frame_type_name(frame.type);
    event.stream_id = frame.stream_id;
    event.length = frame.length;
    event.flags = h2_frame_flag_names(frame.type, frame.flags);
    event.detail = frame.detail;
    log.events.push_back(std::move(event));
  }
  return log;
}

}  // namespace corvanite
