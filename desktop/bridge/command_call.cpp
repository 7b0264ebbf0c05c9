#include "desktop/bridge/command_call.h"

#include <fmt/core.h>

namespace corvanite::desktop {

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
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
  return send_json_text(message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

bool ChannelSender::send_json_text(std::string_view message_json) const {
  if (!state_) return false;
  auto transport = state_->transport.lock();
  if (!transport) return false;
  const auto index = state_->next_index.fetch_add(1);
  transport->deliver_channel_frame(state_->id, fmt::format(R"({{"index":{},"message":{}}})", index, message_json));
  return true;
}

ChannelSender::State::~State() {
  if (auto t = transport.lock()) {
    t->deliver_channel_frame(id, fmt::format(R"({{"index":{},"end":true}})", next_index.load()));
  }
}

}  // namespace corvanite::desktop
