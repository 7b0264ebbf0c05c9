// The real commands through the dispatcher (command_replies_fixture.h): schedules listed,
// saved, enabled, deleted, their runs and their clearing, the preview of a cron
// expression's next run times, and the subscription to schedule events.

#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "core/engine.h"
#include "core/reader/record_reader.h"
#include "core/runner/cron/schedule_runs_store.h"
#include "core/runner/cron/scheduler.h"
#include "core/runner/flow/flow_document.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/util/time_format.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite::desktop {
namespace {

// A `count` that is missing, negative or fractional is refused with the arguments. A cron
// expression that cannot be used gets past them and is answered as an InvalidConfig error, so the
// two groups of cases expect different kinds of reply.
TEST_F(CommandRepliesTest, SchedulePreview) {
  // The first three cases carry a valid cron, so their refusal can come from `count` alone. The
  // date in '0 0 30 2 *' is 30 February: every field is in range, yet no day ever matches.
  const ReplyCase cases[] = {
      {"schedule_preview", {{"cron", "*/5 * * * *"}, {"count", -1}}, "refused"},
      {"schedule_preview", {{"cron", "*/5 * * * *"}, {"count", 2.5}}, "refused"},
      {"schedule_preview", {{"cron", "*/5 * * * *"}}, "refused"},
      {"schedule_preview", {{"cron", "0 25 * * *"}, {"count", 3}},
       json({{"error",
              {{"kind", "InvalidConfig"},
               {"message", "'0 25 * * *' is not a valid cron expression: Hours must be less than 24. ('25' specified.)"}}}})},
      {"schedule_preview", {{"cron", "  "}, {"count", 3}},
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "Enter a cron expression, e.g. */5 * * * * (every 5 minutes)."}}}})},
      {"schedule_preview", {{"cron", "0 0 30 2 *"}, {"count", 3}},
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "'0 0 30 2 *' never fires."}}}})},
  };
  expect_replies(cases);

  // A requested `count` paired with the number of times that must come back.
  struct Bounded {
    int count;
    std::size_t answered;
  };
  // The count is brought into 1..20 instead of being reported: 0 gives 1, 5 stays 5, and 21 and
  // 100 both give 20.
  for (const auto& c : {Bounded{0, 1}, Bounded{5, 5}, Bounded{21, 20}, Bounded{100, 20}}) {
    // `at` throws when the reply has no "ok" member, so an error or a refusal stops the test here.
    const json times = call("schedule_preview", {{"cron", "*/5 * * * *"}, {"count", c.count}}).at("ok");
    ASSERT_EQ(times.size(), c.answered) << c.count;
    // Five-minute steps leave 0 or 5 as the last digit of the minute and 00 as the seconds.
    // 2026-02-01T09:35:00+01:00 matches; 09:36:00 does not, nor does a time that ends in Z instead
    // of a numeric offset.
    const std::regex local(R"(\d{4}-\d\d-\d\dT\d\d:\d[05]:00[+-]\d\d:\d\d)");
    // An empty string sorts before any time, so the first one passes the comparison too.
    std::string previous;
    for (const auto& t : times) {
      const std::string text = t.get<std::string>();
      EXPECT_TRUE(std::regex_match(text, local)) << text;
      EXPECT_GT(text, previous);  // one offset here: the texts sort as the times do
      previous = text;
    }
  }
}

//! What the schedule tests do through the commands, and the `changed` events they count.
struct ScheduleReplies {
  using Call = std::function<json(const std::string&, json)>;
  // Building the helper already adds a subscriber to the engine's schedules, and that takes the
  // first subscription id. ScheduleSubscriptions relies on this when it expects the next id to be
  // 2.
  ScheduleReplies(CoreEngine& engine, std::filesystem::path db, Call call)
      : engine(engine), db(std::move(db)), call(std::move(call)), changed(std::make_shared<std::atomic<int>>(0)) {
    // The lambda holds its own share of the counter, so an event that comes after the helper is
    // gone still has something valid to count in. Other kinds of schedule event are let through
    // uncounted.
    add_schedule_subscriber(*engine.schedules, [changed = changed](ScheduleEvent event) {
      if (std::holds_alternative<ScheduleChangedEvent>(event)) ++*changed;
      return true;
    });
  }
  // Without a folder, `folder_path` is written as null and not left out. The label test sets this
  // beside an empty string.
  static json collection_target(std::string id, json folder = nullptr) {
    return {{"kind", "collection"}, {"collection_id", std::move(id)}, {"folder_path", std::move(folder)}};
  }
  //! Saves through the command and answers the stored record.
  json save(json schedule) {
    const json reply = call("schedule_save", {{"schedule", std::move(schedule)}});
    // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return
    // nothing. After a failed save the caller gets null.
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.value("ok", json());
  }
  json list() {
    const json reply = call("schedule_list", json::object());
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    // A failed listing is recorded above and then handed on as an empty array, so loops over it
    // simply end.
    return reply.value("ok", json::array());
  }
  //! The listed item of the schedule with this id.
  json item(const std::string& id) {
    for (const auto& i : list()) {
      if (i["schedule"]["id"] == id) return i;
    }
    // Null stands for an id that the list does not hold.
    return nullptr;
  }
  // Runs the command-line tool as a process of its own on the database file, so the engine meets
  // rows and triggers it did not write itself. The path and the SQL are both quoted for the shell,
  // since the statements contain quotes and spaces.
  void sqlite3(const std::string& sql) {
    testing::shell_output("sqlite3 " + testing::shell_quote(db.string()) + " " + testing::shell_quote(sql));
  }
  // Stores a run straight in the engine's storage, past the commands, so no `changed` event is
  // counted for it. A higher `n` makes a later run.
  void add_run(const std::string& schedule_id, int n, ScheduleRunStatus status, double avg_ms) {
    ScheduleRun run;
    run.id = fmt::format("{}-{}", schedule_id, n);
    run.schedule_id = schedule_id;
    run.schedule_name = "x";
    run.status = status;
    // `n` is the day after a fixed zero, so it has to stay within 1..9: 3 gives 2026-02-03, while
    // 10 would give the malformed 2026-02-010.
    run.started_at = fmt::format("2026-02-0{}T00:00:00+00:00", n);
    run.avg_ms = avg_ms;
    // A failure here leaves this helper and not the test that called it.
    ASSERT_TRUE(store_schedule_run(engine.storage, run));
  }
  int changes() const { return changed->load(); }

  // Held by reference: the fixture's engine has to outlive the helper.
  CoreEngine& engine;
  std::filesystem::path db;
  Call call;
  // Shared with the subscriber's lambda, and atomic because events need not arrive on the test's
  // thread.
  std::shared_ptr<std::atomic<int>> changed;
};

TEST_F(CommandRepliesTest, ScheduleListLabelsAndNextRuns) {
  ScheduleReplies r(engine, dir.path() / "corvanite.db",
                    [this](const std::string& name, json args) { return call(name, std::move(args)); });
  // The list has to start empty, because `check` below matches rows to cases by position.
  EXPECT_EQ(call("schedule_list", json::object()), json({{"ok", json::array()}}));

  // A collection named Payments API, and a stored flow named Login check.
  const auto root = dir.path() / "collections" / "col-pay";
  testing::write_file(root / "collection.yaml", "id: col-pay\nname: Payments API\n");
  // The label needs the collection to be known to the store; the file on disk alone does not
  // register it.
  ASSERT_TRUE(register_collection(*engine.collections, "col-pay", "ws-default", "Payments API", root,
                                  CollectionFormat::Yaml));
  FlowDocument flow;
  flow.id = "flow-login";
  flow.name = "Login check";
  // The flow's JSON is pasted between single quotes in the SQL, so its id and name must not
  // contain one.
  exec_sql(fmt::format("INSERT INTO flows VALUES ('flow-login', 'Login check', '{}', 'a', 'a')",
                       reader::to_json_text(flow)));

  // One schedule to save, and the label its row must then show.
  struct Case {
    std::string name;
    json target;
    bool enabled;
    std::string label;
  };
  // A null folder and an empty one both give the bare collection name. A target that is gone still
  // yields a row, with a label in brackets. "empty folder" is the disabled one, so it must have no
  // next run even after the scheduler has started.
  const Case cases[] = {
      {"folder", r.collection_target("col-pay", "Auth"), true, "Payments API / Auth"},
      {"no folder", r.collection_target("col-pay"), true, "Payments API"},
      {"empty folder", r.collection_target("col-pay", ""), false, "Payments API"},
      {"gone collection", r.collection_target("col-gone"), true, "(missing collection)"},
      {"flow", {{"kind", "flow"}, {"flow_id", "flow-login"}}, true, "Flow: Login check"},
      {"gone flow", {{"kind", "flow"}, {"flow_id", "flow-gone"}}, true, "(missing flow)"},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    // The ids are made by the save, so they are collected in the order of `cases` for the
    // comparison by position.
    ids.push_back(r.save({{"name", c.name}, {"cron", "*/5 * * * *"}, {"target", c.target}, {"enabled", c.enabled}})
                      .value("id", ""));
  }
  // A disabled schedule whose stored cron is refused, written by another program.
  r.sqlite3(
      "INSERT INTO schedules VALUES ('bad-cron', 'Bad', '{\"id\":\"bad-cron\",\"name\":\"Bad\",\"cron\":\"0 25 * * *\","
      "\"target\":{\"kind\":\"flow\",\"flow_id\":\"flow-login\"},\"enabled\":false}', '2999-01-01', '2999-01-01')");

  // Compares the whole list with `cases`. It runs once before and once after the scheduler is
  // marked as started; `next_run_at` of the enabled rows is what differs.
  auto check = [&](bool started) {
    const json items = r.list();
    // One more than the cases, for the row inserted with sqlite3.
    ASSERT_EQ(items.size(), std::size(cases) + 1);
    // Rows are expected in the order of their saving, with the one dated 2999 after them.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].name);
      const json& it = items[i];
      EXPECT_EQ(it["schedule"]["id"], ids[i]);
      EXPECT_EQ(it["target_label"], cases[i].label);
      EXPECT_TRUE(it["cron_error"].is_null());
      EXPECT_EQ(it["running"], false);
      EXPECT_TRUE(it["last_run"].is_null());
      // With no runs to divide by, the pass rate and the average are plain zeros and not null.
      EXPECT_EQ(it["stats"], json({{"runs", 0}, {"passed", 0}, {"pass_rate", 0.0}, {"avg_ms", 0.0}}));
      if (started && cases[i].enabled) {
        ASSERT_TRUE(it["next_run_at"].is_string()) << it.dump();
        // In 2026-02-01T09:35:00+01:00 the characters 16 to 18 are the colon and the seconds, so
        // this checks that the run falls on a full minute.
        EXPECT_EQ(it["next_run_at"].get<std::string>().substr(16, 3), ":00");
      } else {
        EXPECT_TRUE(it["next_run_at"].is_null()) << it.dump();
      }
    }
    const json& bad = items.back();
    EXPECT_EQ(bad["schedule"]["id"], "bad-cron");
    // The row carries the error as one text with the kind spelled out in front, while
    // `schedule_preview` gives the kind in a member of its own.
    EXPECT_EQ(bad["cron_error"],
              "Invalid configuration: '0 25 * * *' is not a valid cron expression: Hours must be less than 24. ('25' "
              "specified.)");
    EXPECT_TRUE(bad["next_run_at"].is_null());
    // The keys of a row, in their order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : bad.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"schedule", "target_label", "next_run_at", "cron_error", "running",
                                              "last_run", "stats"}));
  };
  check(false);  // before the scheduler starts no row has a next run
  // Only the flag is set, without the `schedule_start` command; that is enough for the list to
  // work out next runs.
  engine.schedules->started = true;
  check(true);

  // A run under way shows as running.
  {
    // The set of running schedules is guarded by this mutex. The block ends before the list is
    // asked for, so the lock is free again when the command looks up what is running.
    std::lock_guard lock(engine.schedules->running_mutex);
    engine.schedules->running.insert(ids[0]);
  }
  EXPECT_EQ(r.item(ids[0])["running"], true);
  EXPECT_EQ(r.item(ids[1])["running"], false);
}

// Follows one schedule from its creation to its deletion. `changes()` is a running total, so each
// expected number builds on the steps before it, and a step added in between shifts those that
// follow.
TEST_F(CommandRepliesTest, ScheduleSaveEnableDeleteAndClear) {
  ScheduleReplies r(engine, dir.path() / "corvanite.db",
                    [this](const std::string& name, json args) { return call(name, std::move(args)); });
  // Values are not converted to the type an argument needs: "true" and 1 are no booleans, "1" is
  // no subscription id, and null is no schedule id.
  const ReplyCase refused[] = {
      {"schedule_save", {{"schedule", {{"name", "n"}, {"target", r.collection_target("c")}}}},
       json({{"refused",
              "invalid args `schedule` for command `schedule_save`: missing field `cron`"}})},
      {"schedule_save", {{"schedule", {{"cron", "* * * * *"}, {"target", r.collection_target("c")}}}}, "refused"},
      {"schedule_set_enabled", {{"scheduleId", "x"}, {"enabled", "true"}}, "refused"},
      {"schedule_set_enabled", {{"scheduleId", "x"}, {"enabled", 1}}, "refused"},
      {"schedule_runs", {{"scheduleId", "x"}, {"limit", -1}}, "refused"},
      {"schedule_unsubscribe", {{"subscriptionId", "1"}}, "refused"},
      {"schedule_delete", {{"scheduleId", nullptr}}, "refused"},
  };
  expect_replies(refused);
  // A refused call must not reach the subscribers.
  EXPECT_EQ(r.changes(), 0);

  // A blank name gets past the arguments and is refused by the save.
  EXPECT_EQ(call("schedule_save", {{"schedule", {{"name", "  "}, {"cron", "* * * * *"}, {"target", r.collection_target("c")}}}}),
            json({{"error", {{"kind", "InvalidConfig"}, {"message", "Give the schedule a name."}}}}));
  EXPECT_EQ(r.changes(), 0);

  // Without an id a schedule is created; saving the answer keeps its id and creation time.
  json created = r.save({{"name", " Nightly "}, {"cron", "0  9 * * *"}, {"target", r.collection_target("c")},
                       {"latency_threshold_ms", 0}});
  // 36 characters is the length of a UUID written with its four hyphens.
  ASSERT_EQ(created["id"].get<std::string>().size(), 36u);
  // The save tidies its input: blanks around the name go, the double blank in the cron becomes
  // one, and a latency threshold of 0 is stored as none.
  EXPECT_EQ(created["name"], "Nightly");
  EXPECT_EQ(created["cron"], "0 9 * * *");
  EXPECT_TRUE(created["latency_threshold_ms"].is_null());
  EXPECT_EQ(r.changes(), 1);
  const std::string id = created["id"];
  // Waits until the clock writes a different time. Otherwise a save that wrongly renewed
  // `created_at` within the same instant would look the same as one that kept it.
  ASSERT_TRUE(testing::poll_until([&] { return now_rfc3339_utc() != created["updated_at"].get<std::string>(); }));
  json resaved = r.save(created);
  EXPECT_EQ(resaved["id"], id);
  EXPECT_EQ(resaved["created_at"], created["created_at"]);
  EXPECT_EQ(r.changes(), 2);

  // Enabling: an unknown id is not found and sends nothing; the same value still saves.
  EXPECT_EQ(call("schedule_set_enabled", {{"scheduleId", "x"}, {"enabled", true}}),
            json({{"error", {{"kind", "NotFound"}, {"message", "Schedule 'x' not found"}}}}));
  EXPECT_EQ(r.changes(), 2);
  // The strict comparison of `updated_at` below needs a later time than the last save had.
  ASSERT_TRUE(testing::poll_until([&] { return now_rfc3339_utc() != resaved["updated_at"].get<std::string>(); }));
  json same = call("schedule_set_enabled", {{"scheduleId", id}, {"enabled", true}}).at("ok");
  EXPECT_EQ(same["enabled"], true);
  EXPECT_GT(same["updated_at"].get<std::string>(), resaved["updated_at"].get<std::string>());
  EXPECT_EQ(r.changes(), 3);
  // With the scheduler marked as started, a null next run below can come only from the schedule
  // being disabled.
  engine.schedules->started = true;
  json off = call("schedule_set_enabled", {{"scheduleId", id}, {"enabled", false}}).at("ok");
  EXPECT_EQ(off["enabled"], false);
  // This also shows that the row is listed, so the null `next_run_at` on the next line is not that
  // of a missing item.
  EXPECT_EQ(r.item(id)["schedule"]["enabled"], false);
  EXPECT_TRUE(r.item(id)["next_run_at"].is_null());
  EXPECT_EQ(armed_schedule_count(*engine.schedules), 0u);

  // Runs: listed newest first within 1..500; clearing empties the row's run and sums.
  r.add_run(id, 1, ScheduleRunStatus::Passed, 10.0);
  r.add_run(id, 2, ScheduleRunStatus::Passed, 20.5);
  r.add_run(id, 3, ScheduleRunStatus::Failed, 0);
  // A limit of 0 is raised to 1 and not taken as "none".
  EXPECT_EQ(call("schedule_runs", {{"scheduleId", id}, {"limit", 0}}).at("ok").size(), 1u);
  const json runs = call("schedule_runs", {{"scheduleId", id}, {"limit", 1000}}).at("ok");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0]["id"], id + "-3");
  const json listed = r.item(id);
  EXPECT_EQ(listed["last_run"], runs[0]);
  // Two of three passed: 66.67 becomes 66.7. The average covers the passed runs, (10 + 20.5) / 2 =
  // 15.25, rounded to 15.3; counting the failed run's 0 would have given 10.2.
  EXPECT_EQ(listed["stats"], json({{"runs", 3}, {"passed", 2}, {"pass_rate", 66.7}, {"avg_ms", 15.3}}));
  EXPECT_EQ(call("schedule_clear_runs", {{"scheduleId", id}}), json({{"ok", nullptr}}));
  // Four saves so far and now the clearing. The runs stored by `add_run` sent nothing.
  EXPECT_EQ(r.changes(), 5);
  const json cleared = r.item(id);
  EXPECT_TRUE(cleared["last_run"].is_null());
  EXPECT_EQ(cleared["stats"]["runs"], 0);
  // Clearing an id that no schedule has succeeds as well, and is announced.
  EXPECT_EQ(call("schedule_clear_runs", {{"scheduleId", "nobody"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(r.changes(), 6);

  // Deleting: true, then false, each telling the subscribers; the runs go with it.
  r.add_run(id, 4, ScheduleRunStatus::Passed, 1);
  EXPECT_EQ(call("schedule_delete", {{"scheduleId", id}}), json({{"ok", true}}));
  EXPECT_EQ(call("schedule_runs", {{"scheduleId", id}, {"limit", 10}}), json({{"ok", json::array()}}));
  EXPECT_EQ(call("schedule_delete", {{"scheduleId", id}}), json({{"ok", false}}));
  EXPECT_EQ(r.changes(), 8);
  EXPECT_EQ(r.list(), json::array());
}

TEST_F(CommandRepliesTest, ScheduleBrokenRowsAndAFailingDelete) {
  ScheduleReplies r(engine, dir.path() / "corvanite.db",
                    [this](const std::string& name, json args) { return call(name, std::move(args)); });
  // A row another program broke: not listed, not enabled, but deletable.
  r.sqlite3("INSERT INTO schedules VALUES ('broken', 'B', '{\"id\":\"broken\"}', 'a', 'a')");
  // The stored JSON holds nothing but the id, so it cannot be read as a schedule. The listing
  // leaves the row out and still succeeds.
  EXPECT_EQ(r.list(), json::array());
  const json enabled = call("schedule_set_enabled", {{"scheduleId", "broken"}, {"enabled", true}});
  EXPECT_EQ(enabled["error"]["kind"], "SerializationError");
  EXPECT_TRUE(enabled["error"]["message"].get<std::string>().starts_with("Schedule 'broken': missing field `name`"))
      << enabled.dump();
  // Deleting works although the row's JSON cannot be read.
  EXPECT_EQ(call("schedule_delete", {{"scheduleId", "broken"}}), json({{"ok", true}}));

  // A trigger refuses the second delete: the schedule keeps its runs, nothing is announced.
  json kept = r.save({{"name", "Kept"}, {"cron", "@hourly"}, {"target", {{"kind", "flow"}, {"flow_id", "f"}}}});
  const std::string id = kept["id"];
  r.add_run(id, 1, ScheduleRunStatus::Passed, 5);
  r.add_run(id, 2, ScheduleRunStatus::Passed, 5);
  // SQLite runs the trigger before the row is removed, and RAISE(ABORT) fails the statement with
  // this text.
  r.sqlite3("CREATE TRIGGER keep_schedules BEFORE DELETE ON schedules BEGIN SELECT RAISE(ABORT, 'kept by policy'); END;");
  const int before = r.changes();
  const json refused = call("schedule_delete", {{"scheduleId", id}});
  EXPECT_EQ(refused["error"]["kind"], "StorageError") << refused.dump();
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("kept by policy"), std::string::npos);
  EXPECT_EQ(r.changes(), before);
  // Looks in the table itself, so that runs removed ahead of the failed delete would show.
  EXPECT_EQ(query_int(fmt::format("SELECT COUNT(*) FROM schedule_runs WHERE schedule_id = '{}'", id)), 2);
  EXPECT_EQ(r.item(id)["stats"]["runs"], 2);
  r.sqlite3("DROP TRIGGER keep_schedules;");
}

TEST_F(CommandRepliesTest, ScheduleSubscriptions) {
  ScheduleReplies r(engine, dir.path() / "corvanite.db",
                    [this](const std::string& name, json args) { return call(name, std::move(args)); });
  // The counting subscriber took id 1: every subscriber draws from one counter.
  const ReplyCase cases[] = {
      {"schedule_subscribe", {{"onEvent", "__CHANNEL__:3"}}, json({{"ok", 2}})},
      {"schedule_subscribe", {{"onEvent", "__CHANNEL__:4"}}, json({{"ok", 3}})},
      {"schedule_unsubscribe", {{"subscriptionId", 2}}, json({{"ok", nullptr}})},
      {"schedule_unsubscribe", {{"subscriptionId", 2}}, json({{"ok", nullptr}})},
      {"schedule_unsubscribe", {{"subscriptionId", 77}}, json({{"ok", nullptr}})},
      {"schedule_subscribe", {{"onEvent", 5}}, "refused"},
      {"schedule_subscribe", {{"onEvent", "__CHANNEL__:5"}}, json({{"ok", 4}})},
  };
  expect_replies(cases);
  // Ids are not reused: 2 was given up, yet the last subscription got 4. The refused one in
  // between used up no number.
  EXPECT_EQ(engine.schedules->subscribers.ids(), (std::vector<std::uint64_t>{1, 3, 4}));
}

TEST_F(CommandRepliesTest, ScheduleStartAndRunNow) {
  ScheduleReplies r(engine, dir.path() / "corvanite.db",
                    [this](const std::string& name, json args) { return call(name, std::move(args)); });
  // A flow target that is gone: the run is an error run, answered as a result.
  const json created = r.save({{"name", "Gone flow"}, {"cron", "0 0 1 1 *"},
                               {"target", {{"kind", "flow"}, {"flow_id", "nowhere"}}}, {"enabled", false}});
  // A schedule can be run by hand although it is disabled.
  const json ran = call("schedule_run_now", {{"scheduleId", created["id"]}});
  ASSERT_TRUE(ran.contains("ok")) << ran.dump();
  EXPECT_EQ(ran["ok"]["status"], "error");
  EXPECT_EQ(ran["ok"]["trigger"], "manual");
  EXPECT_EQ(ran["ok"]["message"], "The flow of this schedule no longer exists.");
  const ReplyCase cases[] = {
      {"schedule_run_now", {{"scheduleId", "x"}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Schedule 'x' not found"}}}})},
      {"schedule_run_now", json::object(), "refused"},
      {"schedule_start", json::object(), json({{"ok", 0}})},  // the only schedule is disabled
      {"schedule_start", json::object(), json({{"ok", 0}})},
  };
  // The second start finds the scheduler already started and gives the same answer as the first.
  expect_replies(cases);
}

}  // namespace
}  // namespace corvanite::desktop
