// Wire capture bookkeeping, head texts, phase timings from time marks, telemetry form.

#include <gtest/gtest.h>

#include "core/http/http1_exchange.h"
#include "core/http/telemetry.h"
#include "core/http/wire_capture.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

// Ten bytes fit below the cap, so 10 of the 30 are kept while the total counts all 30. The mark
// gives the offset where the chunk began and its full length. The empty chunk leaves no mark.
TEST(WireCapture, ChunkStraddlingTheCapKeepsWhatFitsAndOneFullMark) {
  WireCaptureContent capture;
  wire_capture_append(capture, WireDirection::Received, std::string(kWireCaptureMaxBytes - 10, 'a'));
  wire_capture_append(capture, WireDirection::Received, std::string(30, 'b'));
  wire_capture_append(capture, WireDirection::Received, "");
  EXPECT_EQ(capture.received.size(), kWireCaptureMaxBytes);
  EXPECT_EQ(capture.received.substr(kWireCaptureMaxBytes - 10), std::string(10, 'b'));
  EXPECT_EQ(capture.bytes_received, kWireCaptureMaxBytes + 20);
  EXPECT_TRUE(capture.truncated);
  ASSERT_EQ(capture.marks.size(), 2u);
  EXPECT_EQ(capture.marks[1].offset, kWireCaptureMaxBytes - 10);
  EXPECT_EQ(capture.marks[1].length, 30u);
  wire_capture_append(capture, WireDirection::Received, "c");
  EXPECT_EQ(capture.marks.size(), 3u);  // a mark even when no byte was kept
  EXPECT_EQ(capture.sent.size(), 0u);
}

// The truncated flag is about bytes that were not kept, so running out of marks does not set it.
TEST(WireCapture, MarksStopAtTheirCapWhileTotalsGoOn) {
  WireCaptureContent capture;
  for (std::size_t i = 0; i < kWireCaptureMaxMarks + 5; ++i) wire_capture_append(capture, WireDirection::Sent, "x");
  EXPECT_EQ(capture.marks.size(), kWireCaptureMaxMarks);
  EXPECT_EQ(capture.bytes_sent, kWireCaptureMaxMarks + 5);
  EXPECT_FALSE(capture.truncated);
}

// The second take holds only "late": what was taken before is not seen again.
TEST(WireCapture, TakeLeavesAFreshCapture) {
  WireCapture capture;
  capture.record(WireDirection::Sent, "abc");
  auto taken = capture.take();
  EXPECT_EQ(taken.sent, "abc");
  capture.record(WireDirection::Sent, "late");
  EXPECT_EQ(capture.take().sent, "late");
}

TEST(WireCapture, ALargeExpectedAnswerKeepsEveryByteWhileItsRoomIsFaultedIn) {
  // Pieces as a socket gives them, into a room made (and being faulted in) ahead of them:
  // the bytes before the room, the pieces and the cap stay as they would be without it.
  WireCapture capture;
  capture.record(WireDirection::Received, "HTTP/1.1 200 OK\r\n\r\n");
  capture.expect_received(kWireCaptureMaxBytes + 4096);
  capture.expect_received(kWireCaptureMaxBytes);  // a second expectation finds the room made
  std::string expected = "HTTP/1.1 200 OK\r\n\r\n";
  // Piece lengths vary between 1 and 70,000 bytes and the letter changes with each piece, so a
  // lost, repeated or misplaced piece shows up in the comparison.
  for (std::size_t i = 0; expected.size() < kWireCaptureMaxBytes + 100; ++i) {
    const std::string piece(1 + (i * 7919) % 70'000, static_cast<char>('a' + i % 26));
    capture.record(WireDirection::Received, piece);
    expected += piece;
  }
  const auto taken = capture.take();
  EXPECT_EQ(taken.bytes_received, expected.size());
  EXPECT_TRUE(taken.truncated);
  ASSERT_EQ(taken.received.size(), kWireCaptureMaxBytes);
  // Compared inside EXPECT_TRUE, so a failure does not print two strings of many megabytes.
  EXPECT_TRUE(taken.received == std::string_view(expected).substr(0, kWireCaptureMaxBytes));
  // The capture left behind takes a new room and pieces of its own.
  capture.expect_received(6 * 1024 * 1024);
  capture.record(WireDirection::Received, "next");
  EXPECT_EQ(capture.take().received, "next");
}

TEST(WireCapture, HeadTextCases) {
  struct Case {
    std::string bytes;
    std::string head;
  };
  // A head longer than 65,536 bytes is returned whole when its blank line is found. Without a
  // blank line the text is cut at 65,536, and a shorter fragment such as `HTT` comes back as it
  // is. Each invalid byte becomes the three-byte replacement character.
  const std::string long_head = "HTTP/1.1 200 OK\r\nx: " + std::string(70'000, 'v') + "\r\n\r\n";
  const Case table[] = {
      {"HTTP/1.1 200 OK\r\na: b\r\n\r\nbody", "HTTP/1.1 200 OK\r\na: b\r\n\r\n"},
      {long_head + "body", long_head},
      {std::string(70'000, 'z'), std::string(65'536, 'z')},
      {"HTT", "HTT"},
      {"GET / HTTP/1.1\r\nx: \xFF\xC3\r\n\r\n", "GET / HTTP/1.1\r\nx: \xEF\xBF\xBD\xEF\xBF\xBD\r\n\r\n"},
  };
  for (const auto& c : table) EXPECT_EQ(http1_head_text(c.bytes), c.head);
}

TEST(PhaseTimings, DerivedFromTheCaptureMarks) {
  const auto sent_at = std::chrono::steady_clock::now();
  WireCaptureContent capture;
  // Writing lasts until the last sent mark, 2 ms. The wait runs from there to the first received
  // mark, 50 - 2 = 48 ms, and the download from that mark to the end, 100 - 50 = 50 ms. The head's
  // arrival at 60 ms plays no part here.
  capture.marks = {{sent_at, 0, 10, WireDirection::Sent},
                   {sent_at + 2ms, 10, 5, WireDirection::Sent},
                   {sent_at + 50ms, 0, 100, WireDirection::Received},
                   {sent_at + 90ms, 100, 100, WireDirection::Received}};
  TimingWaterfall timing;
  fill_http1_phase_timings(timing, capture, sent_at, sent_at + 60ms, sent_at + 100ms);
  EXPECT_EQ(timing.request_write_us, 2'000u);
  EXPECT_EQ(timing.ttfb_us, 48'000u);
  EXPECT_EQ(timing.content_download_us, 50'000u);

  // No received mark: the head's arrival stands in for the first byte.
  capture.marks.resize(2);
  fill_http1_phase_timings(timing, capture, sent_at, sent_at + 60ms, sent_at + 100ms);
  EXPECT_EQ(timing.request_write_us, 0u);
  EXPECT_EQ(timing.ttfb_us, 60'000u);
  EXPECT_EQ(timing.content_download_us, 40'000u);
}

TEST(Telemetry, EventFormAndNumbering) {
  // Microseconds become milliseconds rounded to two decimals, 1234.567 to 1234.57. A negative time
  // is shown as zero.
  EXPECT_EQ(format_elapsed_ms(1234567us), "+1234.57ms");
  EXPECT_EQ(format_elapsed_ms(0us), "+0.00ms");
  EXPECT_EQ(format_elapsed_ms(-5us), "+0.00ms");

  TelemetryContext silent;
  emit_telemetry_event(silent, "DNS Lookup", "x", 0);
  EXPECT_EQ(silent.seq.load(), 0u);  // no sink: no number used

  std::vector<StreamTelemetryEvent> events;
  TelemetryContext context;
  context.on_event = [&](StreamTelemetryEvent e) { events.push_back(std::move(e)); };
  // Five billion does not fit in 32 bits. The count stops at the largest value, 4294967295, where
  // a plain conversion would wrap to 705032704.
  emit_telemetry_event(context, "Request Sent", "GET http://h/ (HTTP/1.1)", 5'000'000'000ull);
  emit_telemetry_event(context, "Content Download", "2 bytes received", 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].seq, 1u);
  EXPECT_EQ(events[1].seq, 2u);
  EXPECT_EQ(events[0].bytes_transferred, 4294967295u);
  auto json = reader::to_json(events[1]);
  // The elapsed time differs on each run, so it is replaced before the text is compared. The
  // comparison also fixes the order of the fields.
  json["timestamp_ms"] = "+1.00ms";
  EXPECT_EQ(json.dump(),
            R"({"seq":2,"timestamp_ms":"+1.00ms","phase":"Content Download","message":"2 bytes received","bytes_transferred":2})");
}

}  // namespace
}  // namespace corvanite
