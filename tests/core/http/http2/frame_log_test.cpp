// The frame log decoded from captured bytes: names, flags, detail texts, the preface,
// cut-off frames, time order and the 5000-event cap.

#include <gtest/gtest.h>

#include "core/http/http2/frame_log.h"
#include "tests/core/http/http2/h2_peers.h"

namespace corvanite {
namespace {

using testing::h2_frame;

// The connection preface is 24 bytes long: 14 for the request-like line, 4 for two line ends, 2
// for "SM" and 4 more for line ends. The offsets expected below build on that length.
const std::string kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Writes the low `bytes` bytes of value, highest first, as HTTP/2 does on the wire: be(4096, 4)
// gives 00 00 10 00. Higher bits are dropped without notice, so the width must fit the value.
std::string be(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

TEST(H2FrameParse, DetailsFollowTheFrameType) {
  struct Case {
    std::string frame;
    std::string type;
    // Empty both when no bit is set and when the set bits have no name for that type, as in the
    // PRIORITY case with 0xff.
    std::vector<std::string> flags;
    std::string detail;
  };
  // A SETTINGS entry takes 6 bytes, 2 for the id and 4 for the value, so the stray "abc" is left
  // out of the text. The top bit of a stream id or window increment is reserved and masked off:
  // 0x80000005 reads as 5. Flag bytes are sums, for example 0x25 = 0x20 + 0x4 + 0x1.
  const std::vector<Case> cases = {
      {h2_frame(4, 0, 0, be(1, 2) + be(4096, 4) + be(2, 2) + be(0, 4)), "SETTINGS", {},
       "HEADER_TABLE_SIZE=4096, ENABLE_PUSH=0"},
      {h2_frame(4, 0, 0, ""), "SETTINGS", {}, "(no parameters)"},
      {h2_frame(4, 1, 0, ""), "SETTINGS", {"ACK"}, "settings acknowledged"},
      {h2_frame(4, 0, 0, be(7, 2) + be(9, 4) + "abc"), "SETTINGS", {}, "0x7=9"},
      {h2_frame(4, 0, 0, be(0, 2) + be(1, 4) + be(8, 2) + be(1, 4)), "SETTINGS", {}, "0x0=1, ENABLE_CONNECT_PROTOCOL=1"},
      {h2_frame(3, 0, 1, be(8, 4)), "RST_STREAM", {}, "error=CANCEL"},
      {h2_frame(3, 0, 1, be(0x1f, 4)), "RST_STREAM", {}, "error=0x1f"},
      {h2_frame(3, 0, 1, be(13, 4)), "RST_STREAM", {}, "error=HTTP_1_1_REQUIRED"},
      {h2_frame(3, 0, 1, "ab"), "RST_STREAM", {}, "2 bytes"},
      {h2_frame(7, 0, 0, be(5, 4) + be(0, 4) + "debug"), "GOAWAY", {}, "last_stream_id=5, error=NO_ERROR"},
      {h2_frame(7, 0, 0, be(0x80000005, 4) + be(0xff, 4)), "GOAWAY", {}, "last_stream_id=5, error=0xff"},
      {h2_frame(6, 1, 0, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)), "PING", {"ACK"},
       "opaque=0102030405060708"},
      {h2_frame(8, 0, 0, be(65535, 4)), "WINDOW_UPDATE", {}, "increment=65535"},
      {h2_frame(8, 0, 3, be(0x80000001, 4)), "WINDOW_UPDATE", {}, "increment=1"},
      {h2_frame(0x0a, 0xff, 0, std::string(12, 'z')), "UNKNOWN(0x0a)", {}, "12 bytes"},
      {h2_frame(0xff, 0, 0, ""), "UNKNOWN(0xff)", {}, "0 bytes"},
      {h2_frame(1, 0x25, 1, "abc"), "HEADERS", {"END_STREAM", "END_HEADERS", "PRIORITY"}, "HPACK header block (3 bytes)"},
      {h2_frame(9, 0x4, 1, "ab"), "CONTINUATION", {"END_HEADERS"}, "HPACK header block (2 bytes)"},
      {h2_frame(0, 0x9, 1, "hello"), "DATA", {"END_STREAM", "PADDED"}, "5 bytes of body data"},
      {h2_frame(2, 0xff, 1, "12345"), "PRIORITY", {}, "5 bytes"},
      {h2_frame(5, 0x0c, 1, "1234"), "PUSH_PROMISE", {"END_HEADERS", "PADDED"}, "4 bytes"},
  };
  for (const auto& c : cases) {
    const auto frames = parse_h2_frames(c.frame, WireDirection::Received);
    // Has to stop the test on failure, because the checks after it index frames[0].
    ASSERT_EQ(frames.size(), 1u) << c.detail;
    EXPECT_EQ(h2_frame_type_name(frames[0].type), c.type);
    // Names depend on the type as well as the bit: 0x1 is ACK on SETTINGS and PING but END_STREAM
    // on DATA and HEADERS.
    EXPECT_EQ(h2_frame_flag_names(frames[0].type, frames[0].flags), c.flags) << c.detail;
    EXPECT_EQ(frames[0].detail, c.detail);
  }
}

TEST(H2FrameParse, PrefaceIsSkippedOnlyWhenSent) {
  const std::string bytes = kPreface + h2_frame(4, 0, 0, "") + h2_frame(8, 0, 0, be(5177345, 4));
  const auto sent = parse_h2_frames(bytes, WireDirection::Sent);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, 4);
  // Offsets count from the start of the captured bytes, so the skipped preface still shifts the
  // first frame to 24.
  EXPECT_EQ(sent[0].offset, 24u);
  EXPECT_EQ(sent[1].detail, "increment=5177345");
  // The received direction reads the same 24 bytes as frames of their own.
  const auto received = parse_h2_frames(bytes, WireDirection::Received);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].offset, 0u);
  // The first three bytes of a frame header are its length, so 0x50 0x52 0x49 is taken as a huge
  // payload size. That runs far past the buffer, and the frame is still reported.
  EXPECT_EQ(received[0].length, 0x505249u);  // "PRI"
}

TEST(H2FrameParse, CutOffFrameIsTheLastAndKeepsItsDeclaredLength) {
  // The second frame would be 109 bytes; cutting it at 40 leaves the 9-byte header and 31 of its
  // 100 payload bytes.
  const std::string bytes = h2_frame(0, 0, 1, "abc") + h2_frame(0, 0, 1, std::string(100, 'd')).substr(0, 40);
  const auto frames = parse_h2_frames(bytes, WireDirection::Received);
  ASSERT_EQ(frames.size(), 2u);
  // The text uses the length from the header, not the 31 bytes that are there.
  EXPECT_EQ(frames[1].detail, "100 bytes of body data");
  EXPECT_EQ(frames[1].length, 100u);
  // Incomplete payloads of the decoded types fall back to the length text.
  EXPECT_EQ(parse_h2_frames(h2_frame(8, 0, 0, be(1, 4)).substr(0, 11), WireDirection::Received)[0].detail, "4 bytes");
  // Trailing bytes too short for a header are ignored.
  EXPECT_EQ(parse_h2_frames(h2_frame(4, 1, 0, "") + "12345678", WireDirection::Received).size(), 1u);
}

TEST(H2FrameEvents, TimeOrderAndMarks) {
  WireCaptureContent capture;
  const auto t0 = capture.started_at;
  using std::chrono::microseconds;
  // Sent: the preface and SETTINGS in one chunk at +10 us, a HEADERS frame at +30 us.
  const std::string first = kPreface + h2_frame(4, 0, 0, "");
  const std::string second = h2_frame(1, 0x5, 1, "abc");
  capture.sent = first + second;
  const std::string received = h2_frame(4, 0, 0, "") + h2_frame(4, 1, 0, "");
  capture.received = received;
  // A mark holds a time, an offset and length within its own direction's bytes, and the direction.
  // The last one starts at 33, after the preface (24) and an empty SETTINGS frame (9).
  capture.marks = {
      {t0 + microseconds(10), 0, first.size(), WireDirection::Sent},
      {t0 + microseconds(20), 0, received.size(), WireDirection::Received},
      {t0 + microseconds(30), first.size(), second.size(), WireDirection::Sent},
  };
  const H2FrameLog log = build_h2_frame_events(capture);
  ASSERT_EQ(log.events.size(), 4u);
  EXPECT_FALSE(log.truncated);
  // Both received frames lie in the one 18-byte chunk, so they share its time of 20.
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"sent", 10}, {"received", 20}, {"received", 20}, {"sent", 30}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Numbers start at 1 and follow the merged order of both directions, not the order within one.
    EXPECT_EQ(log.events[i].seq, i + 1);
    EXPECT_EQ(log.events[i].direction, expected[i].first);
    EXPECT_EQ(log.events[i].at_us, expected[i].second);
  }
  // Frames with equal times from one direction keep their order on the wire, so the
  // acknowledgement stays second.
  EXPECT_EQ(log.events[2].detail, "settings acknowledged");
  EXPECT_EQ(log.events[3].flags, (std::vector<std::string>{"END_STREAM", "END_HEADERS"}));
}

TEST(H2FrameEvents, FramesWithoutAMarkTakeTheStartAndComeFirst) {
  WireCaptureContent capture;
  capture.received = h2_frame(4, 0, 0, "") + h2_frame(4, 1, 0, "");
  capture.sent = h2_frame(8, 0, 0, be(1, 4));
  // Nine bytes cover just the first frame, a header without payload. The acknowledgement starts at
  // offset 9, past the end of the mark.
  capture.marks = {{capture.started_at + std::chrono::microseconds(5), 0, 9, WireDirection::Received}};
  const H2FrameLog log = build_h2_frame_events(capture);
  ASSERT_EQ(log.events.size(), 3u);
  // Two frames have time 0, and the tie puts the sent one first although the capture was filled
  // the other way round.
  EXPECT_EQ(log.events[0].direction, "sent");
  EXPECT_EQ(log.events[0].at_us, 0u);
  EXPECT_EQ(log.events[1].direction, "received");
  EXPECT_EQ(log.events[1].at_us, 0u);  // the second received frame lies outside the only mark
  EXPECT_EQ(log.events[1].detail, "settings acknowledged");
  // The first frame on the wire ends up last, since sorting goes by time and it is the one frame
  // with a mark.
  EXPECT_EQ(log.events[2].at_us, 5u);
}

TEST(H2FrameEvents, SixThousandFramesKeepFiveThousand) {
  WireCaptureContent capture;
  for (int i = 0; i < 3000; ++i) {
    capture.sent += h2_frame(0, 0, 1, "a");
    capture.received += h2_frame(0, 0, 1, "b");
  }
  // Without marks all 6000 frames get time 0, so the cut at 5000 keeps the 3000 sent ones and the
  // first 2000 received.
  const H2FrameLog log = build_h2_frame_events(capture);
  EXPECT_TRUE(log.truncated);
  ASSERT_EQ(log.events.size(), 5000u);
  EXPECT_EQ(log.events.front().seq, 1u);
  EXPECT_EQ(log.events.back().seq, 5000u);
  // Equal times keep sent before received.
  EXPECT_EQ(log.events[2999].direction, "sent");
  EXPECT_EQ(log.events[3000].direction, "received");

  // Exactly 5000 frames fit, so the flag must stay false until something is really dropped.
  WireCaptureContent exact;
  for (int i = 0; i < 5000; ++i) exact.received += h2_frame(0, 0, 1, "");
  EXPECT_FALSE(build_h2_frame_events(exact).truncated);
}

}  // namespace
}  // namespace corvanite
