/*
 * Collects one hop's plaintext in a bounded buffer per direction and cuts the HTTP/1.1 head out of
 * such bytes. The WireCapture methods share one content under one mutex: record adds to it,
 * expect_received enlarges its received buffer, and take moves it out.
 */
#include "core/http/wire_capture.h"

#include "core/util/utf8.h"

#include <algorithm>

namespace corvanite {

void wire_capture_append(WireCaptureContent& capture, WireDirection direction, std::string_view bytes) {
  if (bytes.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  const bool sent = direction == WireDirection::Sent;
  std::uint64_t& total = sent ? capture.bytes_sent : capture.bytes_received;
  std::string& buffer = sent ? capture.sent : capture.received;
  // The offset is the total before this chunk, a position in the stream and not in the buffer:
  // with 8 MiB already kept, a further 100 bytes store nothing but still move the total on.
  const std::uint64_t offset = total;
  total += bytes.size();
  const std::size_t space = buffer.size() >= kWireCaptureMaxBytes ? 0 : kWireCaptureMaxBytes - buffer.size();
  if (space < bytes.size()) capture.truncated = true;
  buffer.append(bytes.substr(0, std::min(space, bytes.size())));
  if (capture.marks.size() < kWireCaptureMaxMarks) {
    capture.marks.push_back(WireTimeMark{now, offset, bytes.size(), direction});
  }
}

void WireCapture::record(WireDirection direction, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  wire_capture_append(content_, direction, bytes);
}

void WireCapture::expect_received(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  std::string& received = content_.received;
  // Only the room left under the cap counts: with 1 MiB held, 20 more expected reserve 8 MiB in
  // all.
  const std::uint64_t room = received.size() >= kWireCaptureMaxBytes ? 0 : kWireCaptureMaxBytes - received.size();
  const std::size_t wanted = received.size() + static_cast<std::size_t>(std::min(bytes, room));
  if (received.capacity() >= wanted) return;
  received.reserve(wanted);
  // Past what is there, the room is the string's own and not yet written: faulting its
  // pages in leaves the bytes as they are. (Rooms under 4 MiB are left to the reads.)
  prefault_.reset();
  prefault_.emplace(received.data() + received.size(), wanted - received.size());
}

WireCaptureContent WireCapture::take() {
  std::lock_guard lock(mutex_);
  prefault_.reset();
  WireCaptureContent out = std::move(content_);
  // A move leaves plain members as they were, so the old totals, truncated flag and start instant
  // would otherwise live on.
  content_ = WireCaptureContent{};
  return out;
}

std::string http1_head_text(std::string_view bytes) {
  const auto end = bytes.find("\r\n\r\n");
  if (end != std::string_view::npos) return utf8_lossy(bytes.substr(0, end + 4));
  return utf8_lossy(bytes.substr(0, std::min<std::size_t>(bytes.size(), 65'536)));
}

}  // namespace corvanite
