#pragma once
// One command call as a transport hands it to the dispatcher, independent of whether it
// arrived from the desktop web view or from the loopback WebSocket: the name, the
// argument object (call_arguments.h), the caller's channels and a handle that replies exactly once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "desktop/bridge/call_arguments.h"

namespace boost::asio {
class io_context;
}

namespace corvanite::desktop {

//! The success value of a JSON command (results keep their members' declared order).
struct JsonReply {
  nlohmann::ordered_json value;
  //! For a caller whose handle takes text (ReplyHandle::takes_text): a record's compact
  //! JSON text, written straight from its field table, in place of `value` (then null).
  std::string text;
};
//! The success value of a raw-byte command: the bytes exactly as the body produced them.
struct BytesReply {
  std::vector<std::uint8_t> bytes;
};
//! A failed body: the error reply {kind, message}.
struct ErrorReply {
  nlohmann::ordered_json value;
};
//! A call refused before any body ran (unknown name, bad argument, refused plugin call):
//! a plain text, not the error reply.
struct Rejection {
  std::string text;
};
using CommandReply = std::variant<JsonReply, BytesReply, ErrorReply, Rejection>;

//! Sends one reply back to the caller. Move-only; a handle destroyed without having
//! replied sends an Internal error reply, so a caller never waits forever.
class ReplyHandle {
 public:
  using Sink = std::function<void(CommandReply)>;
  ReplyHandle() = default;
  explicit ReplyHandle(Sink sink) : sink_(std::move(sink)) {}
  //! `takes_text`: the caller writes the reply out as text, so a record's value may come
  //! as its JSON text rather than as a document (JsonReply::text).
  ReplyHandle(Sink sink, bool takes_text) : sink_(std::move(sink)), takes_text_(takes_text) {}
  ReplyHandle(ReplyHandle&& other) noexcept
      : sink_(std::exchange(other.sink_, nullptr)), takes_text_(other.takes_text_) {}
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle();

  void ok(nlohmann::ordered_json value) { send(JsonReply{std::move(value), {}}); }
  //! `text`: compact JSON text; only for a handle that takes text.
  void ok_text(std::string text) { send(JsonReply{nullptr, std::move(text)}); }
  bool takes_text() const { return takes_text_; }
  void bytes(std::vector<std::uint8_t> bytes) { send(BytesReply{std::move(bytes)}); }
  void error(const CoreError& error) { send(ErrorReply{error.reply()}); }
  void reject(std::string text) { send(Rejection{std::move(text)}); }
  //! Drops the call without replying (the dispatcher's miss: the transport answers).
  void release() { sink_ = nullptr; }
  bool replied() const { return !sink_; }

 private:
  void send(CommandReply reply);
  Sink sink_;
  bool takes_text_ = false;
};

//! Where channel frames go: implemented by each transport. Called from any thread; a
//! transport that can no longer deliver drops the frame.
class ChannelTransport {
 public:
  virtual ~ChannelTransport() = default;
  //! `frame` is {"index": n, "message": ...} or {"index": n, "end": true}.
  virtual void deliver_channel_frame(std::uint32_t channel_id, std::string frame_json) = 0;
};

//! A sender on one channel that the caller opened. Copies share one index counter; when
//! the last copy goes away the channel gets its end frame. A message that cannot be
//! delivered (the page that opened the channel is gone) is dropped and the work that
//! feeds it goes on; the send answers false so that a long-lived listener can let go.
class ChannelSender {
 public:
  ChannelSender() = default;  //!< a sender that drops everything
  ChannelSender(std::weak_ptr<ChannelTransport> transport, std::uint32_t channel_id);

  //! False when the message was dropped: no channel, or its transport is gone.
  bool send(const nlohmann::ordered_json& message) const;
  //! The message is already compact JSON text.
  bool send_json_text(std::string_view message_json) const;
  std::uint32_t id() const { return state_ ? state_->id : 0; }

 private:
  struct State {
    std::weak_ptr<ChannelTransport> transport;
    std::uint32_t id = 0;
    std::atomic<std::uint32_t> next_index{0};
    ~State();
  };
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  CallArguments args;
  //! Set when the call carried raw bytes instead of a JSON payload: every argument read
  //! then fails (the frame's bytes-payload text); commands without arguments still run.
  bool bytes_payload = false;
  //! The calling page's channels; null when the caller can open none.
  std::weak_ptr<ChannelTransport> channels;
  //! Label of the calling window ("main" for the app's own page in either transport).
  std::string window_label = "main";
  //! The send lane (a context run by one thread) the transport handles the call on, when
  //! it runs on one: a command whose work is a lane's anyway starts there
  //! (`CommandRow::starts_on_caller_lane`) rather than on an io thread in between.
  boost::asio::io_context* caller_lane = nullptr;
  ReplyHandle reply;
};

}  // namespace corvanite::desktop
