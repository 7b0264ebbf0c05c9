// One running copy per data directory, and the window state file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "desktop/shell/single_instance.h"
#include "desktop/shell/window_state.h"

namespace corvanite::desktop {
namespace {

// Gives a test its own empty directory and removes it with all its contents at scope end, so lock
// and state files can't meet those of another run.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the unique name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/corvanite-shell-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(InstanceLockTest, SecondStartFindsTheLockAndActivatesTheFirst) {
  TempDir dir;
  auto first = InstanceLock::acquire(dir.path());
  ASSERT_TRUE(first);
  ASSERT_NE(*first, nullptr);
  EXPECT_FALSE(activate_running_instance(dir.path()));  // not listening yet

  std::promise<void> activated;
  std::atomic<int> count{0};
  (*first)->listen([&] {
    // A second set_value would throw, so only the first activation fulfils the promise.
    if (++count == 1) activated.set_value();
  });

  auto second = InstanceLock::acquire(dir.path());
  ASSERT_TRUE(second);
  // A lock held elsewhere is a success holding null; errors are kept for cases such as a missing
  // folder.
  EXPECT_EQ(*second, nullptr);
  EXPECT_TRUE(activate_running_instance(dir.path()));
  EXPECT_EQ(activated.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  // The callback refers to locals declared after the lock, so ending the lock here also happens
  // while they still live.
  first->reset();  // the first copy ends: its lock and socket go with it
  EXPECT_FALSE(activate_running_instance(dir.path()));
  auto third = InstanceLock::acquire(dir.path());
  ASSERT_TRUE(third);
  EXPECT_NE(*third, nullptr);
}

TEST(InstanceLockTest, MissingFolderIsAnError) {
  auto lock = InstanceLock::acquire("/nonexistent/corvanite/data");
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().message.find("/nonexistent/corvanite/data"), std::string::npos);
}

TEST(WindowStateTest, RoundTripWithoutVisibility) {
  TempDir dir;
  // The subfolder does not exist yet, so saving has to create it.
  const auto path = dir.path() / "corvanite" / ".window-state.json";
  EXPECT_FALSE(load_window_state(path));
  WindowState state{1300, 800, 10, 20, true, false, false};
  save_window_state(path, state);
  auto loaded = load_window_state(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->width, 1300);
  EXPECT_EQ(loaded->height, 800);
  EXPECT_EQ(loaded->x, 10);
  EXPECT_EQ(loaded->y, 20);
  EXPECT_TRUE(loaded->maximized);
  EXPECT_FALSE(loaded->decorations);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The raw text is searched because a loaded state could not show that the key was written.
  EXPECT_EQ(text.find("visible"), std::string::npos);

  // The temporary stream closes at the end of the statement, so the broken text is in the file
  // before the load.
  std::ofstream(path) << "{ not json";
  EXPECT_FALSE(load_window_state(path));
}

}  // namespace
}  // namespace corvanite::desktop
