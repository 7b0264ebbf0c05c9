// The reads kept between writes of the settings and environments tables: every way a row
// of them can change through the connection (the stores' writers, plain SQL, a REPLACE, a
// delete, emptying the table, renaming it) and a commit of another connection are seen by
// the next read, and a rolled-back change is not. (The history's
// watcher of the same connection's rows is held by history_rank_test.)

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include "core/storage/database.h"
#include "core/storage/environments.h"
#include "core/storage/settings.h"
#include "core/storage/stored_read_cache.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

class StoredReadCacheTest : public testing::EngineFixture {
 protected:
  std::optional<std::string> setting(const std::string& key) {
    auto text = read_setting_text(engine.storage, key);
    EXPECT_TRUE(text) << text.error().message;
    return text ? *text : std::optional<std::string>("(failed)");
  }
};

TEST_F(StoredReadCacheTest, EverySettingsWriteIsSeenByTheNextRead) {
  struct Case {
    std::string what;
    std::function<void()> write;
    std::optional<std::string> expected;
  };
  const std::string key = "scripting.globals";
  const std::vector<Case> cases{
      {"the store's writer", [&] { ASSERT_TRUE(write_setting_text(engine.storage, key, R"({"a":"1"})")); },
       R"({"a":"1"})"},
      {"a read-modify-write",
       [&] { ASSERT_TRUE(update_variables_setting(engine.storage, key, [](VariablesMap& m) { m["b"] = "2"; })); },
       R"({"a":"1","b":"2"})"},
      {"plain SQL", [&] { exec_sql("UPDATE app_settings SET value_json = '{\"c\":\"3\"}' WHERE key = 'scripting.globals'"); },
       R"({"c":"3"})"},
      {"a replace", [&] {
         exec_sql("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) VALUES "
                  "('scripting.globals', '{\"d\":\"4\"}', 'now')");
       }, R"({"d":"4"})"},
      {"a delete", [&] { exec_sql("DELETE FROM app_settings WHERE key = 'scripting.globals'"); }, std::nullopt},
      {"every row deleted at once", [&] {
         ASSERT_TRUE(write_setting_text(engine.storage, key, R"({"f":"6"})"));
         EXPECT_EQ(setting(key), R"({"f":"6"})");
         exec_sql("DELETE FROM app_settings");
       }, std::nullopt},
      {"the table renamed away", [&] {
         ASSERT_TRUE(write_setting_text(engine.storage, key, R"({"g":"7"})"));
         EXPECT_EQ(setting(key), R"({"g":"7"})");
         exec_sql("ALTER TABLE app_settings RENAME TO app_settings_away");
         EXPECT_FALSE(read_setting_text(engine.storage, key));
         exec_sql("ALTER TABLE app_settings_away RENAME TO app_settings");
         exec_sql("UPDATE app_settings SET value_json = '{\"h\":\"8\"}'");
       }, R"({"h":"8"})"},
      {"another connection (another process, the sqlite3 shell)", [&] {
         SQLite::Database other((dir.path() / "corvanite.db").string(), SQLite::OPEN_READWRITE);
         other.exec("UPDATE app_settings SET value_json = '{\"i\":\"9\"}' WHERE key = 'scripting.globals'");
       }, R"({"i":"9"})"},
      {"a rolled-back write", [&] {
         ASSERT_TRUE(write_setting_text(engine.storage, key, R"({"e":"5"})"));
         EXPECT_EQ(setting(key), R"({"e":"5"})");
         auto guard = lock_db(engine.storage);
         ASSERT_TRUE(guard);
         SQLite::Transaction transaction(guard->db());
         guard->db().exec("UPDATE app_settings SET value_json = '{\"gone\":\"x\"}' WHERE key = 'scripting.globals'");
       }, R"({"e":"5"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Read first, so that a kept read is there to go stale.
    (void)setting(key);
    (void)setting(key);
    c.write();
    EXPECT_EQ(setting(key), c.expected);
  }
  // A write of another key leaves this one's value as it is.
  ASSERT_TRUE(write_setting_text(engine.storage, "other", "{}"));
  EXPECT_EQ(setting(key), R"({"e":"5"})");
  EXPECT_EQ(setting("other"), "{}");
  EXPECT_EQ(setting("never.written"), std::nullopt);
}

TEST_F(StoredReadCacheTest, EveryEnvironmentWriteIsSeenByTheNextRead) {
  const auto variable = [](std::string value) {
    return std::vector<EnvironmentVariable>{EnvironmentVariable{.id = "v1", .key = "host", .value = std::move(value), .storage_value = "", .description = ""}};
  };
  const auto active_host = [&]() -> std::string {
    auto environment = get_environment(engine.storage, default_exec_scope());
    if (!environment) return environment.error().message;
    if (!*environment) return "(none)";
    return (*environment)->variables.empty() ? "(no variables)" : (*environment)->variables[0].value;
  };
  struct Case {
    std::string what;
    std::function<void()> write;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"a new active environment",
       [&] { ASSERT_TRUE(insert_environment_record(engine.storage, std::string("env-a"), "A", true, variable("one"), std::nullopt)); },
       "one"},
      {"a save", [&] { ASSERT_TRUE(save_environment(engine.storage, kDefaultWorkspaceId, "env-a", "A", true, variable("two"), std::nullopt)); },
       "two"},
      {"another environment made active",
       [&] { ASSERT_TRUE(insert_environment_record(engine.storage, std::string("env-b"), "B", true, variable("three"), std::nullopt)); },
       "three"},
      {"plain SQL", [&] { exec_sql("UPDATE environments SET is_active = (id = 'env-a')"); }, "two"},
      {"a delete", [&] { exec_sql("DELETE FROM environments WHERE id = 'env-a'"); }, "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)active_host();
    c.write();
    EXPECT_EQ(active_host(), c.expected);
  }
}

//! Counts the looks at other connections' commits the connection makes.
int count_data_version_look(unsigned, void* looks, void* statement, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql != nullptr && std::string_view(sql) == "PRAGMA data_version") ++*static_cast<int*>(looks);
  return 0;
}

// Reads made together under one look (a send's preparation) look at other connections'
// commits once: what another connection commits meanwhile is seen by the next look, and
// a write through this connection at once.
TEST_F(StoredReadCacheTest, ReadsUnderOneLookSeeOtherCommitsFromTheNextLook) {
  const std::string key = "scripting.globals";
  ASSERT_TRUE(write_setting_text(engine.storage, key, R"({"a":"1"})"));
  int looks = 0;
  {
    auto guard = lock_db(engine.storage).value();
    sqlite3_trace_v2(guard.db().getHandle(), SQLITE_TRACE_STMT, &count_data_version_look, &looks);
  }
  const auto other_writes = [&](const std::string& value) {
    SQLite::Database other((dir.path() / "corvanite.db").string(), SQLite::OPEN_READWRITE);
    other.exec("UPDATE app_settings SET value_json = '" + value + "' WHERE key = 'scripting.globals'");
  };
  EXPECT_EQ(setting(key), R"({"a":"1"})");
  EXPECT_EQ(looks, 1);
  {
    const OneLookAtOtherWrites one_look(engine.storage.db);
    EXPECT_EQ(setting(key), R"({"a":"1"})");
    other_writes(R"({"b":"2"})");
    EXPECT_EQ(setting(key), R"({"a":"1"})");
    EXPECT_EQ(setting("never.written"), std::nullopt);
    EXPECT_EQ(looks, 2);
    {
      const OneLookAtOtherWrites inner(engine.storage.db);
      EXPECT_EQ(setting(key), R"({"b":"2"})");
      EXPECT_EQ(looks, 3);
    }
    ASSERT_TRUE(write_setting_text(engine.storage, key, R"({"c":"3"})"));
    EXPECT_EQ(setting(key), R"({"c":"3"})");
    EXPECT_EQ(looks, 3);
  }
  other_writes(R"({"d":"4"})");
  {
    const OneLookAtOtherWrites next(engine.storage.db);
    EXPECT_EQ(setting(key), R"({"d":"4"})");
  }
  // Without one, each read looks.
  (void)setting(key);
  (void)setting(key);
  EXPECT_EQ(looks, 6);
  auto guard = lock_db(engine.storage).value();
  sqlite3_trace_v2(guard.db().getHandle(), 0, nullptr, nullptr);
}

}  // namespace
}  // namespace corvanite
