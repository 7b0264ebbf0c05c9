// A call's batch of message records and the JSON form of its events: the limits per
// event and per record, undecodable bytes, the half-close record, and the order of the
// flushes around the headers and the end.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/protocols/grpc/call/call_events.h"
#include "core/demo_servers/grpc/demo_protos.h"
#include "core/util/utf8.h"
#include "tests/core/protocols/grpc/proto_bytes.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;

// Drives a call's batch through pushes, flushes, headers and the close, and checks the events that
// reach the sink. Records wait in the batch until a limit is met, a flush is asked for, or the
// headers or the close push them out. Each event is turned into its JSON text and parsed back, so
// the tests see the written form and not the C++ values.
struct Sent {
  std::vector<json> events;
  // The returned sink keeps a pointer to this object, so a Sent must stay in place for as long as
  // the batch may call it.
  GrpcEventSink sink() {
    // The ordered JSON type keeps keys as they were written, which the key lists in
    // EventsInTheirWrittenForm depend on.
    return [this](GrpcEvent event) { events.push_back(json::parse(grpc_event_json(event))); };
  }
};

class GrpcBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto demo = demo_protos();
    // A fatal failure in SetUp keeps the test body from running, so no test sees the null
    // descriptors.
    ASSERT_TRUE(demo) << demo.error().message;
    demo_ = *demo;
    request = &demo_message_type(*demo_, "hello.HelloRequest");
    response = &demo_message_type(*demo_, "hello.HelloResponse");
  }
  // Descriptors belong to their pool, so this pointer must be held while request and response are
  // in use.
  std::shared_ptr<const DemoDescriptorPool> demo_;
  const google::protobuf::Descriptor* request = nullptr;
  const google::protobuf::Descriptor* response = nullptr;
};

TEST_F(GrpcBatchTest, FullBatchesLeaveAsTheLimitIsReached) {
  Sent sent;
  GrpcBatch batch(sent.sink(), request, response);
  const std::string hello = testing::field_bytes(1, "hi");
  // Pushes 1001 and 2001 each find 1000 records waiting and send them first. That makes two events
  // during the loop and leaves 500 records pending.
  for (int i = 0; i < 2500; ++i) push_grpc_message(batch, GrpcDirection::Received, false, hello, std::nullopt);
  ASSERT_EQ(sent.events.size(), 2u);
  EXPECT_EQ(sent.events[0]["messages"].size(), 1000u);
  EXPECT_EQ(sent.events[1]["messages"].size(), 1000u);
  // A flush made by a full batch already counts the record that opens the next one.
  EXPECT_EQ(sent.events[0]["stats"]["received_messages"], 1001);
  flush_grpc_batch(batch);
  ASSERT_EQ(sent.events.size(), 3u);
  EXPECT_EQ(sent.events[2]["messages"].size(), 500u);
  // Sequence numbers run on across events instead of starting again in each batch.
  EXPECT_EQ(sent.events[2]["messages"].back()["seq"], 2500);
  EXPECT_EQ(sent.events[2]["stats"]["received_bytes"], 2500 * hello.size());
  flush_grpc_batch(batch);  // nothing pending: nothing sent
  EXPECT_EQ(sent.events.size(), 3u);
}

TEST_F(GrpcBatchTest, LongRenderingsAreCutOnACharacterBoundary) {
  Sent sent;
  GrpcBatch batch(sent.sink(), request, response);
  // Two-byte characters: the pretty text `{\n  "greeting": "ééé…"\n}` crosses 1 MiB inside one.
  std::string text;
  // This gives 2 MiB of text. The 17 bytes before the first character are an odd number and the
  // limit is even, so the limit falls in the middle of a two-byte character.
  for (int i = 0; i < 1024 * 1024; ++i) text += "\xC3\xA9";
  const std::string bytes = testing::field_bytes(1, text);
  push_grpc_message(batch, GrpcDirection::Sent, false, bytes, "big");
  push_grpc_message(batch, GrpcDirection::Sent, false, bytes, std::nullopt);
  push_grpc_message(batch, GrpcDirection::Sent, false, bytes, std::nullopt);
  push_grpc_message(batch, GrpcDirection::Sent, false, bytes, std::nullopt);
  push_grpc_message(batch, GrpcDirection::Sent, false, bytes, std::nullopt);
  // The fifth push has already sent the first four records; this flush sends the one left over.
  flush_grpc_batch(batch);
  // Four records of 1 MiB fit in one event's 4 MiB; the fifth opens the next.
  ASSERT_EQ(sent.events.size(), 2u);
  EXPECT_EQ(sent.events[0]["messages"].size(), 4u);
  const json& first = sent.events[0]["messages"][0];
  const std::string json_text = first["json"];
  EXPECT_TRUE(first["json_truncated"].get<bool>());
  EXPECT_LE(json_text.size(), kGrpcMaxJsonBytes);
  // The cut backs up by at most one byte here: 17 + 2 * 524279 = 1048575, one below 1 MiB.
  EXPECT_GE(json_text.size(), kGrpcMaxJsonBytes - 1);
  EXPECT_TRUE(is_valid_utf8(json_text));  // whole characters only
  // The size is that of the encoded message, not of the shortened text.
  EXPECT_EQ(first["size"], bytes.size());
  EXPECT_EQ(first["note"], "big");
}

TEST_F(GrpcBatchTest, UndecodableBytesKeepTheirFirstBytesAsHex) {
  Sent sent;
  GrpcBatch batch(sent.sink(), request, response);
  // Every 0xFF byte has its continuation bit set, so the first field tag never ends and decoding
  // must fail.
  const std::string junk(5000, '\xFF');
  push_grpc_message(batch, GrpcDirection::Received, false, junk, std::nullopt);
  push_grpc_message(batch, GrpcDirection::Sent, true, {}, "Client finished sending (half-close)");
  // Closing sends the two pending records as an event of their own before the closed event, hence
  // two events.
  close_grpc_batch(batch, GrpcStatusInfo{0, "OK", "", {}, false}, {});
  ASSERT_EQ(sent.events.size(), 2u);
  const json& bad = sent.events[0]["messages"][0];
  // The direction picks the type: received bytes are read as the response message, sent ones as
  // the request.
  EXPECT_TRUE(bad["decode_error"].get<std::string>().starts_with("Could not decode the message as hello.HelloResponse"))
      << bad["decode_error"];
  EXPECT_EQ(bad["json"], "");
  // Only the first 4096 of the 5000 bytes are kept. Each takes two digits and a space, without a
  // space after the last: 4096 * 3 - 1 = 12287.
  EXPECT_EQ(bad["hex"].get<std::string>().size(), 12'287u);
  EXPECT_EQ(bad["hex"].get<std::string>().substr(0, 5), "ff ff");
  const json& end = sent.events[0]["messages"][1];
  EXPECT_EQ(end["kind"], "end_of_stream");
  EXPECT_EQ(end["direction"], "sent");
  EXPECT_EQ(end["size"], 0);
  EXPECT_TRUE(end["decode_error"].is_null());
  // The half-close counts nothing.
  EXPECT_EQ(sent.events[0]["stats"]["sent_messages"], 0);
  EXPECT_EQ(sent.events[0]["stats"]["received_messages"], 1);
  EXPECT_EQ(sent.events[1]["type"], "closed");
}

TEST_F(GrpcBatchTest, EventsInTheirWrittenForm) {
  Sent sent;
  GrpcBatch batch(sent.sink(), request, response);
  push_grpc_message(batch, GrpcDirection::Sent, false, testing::field_bytes(1, "a"), std::nullopt);
  // The headers push the waiting message out first, so the events keep the order of the calls:
  // messages, headers, closed.
  send_grpc_headers(batch, {KeyValueRow{"", "content-type", "application/grpc", "", true}});
  close_grpc_batch(batch, GrpcStatusInfo{5, "NOT_FOUND", "gone", {GrpcErrorDetail{"type.googleapis.com/x", std::nullopt, 3}}, false},
                   {KeyValueRow{"", "x-demo-hint", "h", "", true}});
  ASSERT_EQ(sent.events.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : sent.events[0]["messages"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"seq", "direction", "kind", "at_ms", "elapsed_ms", "delta_ms", "size", "json",
                                            "json_truncated", "decode_error", "hex", "note"}));
  // The first record has no earlier one to measure from, so its delta is zero.
  EXPECT_EQ(sent.events[0]["messages"][0]["delta_ms"], 0);
  EXPECT_EQ(sent.events[0]["messages"][0]["json"], "{\n  \"greeting\": \"a\"\n}");
  EXPECT_EQ(sent.events[1].begin().key(), "type");
  EXPECT_EQ(sent.events[1]["type"], "headers");
  // The running counts travel with the message and closed events, not with the headers.
  EXPECT_FALSE(sent.events[1].contains("stats"));
  const json& closed = sent.events[2];
  keys.clear();
  for (const auto& [key, value] : closed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "status", "trailers", "stats"}));
  // A detail without a JSON rendering is written as null.
  EXPECT_EQ(closed["status"]["details"][0]["json"], nullptr);
  EXPECT_EQ(closed["trailers"][0]["key"], "x-demo-hint");
  EXPECT_EQ(closed["stats"]["sent_messages"], 1);
}

}  // namespace
}  // namespace corvanite
