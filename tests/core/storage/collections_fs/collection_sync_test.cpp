/*
 * Checks which paths count as collection documents and how a stream of changes is merged into few
 * reloads. The coalescer tests feed paths in through changed() and wait on Reloads, whose mutex
 * and condition variable link the callback to the test's own thread. Reloads has to be declared
 * before the coalescer, because the callback keeps a bare pointer to it and must not outlive it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/storage/collections_fs/reload_coalescer.h"
#include "core/storage/collections_fs/sync_paths.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CollectionSyncPaths, OnlyCollectionDocumentExtensionsQualify) {
  const struct {
    const char* path;
    bool qualifies;
  } cases[] = {
      {"/c/users/get-user.yaml", true},   {"/c/GET-USER.YML", true},        {"/c/folder.toml", true},
      {"/c/a.b.Yaml", true},              {"/c/dir.yaml", true},            {"/c/notes.txt", false},
      {"/c/data.json", false},            {"/c/.yaml", false},              {"/c/yaml", false},
      {"/c/trailing.", false},            {"/c/..", false},                 {"/c/.get-user.yaml.tmp", false},
      {"/c/get-user.yaml~", false},       {"/c/get-user.yaml.swp", false},  {"/c/x.\xff", false},
      {"/c/x.y\xc3\xa4ml", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qualifies_for_reload(c.path), c.qualifies) << c.path;
}

//! Counts reloads and remembers the paths they named.
struct Reloads {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<fs::path> firsts;

  ReloadCoalescer::Reload callback() {
    return [this](const fs::path& first) {
      std::lock_guard lock(mutex);
      firsts.push_back(first);
      done.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // Testing for at least `count` lets a reload that ran before the wait began satisfy it at
    // once.
    return done.wait_for(lock, 5s, [&] { return firsts.size() >= count; });
  }
  std::vector<fs::path> seen() {
    std::lock_guard lock(mutex);
    return firsts;
  }
};

TEST(ReloadCoalescer, ABurstGivesOneReloadNamingItsFirstPath) {
  Reloads reloads;
  ReloadCoalescer coalescer(reloads.callback());
  for (int i = 0; i < 1000; ++i) coalescer.changed("/c/r" + std::to_string(i) + ".yaml");
  ASSERT_TRUE(reloads.wait_for(1));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(reloads.seen(), std::vector<fs::path>{"/c/r0.yaml"});

  // A change after the reload starts a burst of its own.
  coalescer.changed("/c/next.yaml");
  ASSERT_TRUE(reloads.wait_for(2));
  EXPECT_EQ(reloads.seen().back(), fs::path("/c/next.yaml"));
}

TEST(ReloadCoalescer, AStreamThatNeverPausesStillReloadsAfterTheLongestWait) {
  Reloads reloads;
  ReloadCoalescer coalescer(reloads.callback(), 200ms, 300ms);
  std::size_t during_stream = 0;
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  // The 10 ms gaps stay far below the 200 ms pause, so only the 300 ms longest wait can cause a
  // reload while the loop runs.
  for (int i = 0; i < 1000 && std::chrono::steady_clock::now() < end; ++i) {
    coalescer.changed("/c/stream.yaml");
    std::this_thread::sleep_for(10ms);
  }
  during_stream = reloads.seen().size();
  EXPECT_GE(during_stream, 1u);
}

TEST(ReloadCoalescer, DroppingItWhileABurstWaitsReturnsPromptly) {
  Reloads reloads;
  {
    // With ten-second waits the burst is still pending when the scope closes; the empty list
    // afterwards shows that it was discarded, not flushed.
    ReloadCoalescer coalescer(reloads.callback(), 10s, 10s);
    coalescer.changed("/c/a.yaml");
  }
  EXPECT_TRUE(reloads.seen().empty());
}

}  // namespace
}  // namespace corvanite
