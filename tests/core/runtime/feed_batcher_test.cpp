// The feed batcher: many producers on many threads push into one batch on a strand; every
// entry leaves exactly once, in each producer's order, never before its batch's window
// has passed unless a cap or close() sends it, and never past the caps. A period of 0
// takes whatever is queued as soon as the strand runs; close() sends the rest and drops
// what comes after; a destroyed batcher leaves no work behind on its io_context.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/runtime/feed_batcher.h"
#include "core/runtime/runtime.h"

namespace corvanite {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

//! Far longer than any wait here takes; a wait that runs out is a failure.
constexpr auto kBound = std::chrono::seconds(60);
//! A window that never closes within a test: only caps and close() send such a batch.
constexpr milliseconds kNever{std::chrono::minutes(10)};
constexpr std::uint64_t kNoByteCap = std::numeric_limits<std::uint64_t>::max();

struct Item {
  std::uint32_t producer = 0;
  std::uint32_t seq = 0;
  std::uint64_t bytes = 0;
  Clock::time_point pushed_at;  //!< taken just before the push
};

// What the sink received, batch by batch, with when each arrived.
class FeedLog {
 public:
  struct Batch {
    std::vector<Item> items;
    Clock::time_point flushed_at;
    std::uint64_t bytes() const {
      return std::accumulate(items.begin(), items.end(), std::uint64_t{0},
                             [](std::uint64_t sum, const Item& item) { return sum + item.bytes; });
    }
  };

  void add(std::vector<Item> items) {
    const auto now = Clock::now();
    if (in_sink_.fetch_add(1) != 0) overlapped_ = true;
    {
      std::lock_guard lock(mutex_);
      entries_ += items.size();
      batches_.push_back(Batch{std::move(items), now});
    }
    in_sink_.fetch_sub(1);
    changed_.notify_all();
  }

  bool wait_for_entries(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return entries_ >= count; });
  }

  std::vector<Batch> batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  std::size_t entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  //! True when two sink calls ever ran at once.
  bool overlapped() const { return overlapped_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch> batches_;
  std::size_t entries_ = 0;
  std::atomic<int> in_sink_{0};
  std::atomic<bool> overlapped_{false};
};

// A one-shot event to wait for.
class Signal {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Sets its signal when the last copy of the sink that holds it goes.
class SetOnRelease {
 public:
  explicit SetOnRelease(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) {}
  SetOnRelease(const SetOnRelease&) = delete;
  SetOnRelease& operator=(const SetOnRelease&) = delete;
  ~SetOnRelease() { signal_->set(); }

 private:
  std::shared_ptr<Signal> signal_;
};

FeedBatcher<Item>::Sink sink_into(std::shared_ptr<FeedLog> log) {
  return [log = std::move(log)](std::vector<Item> items) { log->add(std::move(items)); };
}

void push_item(FeedBatcher<Item>& feed, std::uint32_t producer, std::uint32_t seq, std::uint64_t bytes) {
  feed.push(Item{producer, seq, bytes, Clock::now()}, bytes);
}

// Every batch within the caps; an entry over the byte cap alone; and every batch that no
// cap sent left no sooner than the period after its first entry was pushed.
void expect_batches_within_limits(const std::vector<FeedLog::Batch>& batches, const FeedLimits& limits) {
  for (std::size_t i = 0; i < batches.size(); ++i) {
    const FeedLog::Batch& batch = batches[i];
    const std::uint64_t bytes = batch.bytes();
    ASSERT_FALSE(batch.items.empty()) << "batch " << i;
    EXPECT_LE(batch.items.size(), limits.max_entries) << "batch " << i;
    if (batch.items.size() > 1) {
      EXPECT_LE(bytes, limits.max_bytes) << "batch " << i;
    }
    if (limits.period.count() == 0) continue;
    // A cap sent it: it is full, or the next batch's first entry would have taken it over.
    const bool full = batch.items.size() >= limits.max_entries || bytes >= limits.max_bytes;
    const bool next_overflows = i + 1 < batches.size() && batches[i + 1].items.front().bytes > limits.max_bytes - bytes;
    if (full || next_overflows) continue;
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(batch.flushed_at - batch.items.front().pushed_at);
    EXPECT_GE(waited.count(), std::chrono::microseconds(limits.period).count())
        << "batch " << i << " of " << batch.items.size() << " entries left before its window closed";
  }
}

struct ProducersCase {
  const char* name;
  FeedLimits limits;
  std::uint64_t (*bytes_of)(std::uint32_t producer, std::uint32_t seq);
};

void PrintTo(const ProducersCase& c, std::ostream* os) { *os << c.name; }

class FeedBatcherProducers : public ::testing::TestWithParam<ProducersCase> {};

TEST_P(FeedBatcherProducers, EveryEntryArrivesOnceInItsProducersOrderWithinTheLimits) {
  constexpr std::uint32_t kProducers = 8;
  constexpr std::uint32_t kEntries = 100'000;
  constexpr std::uint32_t kPerProducer = kEntries / kProducers;
  const ProducersCase& param = GetParam();

  Runtime runtime(4, 1);
  auto log = std::make_shared<FeedLog>();
  FeedBatcher<Item> feed(runtime.io(), param.limits, sink_into(log));

  std::latch start(kProducers);
  std::vector<std::thread> producers;
  for (std::uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      start.arrive_and_wait();
      for (std::uint32_t seq = 0; seq < kPerProducer; ++seq) push_item(feed, p, seq, param.bytes_of(p, seq));
    });
  }
  for (auto& producer : producers) producer.join();

  // The last entries leave on the timer (or at once with a period of 0), not on close().
  ASSERT_TRUE(log->wait_for_entries(kEntries)) << log->entries() << " of " << kEntries << " arrived";
  auto closed = std::make_shared<Signal>();
  feed.close([closed] { closed->set(); });
  ASSERT_TRUE(closed->wait());

  const auto batches = log->batches();
  std::vector<std::uint32_t> next_seq(kProducers, 0);
  std::size_t total = 0;
  for (const auto& batch : batches) {
    for (const Item& item : batch.items) {
      ASSERT_LT(item.producer, kProducers);
      ASSERT_EQ(item.seq, next_seq[item.producer]) << "producer " << item.producer << " out of order or repeated";
      ++next_seq[item.producer];
      ++total;
    }
  }
  EXPECT_EQ(total, kEntries);
  for (std::uint32_t p = 0; p < kProducers; ++p) EXPECT_EQ(next_seq[p], kPerProducer) << "producer " << p;
  expect_batches_within_limits(batches, param.limits);
  EXPECT_FALSE(log->overlapped());
}

INSTANTIATE_TEST_SUITE_P(
    Caps, FeedBatcherProducers,
    ::testing::Values(
        // No cap binds: every batch leaves when its window closes.
        ProducersCase{"WindowOnly", {milliseconds{1}, 1'000'000, kNoByteCap}, [](std::uint32_t, std::uint32_t) -> std::uint64_t { return 1; }},
        ProducersCase{"EntryCap", {milliseconds{3}, 256, kNoByteCap}, [](std::uint32_t, std::uint32_t) -> std::uint64_t { return 1; }},
        // Entries of 0 to 199 bytes, and now and then one bigger than the cap on its own.
        ProducersCase{"ByteCap", {milliseconds{3}, 1'000'000, 4096},
                      [](std::uint32_t p, std::uint32_t seq) -> std::uint64_t {
                        return seq % 5000 == 4999 ? 5000 : (seq * 31 + p * 17) % 200;
                      }},
        ProducersCase{"BothCaps", {milliseconds{2}, 64, 2048},
                      [](std::uint32_t p, std::uint32_t seq) -> std::uint64_t { return (seq * 7 + p) % 100; }},
        ProducersCase{"PeriodZero", {milliseconds{0}, 500, 8192},
                      [](std::uint32_t p, std::uint32_t seq) -> std::uint64_t { return (seq + p) % 64; }}),
    [](const ::testing::TestParamInfo<ProducersCase>& info) { return std::string(info.param.name); });

// Entries queued while the strand is busy are taken at once when it frees: sent at once in
// batches within the caps, the rest waiting for its window (or for close()).
struct QueuedCase {
  const char* name;
  FeedLimits limits;
  std::vector<std::uint64_t> entry_bytes;
  std::vector<std::size_t> sent_at_once;      //!< the batches' sizes before close()
  std::vector<std::size_t> sent_on_close;     //!< the batches' sizes close() sends
};

TEST(FeedBatcherQueued, EntriesQueuedWhileTheStrandIsBusyLeaveTogetherWithinTheCaps) {
  const std::vector<std::uint64_t> twelve_hundred_ones(1200, 1);
  const std::vector<std::uint64_t> ten_ones(10, 1);
  const QueuedCase cases[] = {
      {"period 0, 500 entries a batch", {milliseconds{0}, 500, kNoByteCap}, twelve_hundred_ones, {500, 500, 200}, {}},
      {"period 0, 1,000 bytes a batch; 1,500 alone",
       {milliseconds{0}, 500, 1000},
       {400, 400, 400, 1500, 100, 100, 0, 800, 200},
       {2, 1, 1, 4, 1},
       {}},
      {"period 0, a batch that reaches the byte cap leaves", {milliseconds{0}, 500, 1000}, {1000, 0, 500, 500, 1}, {1, 3, 1}, {}},
      {"timed, 4 entries a batch: full ones at once, the rest on close",
       {kNever, 4, kNoByteCap},
       ten_ones,
       {4, 4},
       {2}},
      {"timed, 1,000 bytes a batch: the rest on close", {kNever, 100, 1000}, {600, 600, 300, 300}, {1, 2}, {1}},
  };
  Runtime runtime(4, 1);
  for (const QueuedCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<FeedLog>();
    FeedBatcher<Item> feed(runtime.io(), c.limits, sink_into(log));
    auto release = std::make_shared<Signal>();
    auto held = std::make_shared<Signal>();
    feed.run_on_strand([release, held] {
      held->set();
      release->wait();
    });
    ASSERT_TRUE(held->wait());
    for (std::uint32_t i = 0; i < c.entry_bytes.size(); ++i) push_item(feed, 0, i, c.entry_bytes[i]);
    release->set();

    const std::size_t at_once = std::accumulate(c.sent_at_once.begin(), c.sent_at_once.end(), std::size_t{0});
    ASSERT_TRUE(log->wait_for_entries(at_once));
    // A job queued behind the take has seen every batch it sent.
    auto after_take = std::make_shared<Signal>();
    feed.run_on_strand([after_take] { after_take->set(); });
    ASSERT_TRUE(after_take->wait());
    std::vector<std::size_t> sizes;
    for (const auto& batch : log->batches()) sizes.push_back(batch.items.size());
    EXPECT_EQ(sizes, c.sent_at_once);

    auto closed = std::make_shared<Signal>();
    feed.close([closed] { closed->set(); });
    ASSERT_TRUE(closed->wait());
    sizes.clear();
    std::uint32_t next = 0;
    for (const auto& batch : log->batches()) {
      sizes.push_back(batch.items.size());
      for (const Item& item : batch.items) EXPECT_EQ(item.seq, next++);
    }
    std::vector<std::size_t> expected = c.sent_at_once;
    expected.insert(expected.end(), c.sent_on_close.begin(), c.sent_on_close.end());
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(next, c.entry_bytes.size());
  }
}

TEST(FeedBatcherClose, SendsWhatIsPendingReleasesTheSinkAndDropsLaterPushes) {
  Runtime runtime(4, 1);
  auto log = std::make_shared<FeedLog>();
  auto released = std::make_shared<Signal>();
  auto release_flag = std::make_shared<SetOnRelease>(released);
  FeedBatcher<Item> feed(runtime.io(), {kNever, 1000, kNoByteCap},
                         [log, release_flag](std::vector<Item> items) { log->add(std::move(items)); });
  release_flag.reset();
  for (std::uint32_t i = 0; i < 10; ++i) push_item(feed, 0, i, 1);

  auto closed = std::make_shared<Signal>();
  feed.close([closed] { closed->set(); });
  EXPECT_FALSE(feed.push(Item{0, 10, 1, Clock::now()}, 1));
  ASSERT_TRUE(closed->wait());
  EXPECT_TRUE(released->wait());
  EXPECT_FALSE(feed.push(Item{0, 11, 1, Clock::now()}, 1));

  // A job on the strand after the pushes: nothing more arrived by then.
  auto after = std::make_shared<Signal>();
  feed.run_on_strand([after] { after->set(); });
  ASSERT_TRUE(after->wait());
  const auto batches = log->batches();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].items.size(), 10u);
  EXPECT_EQ(batches[0].items.back().seq, 9u);

  // Closing again only runs the new callback.
  auto closed_again = std::make_shared<Signal>();
  feed.close([closed_again] { closed_again->set(); });
  ASSERT_TRUE(closed_again->wait());
  EXPECT_EQ(log->batches().size(), 1u);
}

// With its window still open, a destroyed batcher sends its pending entries and leaves
// no work on the io_context: run() returns on every thread.
TEST(FeedBatcherClose, DestroyedWhileItsWindowIsOpenSendsThePendingAndLeavesNoWorkBehind) {
  boost::asio::io_context io(4);
  auto log = std::make_shared<FeedLog>();
  auto released = std::make_shared<Signal>();
  auto feed = std::make_unique<FeedBatcher<Item>>(
      io, FeedLimits{std::chrono::seconds(30), 1000, kNoByteCap},
      [log, flag = std::make_shared<SetOnRelease>(released)](std::vector<Item> items) {
        log->add(std::move(items));
      });
  for (std::uint32_t i = 0; i < 3; ++i) push_item(*feed, 0, i, 1);
  // Behind the take on the strand: once it runs, the window is open and its timer set.
  auto taken = std::make_shared<Signal>();
  feed->run_on_strand([taken] { taken->set(); });

  std::vector<std::future<void>> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(std::async(std::launch::async, [&io] { io.run(); }));
  ASSERT_TRUE(taken->wait());
  EXPECT_EQ(log->entries(), 0u);
  feed.reset();

  ASSERT_TRUE(log->wait_for_entries(3));
  EXPECT_TRUE(released->wait());
  for (auto& thread : threads) {
    EXPECT_EQ(thread.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "work left on the io_context";
  }
  const auto batches = log->batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].items.size(), 3u);
}

}  // namespace
}  // namespace corvanite
