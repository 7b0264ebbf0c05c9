#pragma once
// The plaintext bytes of one hop's HTTP connection in both directions, with a time mark
// per recorded chunk. Bounded: 8 MiB kept per direction and 200,000 marks; the totals
// keep counting past the caps.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/huge_pages.h"

namespace corvanite {

inline constexpr std::size_t kWireCaptureMaxBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kWireCaptureMaxMarks = 200'000;

enum class WireDirection : std::uint8_t { Sent, Received };

struct WireTimeMark {
  std::chrono::steady_clock::time_point at;
  std::uint64_t offset = 0;  //!< position of the chunk's first byte in its direction's whole stream
  std::uint64_t length = 0;  //!< the chunk's full length, kept or not
  WireDirection direction = WireDirection::Sent;
};

//! What a capture holds; also the form taken out of it at the end of a hop.
struct WireCaptureContent {
  std::string sent;
  std::string received;
  std::vector<WireTimeMark> marks;
  std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  bool truncated = false;
};

//! Records one chunk (the capture's lock must be held by the caller, if shared).
void wire_capture_append(WireCaptureContent& capture, WireDirection direction, std::string_view bytes);

//! One hop's capture, shared between the capturing stream and the hop.
class WireCapture {
 public:
  void record(WireDirection direction, std::string_view bytes);
  //! Makes room at once for `bytes` more received bytes (within the cap), so that a large
  //! answer of known length is not copied into ever larger buffers as it arrives; a large
  //! room has its pages faulted in on a thread of their own, ahead of the reads filling it.
  void expect_received(std::uint64_t bytes);
  //! Moves the content out and leaves a fresh capture (start instant now) in its place.
  WireCaptureContent take();

 private:
  std::mutex mutex_;
  WireCaptureContent content_;
  //! The received room's pages being faulted in (stopped before the room leaves with `take`).
  std::optional<BackgroundPrefault> prefault_;
};

//! The HTTP/1.1 head at the start of `bytes`: up to and including the first CR LF CR LF,
//! else the first 65,536 bytes; decoded as lossy UTF-8.
std::string http1_head_text(std::string_view bytes);


}  // namespace corvanite
