/*
 * Runs the settings reads and writes against the database of a new engine in a temporary folder.
 * Two helpers go beneath them with plain SQL: one plants text as it stands, to try the reader on
 * documents the writer would not make, and the other fetches the stored text and time, to check
 * what a write left. Each helper holds the database lock only until it returns.
 */
#include <regex>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/settings.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

struct SettingsFixture : ::testing::Test {
  testing::TempDir dir;
  // Members go in reverse order, so the engine is gone before `dir`, where its database lies.
  // `storage` refers into `engine` and must be declared after it.
  CoreEngine engine = new_core_engine({.data_dir = dir.path(),
                                       .credential_store = std::make_shared<MemoryCredentialStore>(),
                                       .runtime = {}})
                          .value();
  const Storage& storage = engine.storage;

  // The text is stored unchecked, and 't' is no real time, so a row planted here is no use for
  // checks of updated_at. Replacing lets a test plant one key again and again.
  void store_raw(const std::string& key, const std::string& text) {
    auto guard = lock_db(storage).value();
    SQLite::Statement insert(guard.db(), "INSERT OR REPLACE INTO app_settings VALUES (?1, ?2, 't')");
    insert.bind(1, key);
    insert.bind(2, text);
    insert.exec();
  }

  std::pair<std::string, std::string> row(const std::string& key) {
    auto guard = lock_db(storage).value();
    SQLite::Statement query(guard.db(), "SELECT value_json, updated_at FROM app_settings WHERE key = ?1");
    query.bind(1, key);
    // A missing row does not stop the helper here; getColumn then throws, which fails the test.
    EXPECT_TRUE(query.executeStep());
    return {query.getColumn(0).getString(), query.getColumn(1).getString()};
  }
};

TEST_F(SettingsFixture, AbsentKeyReadsAsAbsent) {
  EXPECT_EQ(read_setting_text(storage, "never.written").value(), std::nullopt);
  EXPECT_EQ(read_variables_setting(storage, "scripting.globals").value(), std::nullopt);
}

TEST_F(SettingsFixture, WriteThenReadRoundTripsAndSecondWriteReplaces) {
  ASSERT_TRUE(write_variables_setting(storage, "scripting.globals", {{"beta", "2"}, {"alpha", "1"}}));
  // The stored text is compact with its keys sorted, though "beta" was given first.
  EXPECT_EQ(row("scripting.globals").first, R"({"alpha":"1","beta":"2"})");
  const auto first_time = row("scripting.globals").second;
  EXPECT_EQ(read_variables_setting(storage, "scripting.globals").value(),
            (VariablesMap{{"alpha", "1"}, {"beta", "2"}}));

  // The pause makes the two times differ even at millisecond precision. They compare properly as
  // text even with fractions of unequal length, since '+' sorts before '.' and before the digits.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(write_variables_setting(storage, "scripting.globals", {}));
  auto [value, second_time] = row("scripting.globals");
  EXPECT_EQ(value, "{}");
  EXPECT_GT(second_time, first_time);
  // An empty map is a value, distinct from an absent key.
  EXPECT_EQ(read_variables_setting(storage, "scripting.globals").value(), VariablesMap{});
  // Taken after the last settings call, as this guard keeps the lock until the test ends. One row
  // shows that the second write replaced the first.
  auto guard = lock_db(storage).value();
  EXPECT_EQ(guard.db().execAndGet("SELECT count(*) FROM app_settings").getInt(), 1);
}

TEST_F(SettingsFixture, UpdatedAtIsRfc3339WithOffsetAndThreeSixOrNineDigits) {
  ASSERT_TRUE(write_setting_text(storage, "any key at all / ü", "{}"));
  const auto stamp = row("any key at all / ü").second;
  // The fraction may be missing, but the offset must be spelled +00:00; a `Z` would not match.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
      << stamp;
}

TEST_F(SettingsFixture, StoredDocumentsAreReadStrictly) {
  struct Case {
    std::string stored;
    std::optional<VariablesMap> expected;  // nullopt: the read fails
  } cases[] = {
      {" \n\t{\"a\":\"1\"}\r\n ", VariablesMap{{"a", "1"}}},
      {R"({"a":"1","a":"2"})", VariablesMap{{"a", "2"}}},
      {R"({"a":"1"} x)", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"({"a":null})", std::nullopt},
      {"", std::nullopt},
      {R"({"a":)", std::nullopt},
  };
  // White space around the document is accepted and the last of two equal keys wins, while
  // trailing text, values that are not strings and cut-off or empty text fail the read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store_raw("scripting.collection_vars.c1", c.stored);
    auto read = read_variables_setting(storage, "scripting.collection_vars.c1");
    if (c.expected) {
      ASSERT_TRUE(read) << read.error().message;
      // The first star opens the result, the second the optional that is empty for an absent key.
      EXPECT_EQ(**read, *c.expected);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, CoreErrorKind::SerializationError);
      EXPECT_TRUE(read.error().message.starts_with("Setting 'scripting.collection_vars.c1': "))
          << read.error().message;
      EXPECT_GT(read.error().message.size(), std::string("Setting 'scripting.collection_vars.c1': ").size());
    }
  }
}

TEST_F(SettingsFixture, SyntaxErrorsNameLineAndColumn) {
  store_raw("k", "{\n  \"a\": tru\n}");
  auto read = read_variables_setting(storage, "k");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("at line 2 column 11"), std::string::npos) << read.error().message;
  EXPECT_EQ(read.error().message.find("[json.exception"), std::string::npos);
}

TEST_F(SettingsFixture, PoisonedLockFailsEveryOperationAsInternal) {
  // The throw unwinds past a live guard, and that is what poisons the lock; catching it lets the
  // test go on. The helpers are of no use after this, as their lock_db fails too.
  try {
    auto guard = lock_db(storage).value();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto read = read_setting_text(storage, "k");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, CoreErrorKind::Internal);
  EXPECT_EQ(write_setting_text(storage, "k", "{}").error().message,
            "DB lock poisoned: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace corvanite
