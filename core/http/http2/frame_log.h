#pragma once
// The HTTP/2 frames of a hop, decoded from the captured plaintext bytes and stamped
// with the capture's time marks. Works on any bytes: what is not HTTP/2 still splits
// into (meaningless) frames until the bytes run out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/execution_result.h"
#include "core/http/wire_capture.h"

namespace corvanite {

//! The most frame events a result carries.
inline constexpr std::size_t kMaxH2FrameEvents = 5000;

struct ParsedH2Frame {
  std::string detail;
  std::uint64_t offset = 0;  //!< position of the frame's first header byte in its direction's stream
  std::uint32_t stream_id = 0;
  std::uint32_t length = 0;  //!< the payload length the header declares
  WireDirection direction = WireDirection::Sent;
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
};

//! Every frame found in one direction's captured bytes, in stream order. The sent
//! direction skips a leading client connection preface.
std::vector<ParsedH2Frame> parse_h2_frames(std::string_view bytes, WireDirection direction);

struct H2FrameLog {
  std::vector<H2FrameEvent> events;  //!< at most kMaxH2FrameEvents, in time order
  bool truncated = false;            //!< more frames were found than kept
};

H2FrameLog build_h2_frame_events(const WireCaptureContent& capture);

//! "DATA", "HEADERS", ... or "UNKNOWN(0x0a)".
std::string h2_frame_type_name(std::uint8_t type);
//! The names of the set flags that the type defines, lowest bit first.
std::vector<std::string> h2_frame_flag_names(std::uint8_t type, std::uint8_t flags);
//! "NO_ERROR" ... "HTTP_1_1_REQUIRED", else "0x" and lowercase hex.
std::string h2_error_code_name(std::uint32_t code);
//! "HEADER_TABLE_SIZE" ... "ENABLE_CONNECT_PROTOCOL", else "0x" and lowercase hex.
std::string h2_setting_name(std::uint16_t id);

}  // namespace corvanite
