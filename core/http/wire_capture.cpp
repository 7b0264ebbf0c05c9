#include "core/http/wire_capture.h"

#include <algorithm>

namespace corvanite {

void wire_capture_append(WireCaptureContent& capture, WireDirection direction, std::string_view bytes) {
  if (bytes.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  const bool sent = direction == WireDirection::Sent;
  std::uint64_t& total = sent ? capture.bytes_sent : capture.bytes_received;
  std::string& buffer = sent ? capture.sent : capture.received;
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

WireCaptureContent WireCapture::take() {
  std::lock_guard lock(mutex_);
  WireCaptureContent out = std::move(content_);
  content_ = WireCaptureContent{};
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    const unsigned char c = at(i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    if (need == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Maximal subpart rule: a broken sequence is replaced once, up to the bad byte.
    std::size_t k = 1;
    for (; k <= need && i + k < bytes.size(); ++k) {
      const unsigned char b = at(i + k);
      const unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
      if (b < low || b > high) break;
    }
    if (k == need + 1) {
      out.append(bytes.substr(i, need + 1));
      i += need + 1;
    } else {
      out += kReplacement;
      i += k;
    }
  }
  return out;
}

std::string http1_head_text(std::string_view bytes) {
  const auto end = bytes.find("\r\n\r\n");
  if (end != std::string_view::npos) return lossy_utf8(bytes.substr(0, end + 4));
  return lossy_utf8(bytes.substr(0, std::min<std::size_t>(bytes.size(), 65'536)));
}

}  // namespace corvanite
