#include "core/protocols/mqtt/mqtt_session.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include <fmt/core.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/http/socket_cork.h"
#include "core/protocols/live/live_helpers.h"
#include "core/protocols/live/entry_batch.h"
#include "core/protocols/mqtt/client_state.h"
#include "core/protocols/mqtt/packet_text.h"
#include "core/protocols/mqtt/topic_rules.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kBrokerClosed =
    "The broker closed the connection (a broker closes it on a protocol violation, a duplicate Client ID or a "
    "refused publish)";

//! One outcome of the reader: a packet, the end of the stream (none), or a read failure.
struct MqttRead {
  Result<std::optional<MqttPacket>> outcome;
};

//! Reads packets until the stream ends, a read fails or the session has gone. It hands
//! over every whole packet that one read brought at once (the session is woken once for
//! them), and reads again only once the session has taken them all, so a broker that
//! floods the connection fills the socket, not the session's memory.
struct ReadFlow {
  explicit ReadFlow(asio::any_io_executor executor) : taken_waker(std::move(executor)) {}
  std::uint64_t sent = 0;   //!< packets handed to the session
  std::uint64_t taken = 0;  //!< packets the session has taken
  bool session_gone = false;
  LiveWaker taken_waker;  //!< woken when the session has taken every packet handed over
};

asio::awaitable<void> read_packets(std::shared_ptr<MqttConnection> connection, LiveSender<MqttRead> out,
                                   std::shared_ptr<ReadFlow> flow) {
  for (;;) {
    auto outcome = co_await mqtt_read_packet(*connection);
    bool last = !outcome || !*outcome;
    if (flow->session_gone || !out.send(MqttRead{std::move(outcome)}) || last) co_return;
    ++flow->sent;
    while (auto buffered = mqtt_take_buffered_packet(*connection)) {
      last = !*buffered;
      Result<std::optional<MqttPacket>> next =
          last ? Result<std::optional<MqttPacket>>(std::unexpected(std::move(*buffered).error()))
               : Result<std::optional<MqttPacket>>(std::optional<MqttPacket>(std::move(**buffered)));
      if (!out.send(MqttRead{std::move(next)}) || last) co_return;
      ++flow->sent;
    }
    while (flow->taken < flow->sent) {
      if (flow->session_gone || !co_await flow->taken_waker.wait()) co_return;
    }
  }
}

struct MqttSessionEnd {
  LiveCloseKind kind = LiveCloseKind::Reset;
  std::string message;
};

MqttSessionEnd reset_end(const CoreError& error) { return {LiveCloseKind::Reset, error.display()}; }

//! The topic's (or filter's) fault, else the QoS's; none when both pass.
std::optional<CoreError> request_fault(Status topic, std::uint8_t qos) {
  if (!topic) return topic.error();
  if (auto checked = parse_mqtt_qos(qos); !checked) return checked.error();
  return std::nullopt;
}

class MqttSessionRun {
 public:
  explicit MqttSessionRun(MqttSessionStart& start)
      : batch_(std::move(start.batch)),
        connection_(std::move(start.connection)),
        state_(kMqttInFlightLimit),
        keep_alive_secs_(start.keep_alive_secs) {}

  LiveBatch& batch() { return batch_; }
  std::shared_ptr<MqttConnection> shared_connection() const { return connection_; }
  std::uint16_t keep_alive_period() const { return std::max<std::uint16_t>(keep_alive_secs_, 1); }
  bool keep_alive_enabled() const { return keep_alive_secs_ != 0; }

  //! Encodes one packet, writes it and records it once written; the packet's size. With
  //! `hold`, the write is left to `write_unwritten`, up to kHeldWriteBytes, so that a
  //! burst of publishes leaves in one write.
  asio::awaitable<Result<std::size_t>> send_packet(MqttPacket packet, std::optional<std::string> note,
                                                   bool hold = false) {
    auto size = encode_mqtt_packet(packet, connection_->write_buffer);
    if (!size) {
      // What was encoded before it still goes, as it would have gone on its own.
      if (auto written = co_await write_unwritten(); !written) co_return std::unexpected(std::move(written).error());
      co_return std::unexpected(std::move(size).error());
    }
    auto [described, payload] = describe_mqtt_packet(std::move(packet));
    if (note) described.note = std::move(note);
    unwritten_.push_back(UnwrittenPacket{connection_->write_buffer.size(), std::move(described), std::move(payload)});
    if (!hold || connection_->write_buffer.size() >= kHeldWriteBytes) {
      if (auto written = co_await write_unwritten(); !written) co_return std::unexpected(std::move(written).error());
    }
    co_return *size;
  }

  bool holds_unwritten() const { return !unwritten_.empty(); }

  //! Writes the packets encoded and not written yet in one write and records each that the
  //! socket took whole, in order.
  asio::awaitable<Status> write_unwritten() {
    if (unwritten_.empty()) co_return Status{};
    std::size_t written = 0;
    Status status = co_await mqtt_write_all(*connection_, &written);
    for (auto& packet : unwritten_) {
      if (packet.end > written) break;
      push_live_entry_taking_payload(batch_, LiveDirection::Sent, std::move(packet.described),
                                     std::move(packet.payload));
    }
    unwritten_.clear();
    co_return status;
  }

  //! Hands a request to the state machine and writes what it gives (see `send_packet` for
  //! `hold`); the packet id of a written packet (0 without one), none when nothing was
  //! written.
  asio::awaitable<Result<std::optional<std::uint16_t>>> send_request(MqttPacket request,
                                                                     std::optional<std::string> note,
                                                                     bool hold = false) {
    MqttOutgoing outgoing = state_.outgoing(std::move(request));
    if (!std::holds_alternative<MqttPacket>(outgoing)) {
      if (auto written = co_await write_unwritten(); !written) co_return std::unexpected(std::move(written).error());
    }
    if (auto* error = std::get_if<MqttStateError>(&outgoing)) {
      push_info_entry(batch_, "error", "Not sent: " + error->text());
      co_return std::optional<std::uint16_t>();
    }
    if (std::holds_alternative<MqttHeldBack>(outgoing)) {
      push_info_entry(batch_, "queued",
                      fmt::format("Waiting for the broker to acknowledge earlier messages ({} in flight); this one is "
                                  "sent once there is room.",
                                  state_.in_flight_limit()));
      co_return std::optional<std::uint16_t>();
    }
    MqttPacket& packet = std::get<MqttPacket>(outgoing);
    const std::uint16_t packet_id = packet_id_of(packet);
    auto sent = co_await send_packet(std::move(packet), std::move(note), hold);
    if (!sent) co_return std::unexpected(std::move(sent).error());
    co_return std::optional<std::uint16_t>(packet_id);
  }

  asio::awaitable<Status> subscribe(const std::vector<std::pair<std::string, std::uint8_t>>& filters) {
    MqttSubscribe subscribe;
    for (const auto& [filter, qos] : filters) {
      if (auto fault = request_fault(check_mqtt_topic_filter(filter), qos)) {
        push_info_entry(batch_, "error", fault->display());
        continue;
      }
      subscribe.filters.push_back({filter, qos});
    }
    if (subscribe.filters.empty()) co_return Status{};
    const std::vector<MqttTopicRequest> kept = subscribe.filters;
    auto sent = co_await send_request(MqttPacket(std::move(subscribe)), std::nullopt);
    if (!sent) co_return std::unexpected(std::move(sent).error());
    if (!*sent) co_return Status{};
    for (const auto& request : kept) {
      LiveSubscription entry{request.filter, request.qos, std::nullopt, LiveSubscriptionStatus::Pending};
      auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                             [&](const LiveSubscription& s) { return s.topic == request.filter; });
      if (it != subscriptions_.end()) {
        *it = std::move(entry);
      } else {
        subscriptions_.push_back(std::move(entry));
      }
    }
    pending_subacks_[**sent] = kept;
    emit_subscriptions(batch_, subscriptions_);
    co_return Status{};
  }

  //! A command; the end of the session when it ends it. A publish is held back for
  //! `write_unwritten`, to leave in one write with those after it.
  asio::awaitable<std::optional<MqttSessionEnd>> on_command(MqttCommand command) {
    if (!std::holds_alternative<MqttPublishCommand>(command)) {
      if (auto written = co_await write_unwritten(); !written) co_return reset_end(written.error());
    }
    if (auto* subscribe = std::get_if<MqttSubscribeCommand>(&command)) {
      auto done = co_await subscribe_filters(subscribe->filters);
      co_return done;
    }
    if (auto* unsubscribe = std::get_if<MqttUnsubscribeCommand>(&command)) {
      MqttUnsubscribe packet;
      for (auto& topic : unsubscribe->topics) {
        if (!topic.empty()) packet.topics.push_back(std::move(topic));
      }
      if (packet.topics.empty()) co_return std::nullopt;
      const std::vector<std::string> topics = packet.topics;
      auto sent = co_await send_request(MqttPacket(std::move(packet)), std::nullopt);
      if (!sent) co_return reset_end(sent.error());
      if (*sent) pending_unsubacks_[**sent] = topics;
      co_return std::nullopt;
    }
    if (auto* publish = std::get_if<MqttPublishCommand>(&command)) {
      if (auto fault = request_fault(check_mqtt_topic(publish->topic), publish->qos)) {
        if (auto written = co_await write_unwritten(); !written) co_return reset_end(written.error());
        push_info_entry(batch_, "error", fault->display());
        co_return std::nullopt;
      }
      MqttPublish packet;
      packet.topic = std::move(publish->topic);
      packet.payload = std::move(publish->payload);
      packet.qos = publish->qos;
      packet.retain = publish->retain;
      auto sent = co_await send_request(MqttPacket(std::move(packet)), std::move(publish->note), true);
      if (!sent) co_return reset_end(sent.error());
      co_return std::nullopt;
    }
    co_await disconnect(std::nullopt);
    co_return MqttSessionEnd{LiveCloseKind::ClientClosed, "Disconnected by you (DISCONNECT sent)"};
  }

  //! DISCONNECT and the sending side shut; failures are ignored.
  asio::awaitable<void> disconnect(std::optional<std::string> note) {
    (void)co_await send_packet(MqttPacket(MqttDisconnect{}), std::move(note));
    connection_->shutdown_send();
  }

  asio::awaitable<std::optional<MqttSessionEnd>> subscribe_filters(
      const std::vector<std::pair<std::string, std::uint8_t>>& filters) {
    auto done = co_await subscribe(filters);
    if (!done) co_return reset_end(done.error());
    co_return std::nullopt;
  }

  //! A packet from the broker; the end of the session when it ends it.
  asio::awaitable<std::optional<MqttSessionEnd>> on_packet(const MqttPacket& packet) {
    auto [described, payload] = describe_mqtt_packet(packet);
    if (std::holds_alternative<MqttDisconnect>(packet)) {
      push_live_entry(batch_, LiveDirection::Received, std::move(described), payload);
      co_return MqttSessionEnd{LiveCloseKind::ServerClosed, "The broker sent DISCONNECT"};
    }
    if (const auto* publish = std::get_if<MqttPublish>(&packet)) {
      if (publish->qos == 1) described.note = "PUBACK sent automatically";
      if (publish->qos == 2) described.note = "PUBREC sent automatically";
    }
    push_live_entry(batch_, LiveDirection::Received, std::move(described), payload);
    if (const auto* suback = std::get_if<MqttSuback>(&packet)) on_suback(*suback);
    if (const auto* unsuback = std::get_if<MqttUnsuback>(&packet)) on_unsuback(*unsuback);
    if (std::holds_alternative<MqttConnect>(packet) || std::holds_alternative<MqttConnack>(packet) ||
        std::holds_alternative<MqttSubscribe>(packet) || std::holds_alternative<MqttUnsubscribe>(packet) ||
        std::holds_alternative<MqttPingreq>(packet)) {
      push_info_entry(batch_, "error", "Unexpected packet from the broker (ignored)");
      co_return std::nullopt;
    }
    MqttIncoming answer = state_.incoming(packet);
    if (auto* reply = std::get_if<MqttPacket>(&answer)) {
      auto sent = co_await send_packet(std::move(*reply), std::nullopt);
      if (!sent) co_return reset_end(sent.error());
    } else if (auto* error = std::get_if<MqttStateError>(&answer)) {
      if (error->kind == MqttStateError::Kind::Unsolicited) {
        push_info_entry(batch_, "error",
                        fmt::format("The broker acknowledged packet id {}, which is not waiting for an acknowledgement",
                                    error->packet_id));
      } else {
        push_info_entry(batch_, "error", "MQTT protocol error: " + error->text());
      }
    }
    co_return std::nullopt;
  }

  //! A keep-alive tick; the end of the session when the previous PINGREQ is unanswered.
  asio::awaitable<std::optional<MqttSessionEnd>> on_keep_alive() {
    MqttOutgoing outgoing = state_.outgoing(MqttPacket(MqttPingreq{}));
    if (auto* error = std::get_if<MqttStateError>(&outgoing)) {
      if (error->kind == MqttStateError::Kind::PingUnanswered) {
        co_return MqttSessionEnd{LiveCloseKind::Reset,
                             fmt::format("No PINGRESP from the broker within the keep-alive interval ({}s); the "
                                         "connection is considered lost",
                                         keep_alive_period())};
      }
      co_return MqttSessionEnd{LiveCloseKind::Reset, "MQTT protocol error: " + error->text()};
    }
    if (auto* packet = std::get_if<MqttPacket>(&outgoing)) {
      auto sent = co_await send_packet(std::move(*packet), std::nullopt);
      if (!sent) co_return reset_end(sent.error());
    }
    co_return std::nullopt;
  }

  void close(MqttSessionEnd end) {
    close_live_batch(std::move(batch_), end.kind, std::move(end.message));
    connection_->close();
  }

 private:
  static std::uint16_t packet_id_of(const MqttPacket& packet) {
    if (const auto* p = std::get_if<MqttPublish>(&packet)) return p->packet_id;
    if (const auto* s = std::get_if<MqttSubscribe>(&packet)) return s->packet_id;
    if (const auto* u = std::get_if<MqttUnsubscribe>(&packet)) return u->packet_id;
    return 0;
  }

  void on_suback(const MqttSuback& suback) {
    auto pending = pending_subacks_.find(suback.packet_id);
    if (pending == pending_subacks_.end()) return;
    const std::vector<MqttTopicRequest> requested = std::move(pending->second);
    pending_subacks_.erase(pending);
    const std::size_t n = std::min(requested.size(), suback.return_codes.size());
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& filter = requested[k].filter;
      const std::uint8_t code = suback.return_codes[k];
      auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                             [&](const LiveSubscription& s) { return s.topic == filter; });
      if (code == kMqttSubackFailure) {
        if (it != subscriptions_.end()) {
          it->status = LiveSubscriptionStatus::Failed;
          it->granted_qos.reset();
        }
        push_info_entry(batch_, "suback",
                        fmt::format("The broker refused the subscription to '{}' (not allowed, or an invalid filter)",
                                    filter));
      } else if (it != subscriptions_.end()) {
        it->status = LiveSubscriptionStatus::Active;
        it->granted_qos = code;
      }
    }
    emit_subscriptions(batch_, subscriptions_);
  }

  void on_unsuback(const MqttUnsuback& unsuback) {
    auto pending = pending_unsubacks_.find(unsuback.packet_id);
    if (pending == pending_unsubacks_.end()) return;
    const std::vector<std::string> topics = std::move(pending->second);
    pending_unsubacks_.erase(pending);
    std::erase_if(subscriptions_, [&](const LiveSubscription& s) {
      return std::find(topics.begin(), topics.end(), s.topic) != topics.end();
    });
    emit_subscriptions(batch_, subscriptions_);
  }

  //! A packet in the write buffer, with the entry that records it once it is written.
  struct UnwrittenPacket {
    std::size_t end = 0;  //!< where it ends in the write buffer
    LivePacket described;
    std::string payload;
  };
  //! The most a burst of publishes holds back before writing.
  static constexpr std::size_t kHeldWriteBytes = 16 * 1024;

  LiveBatch batch_;
  std::shared_ptr<MqttConnection> connection_;
  std::vector<UnwrittenPacket> unwritten_;
  MqttClientState state_;
  std::uint16_t keep_alive_secs_;
  std::vector<LiveSubscription> subscriptions_;
  std::map<std::uint16_t, std::vector<MqttTopicRequest>> pending_subacks_;
  std::map<std::uint16_t, std::vector<std::string>> pending_unsubacks_;
};

}  // namespace

asio::awaitable<void> mqtt_session(MqttSessionStart start, LiveReceiver<MqttCommand> commands) {
  const auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<LiveWaker> waker = commands.shared_waker();
  MqttSessionRun run(start);

  auto incoming_queue = make_live_queue<MqttRead>(waker);
  auto flush_queue = make_live_queue<LiveTick>(waker);
  auto keep_alive_queue = make_live_queue<LiveTick>(waker);
  LiveReceiver<MqttRead>& incoming = incoming_queue.second;
  LiveReceiver<LiveTick>& flush_ticks = flush_queue.second;
  LiveReceiver<LiveTick>& keep_alive_ticks = keep_alive_queue.second;
  auto flow = std::make_shared<ReadFlow>(executor);
  LiveHelpers helpers(executor);

  std::optional<MqttSessionEnd> end;
  if (!start.subscriptions.empty()) end = co_await run.subscribe_filters(start.subscriptions);
  if (!end) {
    helpers.spawn(read_packets(run.shared_connection(), std::move(incoming_queue.first), flow));
    helpers.spawn(run_live_ticker(std::move(flush_queue.first), kBatchFlushPeriod));
    if (run.keep_alive_enabled()) {
      helpers.spawn(run_live_ticker(std::move(keep_alive_queue.first), std::chrono::seconds(run.keep_alive_period())));
    }
  }

  // Publishes that queue up are written together (below). While further packets from the
  // broker wait, the acknowledgements written for them are held back and leave together
  // once that queue is empty.
  SocketCork cork(run.shared_connection()->stream.lowest_layer());
  FairCursor cursor;
  while (!end) {
    auto ready = co_await first_ready(*waker, cursor, commands, incoming, keep_alive_ticks, flush_ticks);
    if (!ready) {
      end = MqttSessionEnd{LiveCloseKind::Reset, "The session was stopped"};
      break;
    }
    // Anything but a command waits for the publishes before it to be written and recorded.
    if (*ready != 0) {
      if (auto written = co_await run.write_unwritten(); !written) {
        end = reset_end(written.error());
        break;
      }
    }
    switch (*ready) {
      case 0: {
        auto command = commands.try_receive();
        if (!command) {
          co_await run.disconnect(std::string("Tab closed"));
          end = MqttSessionEnd{LiveCloseKind::ClientClosed, "Disconnected (tab closed)"};
          break;
        }
        end = co_await run.on_command(std::move(*command));
        break;
      }
      case 1: {
        auto item = incoming.try_receive();
        if (!item) break;
        if (++flow->taken == flow->sent) flow->taken_waker.wake();
        if (!item->outcome) {
          end = reset_end(item->outcome.error());
        } else if (!*item->outcome) {
          end = MqttSessionEnd{LiveCloseKind::Reset, std::string(kBrokerClosed)};
        } else {
          end = co_await run.on_packet(**item->outcome);
        }
        break;
      }
      case 2:
        (void)keep_alive_ticks.try_receive();
        end = co_await run.on_keep_alive();
        break;
      default:
        (void)flush_ticks.try_receive();
        flush_if_dirty(run.batch());
        break;
    }
    // Held publishes go once no further command waits. The session first gives the code
    // on its thread one turn (the page's bridge, say, with the next call of a burst it
    // has read), so that a burst of publishes leaves in one write.
    if (!end && run.holds_unwritten() && !commands.holds_items()) {
      co_await asio::post(executor, asio::use_awaitable);
      if (!commands.holds_items()) {
        if (auto written = co_await run.write_unwritten(); !written) end = reset_end(written.error());
      }
    }
    cork.hold(!end && incoming.holds_items());
  }
  cork.hold(false);
  run.close(std::move(*end));
  flow->session_gone = true;
  flow->taken_waker.wake();
}

}  // namespace corvanite
