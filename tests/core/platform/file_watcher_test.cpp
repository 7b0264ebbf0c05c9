#include "core/platform/file_watcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

//! Collects what the watcher reports and waits, bounded, for a notification.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FsEvent> events;

  FsEventHandler handler() {
    return [this](const FsEvent& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
      changed.notify_all();
    };
  }

  bool saw(FsEventKind kind, const fs::path& path) {
    for (const auto& event : events) {
      if (event.kind == kind && std::find(event.paths.begin(), event.paths.end(), path) != event.paths.end()) return true;
    }
    return false;
  }

  //! True once a notification of `kind` naming `path` arrived (within five seconds).
  bool wait_for(FsEventKind kind, const fs::path& path) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return saw(kind, path); });
  }

  //! Tells whether nothing at or below `dir` arrived before `marker`, a file written now
  //! in a watched directory: one watcher reports in the kernel's order, so once the
  //! marker is reported, whatever the change under test caused has been reported too.
  bool quiet_below(const fs::path& dir, const fs::path& marker) {
    write_file(marker, "");
    if (!wait_for(FsEventKind::Create, marker)) return false;
    std::lock_guard lock(mutex);
    for (const auto& event : events) {
      for (const auto& path : event.paths) {
        if (path.native().starts_with(dir.native())) return false;
      }
    }
    return true;
  }

  void clear() {
    std::lock_guard lock(mutex);
    events.clear();
  }
};

struct FileWatcherTest : ::testing::Test {
  testing::TempDir dir;
  fs::path root = dir / "collection";
  Recorder recorder;
  std::unique_ptr<FileWatcher> watcher;

  void SetUp() override {
    fs::create_directories(root / "users");
    auto created = FileWatcher::create(recorder.handler());
    ASSERT_TRUE(created) << created.error().message;
    watcher = std::move(*created);
    ASSERT_TRUE(watcher->watch_recursive(root));
  }
};

TEST_F(FileWatcherTest, ReportsCreateModifyReplaceAndRemoveBelowTheRoot) {
  const fs::path file = root / "users" / "get-user.yaml";
  write_file(file, "name: a\n");
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Create, file));
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Modify, file));

  // An editor's save: a temporary file renamed over the original.
  recorder.clear();
  const fs::path temporary = root / "users" / ".get-user.yaml.tmp";
  write_file(temporary, "name: b\n");
  fs::rename(temporary, file);
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Remove, temporary));
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Create, file));

  fs::remove(file);
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Remove, file));
}

TEST_F(FileWatcherTest, DirectoriesThatAppearLaterAreWatched) {
  // Made and filled at once: the file may land before the new directory's watch.
  fs::create_directories(root / "a" / "b");
  const fs::path early = root / "a" / "b" / "early.yaml";
  write_file(early, "name: early\n");
  // The report of `early` comes after b/ is watched (by its watch, or by the walk that
  // follows adding it).
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Create, early));
  const fs::path later = root / "a" / "b" / "later.yaml";
  write_file(later, "name: later\n");
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Modify, later));

  // A directory moved in from outside, with what it holds.
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "inner");
  write_file(outside / "inner" / "moved.toml", "name = 'm'\n");
  fs::rename(outside, root / "moved-in");
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Create, root / "moved-in"));
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Create, root / "moved-in" / "inner" / "moved.toml"));
  write_file(root / "moved-in" / "inner" / "edited.toml", "name = 'e'\n");
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Modify, root / "moved-in" / "inner" / "edited.toml"));
}

TEST_F(FileWatcherTest, DirectoriesMovedOutOrRemovedAreNoLongerWatched) {
  fs::create_directories(root / "gone" / "deep");
  fs::create_directories(root / "away" / "deep");
  // A directory is watched before its creation is reported.
  ASSERT_TRUE(recorder.wait_for(FsEventKind::Create, root / "gone" / "deep"));
  ASSERT_TRUE(recorder.wait_for(FsEventKind::Create, root / "away" / "deep"));
  const std::size_t before = watcher->watched_directory_count();

  fs::rename(root / "away", dir / "away");
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Remove, root / "away"));
  fs::remove_all(root / "gone");
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Remove, root / "gone"));
  testing::poll_until([&] { return watcher->watched_directory_count() == before - 4; }, 5s);
  EXPECT_EQ(watcher->watched_directory_count(), before - 4);

  recorder.clear();
  write_file(dir / "away" / "deep" / "after.yaml", "x: 1\n");
  EXPECT_TRUE(recorder.quiet_below(dir / "away", root / "users" / "marker.yaml"));
}

TEST_F(FileWatcherTest, UnwatchStopsOneRootAndLeavesTheOther) {
  const fs::path other = dir / "other";
  fs::create_directories(other);
  ASSERT_TRUE(watcher->watch_recursive(other.string() + "/"));
  watcher->unwatch(root);
  write_file(root / "users" / "ignored.yaml", "x: 1\n");
  write_file(other / "seen.yaml", "x: 1\n");
  EXPECT_TRUE(recorder.wait_for(FsEventKind::Create, other / "seen.yaml"));
  EXPECT_TRUE(recorder.quiet_below(root, other / "marker.yaml"));
  EXPECT_EQ(watcher->watched_directory_count(), 1u);
}

TEST_F(FileWatcherTest, SymbolicLinksToDirectoriesAreNotFollowed) {
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, root / "link");
  // Each watcher reports to its own recorder: the marker orders one watcher's reports only.
  Recorder second_recorder;
  auto second = FileWatcher::create(second_recorder.handler());
  ASSERT_TRUE(second);
  ASSERT_TRUE((*second)->watch_recursive(root));
  EXPECT_EQ((*second)->watched_directory_count(), 2u);  // the root and users/
  recorder.clear();
  write_file(elsewhere / "x.yaml", "x: 1\n");
  int marker = 0;
  for (Recorder* seen : {&recorder, &second_recorder}) {
    EXPECT_TRUE(seen->quiet_below(elsewhere, root / "users" / fmt::format("marker-{}.yaml", ++marker)));
    EXPECT_TRUE(seen->quiet_below(root / "link" / "x.yaml", root / "users" / fmt::format("marker-{}.yaml", ++marker)));
  }
}

TEST(FileWatcher, RefusesARootThatIsNotADirectory) {
  testing::TempDir dir;
  write_file(dir / "file.yaml", "");
  auto watcher = FileWatcher::create([](const FsEvent&) {});
  ASSERT_TRUE(watcher);
  for (const auto& path : {dir / "file.yaml", dir / "missing"}) {
    auto watched = (*watcher)->watch_recursive(path);
    ASSERT_FALSE(watched);
    EXPECT_EQ(watched.error().message, "Cannot watch '" + path.string() + "': not a directory");
  }
}

TEST(FileWatcher, AnOverflowedQueueAsksForARescanOfEveryRoot) {
  testing::TempDir dir;
  const fs::path root = dir / "busy";
  fs::create_directories(root);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  bool rescanned = false;
  std::vector<fs::path> rescan_paths;
  auto watcher = FileWatcher::create([&](const FsEvent& event) {
    std::unique_lock lock(mutex);
    released.wait_for(lock, 10s, [&] { return release; });  // hold the thread while the queue fills
    if (event.kind == FsEventKind::Rescan) {
      rescanned = true;
      rescan_paths = event.paths;
      released.notify_all();
    }
  });
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->watch_recursive(root));
  // Each file gives a create and a close-after-write: more records than the kernel queues.
  int queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  if (queued > 200000) GTEST_SKIP() << "the kernel queues " << queued << " records";
  for (int i = 0; i < queued / 2 + 1000; ++i) write_file(root / ("f" + std::to_string(i)), "");
  {
    std::unique_lock lock(mutex);
    release = true;
    released.notify_all();
    released.wait_for(lock, 10s, [&] { return rescanned; });
  }
  EXPECT_TRUE(rescanned);
  EXPECT_EQ(rescan_paths, std::vector<fs::path>{root});
}

}  // namespace
}  // namespace corvanite
