#pragma once
// The HTTP/2 client state machine of one connection, without any I/O: requests go in,
// bytes to write come out, bytes read go in, response heads and body pieces come out.
// The client's settings are fixed here. The library stays out of this header.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/http/hop_types.h"

namespace corvanite {

//! The client's announced and applied limits.
inline constexpr std::uint32_t kH2StreamWindowBytes = 2'097'152;
inline constexpr std::uint32_t kH2ConnectionWindowBytes = 5'242'880;
inline constexpr std::uint32_t kH2MaxFrameBytes = 16'384;
inline constexpr std::uint32_t kH2MaxHeaderListBytes = 16'384;
inline constexpr std::uint32_t kH2StreamsBeforeServerSettings = 100;

//! A request body fed while the stream is open: pieces are appended as they come and the
//! body ends (END_STREAM) once `closed` is set and every piece is written. The driver
//! calls H2ClientSession::resume() after appending or closing.
struct H2BodyQueue {
  std::deque<std::string> pieces;
  std::size_t offset = 0;  //!< bytes of the front piece already written
  bool closed = false;
  bool deferred = false;  //!< the session waits for more (internal)
};

struct H2RequestHead {
  std::string method;
  std::string scheme;
  std::string authority;
  std::string path;
  std::vector<HeaderPair> headers;  //!< lower-case names; connection-specific ones are dropped
  std::shared_ptr<const std::string> body;  //!< may be null or empty
  //! A body fed while the stream is open, instead of `body`.
  std::shared_ptr<H2BodyQueue> body_queue;
};

//! A head's fields in one buffer, so that an answer's fields cost no allocation each;
//! whoever reads the head takes them as pairs once.
class H2HeadFields {
 public:
  void add(std::string_view name, std::string_view value);
  //! Empties the list and keeps its room.
  void clear();
  bool empty() const { return ends_.empty(); }
  std::size_t size() const { return ends_.size() / 2; }
  //! The room held, in bytes of text.
  std::size_t capacity() const { return text_.capacity(); }
  std::vector<HeaderPair> pairs() const;

 private:
  std::string text_;                 //!< each field's name then value, back to back
  std::vector<std::uint32_t> ends_;  //!< per field: where its name ends, then where its value ends
};

//! One request's side of the connection, as far as the response has come.
struct H2Stream {
  std::int32_t id = 0;
  std::uint16_t status = 0;
  bool head_done = false;  //!< a final (non-1xx) head arrived
  H2HeadFields headers;    //!< the final head's fields, without the pseudo-headers
  std::string body_pending;  //!< body bytes received and not taken yet
  bool closed = false;       //!< no more frames will come for it
  //! Why the stream failed (reset by either side, a head over the limit, ...).
  std::optional<std::string> failure;
  std::size_t header_list_bytes = 0;
  std::shared_ptr<const std::string> request_body;
  std::size_t request_body_sent = 0;
  std::shared_ptr<H2BodyQueue> request_queue;
  bool head_ended_stream = false;       //!< the final head carried END_STREAM (no body, no trailers)
  std::vector<HeaderPair> trailers;     //!< the header block after the body (queue-fed streams only)
};

//! The flow-control windows a session announces: per stream and for the connection.
struct H2Windows {
  std::uint32_t stream_bytes = kH2StreamWindowBytes;
  std::uint32_t connection_bytes = kH2ConnectionWindowBytes;
};

class H2ClientSession {
 public:
  //! A session with the client's settings and connection window queued as its first
  //! output (after the connection preface).
  static Result<std::unique_ptr<H2ClientSession>> create(H2Windows windows = {});
  ~H2ClientSession();
  H2ClientSession(const H2ClientSession&) = delete;
  H2ClientSession& operator=(const H2ClientSession&) = delete;

  //! Queues a request; its stream stays readable through stream() until forget().
  Result<std::int32_t> submit(const H2RequestHead& head);
  H2Stream* stream(std::int32_t id);
  void forget(std::int32_t id);
  //! Moves the ids of the streams that closed since the last call to the end of `out`,
  //! in closing order, so that a driver with many streams open looks only at those.
  void take_closed(std::vector<std::int32_t>& out);

  //! Writes on from the stream's body queue after pieces were added or it was closed.
  void resume(std::int32_t id);
  //! Resets the stream with CANCEL (queued as output); nothing when it has closed.
  void cancel(std::int32_t id);

  //! Appends every byte the session wants written now.
  Result<void> collect_output(std::string& out);
  //! Hands over bytes read from the peer.
  Result<void> feed(std::string_view bytes);
  //! Whether the session still reads or writes (false once it has ended itself).
  bool alive() const;
  //! Whether the session still reads (false once it has ended the connection, even
  //! while its GOAWAY waits to be written).
  bool wants_read() const;
  //! Whether a new stream may still be opened (false after a GOAWAY or once the stream
  //! ids are used up).
  bool accepts_new_streams() const;
  //! The last connection-level problem the library reported, or a generic text.
  std::string connection_failure() const;
  //! The library's code of the last connection-level problem, 0 when none.
  int connection_failure_code() const;

  struct Impl;

 private:
  H2ClientSession();
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanite
