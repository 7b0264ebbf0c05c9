/*
 * Carries a command's answers to its caller: one final reply through a sink, and numbered frames
 * on a channel. Copies of a sender share one state, whose counter numbers the messages and whose
 * destructor sends the end frame. The transport is held weakly, so a sender does not keep it
 * alive.
 */
#include "desktop/bridge/command_call.h"

#include <string_view>

#include "desktop/bridge/decimal_text.h"

namespace corvanite::desktop {

namespace {

//! `{"index":<index>,<rest>`: a channel frame's text, built once at its full size.
std::string channel_frame_text(std::uint32_t index, std::string_view rest_head, std::string_view rest,
                               std::string_view rest_tail) {
  constexpr std::string_view kHead = R"({"index":)";
  std::string frame;
  // Ten is the most digits a 32-bit index can have (4294967295), so the reserved size covers every
  // append.
  frame.reserve(kHead.size() + 10 + rest_head.size() + rest.size() + rest_tail.size());
  frame += kHead;
  append_decimal(frame, index);
  frame += rest_head;
  frame += rest;
  frame += rest_tail;
  return frame;
}

}  // namespace

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    // The call held until now is answered before its sink is overwritten and lost.
    if (sink_) send(ErrorReply{CoreError{CoreErrorKind::Internal, "The command ended without a reply"}.reply()});
    sink_ = std::exchange(other.sink_, nullptr);
    takes_text_ = other.takes_text_;
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (sink_) send(ErrorReply{CoreError{CoreErrorKind::Internal, "The command ended without a reply"}.reply()});
}

void ReplyHandle::send(CommandReply reply) {
  // Exactly once: the sink is taken before it runs, so a second reply is dropped.
  auto sink = std::exchange(sink_, nullptr);
  if (sink) sink(std::move(reply));
}

ChannelSender::ChannelSender(std::weak_ptr<ChannelTransport> transport, std::uint32_t channel_id)
    : state_(std::make_shared<State>()) {
  state_->transport = std::move(transport);
  state_->id = channel_id;
}

bool ChannelSender::send(const nlohmann::ordered_json& message) const {
  if (!state_) return false;
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw.
  return send_json_text(message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

bool ChannelSender::send_json_text(std::string_view message_json) const {
  if (!state_) return false;
  auto transport = state_->transport.lock();
  if (!transport) return false;
  // Numbered only once the transport is locked, so a message dropped above uses up no index.
  const auto index = state_->next_index.fetch_add(1);
  transport->deliver_channel_frame(state_->id, channel_frame_text(index, R"(,"message":)", message_json, "}"));
  return true;
}

ChannelSender::State::~State() {
  if (auto t = transport.lock()) {
    // After two messages, numbered 0 and 1, the end frame carries index 2.
    t->deliver_channel_frame(id, channel_frame_text(next_index.load(), R"(,"end":true})", {}, {}));
  }
}

}  // namespace corvanite::desktop
