#pragma once
// The text fields of a stream event: its capped data, the JSON test, and how a network
// chunk is shown (binary test and leading hex bytes).

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanite {

//! The most source bytes from which an event's `data` text is made.
inline constexpr std::size_t kEventDataCap = 16'384;

struct CappedData {
  std::string text;  //!< valid UTF-8 (invalid sequences replaced by U+FFFD)
  bool truncated = false;
};

//! At most `kEventDataCap` bytes, cut back to the start of a character the limit splits.
CappedData cap_event_data(std::string_view bytes);

//! One JSON object or array and nothing but white space around it; never for cut data.
bool data_is_json(std::string_view data, bool truncated);

//! A NUL byte or invalid UTF-8 within the first 4096 bytes (a character merely cut off
//! at that limit does not count).
bool chunk_is_binary(std::string_view bytes);

//! The first 64 bytes as lower-case hex pairs separated by single spaces.
std::string chunk_hex_preview(std::string_view bytes);

}  // namespace corvanite
