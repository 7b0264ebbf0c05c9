#include "core/servers/ws_frame_limit.h"

#include <algorithm>

namespace corvanite {

bool WsFrameHeaderScanner::scan(std::span<const unsigned char> bytes) {
  std::size_t at = 0;
  while (!refused_ && at < bytes.size()) {
    if (payload_left_ > 0) {
      const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, bytes.size() - at));
      payload_left_ -= skip;
      at += skip;
      continue;
    }
    header_[header_have_++] = bytes[at++];
    if (header_have_ == 2) {
      // The second byte tells how long the whole header is: the mask bit adds the key,
      // a length of 126 or 127 a 16- or 64-bit extended length.
      const unsigned length7 = header_[1] & 0x7F;
      header_need_ = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0) + ((header_[1] & 0x80) ? 4 : 0);
    }
    if (header_have_ < header_need_) continue;
    const unsigned length7 = header_[1] & 0x7F;
    std::uint64_t length = length7;
    const std::size_t extended = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
    if (extended > 0) {
      length = 0;
      for (std::size_t i = 0; i < extended; ++i) length = (length << 8) | header_[2 + i];
    }
    if (length > max_payload_) {
      refused_ = true;
      break;
    }
    payload_left_ = length;
    header_have_ = 0;
    header_need_ = 2;
  }
  return !refused_;
}

}  // namespace corvanite
