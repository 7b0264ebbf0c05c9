// reload_collections and subscribe_collection_watcher through the real command table:
// channels of two pages receive the watcher's events, and a page that is gone loses
// its subscription.

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "desktop/bridge/command_table.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"

namespace corvanite::desktop {
namespace {

// Ordered, so that the replies keep their members in the order the writers put them.
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

//! One page's channels: the message frames it received, by channel.
class PageTransport final : public ChannelTransport {
 public:
  // Runs on a thread other than the waiting test's, which is blocked in wait_for_file meanwhile,
  // so the parsing and storing happen under the mutex.
  void deliver_channel_frame(std::uint32_t channel_id, std::string frame_json) override {
    std::lock_guard lock(mutex_);
    auto frame = json::parse(frame_json);
    // A frame without "message" is dropped, though it still wakes the waiter, which then finds
    // nothing new and sleeps on. The first message on a channel creates its list.
    if (frame.contains("message")) messages_[channel_id].push_back(frame["message"]);
    arrived_.notify_all();
  }
  //! Waits (bounded) for a message on the channel that names the request file.
  bool wait_for_file(std::uint32_t channel_id, const std::string& file_name) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping and scans all messages kept so far, so an event
    // delivered before this call counts too. After 10 seconds the result is whatever the predicate
    // last says.
    return arrived_.wait_for(lock, 10s, [&] {
      for (const auto& m : messages_[channel_id]) {
        // The messages are read as const, so a lookup cannot add a missing key: each message must
        // carry "collections", and each collection "requests".
        for (const auto& c : m["collections"]) {
          for (const auto& r : c["requests"]) {
            if (r["file_name"] == file_name) return true;
          }
        }
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  // Guarded by mutex_. Messages are never removed, so a later wait can still match an earlier
  // event.
  std::map<std::uint32_t, std::vector<json>> messages_;
};

class CollectionWatchCommands : public corvanite::testing::EngineFixture {
 protected:
  // Turns the asynchronous dispatch into a blocking call and wraps the reply in an object with one
  // key, "ok", "error", "refused" or "bytes", so that tests can tell the outcomes apart. Without a
  // transport, the command gets an expired channel pointer.
  json call(const std::string& name, json args, std::weak_ptr<ChannelTransport> channels = {}) {
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    CommandCall c;
    c.name = name;
    c.args = arguments_from_json(args);
    c.channels = std::move(channels);
    // The handler refers to the local promise, so this function must not return before the reply
    // is in. A failed EXPECT on the wait does not return, and get() then goes on waiting.
    c.reply = ReplyHandle([&promise](CommandReply r) { promise.set_value(std::move(r)); });
    dispatch_call(app_command_table(), CommandEnv{&engine, nullptr, engine.runtime.get()}, std::move(c));
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready) << name;
    auto reply = future.get();
    // Dumping and parsing again gives an ordered json, in which the member order can be checked.
    if (auto* ok = std::get_if<JsonReply>(&reply)) return {{"ok", json::parse(ok->value.dump())}};
    if (auto* err = std::get_if<ErrorReply>(&reply)) return {{"error", json::parse(err->value.dump())}};
    if (auto* refused = std::get_if<Rejection>(&reply)) return {{"refused", refused->text}};
    return {{"bytes", true}};
  }
  std::size_t subscriber_count() {
    std::lock_guard lock(engine.collections->subscribers_mutex);
    return engine.collections->subscribers.size();
  }
};

TEST_F(CollectionWatchCommands, ReloadAnswersWithTheEventOfTheWholeList) {
  auto reloaded = call("reload_collections", {{"ignored", 1}});
  ASSERT_TRUE(reloaded.contains("ok")) << reloaded.dump();
  const auto& event = reloaded["ok"];
  std::vector<std::string> keys;
  for (auto it = event.begin(); it != event.end(); ++it) keys.push_back(it.key());
  // Vector equality compares the order as well as the names.
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "collection_id", "file_path", "message", "line", "column",
                                            "collections"}));
  EXPECT_EQ(event["kind"], "updated");
  EXPECT_EQ(event["file_path"], "");
  EXPECT_EQ(event["message"], "Collections synchronized with disk");
  EXPECT_EQ(event["line"], nullptr);
  EXPECT_EQ(event["collections"], call("list_collections", json::object())["ok"]);
}

TEST_F(CollectionWatchCommands, TwoPagesReceiveEveryEventUntilOneIsGone) {
  if (!engine.collections->watcher) GTEST_SKIP() << "inotify is not available";
  // A baseline, so that subscribers already present do not matter: from 1, say, the count goes to
  // 3 with both pages and ends at 2.
  const auto before = subscriber_count();
  // The number 5 is no channel reference, so the call is refused and adds no subscriber.
  auto refused = call("subscribe_collection_watcher", {{"onEvent", 5}});
  EXPECT_EQ(refused.begin().key(), "refused");
  EXPECT_EQ(subscriber_count(), before);

  auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Watched",
                                                (dir / "watched").string(), CollectionFormat::Yaml);
  ASSERT_TRUE(created) << created.error().message;
  auto first = std::make_shared<PageTransport>();
  auto second = std::make_shared<PageTransport>();
  // The number after the colon is the channel id on which the page later waits, 7 here and 3 for
  // the other. The call takes a weak pointer, so the test's shared pointer keeps the page alive.
  EXPECT_EQ(call("subscribe_collection_watcher", {{"onEvent", "__CHANNEL__:7"}}, first), json({{"ok", nullptr}}));
  EXPECT_EQ(call("subscribe_collection_watcher", {{"onEvent", "__CHANNEL__:3"}}, second), json({{"ok", nullptr}}));
  EXPECT_EQ(subscriber_count(), before + 2);

  testing::write_file(dir / "watched" / "one.yaml", "name: One\nurl: https://example.test/one\n");
  EXPECT_TRUE(first->wait_for_file(7, "one.yaml"));
  EXPECT_TRUE(second->wait_for_file(3, "one.yaml"));

  // The first page goes away (a reload of the interface): its next send fails.
  first.reset();
  testing::write_file(dir / "watched" / "two.yaml", "name: Two\nurl: https://example.test/two\n");
  EXPECT_TRUE(second->wait_for_file(3, "two.yaml"));
  // The next event comes after the publication that let the gone page's sink go.
  testing::write_file(dir / "watched" / "three.yaml", "name: Three\nurl: https://example.test/three\n");
  EXPECT_TRUE(second->wait_for_file(3, "three.yaml"));
  EXPECT_EQ(subscriber_count(), before + 1);
}

}  // namespace
}  // namespace corvanite::desktop
