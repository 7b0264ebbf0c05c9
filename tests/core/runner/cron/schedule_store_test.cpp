// Schedules in the table `schedules` of a real database: the JSON form as written and
// read, what a save checks and cleans, identity and times over repeated saves, rows
// another program broke (changed with the sqlite3 tool), and the `changed` event.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/runner/cron/cron_expression.h"
#include "core/runner/cron/schedule_store.h"
#include "core/runner/cron/scheduler.h"
#include "core/util/time_format.h"
#include "tests/core/runner/cron/schedule_event_dump.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

using testing::EngineFixture;

// Leaves `id` and `created_at` unset, so a save of the result creates a new row. The values pass
// the checks of a save, and a test spoils just the field it is about.
Schedule collection_schedule(std::string name, std::string cron = "*/5 * * * *") {
  Schedule s;
  s.name = std::move(name);
  s.cron = std::move(cron);
  s.target = ScheduleCollectionTarget{"col-1", std::nullopt};
  return s;
}

TEST(ScheduleJson, WrittenFormAndItsReading) {
  Schedule s;
  s.id = "s-1";
  s.name = "Health \"A\"";
  s.cron = "*/5 * * * *";
  s.target = ScheduleCollectionTarget{"col-1", "Auth"};
  s.latency_threshold_ms = 500;
  s.created_at = "2026-01-02T03:04:05+00:00";
  s.updated_at = "2026-01-02T03:04:06.5+00:00";
  const std::string written = write_schedule_json(s);
  // The whole text is compared, so the order of the keys counts as well. An unset `environment_id`
  // is written as null, not left out.
  EXPECT_EQ(written,
            R"({"id":"s-1","name":"Health \"A\"","cron":"*/5 * * * *","target":{"kind":"collection","collection_id":)"
            R"("col-1","folder_path":"Auth"},"environment_id":null,"enabled":true,"latency_threshold_ms":500,)"
            R"("notify_on_failure":true,"created_at":"2026-01-02T03:04:05+00:00","updated_at":)"
            R"("2026-01-02T03:04:06.5+00:00"})");
  EXPECT_EQ(parse_schedule_json(written).value(), s);
  Schedule flow = s;
  flow.target = ScheduleFlowTarget{"flow-9"};
  // An empty environment id is not the same as none: it is written as "" where an unset one gives
  // null, and the round trip below has to keep the two apart.
  flow.environment_id = "";
  EXPECT_NE(write_schedule_json(flow).find(R"("target":{"kind":"flow","flow_id":"flow-9"},"environment_id":"")"),
            std::string::npos);
  EXPECT_EQ(parse_schedule_json(write_schedule_json(flow)).value(), flow);

  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view expected;  //!< the read record's JSON, or the error's start
    bool reads;
  };
  // Texts that read are written again and compared whole, which shows the defaults filled in and
  // the unknown keys dropped. 4294967296 is 2^32, one more than 32 unsigned bits hold, and has to
  // be refused, not wrapped to 0.
  const Case cases[] = {
      {"the defaults", R"({"name":"n","cron":"* * * * *","target":{"kind":"flow","flow_id":"f"}})",
       R"({"id":"","name":"n","cron":"* * * * *","target":{"kind":"flow","flow_id":"f"},"environment_id":null,)"
       R"("enabled":true,"latency_threshold_ms":null,"notify_on_failure":true,"created_at":"","updated_at":""})",
       true},
      {"kind last, the other variant's keys and unknown keys ignored, nulls",
       R"({"extra":[1,{"a":2}],"target":{"collection_id":"c","flow_id":"x","folder_path":null,"kind":"collection"},)"
       R"("cron":"@daily","name":"n","environment_id":null,"latency_threshold_ms":null,"enabled":false})",
       R"({"id":"","name":"n","cron":"@daily","target":{"kind":"collection","collection_id":"c","folder_path":null},)"
       R"("environment_id":null,"enabled":false,"latency_threshold_ms":null,"notify_on_failure":true,"created_at":"",)"
       R"("updated_at":""})",
       true},
      {"no name", R"({"cron":"* * * * *","target":{"kind":"flow","flow_id":"f"}})", "missing field `name`", false},
      {"no kind", R"({"name":"n","cron":"* * * * *","target":{"flow_id":"f"}})", "missing field `kind`", false},
      {"no flow id", R"({"name":"n","cron":"* * * * *","target":{"kind":"flow"}})", "missing field `flow_id`", false},
      {"an unknown kind", R"({"name":"n","cron":"* * * * *","target":{"kind":"folder"}})",
       "unknown variant `folder`, expected `collection` or `flow`", false},
      {"a name twice", R"({"name":"n","name":"m","cron":"* * * * *","target":{"kind":"flow","flow_id":"f"}})",
       "duplicate field `name`", false},
      {"a null id", R"({"id":null,"name":"n","cron":"* * * * *","target":{"kind":"flow","flow_id":"f"}})", "invalid type",
       false},
      {"a threshold too large",
       R"({"name":"n","cron":"* * * * *","target":{"kind":"flow","flow_id":"f"},"latency_threshold_ms":4294967296})",
       "invalid value", false},
      {"text after the object", R"({"name":"n","cron":"* * * * *","target":{"kind":"flow","flow_id":"f"}} x)", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_schedule_json(c.text);
    // Has to stop the test on a mismatch: the lines below take the value or the error according to
    // `c.reads`, and the other one would not be there.
    ASSERT_EQ(read.has_value(), c.reads) << (read ? write_schedule_json(*read) : read.error().message);
    if (c.reads) {
      EXPECT_EQ(write_schedule_json(*read), c.expected);
    } else {
      // Only the start is compared, since the position follows it. The case with text after the
      // object expects "", which every message starts with, so there the check of the position
      // below is what counts.
      EXPECT_TRUE(read.error().message.starts_with(c.expected)) << read.error().message;
      EXPECT_NE(read.error().message.find(" at line 1 column "), std::string::npos) << read.error().message;
    }
  }
}

TEST(ScheduleCron, StoredWithSingleSpaces) {
  // Tabs, line breaks and the no-break space U+00A0 count as blanks too. A run of them becomes one
  // space, as with "\r\n" after the third field, and those at either end go.
  EXPECT_EQ(collapse_cron_spaces("\t*/5  *\n*\r\n* \u00a0*  "), "*/5 * * * *");
  EXPECT_EQ(collapse_cron_spaces("   "), "");
  EXPECT_EQ(collapse_cron_spaces("@daily"), "@daily");
}

// Records the events that saves send out, next to the engine and database of the base fixture.
// Tests compare `events()` before and after a save, and read the row through `column()` to see
// what was really stored.
class ScheduleStore : public EngineFixture {
 protected:
  // Subscribes before the test's body runs, so the count starts at 0 and the first save is already
  // seen.
  ScheduleStore() {
    add_schedule_subscriber(*engine.schedules, [this](ScheduleEvent event) {
      // Has to come before the move into `events_` below, which leaves `event` without its
      // content.
      testing::dump_schedule_event_for_schema(schedule_event_json(event));
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      return true;
    });
  }
  // Takes `mutex_` itself, and a std::mutex can't be locked twice by one thread: a test that
  // already holds the lock reads `events_` directly.
  std::size_t events() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  // Both arguments go into the SQL text as they stand, so pass a plain column name and an id
  // without a single quote.
  std::string column(const std::string& id, const std::string& name) {
    return query_text(fmt::format("SELECT {} FROM schedules WHERE id = '{}'", name, id));
  }
  //! Waits (bounded) until the clock shows another time than `text`, so that a later save
  //! writes a later `updated_at`.
  static void clock_passes(const std::string& text) {
    // A fatal failure here leaves only this helper; the calling test runs on.
    ASSERT_TRUE(testing::poll_until([&] { return now_rfc3339_utc() != text; }));
  }
  // Works on the database file from a separate process while the engine is running, as another
  // program would. The quoting keeps the path and the whole SQL text one argument each.
  void sqlite3(const std::string& sql) {
    testing::shell_output("sqlite3 " + testing::shell_quote((dir.path() / "corvanite.db").string()) + " " +
                          testing::shell_quote(sql));
  }

  std::mutex mutex_;
  std::vector<ScheduleEvent> events_;
};

TEST_F(ScheduleStore, IdentityAndTimesOverSaves) {
  // An empty id: a new 36-character id, equal times in the record and in the row.
  auto created = save_schedule(engine, collection_schedule("Checks"));
  ASSERT_TRUE(created) << created.error().display();
  // The text form of a UUID: 32 hex digits in groups of 8-4-4-4-12 plus four hyphens make 36
  // characters, with the first hyphen at index 8.
  EXPECT_EQ(created->id.size(), 36u);
  EXPECT_EQ(created->id[8], '-');
  EXPECT_EQ(created->created_at, created->updated_at);
  EXPECT_TRUE(parse_rfc3339(created->created_at).has_value()) << created->created_at;
  EXPECT_TRUE(created->created_at.ends_with("+00:00"));
  // Name and times are held twice, in columns of their own and inside `schedule_json`. A save has
  // to write both alike, because the list is ordered by a column while the records are read from
  // the JSON.
  EXPECT_EQ(column(created->id, "created_at"), created->created_at);
  EXPECT_EQ(column(created->id, "updated_at"), created->created_at);
  EXPECT_EQ(column(created->id, "name"), "Checks");
  EXPECT_EQ(column(created->id, "schedule_json"), write_schedule_json(*created));
  // Two layers: the outer result tells whether the load worked, the optional inside it whether
  // there is such a row.
  EXPECT_EQ(load_schedule(engine.storage, created->id).value(), std::optional<Schedule>(*created));
  // Nothing waits here, so the test relies on the subscribers having been called by the time
  // `save_schedule` returns.
  EXPECT_EQ(events(), 1u);

  // Saved again with another creation time: the stored one stays, `updated_at` moves on.
  clock_passes(created->updated_at);
  Schedule again = *created;
  again.created_at = "1999-01-01T00:00:00+00:00";
  auto resaved = save_schedule(engine, again);
  ASSERT_TRUE(resaved);
  EXPECT_EQ(resaved->id, created->id);
  EXPECT_EQ(resaved->created_at, created->created_at);
  // A comparison of texts, which follows time because date layout and offset are the same.
  // Fractions of different length are no problem: '+' sorts before '.' and before the digits, so
  // 06+00:00 < 06.5+00:00 < 06.51+00:00.
  EXPECT_GT(resaved->updated_at, created->updated_at);
  EXPECT_EQ(column(created->id, "created_at"), created->created_at);
  EXPECT_EQ(column(created->id, "updated_at"), resaved->updated_at);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM schedules"), 1);

  // An id that is not stored yet is taken as it is, with the caller's creation time, or
  // now when there is none.
  Schedule named = collection_schedule("Named");
  // The blanks at the ends must survive: an id is a key and isn't trimmed, unlike a name.
  named.id = " my id ";
  named.created_at = "2020-05-05T05:05:05+00:00";
  auto kept = save_schedule(engine, named);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->id, " my id ");
  EXPECT_EQ(kept->created_at, "2020-05-05T05:05:05+00:00");
  EXPECT_EQ(column(" my id ", "created_at"), "2020-05-05T05:05:05+00:00");
  Schedule bare = collection_schedule("Bare");
  bare.id = "bare";
  auto now_created = save_schedule(engine, bare);
  ASSERT_TRUE(now_created);
  // Equal texts mean that one reading of the clock served both fields.
  EXPECT_EQ(now_created->created_at, now_created->updated_at);

  // The list follows the creation column's text order.
  auto listed = list_schedules(engine.storage);
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& s : *listed) names.push_back(s.name);
  // "Named" was saved second but carries a time in 2020, so it comes first. "Checks" is before
  // "Bare" for certain, because `clock_passes` ran between their saves.
  EXPECT_EQ(names, (std::vector<std::string>{"Named", "Checks", "Bare"}));
}

TEST_F(ScheduleStore, WhatASaveChecksAndCleans) {
  struct Case {
    std::string_view name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing. Each one
    // changes a schedule that would otherwise be saved.
    void (*change)(Schedule&);
    std::string_view error;  //!< empty: saved
  };
  // The case with three faults expects the message about the name, so the name is checked first.
  // U+3000, the ideographic space, is trimmed from a name like a tab.
  const Case cases[] = {
      {"a name with blanks at its ends", [](Schedule& s) { s.name = "\t Nightly \u3000"; }, ""},
      {"a name of blanks", [](Schedule& s) { s.name = "  \t"; }, "Give the schedule a name."},
      {"a cron with tabs, line breaks and double spaces", [](Schedule& s) { s.cron = " 0\t9  *\n* \r\n1-5 "; }, ""},
      {"a blank cron", [](Schedule& s) { s.cron = " \t "; },
       "Enter a cron expression, e.g. */5 * * * * (every 5 minutes)."},
      {"a refused cron", [](Schedule& s) { s.cron = "0 25 * * *"; },
       "'0 25 * * *' is not a valid cron expression: Hours must be less than 24. ('25' specified.)"},
      {"name, cron and target all wrong",
       [](Schedule& s) {
         s.name = " ";
         s.cron = "";
         s.target = ScheduleCollectionTarget{" ", std::nullopt};
       },
       "Give the schedule a name."},
      {"a blank collection", [](Schedule& s) { s.target = ScheduleCollectionTarget{" \t", "Auth"}; },
       "Pick the collection to check."},
      {"a blank flow", [](Schedule& s) { s.target = ScheduleFlowTarget{"\n"}; }, "Pick the flow to run."},
      {"a threshold of 0", [](Schedule& s) { s.latency_threshold_ms = 0; }, ""},
      {"ids and folder kept untrimmed", [](Schedule& s) { s.target = ScheduleCollectionTarget{" col ", ""}; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases that save differ from this name and cron by blanks at most, so one pair of
    // expected values serves them all: " 0\t9  *\n* \r\n1-5 " also ends as "0 9 * * 1-5".
    Schedule s = collection_schedule("Nightly", "0 9 * * 1-5");
    c.change(s);
    // Rows and events pile up over the cases in one database, so each case is measured against the
    // counts just before it.
    const std::size_t before_events = events();
    const long long before_rows = query_int("SELECT COUNT(*) FROM schedules");
    auto saved = save_schedule(engine, s);
    if (!c.error.empty()) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_TRUE(saved.error().message.starts_with(c.error)) << saved.error().message;
      EXPECT_EQ(events(), before_events);
      EXPECT_EQ(query_int("SELECT COUNT(*) FROM schedules"), before_rows);
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(saved->name, "Nightly");
    EXPECT_EQ(saved->cron, "0 9 * * 1-5");
    // Holds for every saved case: only one sets a threshold, and its 0 is stored as no threshold.
    EXPECT_EQ(saved->latency_threshold_ms, std::nullopt);
    EXPECT_EQ(events(), before_events + 1);
    auto stored = load_schedule(engine.storage, saved->id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, *saved);
    // The folder "" has to stay an empty text and not turn into null, and " col " keeps its blanks
    // although a collection id of blanks alone is refused.
    if (c.name == "ids and folder kept untrimmed") {
      EXPECT_EQ(std::get<ScheduleCollectionTarget>(saved->target),
                (ScheduleCollectionTarget{" col ", std::optional<std::string>("")}));
    }
  }
  // The cron is checked before the target, with the cron's own message.
  Schedule both = collection_schedule("Nightly", "nope");
  both.target = ScheduleFlowTarget{""};
  auto refused = save_schedule(engine, both);
  ASSERT_FALSE(refused);
  // Name is fine, cron and target are both wrong, so the message shows which check came first. It
  // is the one from `normalize_cron_expression`, with nothing added.
  EXPECT_EQ(refused.error().message, normalize_cron_expression("nope").error().message);
}

TEST_F(ScheduleStore, RowsWrittenByAnotherProgram) {
  // An empty table.
  EXPECT_EQ(list_schedules(engine.storage).value(), std::vector<Schedule>{});
  // An id without a row is a successful load with an empty optional, not an error.
  EXPECT_EQ(load_schedule(engine.storage, "x").value(), std::optional<Schedule>());

  // The inserts name no columns, so the values must follow the table's order: id, name, JSON,
  // creation time, update time. A changed table needs these lines changed too. Row 'x' has a name
  // in its column but none in its JSON.
  sqlite3(
      "INSERT INTO schedules VALUES ('old', 'Old', '{\"id\":\"old\",\"name\":\"Old\",\"cron\":\"@hourly\",\"target\":"
      "{\"flow_id\":\"f-1\",\"kind\":\"flow\"},\"extra\":{\"deep\":[1]},\"created_at\":\"2020-01-01T00:00:00+00:00\"}', "
      "'2020-01-01T00:00:00+00:00', '2020-01-01T00:00:00+00:00');"
      "INSERT INTO schedules VALUES ('x', 'Broken', '{\"id\":\"x\",\"cron\":\"@hourly\",\"target\":{\"kind\":\"flow\","
      "\"flow_id\":\"f\"}}', '2021-01-01T00:00:00+00:00', '2021-01-01T00:00:00+00:00');"
      "INSERT INTO schedules VALUES ('y', 'Not JSON', 'nope', '2022-01-01T00:00:00+00:00', "
      "'2022-01-01T00:00:00+00:00');");

  // A row without `enabled` and `notify_on_failure` reads both as true; unknown keys are
  // skipped.
  auto listed = list_schedules(engine.storage);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);  // the broken rows are left out
  const Schedule& old = listed->front();
  EXPECT_EQ(old.id, "old");
  EXPECT_TRUE(old.enabled);
  EXPECT_TRUE(old.notify_on_failure);
  // The row's own `updated_at` column holds a time in 2020, but the JSON has no such key: the
  // record comes from the JSON alone, and columns don't fill its gaps.
  EXPECT_EQ(old.updated_at, "");
  EXPECT_EQ(old.target, ScheduleTarget(ScheduleFlowTarget{"f-1"}));

  // Loading a broken row names it and the reader's complaint.
  auto broken = load_schedule(engine.storage, "x");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CoreErrorKind::SerializationError);
  EXPECT_TRUE(broken.error().message.starts_with("Schedule 'x': missing field `name` at line 1 column "))
      << broken.error().message;
  auto not_json = load_schedule(engine.storage, "y");
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().message.starts_with("Schedule 'y': ")) << not_json.error().message;
  // Saving over a broken row fails the same way and changes nothing.
  Schedule over = collection_schedule("Over");
  over.id = "x";
  // A save needs the stored record for its creation time, so it meets the same reading error as
  // the load above and stops before writing: the column still says "Broken", not "Over".
  auto refused = save_schedule(engine, over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, broken.error().message);
  EXPECT_EQ(column("x", "name"), "Broken");

  // The next save of the good row drops the unknown keys and keeps its creation time.
  auto resaved = save_schedule(engine, old);
  ASSERT_TRUE(resaved);
  const std::string json = column("old", "schedule_json");
  EXPECT_EQ(json.find("extra"), std::string::npos) << json;
  // In the format string "}}" stands for one closing brace, so the expected end is the two times,
  // as the last keys, and the end of the object.
  EXPECT_TRUE(json.ends_with(fmt::format(R"("created_at":"2020-01-01T00:00:00+00:00","updated_at":"{}"}})",
                                         resaved->updated_at)))
      << json;
  EXPECT_EQ(column("old", "created_at"), "2020-01-01T00:00:00+00:00");
}

TEST_F(ScheduleStore, EveryStoredSaveTellsTheSubscribersOnce) {
  auto saved = save_schedule(engine, collection_schedule("One"));
  ASSERT_TRUE(saved);
  // Saving a record with no edits still counts as a stored save and sends its own event. The blank
  // name below is refused and sends none, which makes two in all.
  ASSERT_TRUE(save_schedule(engine, *saved));
  EXPECT_FALSE(save_schedule(engine, collection_schedule(" ")));
  std::lock_guard lock(mutex_);
  ASSERT_EQ(events_.size(), 2u);
  for (const auto& event : events_) EXPECT_EQ(schedule_event_json(event), R"({"type":"changed"})");
}

}  // namespace
}  // namespace corvanite
