// The HTTP/2 write, first-byte and download phases taken from the capture's marks.

#include <gtest/gtest.h>

#include "core/http/http2/h2_timing.h"
#include "tests/core/http/http2/h2_peers.h"

namespace corvanite {
namespace {

using std::chrono::milliseconds;
using testing::h2_frame;

// Checks how the marks of a capture become the write, first-byte and download phases. Each mark
// ties an instant to an offset and length in the sent or received bytes, so the code under test
// has to find the frames in those bytes and then look up when they passed. The second test gives
// it no bytes at all.
TEST(H2Timing, PhasesFollowTheRequestEndAndTheFirstResponseHead) {
  WireCaptureContent capture;
  const auto t0 = capture.started_at;
  const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  const std::string opening = preface + h2_frame(4, 0, 0, "");
  const std::string headers = h2_frame(1, 0x4, 1, "h");
  const std::string data = h2_frame(0, 0x1, 1, "body");  // ends stream 1
  capture.sent = opening + headers + data;
  const std::string settings = h2_frame(4, 0, 0, "");
  const std::string response = h2_frame(1, 0x4, 1, "r") + h2_frame(0, 0x1, 1, "ok");
  capture.received = settings + response;
  // The marks cover both strings without gaps, one mark per write or read; the server's SETTINGS
  // has its own mark at 10 ms.
  capture.marks = {
      {t0 + milliseconds(0), 0, opening.size(), WireDirection::Sent},
      {t0 + milliseconds(1), opening.size(), headers.size(), WireDirection::Sent},
      {t0 + milliseconds(2), opening.size() + headers.size(), data.size(), WireDirection::Sent},
      {t0 + milliseconds(10), 0, settings.size(), WireDirection::Received},
      {t0 + milliseconds(50), settings.size(), response.size(), WireDirection::Received},
  };
  const H2TimingInstants instants = h2_timing_instants(capture);
  ASSERT_TRUE(instants.last_sent);
  ASSERT_TRUE(instants.first_received);
  EXPECT_EQ(*instants.last_sent, t0 + milliseconds(2));
  // The SETTINGS frame at 10 ms is not a response head, so the first byte counts from 50 ms.
  EXPECT_EQ(*instants.first_received, t0 + milliseconds(50));

  TimingWaterfall timing;
  // Write runs 0 to 2 ms, first byte 2 to 50 ms and download 50 to 100 ms; the 55 ms passed in
  // gives way to the captured 50 ms.
  fill_http2_phase_timings(timing, capture, t0, t0 + milliseconds(55), t0 + milliseconds(100));
  EXPECT_EQ(timing.request_write_us, 2'000u);
  EXPECT_EQ(timing.ttfb_us, 48'000u);
  EXPECT_EQ(timing.content_download_us, 50'000u);
}

TEST(H2Timing, MissingFramesFallBackToTheHopsInstants) {
  WireCaptureContent capture;
  const auto t0 = capture.started_at;
  TimingWaterfall timing;
  // With an empty capture the write phase is zero, and the arguments alone give 30 - 1 = 29 ms and
  // 40 - 30 = 10 ms.
  fill_http2_phase_timings(timing, capture, t0 + milliseconds(1), t0 + milliseconds(30), t0 + milliseconds(40));
  EXPECT_EQ(timing.request_write_us, 0u);
  EXPECT_EQ(timing.ttfb_us, 29'000u);
  EXPECT_EQ(timing.content_download_us, 10'000u);
}

}  // namespace
}  // namespace corvanite
