#pragma once
// One HTTP/2 connection of a load test, shared by the virtual users of one slot: a
// driver on a strand of its own runs the sans-I/O session (a reader and a writer over the
// counting stream, both on that strand) and the users' streams run side by side on it.
// A user's exchange runs on the strand and hands its outcome back through a channel of
// the user's own, so a user that gives up (timeout, stop) never waits for the strand: it
// leaves the exchange a note, and the exchange resets its stream. Asio-heavy: include
// only where needed.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/http/http2/h2_session.h"
#include "core/loadtest/client/load_request.h"
#include "core/loadtest/client/load_response.h"
#include "core/loadtest/client/load_stream.h"
#include "core/runtime/task_group.h"

namespace corvanite {

//! The windows a load-test connection announces (the send road keeps its own).
inline constexpr H2Windows kLoadH2Windows{1'048'576, 4'194'304};

//! One exchange between a user and a connection's strand.
struct LoadH2Exchange {
  LoadH2Exchange(boost::asio::any_io_executor user, std::shared_ptr<const H2RequestHead> request_head)
      : head(std::move(request_head)), done(std::move(user), 1) {}
  std::shared_ptr<const H2RequestHead> head;
  //! How many of the body's first bytes come back (the request's kept_body_bytes).
  std::size_t kept_body_bytes = kLoadKeptBodyBytes;
  //! The outcome, with the body's first bytes; the user decides whether they stay.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, LoadSendResult)> done;
  // On the strand only.
  bool abandoned = false;                   //!< the user gave up: reset the stream
  boost::asio::steady_timer* wake = nullptr;  //!< the exchange's wait, while it waits
};

class LoadH2Connection : public std::enable_shared_from_this<LoadH2Connection> {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;

  //! Writes the preface and the settings and starts the driver; a failure is "Protocol
  //! error" with "HTTP/2 handshake: {}".
  static boost::asio::awaitable<std::expected<std::shared_ptr<LoadH2Connection>, LoadClientFailure>> open(
      LoadStream stream);

  LoadH2Connection(LoadStream stream, std::unique_ptr<H2ClientSession> session, Strand strand);

  //! The connection ended, or the session takes no new stream (GOAWAY).
  bool closed() const { return closed_.load(std::memory_order_acquire); }
  const Strand& strand() const { return strand_; }

  //! One request on a stream of its own; runs on the strand and delivers into the
  //! exchange's channel.
  boost::asio::awaitable<void> exchange(std::shared_ptr<LoadH2Exchange> exchange);
  //! The user gave up on the exchange; runs on the strand.
  void abandon(const std::shared_ptr<LoadH2Exchange>& exchange);

  //! Ends the connection; runs on the strand.
  void shut();

 private:
  boost::asio::awaitable<void> read_loop();
  boost::asio::awaitable<void> write_loop();
  void wake_writer();
  void wake_streams();
  void fail(LoadExchangeError error);
  void note_session_state();

  LoadStream stream_;
  std::unique_ptr<H2ClientSession> session_;
  Strand strand_;
  //! The read and write loops: a task group of the connection, stopped when it fails or
  //! shuts, so that neither outlives it waiting on the socket or its wake.
  std::shared_ptr<TaskGroup> loops_ = TaskGroup::create();
  boost::asio::steady_timer write_wake_;
  bool write_wanted_ = false;
  bool ended_ = false;  //!< on the strand: no more reads or writes
  std::atomic<bool> closed_{false};
  std::optional<LoadExchangeError> failure_;  //!< why the connection ended
  std::string output_;
  std::array<char, 64 * 1024> input_{};
  //! The timers of the exchanges waiting for their streams, by stream id.
  std::unordered_map<std::int32_t, boost::asio::steady_timer*> waiting_;
};

//! A handle onto one connection. The slot holds one and users copy it; when the last
//! copy goes, the connection ends.
class LoadH2Sender {
 public:
  explicit LoadH2Sender(std::shared_ptr<LoadH2Connection> connection) : connection_(std::move(connection)) {}
  ~LoadH2Sender();
  LoadH2Sender(const LoadH2Sender&) = delete;
  LoadH2Sender& operator=(const LoadH2Sender&) = delete;
  LoadH2Connection& connection() { return *connection_; }
  const std::shared_ptr<LoadH2Connection>& shared() { return connection_; }

 private:
  std::shared_ptr<LoadH2Connection> connection_;
};

}  // namespace corvanite
