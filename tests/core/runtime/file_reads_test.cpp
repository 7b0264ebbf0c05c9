// Checked file reads: what is refused before a byte is read (FIFOs, devices, directories,
// files over their kind's limit, links where the kind refuses them), and the file-read
// lane's time-out and cancellation, which give the caller back at once while a stalled
// read ends on its own.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/file_reads.h"
#include "core/runtime/runtime.h"
#include "core/util/checked_file.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr FileKind kSmallFile{"test file", 16, FileLinks::Refuse};

TEST(CheckedFile, OnlyRegularFilesWithinTheLimitAreRead) {
  testing::TempDir dir;
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir / "small") << "sixteen bytes ok";
  std::ofstream(dir / "large") << "seventeen bytes!!";
  fs::create_symlink(dir / "small", dir / "link");
  struct Case {
    fs::path path;
    FileKind kind;
    FileFault::Reason reason;
    std::string text;
  };
  const FileKind follow{"test file", 16, FileLinks::Follow};
  const Case cases[] = {
      {fifo, kSmallFile, FileFault::Reason::NotRegular, "it is a FIFO, not a regular file"},
      {"/dev/zero", kSmallFile, FileFault::Reason::NotRegular, "it is a character device, not a regular file"},
      {dir.path(), kSmallFile, FileFault::Reason::NotRegular, "it is a directory, not a regular file"},
      {dir / "large", kSmallFile, FileFault::Reason::TooLarge, "it is 17 bytes; a test file may be at most 16 bytes"},
      {dir / "missing", kSmallFile, FileFault::Reason::System, "No such file or directory"},
      {dir / "link", kSmallFile, FileFault::Reason::Link,
       "it is a symbolic link, which is not followed for a test file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto started = Clock::now();
    auto read = read_checked_file(c.path, c.kind);
    EXPECT_LT(Clock::now() - started, 1s);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().reason, c.reason);
    EXPECT_EQ(read.error().text, c.text);
    EXPECT_EQ(file_fault_message(c.path, c.kind, read.error()),
              "Cannot read test file '" + c.path.string() + "': " + c.text);
  }
  auto followed = read_checked_file(dir / "link", follow);
  ASSERT_TRUE(followed);
  EXPECT_EQ(*followed, "sixteen bytes ok");
  EXPECT_EQ(read_checked_file(dir / "large", kCaBundleFile).value(), "seventeen bytes!!");
}

TEST(CheckedFile, LinksResolveInsideOrOutsideAFolder) {
  testing::TempDir dir;
  fs::create_directories(dir / "root/sub");
  std::ofstream(dir / "root/sub/a") << "a";
  std::ofstream(dir / "outside") << "b";
  fs::create_symlink(dir / "root/sub/a", dir / "root/in");
  fs::create_symlink(dir / "outside", dir / "root/out");
  fs::create_symlink("../root/sub/../../outside", dir / "root/sub/dotted");
  fs::create_symlink(dir / "nowhere", dir / "root/broken");
  EXPECT_TRUE(resolves_inside(dir / "root", dir / "root/in"));
  EXPECT_TRUE(resolves_inside(dir / "root", dir / "root/sub/a"));
  EXPECT_FALSE(resolves_inside(dir / "root", dir / "root/out"));
  EXPECT_FALSE(resolves_inside(dir / "root", dir / "root/sub/dotted"));
  EXPECT_FALSE(resolves_inside(dir / "root", dir / "root/broken"));
  EXPECT_FALSE(resolves_inside(dir / "root", dir / "outside"));
}

//! Holds every worker of the runtime's file-read lane until released.
class StalledLane {
 public:
  explicit StalledLane(Runtime& runtime) {
    for (std::size_t i = 0; i < runtime.file_reads().limit(); ++i) {
      runtime.file_reads().post([this] {
        ++held_;
        release_.wait();
      });
    }
    corvanite::testing::poll_until([&] { return held_.load() >= static_cast<int>(runtime.file_reads().limit()); }, 2s);
  }
  ~StalledLane() { release(); }
  void release() {
    if (!released_.exchange(true)) release_.count_down();
  }
  bool holding(Runtime& runtime) const { return held_.load() == static_cast<int>(runtime.file_reads().limit()); }

 private:
  std::latch release_{1};
  std::atomic<int> held_{0};
  std::atomic<bool> released_{false};
};

// A read that cannot start (every worker of the lane is held by stalled reads) gives its
// caller back at the time-out, coroutine or thread; once the lane moves again, reads work.
TEST(FileReadLane, ACallerGivesUpAtTheTimeOutAndTheLaneRecovers) {
  Runtime runtime(2, 2);
  runtime.set_file_read_timeout(300ms);
  testing::TempDir dir;
  const fs::path file = dir / "plain.txt";
  std::ofstream(file) << "plain";
  StalledLane stalled(runtime);
  ASSERT_TRUE(stalled.holding(runtime));

  auto started = Clock::now();
  auto waited = read_file_waiting(runtime, file, kImportFile);
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_GE(Clock::now() - started, 250ms);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().reason, FileFault::Reason::TimedOut);
  EXPECT_EQ(waited.error().text, "it could not be read within 300 ms");

  started = Clock::now();
  auto awaited = asio::co_spawn(runtime.io(), read_file_on_lane(runtime, file, kImportFile), asio::use_future);
  ASSERT_EQ(awaited.wait_for(5s), std::future_status::ready);
  EXPECT_LT(Clock::now() - started, 3s);
  auto on_lane = awaited.get();
  ASSERT_FALSE(on_lane);
  EXPECT_EQ(on_lane.error().reason, FileFault::Reason::TimedOut);

  stalled.release();
  auto later = read_file_waiting(runtime, file, kImportFile);
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(*later, "plain");
  auto later_on_lane = asio::co_spawn(runtime.io(), read_file_on_lane(runtime, file, kImportFile), asio::use_future);
  ASSERT_EQ(later_on_lane.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(later_on_lane.get().value(), "plain");
}

// A cancelled caller resumes at once with the cancellation, long before the time-out.
TEST(FileReadLane, CancellingTheCallerEndsItsWaitAtOnce) {
  Runtime runtime(2, 2);
  runtime.set_file_read_timeout(30s);
  testing::TempDir dir;
  std::ofstream(dir / "plain.txt") << "plain";
  StalledLane stalled(runtime);
  asio::cancellation_signal signal;
  auto strand = asio::make_strand(runtime.executor());
  std::promise<FileRead> done;
  auto future = done.get_future();
  asio::co_spawn(strand, read_file_on_lane(runtime, dir / "plain.txt", kImportFile),
                 asio::bind_cancellation_slot(signal.slot(), [&done](std::exception_ptr error, FileRead value) {
                   if (error) value = std::unexpected(FileFault{FileFault::Reason::System, 0, 0, "threw"});
                   done.set_value(std::move(value));
                 }));
  EXPECT_EQ(future.wait_for(200ms), std::future_status::timeout);  // waiting on the stalled lane
  const auto cancelled_at = Clock::now();
  asio::post(strand, [&signal] { signal.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_LT(Clock::now() - cancelled_at, 2s);
  auto value = future.get();
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().reason, FileFault::Reason::Stopped);
  EXPECT_EQ(value.error().text, "the read was cancelled");
}

// The lane's own workers read in place through lane_file_reader (waiting on the lane there
// would wait for a worker that is the caller itself).
TEST(FileReadLane, TheLanesOwnWorkersReadInPlace) {
  auto runtime = Runtime::make_shared(2, 2);
  testing::TempDir dir;
  std::ofstream(dir / "plain.txt") << "plain";
  const FileReader read = lane_file_reader(runtime);
  std::promise<FileRead> done;
  auto future = done.get_future();
  runtime->file_reads().post([&] { done.set_value(read(dir / "plain.txt", kImportFile)); });
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get().value(), "plain");
}

// Once the runtime's shutdown has begun nothing runs what the lane is given, so a read
// through lane_file_reader (a collection reload on the watcher's thread as the engine
// closes) is done in place instead of waiting out its time-out.
TEST(FileReadLane, AfterShutdownReadsAreDoneInPlace) {
  auto runtime = Runtime::make_shared(2, 2);
  runtime->set_file_read_timeout(1ms);
  testing::TempDir dir;
  std::ofstream(dir / "plain.txt") << "plain";
  const FileReader read = lane_file_reader(runtime);
  runtime->shutdown();
  const FileRead after = read(dir / "plain.txt", kImportFile);
  ASSERT_TRUE(after.has_value()) << after.error().text;
  EXPECT_EQ(*after, "plain");
}

}  // namespace
}  // namespace corvanite
