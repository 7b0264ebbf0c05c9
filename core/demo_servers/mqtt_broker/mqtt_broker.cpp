#include "core/demo_servers/mqtt_broker/mqtt_broker.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/core.h>

#include "core/models/local_servers.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/reader/json_writer.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/mqtt_broker/broker_state.h"
#include "core/servers/limits/connection_limiter.h"
#include "core/servers/local_server.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {


//! What the connections of one running broker share.
struct BrokerService {
  std::shared_ptr<DemoMqttBrokerState> state = std::make_shared<DemoMqttBrokerState>();
  std::atomic<std::uint64_t> next_number{1};
};

// One connection; everything on it runs on the socket's strand.
struct BrokerConnection : std::enable_shared_from_this<BrokerConnection> {
  //! The first packet must be a CONNECT that arrives within `connect_timeout` of now.
  BrokerConnection(tcp::socket s, std::shared_ptr<DemoMqttBrokerState> st, std::uint64_t n,
                   Clock::duration connect_timeout)
      : socket(std::move(s)),
        deadline(socket.get_executor()),
        state(std::move(st)),
        number(n),
        read_timeout(connect_timeout) {}

  tcp::socket socket;
  asio::steady_timer deadline;
  std::shared_ptr<DemoMqttBrokerState> state;
  std::uint64_t number;
  std::string read_buffer = std::string(8192, '\0');
  std::size_t filled = 0;
  //! The last packet read or delivery written; the read timeout counts from here.
  Clock::time_point last_activity = Clock::now();
  Clock::duration read_timeout;
  bool finished = false;

  void close() {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
  void close_from_any_thread() {
    asio::post(socket.get_executor(), [self = shared_from_this()] { self->close(); });
  }
};

// Closes the connection once the read timeout has passed since its last activity.
asio::awaitable<void> watch_deadline(std::shared_ptr<BrokerConnection> connection) {
  while (!connection->finished) {
    const auto due = connection->last_activity + connection->read_timeout;
    if (Clock::now() >= due) {
      connection->close();
      co_return;
    }
    connection->deadline.expires_at(due);
    co_await connection->deadline.async_wait(kTuple);
  }
}

// The next whole packet; none at the end of the stream, on a read error (the deadline
// closing the socket included) and for a packet the codec refuses.
asio::awaitable<std::optional<MqttPacket>> read_packet(BrokerConnection& c) {
  for (;;) {
    auto decoded = decode_mqtt_packet(std::string_view(c.read_buffer.data(), c.filled), kDemoBrokerMaxPacket);
    if (!decoded) co_return std::nullopt;
    if (decoded->has_value()) {
      const std::size_t size = (*decoded)->size;
      c.read_buffer.erase(0, size);
      c.read_buffer.resize(std::max<std::size_t>(c.read_buffer.size() + size, 8192));
      c.filled -= size;
      c.last_activity = Clock::now();
      co_return std::move((*decoded)->packet);
    }
    if (c.filled == c.read_buffer.size()) c.read_buffer.resize(c.read_buffer.size() * 2);
    auto [ec, n] = co_await c.socket.async_read_some(
        asio::buffer(c.read_buffer.data() + c.filled, c.read_buffer.size() - c.filled), kTuple);
    if (ec || n == 0) co_return std::nullopt;
    c.filled += n;
  }
}

asio::awaitable<bool> write_packet(BrokerConnection& c, const MqttPacket& packet) {
  std::string wire;
  if (!write_mqtt_packet(packet, wire, kDemoBrokerMaxPacket)) co_return false;
  auto [ec, n] = co_await asio::async_write(c.socket, asio::buffer(wire), kTuple);
  co_return !ec;
}

// Writes the client's queue in order until every sender has gone or a write fails.
asio::awaitable<void> write_outbound(std::shared_ptr<BrokerConnection> c, SessionReceiver receiver,
                                     std::shared_ptr<LiveWaker> waker) {
  for (;;) {
    auto item = receiver.try_receive();
    if (!item) {
      if (receiver.ready()) co_return;  // nothing queued and no sender left
      if (!co_await waker->wait()) co_return;
      continue;
    }
    auto [ec, n] = co_await asio::async_write(c->socket, asio::buffer(item->bytes), kTuple);
    if (ec) {
      c->close();
      co_return;
    }
    c->last_activity = Clock::now();
  }
}

// Handles one packet of a connected client; false ends the connection. `clean` is set by
// DISCONNECT.
bool handle_packet(BrokerConnection& c, MqttPacket& packet, std::unordered_map<std::uint16_t, MqttPublish>& held,
                   bool& clean) {
  DemoMqttBrokerState& state = *c.state;
  switch (mqtt_packet_type(packet)) {
    case MqttPacketType::Publish: {
      auto& publish = std::get<MqttPublish>(packet);
      if (publish.qos == 2) {
        const std::uint16_t id = publish.packet_id;
        held.insert_or_assign(id, std::move(publish));
        demo_mqtt_broker_send(state, c.number, MqttPubrec{id});
        return true;
      }
      // The acknowledgement goes ahead of any copy the sender itself gets, as when it is
      // written before the deliveries queued meanwhile.
      if (publish.qos == 1) demo_mqtt_broker_send(state, c.number, MqttPuback{publish.packet_id});
      demo_mqtt_broker_publish(state, publish);
      return true;
    }
    case MqttPacketType::Pubrel: {
      const std::uint16_t id = std::get<MqttPubrel>(packet).packet_id;
      auto node = held.extract(id);
      demo_mqtt_broker_send(state, c.number, MqttPubcomp{id});
      if (node) demo_mqtt_broker_publish(state, node.mapped());
      return true;
    }
    case MqttPacketType::Pubrec:
      demo_mqtt_broker_send(state, c.number, MqttPubrel{std::get<MqttPubrec>(packet).packet_id});
      return true;
    case MqttPacketType::Puback:
    case MqttPacketType::Pubcomp:
      return true;
    case MqttPacketType::Subscribe:
      demo_mqtt_broker_subscribe(state, c.number, std::get<MqttSubscribe>(packet));
      return true;
    case MqttPacketType::Unsubscribe:
      demo_mqtt_broker_unsubscribe(state, c.number, std::get<MqttUnsubscribe>(packet));
      return true;
    case MqttPacketType::Pingreq:
      demo_mqtt_broker_send(state, c.number, MqttPingresp{});
      return true;
    case MqttPacketType::Disconnect:
      clean = true;
      return false;
    default:
      return false;
  }
}

// The connected client's life: register, CONNACK, then packets until the connection ends.
asio::awaitable<void> serve_connected(std::shared_ptr<BrokerConnection> c, MqttConnect connect,
                                      ServerConnection& connection) {
  auto waker = std::make_shared<LiveWaker>(c->socket.get_executor());
  auto bound = std::make_shared<SessionQueueBound>(kDemoBrokerOutboundLimit);
  // A client that stops reading is disconnected once its queue passes the bound; its
  // Will goes out as on any unclean end.
  bound->on_exceeded = [weak = std::weak_ptr<BrokerConnection>(c)] {
    if (auto connection = weak.lock()) connection->close_from_any_thread();
  };
  auto [sender, receiver] = make_session_queue(waker, bound);
  {
    std::lock_guard lock(c->state->mutex);
    c->state->clients.insert_or_assign(c->number, DemoMqttClient{.subscriptions = {}, .outbound = std::move(sender)});
  }
  // An accepted client waits for no packet any more: it is never the one closed to make
  // room, from before it reads its CONNACK.
  connection.ticket.set_waiting(false);
  if (!co_await write_packet(*c, MqttConnack{.session_present = false, .return_code = 0})) {
    std::lock_guard lock(c->state->mutex);
    c->state->clients.erase(c->number);
    co_return;
  }
  const std::optional<MqttWill> will = std::move(connect.will);
  const std::uint32_t k = connect.keep_alive;
  c->read_timeout = k == 0 ? std::chrono::seconds(86'400) : std::chrono::seconds(k + k / 2 + 1);
  c->last_activity = Clock::now();
  // The watcher sleeps until the CONNECT's deadline: woken, it waits for the keep-alive's
  // instead, which may come sooner.
  c->deadline.cancel();
  connection.tasks.spawn(c->socket.get_executor(), write_outbound(c, std::move(receiver), waker));

  std::unordered_map<std::uint16_t, MqttPublish> held;  // QoS 2 messages waiting for their PUBREL
  bool clean = false;
  while (auto packet = co_await read_packet(*c)) {
    connection.requests_handled.fetch_add(1, std::memory_order_relaxed);
    if (!handle_packet(*c, *packet, held, clean)) break;
  }
  {
    std::lock_guard lock(c->state->mutex);
    c->state->clients.erase(c->number);
  }
  if (!clean && will)
    demo_mqtt_broker_publish(*c->state, MqttPublish{.topic = will->topic, .payload = will->payload, .packet_id = 0,
                                                    .dup = false, .retain = will->retain, .qos = will->qos});
}

asio::awaitable<void> serve_client(std::shared_ptr<BrokerConnection> c, ServerConnection connection) {
  connection.tasks.spawn(c->socket.get_executor(), watch_deadline(c));
  auto first = co_await read_packet(*c);
  if (first && mqtt_packet_type(*first) == MqttPacketType::Connect) {
    auto& connect = std::get<MqttConnect>(*first);
    if (connect.user_name == "denied") {
      co_await write_packet(*c, MqttConnack{.session_present = false, .return_code = 5});
    } else if (connect.client_id.empty() && !connect.clean_session) {
      co_await write_packet(*c, MqttConnack{.session_present = false, .return_code = 2});
    } else {
      co_await serve_connected(c, std::move(connect), connection);
    }
  }
  c->finished = true;
  c->deadline.cancel();
  c->close();
}

std::string sensor_reading(std::string_view room, double base, std::uint64_t n) {
  reader::JsonWriter json(reader::DoubleForm::Decimal);
  json.begin_object();
  json.key("room");
  json.text(room);
  json.key("temp");
  const double temp = base + static_cast<double>((n * 7) % 30) / 10.0;
  if (std::isfinite(temp)) {
    json.number(temp);
  } else {
    json.null();
  }
  json.key("humidity");
  json.unsigned_number((n * 3) % 20 + 40);
  json.key("seq");
  json.unsigned_number(n);
  json.key("ts");
  json.text(iso_timestamp_text(utc_now()));
  json.end_object();
  return json.take();
}

// Publishes a retained reading for each room every 2 seconds, the first at once.
asio::awaitable<void> demo_mqtt_publisher(std::shared_ptr<DemoMqttBrokerState> state) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = Clock::now();
  for (std::uint64_t n = 1;; ++n) {
    for (const auto& [room, base] : {std::pair{"room1", 21.0}, std::pair{"room2", 19.5}}) {
      demo_mqtt_broker_publish(*state, MqttPublish{.topic = fmt::format("corvanite/demo/sensors/{}", room),
                                                   .payload = sensor_reading(room, base, n),
                                                   .packet_id = 0,
                                                   .dup = false,
                                                   .retain = true,
                                                   .qos = 0});
    }
    next += std::chrono::seconds(2);
    timer.expires_at(next);
    auto [ec] = co_await timer.async_wait(kTuple);
    if (ec) co_return;
  }
}

LocalServerSpec demo_broker_spec(std::uint16_t port) {
  LocalServerSpec spec;
  spec.id = std::string(kDemoMqttBrokerId);
  spec.name = "Demo MQTT Broker";
  spec.port = port;
  spec.limits = kDemoMqttBrokerLimits;
  spec.bind_failure.address_in_use =
      "Could not start the demo MQTT broker on {addr}: {err}. Is another program using port {port}?";
  spec.bind_failure.other = spec.bind_failure.address_in_use;
  spec.make_service = [](const ServerStart& start) -> Result<ConnectionHandler> {
    auto service = std::make_shared<BrokerService>();
    start.tasks->spawn(asio::make_strand(start.runtime->io()), demo_mqtt_publisher(service->state));
    const Clock::duration connect_timeout = start.limits.protocol.mqtt_connect;
    return ConnectionHandler([service, connect_timeout](tcp::socket socket, ServerConnection connection) {
      auto c = std::make_shared<BrokerConnection>(std::move(socket), service->state, service->next_number++,
                                                  connect_timeout);
      return serve_client(std::move(c), connection);
    });
  };
  return spec;
}

}  // namespace

std::shared_ptr<LocalServer> new_demo_mqtt_broker_slot(std::shared_ptr<Runtime> runtime, std::uint16_t port) {
  return std::make_shared<LocalServer>(std::move(runtime), demo_broker_spec(port));
}

Result<DemoBrokerAddress> demo_mqtt_broker_start(LocalServer& slot) { return slot.start(); }

}  // namespace corvanite
