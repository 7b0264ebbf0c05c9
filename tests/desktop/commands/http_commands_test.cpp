// execute_http_request and cancel_http_request through the real command table, against
// the built-in test server on a port of the test's choosing.

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/secret_vault.h"
#include "core/storage/settings.h"
#include "desktop/bridge/command_table.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::desktop {
namespace {

// Drives the HTTP request commands through `dispatch_call` and compares each reply with the frames
// captured per channel id. The fixture starts the debug server, builds tabs that point at its port
// and gives every call a reply handle backed by a promise. `call` blocks until the reply is there,
// while `start_call` hands back the future, so that a second command can act on a request still
// running. Success arrives as `JsonReply`, refused arguments as `Rejection` and a cancelled run as
// `ErrorReply`. One transport serves a whole test, so frames of earlier calls stay in its map.
class RecordingTransport final : public ChannelTransport {
 public:
  void deliver_channel_frame(std::uint32_t channel_id, std::string frame_json) override {
    // Delivery and the test's reads may come from different threads, so both take the mutex.
    std::lock_guard lock(mutex_);
    frames_[channel_id].push_back(nlohmann::json::parse(frame_json));
  }
  std::vector<nlohmann::json> frames(std::uint32_t channel_id) {
    std::lock_guard lock(mutex_);
    // Returns a copy, which stays valid once the lock is released. A channel that never got a
    // frame yields an empty list, because `operator[]` creates the entry.
    return frames_[channel_id];
  }

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::vector<nlohmann::json>> frames_;
};

class HttpCommands : public corvanite::testing::EngineFixture {
 protected:
  HttpCommands() {
    // The slot is added first, because the next line looks the server up by its id. The tests use
    // the port that the start reports, not the 0 given here.
    engine.servers->add(new_debug_server_slot(engine.runtime, 0));
    port_ = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  }
  // Runs before the base fixture is destroyed, so the engine still exists while the server stops.
  ~HttpCommands() override { stop_debug_server(*local_server(engine, kTestServerId)); }

  // The reply callback shares ownership of the promise, so the promise outlives this function and
  // can be fulfilled whenever the command replies. A second reply would make `set_value` throw.
  std::future<CommandReply> start_call(std::string name, nlohmann::json args) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    CommandCall call;
    call.name = std::move(name);
    call.args = arguments_from_json(args);
    call.channels = transport_;
    call.reply = ReplyHandle([promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    CommandEnv env{&engine, nullptr, engine.runtime.get()};
    dispatch_call(app_command_table(), env, std::move(call));
    return future;
  }
  CommandReply call(std::string name, nlohmann::json args) {
    auto future = start_call(std::move(name), std::move(args));
    // An EXPECT, since a gtest ASSERT cannot stand in a function that returns a value. A reply
    // after the 60 s is recorded as a failure and still returned.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
  }
  nlohmann::json tab_json(std::string id, std::string path) {
    RequestTabState tab = new_request_tab(std::move(id), "Tab");
    tab.url = "http://127.0.0.1:" + std::to_string(port_) + path;
    return nlohmann::json::parse(reader::to_json(tab).dump());
  }
  // Tests compare two counts taken before and after a call, so rows that are already there do not
  // matter.
  long long history_count() { return query_int("SELECT COUNT(*) FROM history_entries"); }

  std::shared_ptr<RecordingTransport> transport_ = std::make_shared<RecordingTransport>();
  std::uint16_t port_ = 0;
};

TEST_F(HttpCommands, ExecuteRepliesWithTheResultAndSendsEvents) {
  const long long before = history_count();
  // The channel id follows the marker. The plus sign in "+2" must be accepted, or the reply would
  // be a `Rejection`.
  auto reply = call("execute_http_request", {{"tab", tab_json("tab-1", "/__debug/fast-ok")},
                                             {"onEvent", "__CHANNEL__:1"},
                                             {"onStream", "__CHANNEL__:+2"}});
  ASSERT_TRUE(std::holds_alternative<JsonReply>(reply)) << reply.index();
  const auto& result = std::get<JsonReply>(reply).value;
  EXPECT_EQ(result.at("status_code"), 200);
  EXPECT_EQ(result.at("request_id"), "tab-1");
  // Pins the order of the reply's fields, not only their presence.
  EXPECT_EQ(result.begin().key(), "request_id");
  // The count is read right after the reply, so the history row must be written before the reply
  // is given.
  EXPECT_EQ(history_count(), before + 1);

  const auto events = transport_->frames(1);
  ASSERT_FALSE(events.empty());
  std::uint32_t seq = 0;
  for (const auto& frame : events) {
    if (!frame.contains("message")) continue;  // the end frame
    const auto& message = frame.at("message");
    // Numbers start at 1 and have no gaps: three messages must carry 1, 2 and 3.
    EXPECT_EQ(message.at("seq"), ++seq);
    EXPECT_TRUE(message.at("timestamp_ms").get<std::string>().starts_with("+"));
    EXPECT_TRUE(message.contains("phase"));
  }
  // With nothing but an end frame the loop would check nothing and pass; this demands at least one
  // message.
  EXPECT_GT(seq, 0u);
}

TEST_F(HttpCommands, StreamChannelCarriesOpenedBatchesAndClosed) {
  auto reply = call("execute_http_request", {{"tab", tab_json("tab-sse", "/__debug/sse?interval_ms=5&count=3")},
                                             {"onEvent", "__CHANNEL__:1"},
                                             {"onStream", "__CHANNEL__:2"}});
  ASSERT_TRUE(std::holds_alternative<JsonReply>(reply)) << reply.index();
  std::vector<nlohmann::json> messages;
  for (const auto& frame : transport_->frames(2)) {
    // Frames without a message are dropped, so the last entry kept is the "closed" message and not
    // the end frame.
    if (frame.contains("message")) messages.push_back(frame.at("message"));
  }
  // One "opened", at least one batch and one "closed". How the three events are split into batches
  // is left open, as it depends on timing.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front().at("type"), "opened");
  EXPECT_EQ(messages.front().at("mode"), "sse");
  EXPECT_TRUE(messages.front().at("content_length").is_null());
  EXPECT_EQ(messages.back().at("type"), "closed");
  EXPECT_EQ(messages.back().at("reason"), "completed");
  std::size_t events = 0;
  // Visits what lies between "opened" and "closed": with five messages, indexes 1 to 3.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i].at("type"), "batch");
    // The stream opened with a null content length, so there is no total to work out a percentage
    // from.
    EXPECT_TRUE(messages[i].at("progress").at("percent").is_null());
    for (const auto& event : messages[i].at("events")) {
      // Pins the number of fields in an event, so a field added or removed must be matched here.
      EXPECT_EQ(event.size(), 14u);
      // The numbering runs on across batches: a batch of two and a batch of one carry 1, 2 and
      // then 3.
      EXPECT_EQ(event.at("seq"), ++events);
    }
  }
  EXPECT_EQ(events, 3u);
  // The phase events tell of the stream too.
  bool streaming_phase = false;
  for (const auto& frame : transport_->frames(1)) {
    if (frame.contains("message") && frame.at("message").at("phase") == "Streaming") streaming_phase = true;
  }
  EXPECT_TRUE(streaming_phase);
}

TEST_F(HttpCommands, BadChannelArgumentsEndTheCallBeforeAnythingIsSent) {
  const long long before = history_count();
  struct Case {
    nlohmann::json on_event, on_stream;
  };
  // In turn: a number instead of a string, a marker without an id, an id one above the largest
  // 32-bit value (4294967295), and null.
  for (const Case& c : {Case{7, "__CHANNEL__:2"}, Case{"__CHANNEL__:1", "__CHANNEL__:"},
                        Case{"__CHANNEL__:1", "__CHANNEL__:4294967296"}, Case{"__CHANNEL__:1", nullptr}}) {
    auto reply = call("execute_http_request",
                      {{"tab", tab_json("tab-1", "/__debug/fast-ok")}, {"onEvent", c.on_event}, {"onStream", c.on_stream}});
    ASSERT_TRUE(std::holds_alternative<Rejection>(reply)) << c.on_event << c.on_stream;
    // A malformed channel value is refused with the channel text alone (never wrapped
    // in the command's argument text); a missing one names the command.
    const auto& text = std::get<Rejection>(reply).text;
    EXPECT_TRUE(text.starts_with("invalid channel value") || text.find("execute_http_request") != std::string::npos)
        << text;
  }
  // Both channels are valid here, so the refusal can only come from the tab, and its text must
  // name that argument.
  auto no_tab = call("execute_http_request", {{"tab", 1}, {"onEvent", "__CHANNEL__:1"}, {"onStream", "__CHANNEL__:2"}});
  ASSERT_TRUE(std::holds_alternative<Rejection>(no_tab));
  EXPECT_NE(std::get<Rejection>(no_tab).text.find("tab"), std::string::npos);
  // Covers all five refused calls: none of them left a history row.
  EXPECT_EQ(history_count(), before);
  // Channel 2 was well formed in the first case and in the last call, yet nothing was delivered on
  // it.
  EXPECT_TRUE(transport_->frames(2).empty());
}

TEST_F(HttpCommands, CancelStopsARunningRequest) {
  // Cancelling an id that is not running is a normal answer of false, not an error.
  auto unknown = call("cancel_http_request", {{"requestId", "nothing-runs"}});
  ASSERT_TRUE(std::holds_alternative<JsonReply>(unknown));
  EXPECT_EQ(std::get<JsonReply>(unknown).value, false);

  const long long before = history_count();
  // The 30 s delay keeps the request in flight while the cancel calls are made.
  auto running = start_call("execute_http_request", {{"tab", tab_json("slow-tab", "/__debug/fast-ok?delay_ms=30000")},
                                                     {"onEvent", "__CHANNEL__:1"},
                                                     {"onStream", "__CHANNEL__:2"}});
  // True only when the command says it cancelled something. A cancel that comes before the request
  // is registered answers false, so this is polled.
  const auto cancel = [&] {
    auto answer = call("cancel_http_request", {{"requestId", "slow-tab"}});
    return std::holds_alternative<JsonReply>(answer) && std::get<JsonReply>(answer).value == true;
  };
  ASSERT_TRUE(corvanite::testing::poll_until(cancel, std::chrono::seconds(5), std::chrono::milliseconds(10)));
  ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto reply = running.get();
  ASSERT_TRUE(std::holds_alternative<ErrorReply>(reply));
  // Compares the exact text, so the order of the two keys counts as well.
  EXPECT_EQ(std::get<ErrorReply>(reply).value.dump(),
            R"({"kind":"Cancelled","message":"The request was cancelled before it finished"})");
  EXPECT_EQ(history_count(), before);
}

// A tab opened from a saved request that inherits its folder's bearer token: the reply's
// auth report names the folder.
TEST_F(HttpCommands, ExecuteReportsTheFolderTheAuthenticationCameFrom) {
  const auto root = dir / "team";
  corvanite::testing::write_file(root / "collection.yaml", "id: col-team\nname: Team\n");
  // The token is a reference, not the secret: the part after "$keychain:" must match, character by
  // character, the key that `set_secret` stores below.
  corvanite::testing::write_file(
      root / "auth/folder.yaml",
      "name: Auth\nauth:\n  type: bearer\n  bearer:\n    token: '$keychain:auth:folder:col-team:auth:bearer.token'\n");
  corvanite::testing::write_file(root / "auth/me.yaml", "id: req-me\nname: Me\nurl: x\nauth:\n  type: inherit\n");
  ASSERT_TRUE(register_collection(*engine.collections, "col-team", "ws-default", "Team", root, CollectionFormat::Yaml));
  ASSERT_TRUE(set_secret(storage().vault, "auth:folder:col-team:auth:bearer.token", "team-token"));
  RequestTabState tab = saved_request_to_tab(find_saved_request(*engine.collections, "req-me").value());
  // The saved url "x" only fills the file; the tab must point at the test server before it is
  // sent.
  tab.url = "http://127.0.0.1:" + std::to_string(port_) + "/__debug/fast-ok";
  auto reply = call("execute_http_request", {{"tab", nlohmann::json::parse(reader::to_json(tab).dump())},
                                             {"onEvent", "__CHANNEL__:1"},
                                             {"onStream", "__CHANNEL__:2"}});
  // The streamed part is evaluated only when the assertion fails, so `get<ErrorReply>` does not
  // run on success.
  ASSERT_TRUE(std::holds_alternative<JsonReply>(reply)) << std::get<ErrorReply>(reply).value.dump();
  const auto& auth = std::get<JsonReply>(reply).value.at("auth");
  EXPECT_EQ(auth.at("scheme"), "Bearer Token");
  // The name comes from `name: Auth` in folder.yaml, not from the directory "auth".
  EXPECT_EQ(auth.at("source"), "Folder \"Auth\"");
  EXPECT_EQ(auth.at("notes"), nlohmann::json::array({"'Authorization' header added"}));
}

}  // namespace
}  // namespace corvanite::desktop
