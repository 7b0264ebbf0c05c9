/*
 * Starts the core engine on a temporary data directory and checks what its first start writes, and
 * what later starts and saves leave there. Most tests use the fixture's engine, whose start has
 * already seeded the database before the test body runs. They then read it back through plain SQL
 * and through the storage functions. The folder test builds its own engine, because its obstacle
 * has to exist before the first start.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using Seed = testing::EngineFixture;

TEST_F(Seed, NewDatabaseGetsTheDefaultWorkspaceThreeEnvironmentsAndTwoEntries) {
  EXPECT_EQ(query_text("SELECT id || '|' || name FROM workspaces"), "ws-default|Default Workspace");
  EXPECT_EQ(query_text("SELECT root_path FROM workspaces"), (dir.path() / "workspaces" / "default").string());
  EXPECT_EQ(query_text("SELECT created_at = updated_at FROM workspaces"), "1");

  auto environments = list_environments(storage()).value();
  ASSERT_EQ(environments.size(), 3u);
  EXPECT_EQ(environments[0].id, "env-local");
  EXPECT_TRUE(environments[0].is_active);
  EXPECT_EQ(environments[0].color, std::nullopt);
  EXPECT_EQ(environments[0].variables.size(), 2u);
  EXPECT_EQ(environments[1].id, "env-staging");
  EXPECT_EQ(environments[1].color, "#d97706");
  EXPECT_EQ(environments[2].id, "env-prod");
  EXPECT_EQ(environments[2].color, "#dc2626");
  EXPECT_FALSE(environments[1].is_active || environments[2].is_active);
  // The seeded URL is a base that paths are appended to: the GET entry below is this value plus
  // "/get?page=1&limit=25", so a trailing slash here would double the one in the path.
  const std::string echo = environments[0].variables[0].value;
  EXPECT_TRUE(echo.starts_with("https://"));
  EXPECT_FALSE(echo.ends_with("/"));

  auto entries = search_history(storage(), "", 10).value().entries;  // newest first
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].method, HttpMethod::Get);
  EXPECT_EQ(entries[1].url, echo + "/get?page=1&limit=25");
  EXPECT_EQ(entries[1].response_snippet, R"({"args":{"limit":"25","page":"1"},"url":")" + entries[1].url + R"("})");
  EXPECT_EQ(entries[0].method, HttpMethod::Post);
  EXPECT_EQ(entries[0].request_body.size(), 65u);
  EXPECT_EQ(entries[0].response_snippet.size(), 95u);
  EXPECT_EQ(entries[0].duration_ms, 61u);
}

TEST_F(Seed, LaterStartsSeedNothing) {
  // The workspace row stays, so this is a used database whose other tables were emptied by the
  // user. The second start must not take empty tables for a new database.
  exec_sql("DELETE FROM environments; DELETE FROM history_entries;");
  auto again = new_core_engine({.data_dir = dir.path(), .credential_store = keychain, .runtime = {}});
  ASSERT_TRUE(again);
  EXPECT_EQ(query_int("SELECT count(*) FROM environments"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries"), 0);
}

TEST(SeedFolder, AWorkspaceFolderThatCannotBeCreatedDoesNotStopTheSeed) {
  testing::TempDir dir;
  // A plain file already has the folder's name, so creating the directory fails.
  std::ofstream(dir / "workspaces") << "a file where the folder would go";
  auto engine = new_core_engine(
      {.data_dir = dir.path(), .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}});
  ASSERT_TRUE(engine) << engine.error().display();
  EXPECT_EQ(list_environments(engine->storage).value().size(), 3u);
}

TEST_F(Seed, NoSecretValueReachesTheDatabaseFiles) {
  const std::string secret = "sk_live_4f1b9c0e8d7a6b5c";
  EnvironmentVariable variable{"v1", "STRIPE_KEY", secret, "", true, true, ""};
  ASSERT_TRUE(save_environment(storage(), "ws-default", "env-prod", "Production", false, {variable}, {}));
  // The second save meets the variable that the first one already stored.
  ASSERT_TRUE(save_environment(storage(), "ws-default", "env-prod", "Production", false, {variable}, {}));
  // In WAL mode fresh pages can sit in the -wal file before a checkpoint, so both files are
  // searched.
  for (const char* file : {"corvanite.db", "corvanite.db-wal"}) {
    const std::string bytes = testing::read_file_bytes(dir / file);
    EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
  }
  // Index 2 is env-prod in the seeded order. The value still reads back whole.
  EXPECT_EQ(list_environments(storage()).value()[2].variables[0].value, secret);
}

}  // namespace
}  // namespace corvanite
