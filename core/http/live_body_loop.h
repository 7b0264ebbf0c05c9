#pragma once
// Reading a response body while it streams live, for any transport: the exchange's
// body producer sends each data piece (then the end, or the read failure) into a
// channel; this loop keeps the pieces in the body up to its limit, hands them to the
// live stream, sends a due batch when the stream falls silent, and stops at once when
// the execution asks the stream to stop. Asio-heavy: include only in exchanges.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/http/streaming/live_stream.h"
#include "core/util/background_sha256.h"

namespace corvanite {

//! One input of the live body loop.
struct LiveBodyInput {
  //! Placed: the producer read the piece straight into the body's room, made in advance
  //! for the whole body; the body's bytes up to `placed_end` are in place.
  enum class Kind : std::uint8_t { Data, Placed, End, Failed, Wake };
  Kind kind = Kind::Wake;
  std::string bytes;  //!< Data: the piece as read from the wire
  std::string error;  //!< Failed: "Response body read failed: <reason>"
  std::size_t placed_end = 0;
};

//! The inputs waiting for the loop. Producers push from any thread without waiting; the
//! loop is the only reader. The pieces travel in a locked queue and only a wake-up goes
//! through the channel, so no piece can be lost with a cancelled wait.
class LiveBodyInputs {
 public:
  explicit LiveBodyInputs(const boost::asio::any_io_executor& executor) : signal_(executor, 1) {}

  //! False once the loop has stopped reading: the producer should stop too.
  bool push(LiveBodyInput input);
  //! Wakes the loop without an input (a due batch, a stop request).
  void wake();
  bool closed();

  // The loop's side.
  std::optional<LiveBodyInput> pop();
  void close();
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>& signal() { return signal_; }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> signal_;
  std::mutex mutex_;
  std::deque<LiveBodyInput> queue_;
  bool closed_ = false;
};

struct LiveBodyOutcome {
  LiveStreamEnd end;
  //! The execution itself was aborted: the stream is dropped without being closed.
  bool abandoned = false;
  //! Of a body read into its room: the bytes kept (the body is cut to them afterwards).
  std::size_t placed_bytes = 0;
};

//! Runs until the body ends, fails, passes `limit` or the stream is asked to stop; then
//! closes `inputs` and calls `stop_reading` when reading stopped early (so that the
//! producer's pending read ends). Every piece kept goes to `body`; the truncation
//! warning goes to `warnings`. Must run on a strand shared with the producer. A `hasher`
//! over `body`'s room (made in advance for the whole body) is told of every byte kept;
//! should the body ever move, the hash is abandoned. A producer that places the pieces
//! itself has `body` sized for the whole body from the start; the loop leaves it as it
//! is and reports how much of it was kept.
boost::asio::awaitable<LiveBodyOutcome> read_live_body(LiveStream& live, std::shared_ptr<LiveBodyInputs> inputs,
                                                       std::string& body, std::uint64_t limit,
                                                       std::vector<std::string>& warnings,
                                                       std::function<void()> stop_reading,
                                                       BackgroundSha256* hasher = nullptr);

}  // namespace corvanite
