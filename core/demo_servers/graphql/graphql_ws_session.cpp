#include "core/demo_servers/graphql/graphql_ws_session.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "core/protocols/live/live_queue.h"
#include "core/protocols/live/live_task.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/demo_servers/graphql/demo_graphql.h"
#include "core/demo_servers/graphql/graphql_operation.h"
#include "core/demo_servers/socketio/demo_ws_connection.h"
#include "core/util/json_depth.h"
#include "core/util/json_text.h"

namespace corvanite {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kKeepAlive = R"({"type":"ka"})";

asio::awaitable<bool> write_text(DemoWsStream& ws, std::string_view text) {
  return write_demo_ws_message(ws, SessionOutgoing::Kind::Text, text);
}

// The library's close waits for the client's answering close frame; these closes end
// the session at once, so the frame (unmasked, as a server sends it) is written as bytes
// and the sending side shut down.
asio::awaitable<void> send_close_frame(DemoWsStream& ws, std::uint16_t code, std::string_view reason) {
  std::string frame;
  frame += '\x88';
  frame += static_cast<char>(2 + reason.size());
  frame += static_cast<char>(code >> 8);
  frame += static_cast<char>(code & 0xFF);
  frame += reason;
  co_await asio::async_write(ws.next_layer(), asio::buffer(frame), kTuple);
  boost::system::error_code ignored;
  boost::beast::get_lowest_layer(ws).shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

//! The JSON object of a client's text message, or null.
Json parse_client_message(const DemoWsMessage& message) {
  if (!message.text) return nullptr;
  auto json = parse_json_bounded<Json>(message.bytes);
  return json && json->is_object() ? std::move(*json) : Json(nullptr);
}

std::string member_text(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

//! An operation's task and whether it has ended by itself.
struct RunningOperation {
  std::shared_ptr<LiveAbortHandle> task;
  std::shared_ptr<std::atomic<bool>> ended;
};

//! Marks the operation as ended however its task unwinds.
struct EndMark {
  std::shared_ptr<std::atomic<bool>> ended;
  ~EndMark() { ended->store(true); }
};

// The operation is built by the caller, outside any co_await expression: g++ 12 may
// destroy a temporary that sits in one twice.
asio::awaitable<bool> run_marked(asio::awaitable<bool> operation, std::shared_ptr<std::atomic<bool>> ended) {
  const EndMark mark{std::move(ended)};
  co_return co_await std::move(operation);
}

class GraphqlWsSession {
 public:
  GraphqlWsSession(asio::io_context& io, bool legacy, SessionSender sender)
      : io_(io), legacy_(legacy), result_type_(legacy ? "data" : "next"), sender_(std::move(sender)) {}

  //! Handles one message after the acknowledgement; false when it ends the session.
  bool handle(const DemoWsMessage& message) {
    const Json json = parse_client_message(message);
    if (!json.is_object()) return true;
    const std::string type = member_text(json, "type");
    const std::string id = member_text(json, "id");
    if (type == "ping") {
      queue_text(R"({"type":"pong"})");
    } else if (type == "subscribe" || type == "start") {
      return start_operation(json, id);
    } else if (type == "complete" || type == "stop") {
      const auto node = operations_.extract(id);
      if (node) node.mapped().task->abort();
    } else if (type == "connection_terminate") {
      return false;
    }
    return true;
  }

  //! Cancels every operation; their later sends fail once the queue is dropped.
  void end() {
    for (auto& [id, operation] : operations_) operation.task->abort();
    operations_.clear();
  }

 private:
  void queue_text(std::string text) { queue_outgoing(sender_, {SessionOutgoing::Kind::Text, std::move(text)}); }

  bool start_operation(const Json& message, const std::string& id) {
    const auto payload_it = message.find("payload");
    const Json payload = payload_it == message.end() ? Json(nullptr) : *payload_it;
    std::string query;
    Json variables = nullptr;
    std::optional<std::string> operation_name;
    if (payload.is_object()) {
      query = member_text(payload, "query");
      if (const auto it = payload.find("variables"); it != payload.end()) variables = *it;
      if (const auto it = payload.find("operationName"); it != payload.end() && it->is_string())
        operation_name = it->get<std::string>();
    }
    auto prepared = demo_graphql_execute(query, variables, operation_name);
    if (!prepared) {
      queue_error(id, prepared.error());
      return true;
    }
    if (!operations_.contains(id) && !room_for_operation()) return false;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto operation = run_demo_graphql_operation(std::move(*prepared), sender_, id, result_type_);
    auto task = LiveTask<bool>::spawn(io_, run_marked(std::move(operation), ended));
    RunningOperation& slot = operations_[id];
    if (slot.task) slot.task->abort();
    slot = RunningOperation{std::move(task), std::move(ended)};
    return true;
  }

  //! Forgets the operations that have ended; false when the running ones fill the bound.
  bool room_for_operation() {
    if (operations_.size() < kDemoGraphqlMaxOperations) return true;
    std::erase_if(operations_, [](const auto& entry) { return entry.second.ended->load(); });
    return operations_.size() < kDemoGraphqlMaxOperations;
  }

  void queue_error(const std::string& id, const Json& response) {
    const auto errors = response.find("errors");
    Json payload = nullptr;
    if (!legacy_) {
      if (errors != response.end()) payload = *errors;
    } else if (errors != response.end() && errors->is_array() && !errors->empty()) {
      payload = errors->front();
    }
    Json error = Json::object();
    error["id"] = id;
    error["type"] = "error";
    error["payload"] = std::move(payload);
    queue_text(dump_compact(error));
  }

  asio::io_context& io_;
  const bool legacy_;
  const std::string result_type_;
  SessionSender sender_;
  std::unordered_map<std::string, RunningOperation> operations_;
};

enum class InitOutcome { Accepted, Refused, TimedOut };

//! Waits for "connection_init"; everything else before it is ignored.
asio::awaitable<InitOutcome> wait_for_init(LiveWaker& waker, LiveReceiver<DemoWsMessage>& incoming,
                                           LiveReceiver<LiveTick>& deadline, LiveWaker& taken) {
  FairCursor cursor;
  for (;;) {
    const auto ready = co_await first_ready(waker, cursor, incoming, deadline);
    if (!ready || *ready == 1) co_return InitOutcome::TimedOut;
    const auto message = incoming.try_receive();
    if (!message) co_return InitOutcome::TimedOut;  // the connection ended first
    taken.wake();
    const Json json = parse_client_message(*message);
    if (!json.is_object() || member_text(json, "type") != "connection_init") continue;
    const auto payload = json.find("payload");
    if (payload != json.end() && payload->is_object()) {
      const auto token = payload->find("token");
      if (token != payload->end() && token->is_string() && *token == kDemoGraphqlRefusedToken)
        co_return InitOutcome::Refused;
    }
    co_return InitOutcome::Accepted;
  }
}

}  // namespace

asio::awaitable<void> demo_graphql_ws_session(DemoWsStream& ws, bool legacy_graphql_ws, std::chrono::milliseconds init_wait,
                                              std::chrono::milliseconds keep_alive_period, TaskGroup& tasks) {
  const auto ex = co_await asio::this_coro::executor;
  // The test server runs its connections on strands of the runtime's io_context.
  auto& io = static_cast<asio::io_context&>(asio::query(ex, asio::execution::context));

  auto waker = std::make_shared<LiveWaker>(ex);
  auto taken = std::make_shared<LiveWaker>(ex);
  auto [message_sender, incoming] = make_live_queue<DemoWsMessage>(waker);
  tasks.spawn(ex, read_demo_ws_messages(ws, std::move(message_sender), taken));

  // Past the bound the connection is closed on the session's strand: a write that waits
  // for a client that does not read then fails, and the session ends.
  auto link = std::make_shared<DemoWsLink>(DemoWsLink{&ws});
  auto bound = closing_queue_bound(ex, link, kDemoGraphqlMaxQueuedBytes);

  InitOutcome init = InitOutcome::TimedOut;
  {
    auto [deadline_sender, deadline] = make_live_queue<LiveTick>(waker);
    tasks.spawn(ex, run_live_ticker(std::move(deadline_sender), init_wait));
    init = co_await wait_for_init(*waker, incoming, deadline, *taken);
  }

  if (init == InitOutcome::TimedOut) {
    co_await send_close_frame(ws, 4408, "Connection initialisation timeout");
  } else if (init == InitOutcome::Refused) {
    co_await send_close_frame(ws, 4403, "Forbidden");
  } else if (co_await write_text(ws, R"({"type":"connection_ack"})")) {
    auto [sender, outgoing] = make_session_queue(waker, bound);
    auto [keep_alive_sender, keep_alive] = make_live_queue<LiveTick>(waker);
    // "ka" is a graphql-ws message; the other protocol keeps the sender and never ticks.
    if (legacy_graphql_ws) tasks.spawn(ex, run_live_ticker(std::move(keep_alive_sender), keep_alive_period));
    GraphqlWsSession session(io, legacy_graphql_ws, std::move(sender));
    FairCursor cursor;
    for (;;) {
      if (outgoing.exceeded()) break;
      const auto ready = co_await first_ready(*waker, cursor, outgoing, incoming, keep_alive);
      if (!ready) break;
      if (*ready == 0) {
        const auto item = outgoing.try_receive();
        if (!item) continue;
        if (!co_await write_text(ws, item->bytes)) break;
      } else if (*ready == 1) {
        const auto message = incoming.try_receive();
        if (!message) break;  // the connection ended or failed
        const bool go_on = session.handle(*message);
        taken->wake();
        if (!go_on) break;
      } else {
        keep_alive.try_receive();
        if (!co_await write_text(ws, kKeepAlive)) break;
      }
    }
    session.end();
  }

  co_await end_demo_ws_connection(ws, *link, incoming, *taken);
}

}  // namespace corvanite
