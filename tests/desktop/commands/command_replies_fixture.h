#pragma once
// The real commands, called through the dispatcher on a real engine (temporary data
// folder, in-memory keychain), one test per command family, each a table of calls and
// their replies; the families' tests are the command_replies_*_test.cpp files beside this.
// Every reply of the run is also written, when CORVANITE_REPLY_DUMP names a file, as
// [{"command", "args", "reply": {"ok"|"error"|"refused": ...}}] for the interface's schema
// test, which checks each against the generated JSON schema.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/bridge/command_call.h"
#include "desktop/bridge/command_table.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::desktop {

// Ordered, so that the replies keep the members in the order the writers put them.
using json = nlohmann::ordered_json;

//! The window side of `app_ready`: counts the requests to show the main window.
struct RepliesCountingApp : AppHandle {
  int shown = 0;
  void show_main_window() override { ++shown; }
};

inline std::string read_reply_test_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

//! One call and its reply: the whole reply, or only the reply's kind ("ok", "error" or
//! "refused") when `expected` is that word.
struct ReplyCase {
  std::string command;
  json args;
  json expected;
};

//! Records the messages of each channel a command opens on it.
struct RecordingChannelTransport : ChannelTransport {
  std::mutex mutex;
  std::map<std::uint32_t, std::vector<json>> messages;
  void deliver_channel_frame(std::uint32_t channel_id, std::string frame_json) override {
    auto frame = json::parse(frame_json);
    std::lock_guard lock(mutex);
    if (frame.contains("message")) messages[channel_id].push_back(std::move(frame["message"]));
  }
  std::vector<json> of(std::uint32_t channel_id) {
    std::lock_guard lock(mutex);
    return messages[channel_id];
  }
};

class CommandRepliesTest : public testing::EngineFixture {
 protected:
  //! The reply of a call; the channels it opens go to `channels`, and `on_reply` runs
  //! as the reply arrives (before the caller sees it).
  CommandReply dispatch(const std::string& name, const json& args,
                        const std::shared_ptr<ChannelTransport>& channels = nullptr,
                        std::function<void()> on_reply = {}) {
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    CommandCall c;
    c.name = name;
    c.args = arguments_from_json(args);
    c.channels = channels;
    c.reply = ReplyHandle([&promise, on_reply = std::move(on_reply)](CommandReply r) {
      if (on_reply) on_reply();
      promise.set_value(std::move(r));
    });
    dispatch_call(app_command_table(), CommandEnv{&engine, &app_, engine.runtime.get()}, std::move(c));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
    return future.get();
  }

  //! A raw-byte command's reply: {"bytes": text} or the error / refusal as `call` gives
  //! it. Not dumped: the schema describes the typed commands only.
  json call_raw(const std::string& name, json args) {
    auto reply = dispatch(name, args);
    if (auto* bytes = std::get_if<BytesReply>(&reply)) return {{"bytes", std::string(bytes->bytes.begin(), bytes->bytes.end())}};
    if (auto* err = std::get_if<ErrorReply>(&reply)) return {{"error", json::parse(err->value.dump())}};
    if (auto* refused = std::get_if<Rejection>(&reply)) return {{"refused", refused->text}};
    return {{"json", true}};
  }

  json call(const std::string& name, json args) {
    auto reply = dispatch(name, args);
    json out;
    if (auto* ok = std::get_if<JsonReply>(&reply)) out = {{"ok", json::parse(ok->value.dump())}};
    else if (auto* err = std::get_if<ErrorReply>(&reply)) out = {{"error", json::parse(err->value.dump())}};
    else if (auto* refused = std::get_if<Rejection>(&reply)) out = {{"refused", refused->text}};
    else out = {{"bytes", true}};
    dump().push_back({{"command", name}, {"args", args}, {"reply", out}});
    return out;
  }

  //! A call that may open channels on `transport`: {"ok": value}, {"error": value} or
  //! {"not ok": true}. Not dumped.
  json call_with_channels(const std::shared_ptr<RecordingChannelTransport>& transport, const std::string& name,
                          const json& args, std::function<void()> on_reply = {}) {
    auto reply = dispatch(name, args, transport, std::move(on_reply));
    if (auto* ok = std::get_if<JsonReply>(&reply)) return {{"ok", json::parse(ok->value.dump())}};
    if (auto* err = std::get_if<ErrorReply>(&reply)) return {{"error", json::parse(err->value.dump())}};
    return {{"not ok", true}};
  }

  //! The messages of a channel once there are `count` of them (bounded wait).
  static std::vector<json> channel_messages(RecordingChannelTransport& transport, std::uint32_t channel,
                                            std::size_t count) {
    EXPECT_TRUE(testing::poll_until([&] { return transport.of(channel).size() >= count; }))
        << "channel " << channel << " has " << transport.of(channel).size() << " of " << count << " messages";
    return transport.of(channel);
  }

  void expect_replies(std::span<const ReplyCase> cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + " " + c.args.dump());
      const json reply = call(c.command, c.args);
      if (c.expected.is_string()) { EXPECT_EQ(reply.begin().key(), c.expected.get<std::string>()) << reply.dump(); }
      else EXPECT_EQ(reply, c.expected);
    }
  }

  //! The replies of every test of the run, rewritten whole after each test.
  static json& dump() {
    static json replies = json::array();
    return replies;
  }

  void TearDown() override {
    const char* path = std::getenv("CORVANITE_REPLY_DUMP");
    if (path == nullptr || *path == '\0') return;
    std::ofstream file(path, std::ios::trunc);
    file << dump().dump(2) << "\n";
    ASSERT_TRUE(file.good()) << path;
  }

  RepliesCountingApp app_;
};


}  // namespace corvanite::desktop
