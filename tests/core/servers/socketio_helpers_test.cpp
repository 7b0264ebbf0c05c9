// The pieces of the demo Socket.IO server: message texts, namespace and argument helpers,
// the outgoing queue with its bound, the task map and the tick feed.

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/jsonpath/value_text.h"
#include "core/reader/json_parser.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/socketio/demo_helpers.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using reader::Value;
using T = SocketIoPacketType;

// Exercises the demo Socket.IO helpers without a network client: fixed inputs go in, and the exact
// text, count or returned pointer is compared. json dereferences the parse result unchecked, so
// the literals in the tables have to be valid JSON. The queue and feed tests stand in for a
// session by reading their receiver with try_receive; the feed test also needs a live Runtime,
// because its ticks arrive over time.
Value json(std::string_view text) { return *reader::parse_json_value(text); }

TEST(DemoSocketIoHelpers, MessageTextsOfPackets) {
  // The expected text is the digit 4, the packet type digit, the namespace and a comma unless it
  // is "/" or empty, then the ack id and the data. An ack with id 7 on "/" thus starts with 437.
  // An id of 0 is still written, as in 430[]: presence decides, not the value.
  struct Case {
    T type;
    std::string nsp;
    std::optional<std::uint64_t> ack_id;
    std::optional<std::string> data;
    std::string text;
  };
  const Case cases[] = {
      {T::Connect, "/", {}, {}, "40"},
      {T::Event, "/chat", {}, R"(["tick",{"seq":1}])", R"(42/chat,["tick",{"seq":1}])"},
      {T::Ack, "/", 7, R"([{"ok":true}])", R"(437[{"ok":true}])"},
      {T::Disconnect, "/admin", {}, {}, "41/admin,"},
      {T::Event, "", {}, "[1]", "42[1]"},
      {T::Ack, "/", 0, "[]", "430[]"},
  };
  for (const auto& c : cases) {
    std::optional<Value> data;
    if (c.data) data = json(*c.data);
    EXPECT_EQ(demo_socketio_message(c.type, c.nsp, c.ack_id, std::move(data)), c.text);
  }
}

TEST(DemoSocketIoHelpers, TextsNamesAndArguments) {
  EXPECT_EQ(json_value_text(json(R"("hi")")), "hi");
  EXPECT_EQ(json_value_text(json("5")), "5");
  EXPECT_EQ(json_value_text(json(R"({"a":1})")), R"({"a":1})");
  EXPECT_EQ(json_value_text(json("null")), "null");
  // An absent value stays absent, while the JSON null above becomes the text null.
  EXPECT_EQ(json_value_text(std::nullopt), std::nullopt);

  EXPECT_EQ(trim_leading_slashes("///x"), "x");
  EXPECT_EQ(trim_leading_slashes("/"), "");
  EXPECT_EQ(trim_leading_slashes("/a/b"), "a/b");

  const Value echo = json(R"(["echo",1,2])");
  EXPECT_EQ(jsonpath::compact_json(Value::array(clone_event_args(echo.items, 1))), "[1,2]");
  EXPECT_TRUE(clone_event_args(echo.items, 5).empty());
  const auto reply = append_event_args({Value::of_string("echo")}, clone_event_args(echo.items, 1));
  EXPECT_EQ(jsonpath::compact_json(Value::array(reply)), R"(["echo",1,2])");

  std::set<std::string, std::less<>> joined{"/chat"};
  EXPECT_TRUE(namespace_joined(joined, "/chat"));
  EXPECT_FALSE(namespace_joined(joined, "/Chat"));

  std::string buffer = "\x04";
  append_demo_attachment(buffer);
  // The escape \x04 ends before h because h is no hex digit; a text starting with a digit or a to
  // f would be swallowed by it.
  EXPECT_EQ(buffer, "\x04hello from Corvanite");
}

TEST(DemoSocketIoHelpers, SubscribeIntervalIsAClampedWholeNumber) {
  struct Case {
    std::string args;
    std::uint64_t ms;
  };
  // A number written without sign, point or exponent is held between 20 and 60000, even one too
  // long for 64 bits. The negative, fractional, exponent and string forms fall back to 1000
  // instead of being clamped or converted, and only the first argument counts.
  const Case cases[] = {
      {"[]", 1000},
      {R"([{"intervalMs":250}])", 250},
      {R"([{"intervalMs":5}])", 20},
      {R"([{"intervalMs":0}])", 20},
      {R"([{"intervalMs":100000}])", 60000},
      {R"([{"intervalMs":123456789012345678901234}])", 60000},
      {R"([{"intervalMs":2.5}])", 1000},
      {R"([{"intervalMs":500.0}])", 1000},
      {R"([{"intervalMs":1e3}])", 1000},
      {R"([{"intervalMs":-5}])", 1000},
      {R"([{"intervalMs":"50"}])", 1000},
      {R"([{"other":50}])", 1000},
      {R"([50])", 1000},
      {R"([{"intervalMs":30},{"intervalMs":40}])", 30},
  };
  for (const auto& c : cases) EXPECT_EQ(demo_tick_interval_ms(json(c.args).items), c.ms) << c.args;
}

TEST(DemoSocketIoHelpers, TickMessagesCarrySeqPriceAndTime) {
  struct Case {
    std::uint64_t seq;
    std::string price;
  };
  // The price is 100 plus (37 × seq mod 500) / 10: seq 14 gives 518, remainder 18, so 101.8. For
  // UINT64_MAX the wrapped product is 2^64 - 37, remainder 79, so 107.9.
  const Case cases[] = {{1, "103.7"}, {2, "107.4"}, {3, "111.1"}, {10, "137.0"}, {14, "101.8"},
                        // 37 × seq wraps in 64 bits before the remainder is taken.
                        {UINT64_MAX, "107.9"}};
  for (const auto& c : cases) {
    const std::string text = demo_tick_message("/chat", c.seq);
    const std::string head = fmt::format(R"(42/chat,["tick",{{"seq":{},"price":{},"ts":")", c.seq, c.price);
    EXPECT_TRUE(text.starts_with(head)) << text;
    EXPECT_EQ(text.size(), head.size() + 27) << text;  // 24 characters of time, then "}]
    EXPECT_TRUE(text.ends_with(R"(Z"}])")) << text;
  }
}

TEST(DemoSocketIoHelpers, QueueRefusesAfterTheReaderAndTellsItsBoundOnce) {
  boost::asio::io_context io;
  auto bound = std::make_shared<SessionQueueBound>(10);
  int exceeded = 0;
  bound->on_exceeded = [&exceeded] { ++exceeded; };
  auto [sender, receiver] = make_session_queue(std::make_shared<LiveWaker>(io.get_executor()), bound);
  EXPECT_TRUE(queue_outgoing(sender, {SessionOutgoing::Kind::Text, "123456"}));
  EXPECT_EQ(exceeded, 0);
  // 6 + 5 = 11 bytes pass the bound of 10, which calls on_exceeded but still queues the item. The
  // third item is queued as well, without a second call, so taking the first leaves 15 - 6 = 9
  // bytes.
  EXPECT_TRUE(queue_outgoing(sender, {SessionOutgoing::Kind::Binary, "78901"}));
  EXPECT_TRUE(queue_outgoing(sender, {SessionOutgoing::Kind::Text, "more"}));
  EXPECT_EQ(exceeded, 1);
  EXPECT_TRUE(receiver.exceeded());
  const auto first = receiver.try_receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, "123456");
  EXPECT_EQ(bound->queued_bytes.load(), 9u);
  {
    // The receiver dies with this scope while the sender lives on; that, not the passed bound,
    // makes queue_outgoing return false.
    SessionReceiver gone = std::move(receiver);
  }
  EXPECT_FALSE(queue_outgoing(sender, {SessionOutgoing::Kind::Text, "late"}));
}

struct CountingTask : LiveAbortHandle {
  int aborts = 0;
  void abort() override { ++aborts; }
};

TEST(DemoSocketIoHelpers, TaskMapHoldsOneTaskPerKey) {
  SessionTaskMap tasks;
  auto first = std::make_shared<CountingTask>();
  auto second = std::make_shared<CountingTask>();
  EXPECT_EQ(replace_session_task(tasks, "/chat", first), nullptr);
  EXPECT_EQ(replace_session_task(tasks, "/chat", second), first);
  EXPECT_EQ(take_session_task(tasks, "/other"), nullptr);
  EXPECT_EQ(take_session_task(tasks, "/chat"), second);
  replace_session_task(tasks, "/a", first);
  drop_session_tasks(tasks);
  EXPECT_TRUE(tasks.empty());
  // None of the map helpers aborts a task, so a caller that wants a replaced or taken task stopped
  // must abort it itself.
  EXPECT_EQ(first->aborts + second->aborts, 0);
}

TEST(DemoSocketIoHelpers, FeedTicksUntilAbortedOrClosed) {
  Runtime runtime(2, 1);
  auto waker = std::make_shared<LiveWaker>(runtime.executor());
  auto [sender, receiver] = make_session_queue(waker, nullptr);
  auto feed = spawn_demo_tick_task(runtime.io(), "/", 20, sender);
  std::vector<std::string> ticks;
  corvanite::testing::poll_until(
      [&] {
        while (auto item = receiver.try_receive()) ticks.push_back(item->bytes);
        return ticks.size() >= 2;
      },
      std::chrono::seconds(10));
  // The indexing below needs two ticks, and poll_until may have given up after its ten seconds.
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_TRUE(ticks[0].starts_with(R"(42["tick",{"seq":1,"price":103.7,)")) << ticks[0];
  EXPECT_TRUE(ticks[1].starts_with(R"(42["tick",{"seq":2,"price":107.4,)")) << ticks[1];
  feed->abort();
  runtime.shutdown();
}

}  // namespace
}  // namespace corvanite
