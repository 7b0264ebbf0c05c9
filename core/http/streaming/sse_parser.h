#pragma once
// Server-Sent Events read from body pieces that arrive at arbitrary boundaries: lines
// end at LF, CR or CR LF (also split across pieces), fields fill the event being
// built, a blank line dispatches it. Buffers are bounded: a line is cut at 16 MiB and
// an event's data stops growing past 16 MiB.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

//! Lines longer than this go to the field reader in pieces: 16 MiB.
inline constexpr std::size_t kMaxStreamLineBytes = 16'777'216;

struct SseEvent {
  std::string event;  //!< the "event" field, or "message"
  std::string data;   //!< the data lines joined by LF
  std::optional<std::string> id;
  std::optional<std::uint32_t> retry;
  std::uint64_t bytes = 0;  //!< body bytes consumed since the previous dispatched event
};

class SseParser {
 public:
  //! Consumes one piece; with `final`, a last event without its blank line is delivered.
  void feed(std::string_view piece, bool final, std::vector<SseEvent>& out);

  //! One line without its terminator (the line buffer's content).
  void sse_process_line(std::vector<SseEvent>& out);
  void sse_dispatch_event(std::vector<SseEvent>& out);

 private:
  void consume(std::string_view bytes, std::vector<SseEvent>& out);

  std::string line_;
  bool cr_pending_ = false;
  bool bom_handled_ = false;
  std::string bom_prefix_;  //!< the start of a byte-order mark split across pieces
  std::string data_;
  bool data_seen_ = false;
  std::string event_type_;
  std::string last_event_id_;  //!< survives dispatches
  std::optional<std::uint32_t> retry_;
  std::uint64_t byte_count_ = 0;
};

}  // namespace corvanite
