// The engine's own gRPC wire layer against the demo gRPC server: every method, reached
// through an endpoint that names the demo's usual address while the engine's server runs
// on a free port.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include "core/models/local_servers.h"
#include "core/protocols/grpc/wire/connection.h"
#include "core/runtime/runtime.h"
#include "core/protocols/grpc/descriptor_cache.h"
#include "core/demo_servers/grpc/demo_grpc_server.h"
#include "core/demo_servers/grpc/demo_protos.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
namespace pb = google::protobuf;

// What one call brought back: the response head, the messages still in serialized form, and the
// final status with its metadata.
struct Outcome {
  std::vector<HeaderPair> head;
  std::vector<std::string> messages;
  GrpcRawStatus status;
};

// Makes one whole call and collects its events. The parameters are taken by value, so the
// coroutine frame owns them across each suspension.
asio::awaitable<Result<Outcome>> call_demo(CoreEngine engine, std::string path, std::vector<std::string> messages) {
  GrpcEndpoint endpoint{"localhost", kDemoGrpcPort, "", false};
  // Has to come before the connect: it starts the server if needed and rewrites the endpoint's
  // port to the free one in use.
  Result<void> started = co_await ensure_demo_for_grpc_target(engine, endpoint);
  if (!started) co_return std::unexpected(started.error());
  // Named arguments: g++ 12 mis-copies a temporary with a short string into a coroutine.
  const NetworkSettings network;
  const std::string passphrase;
  auto connected = co_await grpc_h2_connect(*engine.runtime, endpoint, network, passphrase);
  if (!connected) co_return std::unexpected(connected.error());
  GrpcCallSpec spec;
  spec.path = std::move(path);
  auto grpc = grpc_start_call(connected->sender, std::move(spec));
  // All requests are sent and the sending side is closed before the first event is read, so even
  // the bidirectional method gets its input without waiting for replies.
  for (auto& message : messages) grpc->send(std::move(message));
  grpc->close_send();
  Outcome out;
  // The bound keeps a stream that never ends from holding the test. The longest call here,
  // LotsOfReplies, brings ten messages besides its head and status.
  for (int i = 0; i < 1000; ++i) {
    GrpcCallEvent event = co_await grpc->next();
    if (event.kind == GrpcCallEvent::Kind::Head) out.head = std::move(event.headers);
    if (event.kind == GrpcCallEvent::Kind::Message) out.messages.push_back(std::move(event.message));
    if (event.kind == GrpcCallEvent::Kind::Status) {
      out.status = std::move(event.status);
      break;
    }
  }
  co_return out;
}

class GrpcDemoWireTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    auto built = demo_protos();
    ASSERT_TRUE(built);
    demo = *built;
  }
  //! A message of the demo pool from its text form.
  std::string encode(std::string_view type, const std::string& text) {
    // The factory keeps the prototype, while New() gives a message that the caller owns, hence the
    // unique_ptr. The pool and its factory must outlive it, which the shared pointer in demo
    // ensures.
    std::unique_ptr<pb::Message> message(demo->factory->GetPrototype(&demo_message_type(*demo, type))->New());
    EXPECT_TRUE(pb::TextFormat::ParseFromString(text, message.get())) << text;
    return message->SerializeAsString();
  }
  //! A reply in text form, on one line.
  std::string decode(std::string_view type, const std::string& bytes) {
    std::unique_ptr<pb::Message> message(demo->factory->GetPrototype(&demo_message_type(*demo, type))->New());
    EXPECT_TRUE(message->ParseFromString(bytes));
    return message->ShortDebugString();
  }
  // Blocks the test thread until call_demo is done on the runtime. An error is recorded and
  // answered with an empty Outcome, so the caller's expectations go on without touching a missing
  // value.
  Outcome call(std::string path, std::vector<std::string> messages) {
    auto future = asio::co_spawn(engine.runtime->executor(), call_demo(engine, std::move(path), std::move(messages)),
                                 asio::use_future);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto outcome = future.get();
    EXPECT_TRUE(outcome) << outcome.error().message;
    return outcome ? std::move(*outcome) : Outcome{};
  }
  std::shared_ptr<const DemoDescriptorPool> demo;
};

// True if one pair matches both texts exactly. Case counts, which suits HTTP/2, where header names
// are lower-case.
bool has_header(const std::vector<HeaderPair>& headers, std::string_view name, std::string_view value) {
  for (const auto& [n, v] : headers) {
    if (n == name && v == value) return true;
  }
  return false;
}

TEST_F(GrpcDemoWireTest, EveryMethodAnswersThroughTheEnginesWire) {
  const std::string hello = "hello.HelloRequest";
  const std::string reply = "hello.HelloResponse";
  struct Case {
    std::string path;
    std::vector<std::string> requests;
    std::string reply_type;
    std::vector<std::string> replies;  //!< in text form
  };
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back("reply: \"hello x #" + std::to_string(i) + " of 10\"");
  // The empty greeting encodes to zero bytes but still counts as a message, so it leaves a gap
  // between the commas in "hello a, , c". The last tick is expected as empty text because a
  // remaining of 0 is a default value and is not printed.
  const std::vector<Case> cases{
      {"/hello.HelloService/SayHello", {encode(hello, "greeting: 'x'")}, reply, {"reply: \"hello x\""}},
      {"/hello.HelloService/LotsOfReplies", {encode(hello, "greeting: 'x'")}, reply, ten},
      {"/hello.HelloService/LotsOfGreetings",
       {encode(hello, "greeting: 'a'"), encode(hello, ""), encode(hello, "greeting: 'c'")},
       reply,
       {"reply: \"hello a, , c\""}},
      {"/hello.HelloService/BidiHello",
       {encode(hello, "greeting: 'a'"), encode(hello, "greeting: 'b'")},
       reply,
       {"reply: \"hello a\"", "reply: \"hello b\""}},
      {"/corvanite.demo.v1.DemoService/Countdown",
       {encode("corvanite.demo.v1.CountdownRequest", "count: 2 interval_ms: 10")},
       "corvanite.demo.v1.Tick",
       {"remaining: 1", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Outcome out = call(c.path, c.requests);
    EXPECT_EQ(out.status.code, 0) << out.status.message;
    EXPECT_TRUE(has_header(out.head, "x-demo-server", "corvanite"));
    std::vector<std::string> got;
    for (const auto& m : out.messages) {
      std::string text = decode(c.reply_type, m);
      // Ticks carry the time they were sent: only `remaining` is compared.
      if (const auto at = text.find("at {"); at != std::string::npos) {
        // Cuts the time and the space before it: "remaining: 1 at { ... }" becomes "remaining: 1",
        // and a tick that shows nothing but its time becomes empty.
        text.erase(at);
        if (!text.empty() && text.back() == ' ') text.pop_back();
      }
      got.push_back(text);
    }
    EXPECT_EQ(got, c.replies);
  }

  // The total is 2 * 2.5 + 1 * 0.125 = 5.125, expected as 5.13. Both prices are exact in binary,
  // so this is a true tie and shows that halves are rounded up; rounding to even would give 5.12.
  // The count adds the quantities, 2 + 1 = 3, not the two item lines.
  Outcome order = call("/corvanite.demo.v1.DemoService/CreateOrder",
                       {encode("corvanite.demo.v1.Order",
                               "customer: 'ann' items { quantity: 2 unit_price: 2.5 } "
                               "items { quantity: 1 unit_price: 0.125 }")});
  // Fatal on purpose, since the next line reads the first message.
  ASSERT_EQ(order.messages.size(), 1u);
  const std::string receipt = decode("corvanite.demo.v1.OrderReceipt", order.messages[0]);
  EXPECT_NE(receipt.find("total: 5.13 item_count: 3"), std::string::npos) << receipt;

  // The requested code comes back as the call's own status; 5 is NOT_FOUND in gRPC. The call
  // itself still succeeds on the wire, so the failure is read from the status and not from an
  // error of call().
  Outcome failed = call("/corvanite.demo.v1.DemoService/Fail", {encode("corvanite.demo.v1.FailRequest", "code: 5")});
  EXPECT_EQ(failed.status.code, 5);
  EXPECT_EQ(failed.status.message, "Failing on purpose with NOT_FOUND");
  EXPECT_TRUE(failed.messages.empty());
  const auto* hint = failed.status.metadata.values("x-demo-hint");
  // Stops the test if the name is absent from the metadata, before the pointer is used.
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->front(), "set code 1-16 in FailRequest");
}

}  // namespace
}  // namespace corvanite
