#pragma once
// The records of a live response stream as the user interface receives them on the
// `onStream` channel: one `opened`, then `batch` messages, then one `closed`.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanite {

enum class StreamMode : std::uint8_t { Sse, Ndjson, Chunked, Download };
enum class StreamEventKind : std::uint8_t { Sse, Line, Chunk };
enum class StreamCloseReason : std::uint8_t { Completed, Cancelled, TimedOut, Truncated, Error };

//! The JSON names, by enumerator value.
inline constexpr std::array<std::string_view, 4> kStreamModeNames{"sse", "ndjson", "chunked", "download"};
inline constexpr std::array<std::string_view, 3> kStreamEventKindNames{"sse", "line", "chunk"};
inline constexpr std::array<std::string_view, 5> kStreamCloseReasonNames{"completed", "cancelled", "timed_out",
                                                                         "truncated", "error"};

//! "sse", "ndjson", "chunked", "download": the JSON form.
std::string_view stream_mode_name(StreamMode mode);
//! "Sse", "Ndjson", "Chunked", "Download": used in telemetry texts.
std::string_view stream_mode_display_name(StreamMode mode);
std::string_view stream_event_kind_name(StreamEventKind kind);
std::string_view stream_close_reason_name(StreamCloseReason reason);

// The fields' meanings are documented in their tables (stream_type_info.cpp), which the
// generated bindings show; the comments here add only what C++ callers need.

struct StreamEvent {
  std::uint32_t seq = 0;  //!< 1 for the first event made, dropped ones included
  StreamEventKind kind = StreamEventKind::Chunk;
  double at_ms = 0;       //!< fraction: microseconds
  double elapsed_ms = 0;
  double delta_ms = 0;    //!< the opening for the first
  std::uint32_t bytes = 0;  //!< saturated
  std::string event;        //!< also "decoder-error"
  std::optional<std::string> id;
  std::optional<std::uint32_t> retry_ms;
  std::string data;  //!< made from at most `kEventDataCap` source bytes, valid UTF-8
  bool data_truncated = false;
  std::string hex;  //!< "89 50 4e 47"; empty for other events
  bool is_binary = false;
  bool is_json = false;
};

struct StreamProgress {
  std::uint64_t bytes_received = 0;  //!< handed to the parsers
  std::uint64_t wire_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<double> percent;  //!< only with a non-zero total; at most 100
  double speed_bps = 0;
  double avg_bps = 0;
  double elapsed_ms = 0;
  std::uint32_t events = 0;  //!< made so far, dropped ones included
  std::uint32_t chunks = 0;  //!< data pieces read from the network
  std::uint32_t events_dropped = 0;
};

struct StreamOpened {
  StreamMode mode = StreamMode::Chunked;
  std::uint16_t status_code = 0;
  std::string content_type;  //!< empty when the response has none
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> content_encoding;
  std::string http_version;  //!< "HTTP/1.1", "HTTP/2", ...
  double at_ms = 0;
  std::optional<std::string> note;
};

struct StreamBatch {
  std::vector<StreamEvent> events;
  StreamProgress progress;
};

struct StreamClosed {
  StreamCloseReason reason = StreamCloseReason::Completed;
  std::string message;
  StreamProgress progress;
};

//! One message of the `onStream` channel, tagged by `type` in its JSON form.
using StreamMessage = std::variant<StreamOpened, StreamBatch, StreamClosed>;

//! Receives the messages of one execution's live stream, on the task that reads the
//! body; may be called from any runtime thread and must not block. A sink that cannot
//! deliver drops the message.
using StreamSink = std::function<void(const StreamMessage&)>;

}  // namespace corvanite
