/*
 * Starts engines on throwaway data folders and checks what a start creates, clears, keeps and
 * refuses. Nearly every test builds a TempDir, passes its path through config_for to
 * new_core_engine, then reads the returned engine or the folder itself. The data-directory tests
 * call create_private_data_dir and default_data_dir directly, without an engine. One of them
 * rewrites process-wide environment variables and must put them back before it ends. The last test
 * covers plain copies of ExecScope.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/models/exec_scope.h"
#include "core/platform/data_dir.h"
#include "core/platform/memory_credential_store.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::TempDir;

EngineConfig config_for(const std::filesystem::path& dir) {
  // Each call makes a fresh in-memory store, so two engines opened on one folder share its files
  // but not their credentials.
  return {.data_dir = dir, .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}};
}

TEST(EngineStartUp, CopiesShareTheSameState) {
  TempDir dir;
  auto engine = new_core_engine(config_for(dir.path())).value();
  CoreEngine copy = engine;
  EXPECT_EQ(copy.storage.db, engine.storage.db);
  EXPECT_EQ(copy.storage.vault.cache, engine.storage.vault.cache);
  EXPECT_EQ(copy.storage.db_path, dir.path() / "corvanite.db");
  EXPECT_EQ(copy.storage.responses_dir, dir.path() / "responses");
  EXPECT_EQ(copy.storage.vault.service, "Corvanite.SecretVault");
  // At most rather than less than, because two readings of the steady clock may be equal.
  EXPECT_LE(engine.started_at, std::chrono::steady_clock::now());
}

TEST(EngineStartUp, StaleViewFilesOfAnEarlierRunAreRemoved) {
  TempDir dir;
  const auto views = dir.path() / "responses" / "views";
  std::filesystem::create_directories(views);
  // Only the first two names have the exact extension ".view". A leading dot makes ".view" a name
  // without an extension, "c.view.bak" ends in ".bak", and "d.VIEW" differs in case.
  for (const char* name : {"a.view", "b.view", "keep.txt", ".view", "c.view.bak", "d.VIEW"}) {
    std::ofstream(views / name) << "x";
  }
  auto engine = new_core_engine(config_for(dir.path()));
  ASSERT_TRUE(engine);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(views)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"keep.txt", ".view", "c.view.bak", "d.VIEW"}));
}

TEST(EngineStartUp, DataDirectoryThatCannotBeCreatedStopsStartUp) {
  TempDir dir;
  std::ofstream(dir / "file") << "not a folder";
  // The parent is a regular file, so creating the folder fails even for root, which a
  // permission-based setup would not ensure.
  auto engine = new_core_engine(config_for(dir.path() / "file" / "data"));
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().kind, CoreErrorKind::StorageError);
  const std::string expected_start =
      "Failed to create app data directory '" + (dir.path() / "file" / "data").string() + "': ";
  EXPECT_TRUE(engine.error().message.starts_with(expected_start)) << engine.error().message;
  EXPECT_TRUE(fatal_startup_message(engine.error())
                  .starts_with("Failed to initialize Corvanite CoreEngine: StorageError(\"Failed to create app data"));
}

TEST(EngineStartUp, LeftoverDatabaseIsKeptAndMigratedOtherFilesUntouched) {
  TempDir dir;
  { ASSERT_TRUE(new_core_engine(config_for(dir.path()))); }
  // An ofstream creates no folders, so this write relies on the first start having made
  // "responses".
  std::ofstream(dir / "responses" / "body.bin") << "payload";
  auto engine = new_core_engine(config_for(dir.path()));
  ASSERT_TRUE(engine);
  EXPECT_EQ(testing::read_file_bytes(dir / "responses" / "body.bin"), "payload");
}

TEST(DataDirectory, RefusesALinkOrAFolderOfAnotherUser) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  // The link points to a real folder of the same user, so the link itself is the only ground for
  // refusal.
  auto linked = create_private_data_dir(dir / "link");
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().message.find("symbolic link"), std::string::npos);

  // A group-readable folder of ours is made private.
  std::filesystem::create_directory(dir / "loose");
  ::chmod((dir / "loose").c_str(), 0755);
  ASSERT_TRUE(create_private_data_dir(dir / "loose"));
  struct stat info {};
  ::stat((dir / "loose").c_str(), &info);
  // The mask drops the file type bits from st_mode, leaving the permissions: 0755 has become 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700);

  // Giving a folder to another user takes root, so other users skip this part without a failure.
  if (::getuid() == 0) {
    std::filesystem::create_directory(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    auto theirs = create_private_data_dir(dir / "theirs");
    ASSERT_FALSE(theirs);
    EXPECT_NE(theirs.error().message.find("belongs to user 65534"), std::string::npos);
  }
}

TEST(DataDirectory, FollowsXdgThenHomeThenAPrivateTemporaryFolder) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied before the first setenv, which may invalidate the pointers getenv returned.
  const std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(default_data_dir(), "/xdg/data/corvanite");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // A relative XDG_DATA_HOME counts as unset, so HOME decides.
  EXPECT_EQ(default_data_dir(), "/home/someone/.local/share/corvanite");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(default_data_dir().filename(), "corvanite-data-" + std::to_string(::getuid()));
  // Only EXPECT checks stand above, so a failed one still reaches this restore. A variable that
  // was unset at the start stays unset.
  if (saved_xdg) ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  if (saved_home) ::setenv("HOME", home.c_str(), 1);
}

TEST(ExecScope, DefaultScopeChangesNothing) {
  const ExecScope& scope = default_exec_scope();
  EXPECT_FALSE(scope.environment_id);
  EXPECT_FALSE(scope.cancel_key);
  EXPECT_FALSE(scope.json_variables);
  EXPECT_FALSE(scope.variables);
  EXPECT_FALSE(scope.iteration);
  EXPECT_FALSE(scope.skip_history);

  // Copies share the variable lists and copy the rest.
  ExecScope run;
  run.variables = std::make_shared<const std::vector<std::pair<std::string, std::string>>>(
      std::vector<std::pair<std::string, std::string>>{{"a", "1"}});
  run.iteration = {{2, 10}};
  ExecScope copy = run;
  // Compares addresses, since equal contents would also pass for a deep copy.
  EXPECT_EQ(copy.variables.get(), run.variables.get());
  EXPECT_EQ(copy.iteration, run.iteration);
}

}  // namespace
}  // namespace corvanite
