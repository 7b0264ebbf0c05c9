#pragma once
// Whether a response is shown live while it arrives, and how: decided from the request
// and the response head alone, before any body byte is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/streaming/stream_types.h"

namespace corvanite {

//! Response header pairs as the exchanges hold them: (lower-case name, value bytes).
using StreamHeaders = std::vector<std::pair<std::string, std::string>>;

//! Streams start at this announced length whatever their type: 1 MiB.
inline constexpr std::uint64_t kDownloadStreamThreshold = 1'048'576;

//! The facts besides the head that rule a stream out.
struct StreamEligibility {
  bool has_sink = false;
  std::string_view method;  //!< upper-case method text
  bool follow_redirects = true;
  bool digest_challenge_pending = false;
  std::uint16_t status = 0;
};

//! False for HEAD, 204 and 304, a redirect that will be followed (a 3xx with `Location`),
//! a 401 that the Digest retry will answer, and without a sink.
bool response_may_stream(const StreamEligibility& facts, const StreamHeaders& headers);

//! The stream mode of a response by its type and length, or none (read it whole).
std::optional<StreamMode> detect_stream_mode(const StreamHeaders& headers);

//! First value of a header (the name in lower case), when present.
const std::string* find_stream_header(const StreamHeaders& headers, std::string_view lower_name);

//! The header value when every byte is visible ASCII or a tab.
std::optional<std::string> visible_ascii_value(const std::string* value);

//! The media type of `Content-Type`: before the first ";", trimmed, ASCII lower case;
//! empty when absent or not visible ASCII.
std::string stream_media_type(const StreamHeaders& headers);

//! `Content-Length` as an unsigned 64-bit number: visible ASCII, trimmed, one optional
//! leading "+", digits only, no overflow.
std::optional<std::uint64_t> stream_content_length(const StreamHeaders& headers);

}  // namespace corvanite
