// The real commands through the dispatcher (command_replies_fixture.h): the shared mock
// state's four commands, its limits and operations, its stored row and its save event.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/chaos/chaos_engine.h"
#include "core/mock/state/mock_state.h"
#include "core/runtime/runtime.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite::desktop {
namespace {

using Clock = std::chrono::steady_clock;

//! The `state` events of the Mock & Chaos feed, as a subscriber receives them.
struct StateEvents {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint32_t> keys;
  std::vector<Clock::time_point> at;

  bool wait_for(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return keys.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return keys.size();
  }
};

class MockStateRepliesTest : public CommandRepliesTest {
 protected:
  void SetUp() override {
    CommandRepliesTest::SetUp();
    subscribe_mock_events(*engine.chaos, [events = events_](MockEvent event) {
      if (const auto* state = std::get_if<MockStateEvent>(&event)) {
        std::lock_guard lock(events->mutex);
        events->keys.push_back(state->keys);
        events->at.push_back(Clock::now());
        events->changed.notify_all();
      }
      return true;
    });
    // Every write of the state's row, counted by the database itself.
    exec_sql("CREATE TABLE state_writes (at TEXT)");
    exec_sql("CREATE TRIGGER state_inserted AFTER INSERT ON app_settings WHEN NEW.key = 'mock.state' "
             "BEGIN INSERT INTO state_writes VALUES (NEW.updated_at); END");
    exec_sql("CREATE TRIGGER state_updated AFTER UPDATE ON app_settings WHEN NEW.key = 'mock.state' "
             "BEGIN INSERT INTO state_writes VALUES (NEW.updated_at); END");
  }

  long long writes() { return query_int("SELECT COUNT(*) FROM state_writes"); }

  //! Waits until the stored row holds `expected` (the save comes after its delay), then
  //! reads it back with the sqlite3 tool: the row's text as stored.
  std::string stored_row(const std::string& expected) {
    const std::string row_sql =
        "SELECT COALESCE((SELECT value_json FROM app_settings WHERE key = 'mock.state'), '(no row)')";
    EXPECT_TRUE(testing::poll_until([&] { return query_text(row_sql) == expected; })) << query_text(row_sql);
    return testing::shell_output("sqlite3 " + testing::shell_quote(engine.storage.db_path.string()) +
                                 " \"SELECT value_json FROM app_settings WHERE key = 'mock.state'\"");
  }

  json set(const std::string& key, const std::string& value) { return call("mock_state_set", {{"key", key}, {"value", value}}); }

  //! The listing's keys, in its order.
  std::vector<std::string> listed_keys() {
    const json reply = call("mock_state_list", json::object());
    std::vector<std::string> keys;
    for (const auto& entry : reply["ok"]) keys.push_back(entry["key"].get<std::string>());
    return keys;
  }

  //! The listed value of one key as JSON.
  json listed_value(const std::string& key) {
    const json listed = call("mock_state_list", json::object());
    for (const auto& entry : listed["ok"]) {
      if (entry["key"] == key) return json::parse(entry["value"].get<std::string>());
    }
    return "missing";
  }

  //! Applies operations as a route script's result does; the failure texts.
  std::vector<std::string> apply(std::vector<StateOp> ops) { return apply_script_state_ops(*engine.mock_state, ops); }

  json invalid(const std::string& message) { return {{"error", {{"kind", "InvalidConfig"}, {"message", message}}}}; }

  std::shared_ptr<StateEvents> events_ = std::make_shared<StateEvents>();
};

TEST_F(MockStateRepliesTest, SetReadsTheValueAsJsonOrKeepsTheText) {
  struct Case {
    std::string value_text;
    json stored;
  };
  const Case cases[] = {
      {"42", 42},
      {" 42 ", 42},
      {"hello", "hello"},
      {"\"hello\"", "hello"},
      {"", ""},
      {"  ", "  "},
      {"{bad", "{bad"},
      {"{\"a\": [1, {\"b\": null}]}", json::parse(R"({"a":[1,{"b":null}]})")},
      {"1.5", 1.5},
      {"true", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value_text);
    const json reply = set("v", c.value_text);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    ASSERT_EQ(reply["ok"].size(), 1u);
    const json& entry = reply["ok"][0];
    EXPECT_EQ(entry["key"], "v");
    EXPECT_EQ(json::parse(entry["value"].get<std::string>()), c.stored);
    EXPECT_EQ(entry["size"], c.stored.dump().size());
  }
  // The pretty form: two spaces a level, one member or element a line.
  const json reply = set("v", R"({"a":[1,{}],"b":[]})");
  EXPECT_EQ(reply["ok"][0]["value"], "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");
  EXPECT_EQ(reply["ok"][0]["size"], 19);

  // Keys are trimmed; blank ones and those over 200 bytes are refused, counting bytes.
  EXPECT_EQ(set("  name  ", "1")["ok"][0]["key"], "name");
  const std::string two_byte = "\xc3\xa9";  // é
  std::string hundred_two_byte;
  for (int i = 0; i < 100; ++i) hundred_two_byte += two_byte;
  const ReplyCase keys[] = {
      {"mock_state_set", {{"key", "   "}, {"value", "1"}}, invalid("A state key cannot be empty")},
      {"mock_state_set", {{"key", ""}, {"value", "1"}}, invalid("A state key cannot be empty")},
      {"mock_state_set", {{"key", std::string(201, 'k')}, {"value", "1"}},
       invalid("A state key can be at most 200 characters")},
      {"mock_state_set", {{"key", hundred_two_byte + two_byte}, {"value", "1"}},
       invalid("A state key can be at most 200 characters")},
      {"mock_state_set", {{"key", std::string(200, 'k')}, {"value", "1"}}, "ok"},
      {"mock_state_set", {{"key", hundred_two_byte}, {"value", "1"}}, "ok"},
      {"mock_state_set", {{"key", "k"}}, "refused"},
  };
  expect_replies(keys);
  EXPECT_EQ(listed_keys().size(), 4u);
}

TEST_F(MockStateRepliesTest, DeleteMovesTheLastKeyIntoTheGapAndTheListingIsSortedApart) {
  for (const char* key : {"x", "y", "z"}) ASSERT_TRUE(set(key, "1").contains("ok"));
  const json after = call("mock_state_delete", {{"key", " x "}});
  ASSERT_TRUE(after.contains("ok")) << after.dump();
  EXPECT_EQ(after["ok"].size(), 2u);
  const std::string row = stored_row(R"({"z":1,"y":1})");
  EXPECT_EQ(row, "{\"z\":1,\"y\":1}\n");
  EXPECT_EQ(testing::shell_output("printf '%s' " + testing::shell_quote(row) + " | jq -c 'keys_unsorted'"),
            "[\"z\",\"y\"]\n");

  // A missing key: the unchanged list, and no save.
  const long long before = writes();
  EXPECT_EQ(call("mock_state_delete", {{"key", "nope"}}), after);
  EXPECT_FALSE(engine.mock_state->save_pending.load());
  EXPECT_EQ(writes(), before);

  // Sorted by the lower-case form, A and a in the state's order.
  EXPECT_EQ(call("mock_state_clear", json::object()), json({{"ok", nullptr}}));
  for (const char* key : {"b", "a", "B", "A"}) ASSERT_TRUE(set(key, "0").contains("ok"));
  EXPECT_EQ(listed_keys(), (std::vector<std::string>{"a", "A", "b", "B"}));
  // Full Unicode lower-casing: Ä sorts with ä, after z.
  for (const char* key : {"\xc3\x84", "z"}) ASSERT_TRUE(set(key, "0").contains("ok"));
  EXPECT_EQ(listed_keys(), (std::vector<std::string>{"a", "A", "b", "B", "z", "\xc3\x84"}));
}

TEST_F(MockStateRepliesTest, ScriptOperationsFollowTheNumberAndListRules) {
  struct IncCase {
    std::string name;
    std::string start;  //!< the value text set first; empty: the key is missing
    std::vector<double> by;
    json expected;
  };
  const IncCase incs[] = {
      {"missing by 2", "", {2}, 2},
      {"0.5 twice", "", {0.5, 0.5}, 1},
      {"the string ' 7 '", "\" 7 \"", {1}, 8},
      {"abc", "abc", {1}, 1},
      {"true", "true", {1}, 1},
      {"[1]", "[1]", {1}, 1},
      {"{}", "{}", {1}, 1},
      {"reaching 1e16", "9999999999999999", {1}, 1e16},
      {"1e308 + 1e308", "1e308", {1e308}, nullptr},
      {"the string inf", "inf", {1}, nullptr},
      {"-0.5 + 0.5", "-0.5", {0.5}, 0},
  };
  for (const auto& c : incs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("mock_state_clear", json::object()), json({{"ok", nullptr}}));
    if (!c.start.empty()) {
      ASSERT_TRUE(set("n", c.start).contains("ok"));
    }
    for (const double by : c.by) {
      EXPECT_EQ(apply({StateIncOp{"n", by}}), std::vector<std::string>{});
    }
    const json value = listed_value("n");
    EXPECT_EQ(value, c.expected);
    if (c.expected.is_number()) {
      EXPECT_EQ(value.is_number_float(), c.expected.is_number_float()) << value.dump();
    }
  }
  EXPECT_EQ(call("mock_state_clear", json::object()), json({{"ok", nullptr}}));
  EXPECT_EQ(apply({StateIncOp{"half", 0.5}}), std::vector<std::string>{});
  EXPECT_TRUE(listed_value("half").is_number_float());

  // push: one value onto nothing, null or a plain value; onto a list it appends and the
  // key moves to the end.
  EXPECT_EQ(call("mock_state_clear", json::object()), json({{"ok", nullptr}}));
  ASSERT_TRUE(set("five", "5").contains("ok"));
  ASSERT_TRUE(set("list", "[1,2]").contains("ok"));
  ASSERT_TRUE(set("nothing", "null").contains("ok"));
  ASSERT_TRUE(set("last", "0").contains("ok"));
  EXPECT_EQ(apply({StatePushOp{"five", "v"}, StatePushOp{"list", "v"}, StatePushOp{"nothing", "v"},
                   StatePushOp{"new", "v"}}),
            std::vector<std::string>{});
  EXPECT_EQ(mock_state_snapshot(*engine.mock_state),
            json::parse(R"({"last":0,"five":[5,"v"],"list":[1,2,"v"],"nothing":["v"],"new":["v"]})"));

  // The 1001st element drops the oldest.
  std::vector<StateOp> pushes;
  for (int i = 0; i < 1001; ++i) pushes.push_back(StatePushOp{"many", i});
  EXPECT_EQ(apply(pushes), std::vector<std::string>{});
  const json many = listed_value("many");
  ASSERT_EQ(many.size(), 1000u);
  EXPECT_EQ(many.front(), 1);
  EXPECT_EQ(many.back(), 1000);

  // An oversized push: the size error, the key as it was and where it was, a missing key
  // still missing.
  const std::string big(600 * 1024, 'b');
  EXPECT_EQ(apply({StateSetOp{"big", json::array({big})}}), std::vector<std::string>{});
  const json before = mock_state_snapshot(*engine.mock_state);
  EXPECT_EQ(apply({StatePushOp{"big", big}}),
            std::vector<std::string>{"Invalid configuration: The state value 'big' is 1200 KB; at most 1024 KB per key"});
  EXPECT_EQ(apply({StatePushOp{"huge", std::string(1100 * 1024, 'h')}}),
            std::vector<std::string>{"Invalid configuration: The state value 'huge' is 1100 KB; at most 1024 KB per key"});
  EXPECT_EQ(mock_state_snapshot(*engine.mock_state), before);
  EXPECT_EQ(call("mock_state_set", {{"key", "big"}, {"value", "\"" + std::string(1048575, 'x') + "\""}}),
            invalid("The state value 'big' is 1024 KB; at most 1024 KB per key"));

  // A failed operation does not stop the ones after it.
  EXPECT_EQ(call("mock_state_clear", json::object()), json({{"ok", nullptr}}));
  EXPECT_EQ(apply({StateSetOp{"a", 1}, StateSetOp{"  ", 2}, StateIncOp{"a", 1}}),
            std::vector<std::string>{"Invalid configuration: A state key cannot be empty"});
  EXPECT_EQ(mock_state_snapshot(*engine.mock_state), json::parse(R"({"a":2})"));
}

TEST_F(MockStateRepliesTest, ThousandKeysRefuseANewOneButNotAPresentOne) {
  std::vector<StateOp> fill;
  for (int i = 0; i < 1000; ++i) fill.push_back(StateSetOp{"k" + std::to_string(i), i});
  EXPECT_EQ(apply(fill), std::vector<std::string>{});
  const std::string full = "The shared state is full (1000 keys); 'extra' was not added";
  EXPECT_EQ(set("extra", "1"), invalid(full));
  EXPECT_EQ(apply({StateIncOp{"extra", 1}, StatePushOp{"extra", 1}}),
            (std::vector<std::string>{"Invalid configuration: " + full, "Invalid configuration: " + full}));
  EXPECT_TRUE(set("k5", "\"five\"").contains("ok"));
  EXPECT_EQ(apply({StateIncOp{"k6", 1}, StatePushOp{"k7", 1}}), std::vector<std::string>{});
  EXPECT_EQ(call("mock_state_delete", {{"key", "k0"}})["ok"].size(), 999u);
  EXPECT_EQ(set("extra", "1")["ok"].size(), 1000u);
  EXPECT_EQ(set("another", "1"), invalid("The shared state is full (1000 keys); 'another' was not added"));
}

TEST_F(MockStateRepliesTest, TheWholeStateHasAByteBudget) {
  // Three values of the largest size a key may hold, set through the State tab: within
  // the budget.
  const std::string largest(kMaxStateValueBytes - 4, 'v');
  const std::string largest_text = "\"" + largest + "\"";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(set("k" + std::to_string(i), largest_text).contains("ok")) << i;
  const std::size_t before = MockStateObject::from_json(mock_state_snapshot(*engine.mock_state)).json_bytes();
  ASSERT_LT(before, kMaxStateBytes);
  // A fourth would pass it (a comma, "k3" in quotes and a colon, and the value; for a
  // push the brackets of the list too): refused, by the command and as a script's
  // operation, and the state is as it was.
  const std::size_t after = before + 1 + 4 + 1 + largest_text.size();
  ASSERT_GT(after, kMaxStateBytes);
  const auto over = [](std::size_t bytes) {
    return fmt::format("The shared state can hold at most 4096 KB in all; 'k3' would make it {} KB", bytes / 1024);
  };
  EXPECT_EQ(set("k3", largest_text + " "), invalid(over(after)));
  EXPECT_EQ(apply({StateSetOp{"k3", largest}}), std::vector<std::string>{"Invalid configuration: " + over(after)});
  EXPECT_EQ(apply({StatePushOp{"k3", largest}}), std::vector<std::string>{"Invalid configuration: " + over(after + 2)});
  EXPECT_EQ(listed_keys().size(), 3u);
  EXPECT_EQ(MockStateObject::from_json(mock_state_snapshot(*engine.mock_state)).json_bytes(), before);
  EXPECT_EQ(query_int("SELECT length(value_json) FROM app_settings WHERE key = 'mock.state'"),
            static_cast<long long>(before));

  // Below the budget every change still works: small keys, counters, a new value within
  // the room left, and anything that shrinks the state.
  EXPECT_EQ(apply({StateIncOp{"hits", 1}, StateSetOp{"user", "ada"}, StatePushOp{"seen", 1}}), std::vector<std::string>{});
  EXPECT_TRUE(set("half", "\"" + std::string(500'000, 'h') + "\"").contains("ok"));
  EXPECT_EQ(apply({StateSetOp{"k1", "small"}}), std::vector<std::string>{});
  EXPECT_TRUE(set("k3", largest_text).contains("ok"));  // the room the smaller k1 left
  EXPECT_EQ(call("mock_state_delete", {{"key", "k3"}})["ok"].size(), 7u);
}

TEST_F(MockStateRepliesTest, AStoredStateOverTheBudgetLoadsAndCanShrink) {
  // A row written by hand holds more than the budget: it loads as it is; a change that
  // grows it is refused, one that shrinks it or keeps its size passes.
  json stored = json::object();
  for (int i = 0; i < 5; ++i) stored["k" + std::to_string(i)] = std::string(1000000, 'x');
  exec_sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('mock.state', '" + stored.dump() +
           "', '2026-01-01T00:00:00Z')");
  engine.mock_state = new_mock_state(clone_storage(engine.storage), engine.runtime, engine.chaos);
  EXPECT_EQ(listed_keys().size(), 5u);
  const json grown = set("more", "1");
  ASSERT_TRUE(grown.contains("error")) << grown.dump();
  EXPECT_TRUE(grown["error"]["message"].get<std::string>().starts_with("The shared state can hold at most 4096 KB"));
  EXPECT_TRUE(set("k0", "\"" + std::string(1000000, 'y') + "\"").contains("ok"));
  EXPECT_TRUE(set("k1", "1").contains("ok"));
  EXPECT_EQ(call("mock_state_delete", {{"key", "k2"}})["ok"].size(), 4u);
}

TEST_F(MockStateRepliesTest, EveryAnsweredEditIsStoredBeforeItsReply) {
  // Each reply comes after its write: the row holds the change when the call returns.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(set("k" + std::to_string(i), std::to_string(i)).contains("ok"));
    const json row = json::parse(query_text("SELECT value_json FROM app_settings WHERE key = 'mock.state'"));
    EXPECT_EQ(row.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(row["k" + std::to_string(i)], i);
    EXPECT_EQ(writes(), i + 1);
    EXPECT_FALSE(engine.mock_state->save_pending.load());
  }
  ASSERT_TRUE(events_->wait_for(10));
  {
    std::lock_guard lock(events_->mutex);
    EXPECT_EQ(events_->keys.back(), 10u);
  }
  const std::string row = stored_row(R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9})");
  EXPECT_EQ(testing::shell_output("printf '%s' " + testing::shell_quote(row) + " | jq -c '[keys_unsorted[], add]'"),
            "[\"k0\",\"k1\",\"k2\",\"k3\",\"k4\",\"k5\",\"k6\",\"k7\",\"k8\",\"k9\",45]\n");
  EXPECT_EQ(testing::shell_output("sqlite3 " + testing::shell_quote(engine.storage.db_path.string()) +
                                  " \"SELECT updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T*' "
                                  "FROM app_settings WHERE key = 'mock.state'\""),
            "1\n");

  // A delete is written before its reply too; one of a missing key writes nothing.
  const long long before_delete = writes();
  EXPECT_EQ(call("mock_state_delete", {{"key", "k9"}})["ok"].size(), 9u);
  EXPECT_EQ(writes(), before_delete + 1);
  EXPECT_FALSE(json::parse(query_text("SELECT value_json FROM app_settings WHERE key = 'mock.state'")).contains("k9"));

  // Clearing an empty state still writes, and its event says 0 keys.
  EXPECT_EQ(call("mock_state_clear", json::object()), json({{"ok", nullptr}}));
  EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key = 'mock.state'"), "{}");
  const std::size_t seen = events_->count();
  const long long before_clear = writes();
  EXPECT_EQ(call("mock_state_clear", json::object()), json({{"ok", nullptr}}));
  EXPECT_EQ(writes(), before_clear + 1);
  ASSERT_TRUE(events_->wait_for(seen + 1));
  std::lock_guard lock(events_->mutex);
  EXPECT_EQ(events_->keys.back(), 0u);
}

TEST_F(MockStateRepliesTest, TenScriptChangesWithinTheDelayAreWrittenOnceWithOneEvent) {
  // As the mock servers' request handlers apply them: on the runtime's threads.
  const auto first = Clock::now();
  std::promise<Clock::time_point> applied;
  boost::asio::post(engine.runtime->io(), [&] {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(apply({StateSetOp{"k" + std::to_string(i), i}}), std::vector<std::string>{});
    }
    applied.set_value(Clock::now());
  });
  const auto last = applied.get_future().get();
  ASSERT_TRUE(events_->wait_for(1));
  ASSERT_TRUE(testing::poll_until([&] { return !engine.mock_state->save_pending.load(); }));
  {
    std::lock_guard lock(events_->mutex);
    EXPECT_GE(events_->at.front() - first, kMockStateSaveDelay);
    EXPECT_EQ(events_->keys.front(), 10u);
  }
  if (last - first < kMockStateSaveDelay) {
    // Every change came before the save began: one write and one event hold them all.
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(events_->count(), 1u);
  } else {
    // A slow machine: every save is still announced once.
    EXPECT_EQ(static_cast<std::size_t>(writes()), events_->count());
  }
  (void)stored_row(R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9})");
}

TEST_F(MockStateRepliesTest, TheStoredRowLoadsOnceAndBrokenRowsLeaveItEmpty) {
  struct Case {
    std::string name;
    std::string stored;  //!< empty: no row
    std::vector<std::string> listed;
  };
  std::string many_keys = "{";
  for (int i = 0; i < 1001; ++i) many_keys += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
  many_keys += "}";
  const Case cases[] = {
      {"no row", "", {}},
      {"an object", R"({"b":1,"a":{"x":[1]}})", {"a", "b"}},
      {"an array", "[1,2]", {}},
      {"no JSON", "{not json", {}},
      {"text after the object", R"({"a":1} x)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec_sql("DELETE FROM app_settings WHERE key = 'mock.state'");
    if (!c.stored.empty()) {
      exec_sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('mock.state', '" + c.stored +
               "', '2026-01-01T00:00:00Z')");
    }
    // As the next start of the application would load it.
    engine.mock_state = new_mock_state(clone_storage(engine.storage), engine.runtime, engine.chaos);
    EXPECT_EQ(listed_keys(), c.listed);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_settings WHERE key = 'mock.state'"), c.stored.empty() ? 0 : 1);
    // Loaded once: a row written behind the state's back is not read again.
    exec_sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('mock.state', '{\"later\":1}', "
             "'2026-01-01T00:00:00Z') ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
    EXPECT_EQ(listed_keys(), c.listed);
  }
  // More than 1000 stored keys load as they are; a new key is refused, a present one set.
  exec_sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('mock.state', '" + many_keys +
           "', '2026-01-01T00:00:00Z') ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
  engine.mock_state = new_mock_state(clone_storage(engine.storage), engine.runtime, engine.chaos);
  EXPECT_EQ(listed_keys().size(), 1001u);
  EXPECT_EQ(set("new", "1"), invalid("The shared state is full (1000 keys); 'new' was not added"));
  EXPECT_EQ(set("7", "8")["ok"].size(), 1001u);
}

}  // namespace
}  // namespace corvanite::desktop
