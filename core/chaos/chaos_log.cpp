#include "core/chaos/chaos_log.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_random.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/url/url.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

//! The counter an action adds to; none for a skipped fault.
struct ChaosCounterOf {
  ChaosCounters& counters;
  std::atomic<std::uint32_t>* operator()(const ChaosLatencyAction&) const { return &counters.latency; }
  std::atomic<std::uint32_t>* operator()(const ChaosErrorAction&) const { return &counters.errors; }
  std::atomic<std::uint32_t>* operator()(const ChaosResetAction&) const { return &counters.drops; }
  std::atomic<std::uint32_t>* operator()(const ChaosHangAction&) const { return &counters.drops; }
  std::atomic<std::uint32_t>* operator()(const ChaosTruncateAction&) const { return &counters.corruptions; }
  std::atomic<std::uint32_t>* operator()(const ChaosCorruptAction&) const { return &counters.corruptions; }
  std::atomic<std::uint32_t>* operator()(const ChaosSkippedAction&) const { return nullptr; }
};

void count_chaos_actions(ChaosCounters& counters, const std::vector<ChaosAction>& actions) {
  bool injected = false;
  for (const auto& action : actions) {
    std::atomic<std::uint32_t>* counter = std::visit(ChaosCounterOf{counters}, action);
    if (counter == nullptr) continue;
    counter->fetch_add(1, std::memory_order_relaxed);
    injected = true;
  }
  if (injected) counters.injected.fetch_add(1, std::memory_order_relaxed);
}

//! About the bytes of the entry's JSON, for the feed's byte cap.
std::uint64_t chaos_entry_feed_bytes(const ChaosLogEntry& entry) {
  std::uint64_t bytes = 256 + entry.id.size() + entry.at.size() + entry.method.size() + entry.url.size() +
                        entry.path.size() + entry.client_ip.size() + 48 * entry.chaos.size();
  for (const auto* text : {&entry.server_id, &entry.route_id, &entry.route_name, &entry.response_name, &entry.note}) {
    if (*text) bytes += (*text)->size();
  }
  return bytes;
}


std::string outbound_row_path(std::string_view url_text) {
  auto parsed = url::parse_url(url_text);
  if (!parsed) return std::string(url_text);
  return parsed->path_and_query();
}

//! A log row with the room for its shared pointer's count beside it: the count is made
//! there each time the row is handed out (RowCountRoom), so that handing out a row kept
//! from before allocates nothing.
struct ChaosLogRowBox {
  ChaosLogDetail row;
  //! Enough for the count of a pointer with an empty deleter and RowCountRoom (checked
  //! where it is made).
  alignas(std::max_align_t) std::byte count_room[64];
};

//! The rows a thread let go of last, handed out again by the same thread without a lock:
//! a writer records its row and the log pushes its oldest out on the same thread, and the
//! feed's batches let go of theirs on the io threads that write. What does not fit goes
//! to the shared list (SpareChaosLogRows); at the thread's end they all do.
class ThreadSpareChaosLogRows {
 public:
  static constexpr std::size_t kMostRows = 4;

  ThreadSpareChaosLogRows() = default;
  ThreadSpareChaosLogRows(const ThreadSpareChaosLogRows&) = delete;
  ThreadSpareChaosLogRows& operator=(const ThreadSpareChaosLogRows&) = delete;
  ~ThreadSpareChaosLogRows();

  std::unique_ptr<ChaosLogRowBox> take() {
    if (count_ == 0) return nullptr;
    return std::unique_ptr<ChaosLogRowBox>(rows_[--count_]);
  }

  //! False, and `box` left, when this thread keeps no more.
  bool keep(std::unique_ptr<ChaosLogRowBox>& box) {
    if (count_ == kMostRows) return false;
    rows_[count_++] = box.release();
    return true;
  }

 private:
  std::array<ChaosLogRowBox*, kMostRows> rows_{};
  std::size_t count_ = 0;
};

thread_local ThreadSpareChaosLogRows thread_spare_rows;
//! Set as the thread's rows go. Trivially destroyed, so readable while the thread's other
//! objects are destroyed after them: a row let go of then goes to the shared list.
thread_local bool thread_spare_rows_gone = false;

//! Rows let go of, for new_chaos_log_detail: one list for every thread, since the last
//! holder of a row may be any of them (a writer pushing it out of the log, the feed),
//! behind each thread's own few.
class SpareChaosLogRows {
 public:
  //! A few are enough: each writer takes one for each row it records, and gets one back
  //! as the log pushes its oldest out.
  static constexpr std::size_t kMostRows = 16;
  //! A row that holds more room than this in its bodies and header lists is freed rather
  //! than kept, lest the rows filled again keep the room of the largest ones for good.
  static constexpr std::size_t kMostRoomBytes = 16384;

  std::unique_ptr<ChaosLogRowBox> take() {
    if (!thread_spare_rows_gone) {
      if (std::unique_ptr<ChaosLogRowBox> box = thread_spare_rows.take()) return box;
    }
    std::lock_guard lock(mutex_);
    if (rows_.empty()) return nullptr;
    std::unique_ptr<ChaosLogRowBox> box = std::move(rows_.back());
    rows_.pop_back();
    return box;
  }

  void give_back(std::unique_ptr<ChaosLogRowBox> box) {
    if (room_bytes(box->row) > kMostRoomBytes) return;
    empty_chaos_log_detail(box->row);
    if (!thread_spare_rows_gone && thread_spare_rows.keep(box)) return;
    keep_shared(std::move(box));
  }

  //! An emptied row into the shared list, or freed when it is full.
  void keep_shared(std::unique_ptr<ChaosLogRowBox> box) {
    std::lock_guard lock(mutex_);
    if (rows_.size() < kMostRows) rows_.push_back(std::move(box));
  }

 private:
  //! Only the parts that grow with what a request carries; a part missed here keeps its
  //! room, never its value (the emptying is the field table's).
  static std::size_t room_bytes(const ChaosLogDetail& row) {
    return row.request_body.capacity() + row.response_body.capacity() +
           (row.request_headers.capacity() + row.response_headers.capacity() + row.path_params.capacity()) *
               sizeof(KeyValueRow) +
           row.script_logs.capacity() * sizeof(std::string);
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<ChaosLogRowBox>> rows_;
};

//! Never destroyed: a row may be let go of by a thread that outlives every static.
SpareChaosLogRows& spare_chaos_log_rows() {
  static auto* rows = new SpareChaosLogRows;
  return *rows;
}

ThreadSpareChaosLogRows::~ThreadSpareChaosLogRows() {
  thread_spare_rows_gone = true;
  for (std::size_t i = 0; i < count_; ++i) {
    spare_chaos_log_rows().keep_shared(std::unique_ptr<ChaosLogRowBox>(rows_[i]));
  }
  count_ = 0;
}

//! The deleter of the rows new_chaos_log_detail hands out: the row lives on in its box,
//! which goes back once the count is gone too (RowCountRoom::deallocate).
struct KeepChaosLogRow {
  void operator()(ChaosLogDetail*) const noexcept {}
};

//! The allocator of a handed-out row's count: its room in the row's box. The count is
//! freed after its row's last holder let go and after the count itself was destroyed,
//! so that the box can go back then with nothing left that reads the row or the room.
template <class T>
struct RowCountRoom {
  using value_type = T;

  explicit RowCountRoom(ChaosLogRowBox* row_box) noexcept : box(row_box) {}
  template <class U>
  RowCountRoom(const RowCountRoom<U>& other) noexcept : box(other.box) {}

  T* allocate(std::size_t n) {
    static_assert(sizeof(T) <= sizeof(ChaosLogRowBox::count_room) && alignof(T) <= alignof(std::max_align_t),
                  "a row's count takes more room than its box keeps");
    if (n != 1) throw std::bad_alloc();
    return reinterpret_cast<T*>(box->count_room);
  }
  void deallocate(T*, std::size_t) noexcept { spare_chaos_log_rows().give_back(std::unique_ptr<ChaosLogRowBox>(box)); }

  template <class U>
  bool operator==(const RowCountRoom<U>& other) const noexcept {
    return box == other.box;
  }

  ChaosLogRowBox* box;
};

}  // namespace

std::shared_ptr<ChaosLogDetail> new_chaos_log_detail() {
  std::unique_ptr<ChaosLogRowBox> box = spare_chaos_log_rows().take();
  if (!box) box = std::make_unique<ChaosLogRowBox>();
  ChaosLogRowBox* const kept = box.release();
  return std::shared_ptr<ChaosLogDetail>(&kept->row, KeepChaosLogRow{}, RowCountRoom<ChaosLogDetail>(kept));
}

std::string chaos_log_row_time() { return iso_timestamp_text(utc_now()); }

std::string new_chaos_log_row_id() {
  std::string id;
  write_new_chaos_log_row_id(id);
  return id;
}

void write_new_chaos_log_row_id(std::string& id) {
  ChaosRandom& random = thread_chaos_random();
  const std::uint64_t high = random.next_u64();
  write_prefixed_uuid_v4_hex(id, "mk-", high, random.next_u64());
}

ChaosLogBody chaos_log_body(std::string_view body) {
  return {utf8_lossy(body.substr(0, kChaosLogBodyBytes)), body.size() > kChaosLogBodyBytes};
}

bool write_chaos_log_body(std::string_view body, std::string& text) {
  const std::string_view kept = body.substr(0, kChaosLogBodyBytes);
  if (is_valid_utf8(kept)) {
    text.assign(kept);
  } else {
    text = utf8_lossy(kept);
  }
  return body.size() > kChaosLogBodyBytes;
}

void record_chaos_log_entry(ChaosEngine& engine, ChaosLogDetail detail) {
  record_chaos_log_entry(engine, std::make_shared<const ChaosLogDetail>(std::move(detail)));
}

void record_chaos_log_entry(ChaosEngine& engine, std::shared_ptr<const ChaosLogDetail> detail) {
  count_chaos_actions(engine.counters, detail->entry.chaos);
  const std::uint64_t bytes = chaos_entry_feed_bytes(detail->entry);
  std::shared_ptr<const ChaosLogDetail> pushed_out;  // let go of outside the lock
  {
    std::lock_guard lock(engine.log_mutex);
    engine.log.push_back(detail);
    if (engine.log.size() > kChaosLogRows) {
      pushed_out = std::move(engine.log.front());
      engine.log.pop_front();
    }
  }
  (void)engine.feed.push(std::move(detail), bytes);
}

void log_outbound_chaos(ChaosEngine& engine, const OutboundChaosRequest& request, std::optional<std::uint16_t> status,
                        ChaosOutcome outcome, std::vector<KeyValueRow> response_headers, std::string response_body,
                        std::optional<std::string> note) {
  ChaosLogDetail detail;
  ChaosLogEntry& entry = detail.entry;
  entry.id = new_chaos_log_row_id();
  entry.seq = engine.seq.fetch_add(1, std::memory_order_relaxed) + 1;
  entry.at = chaos_log_row_time();
  entry.source = ChaosSource::Outbound;
  entry.method = request.method;
  entry.url = request.url;
  entry.path = outbound_row_path(request.url);
  entry.status = status;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            request.started_at);
  entry.duration_ms = saturating_u32(static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0)));
  entry.outcome = outcome;
  entry.chaos = request.actions;
  entry.client_ip = "this app";
  entry.request_size = saturating_u32(request.body.size());
  entry.response_size = saturating_u32(response_body.size());
  entry.note = note ? std::move(note) : std::optional<std::string>("Chaos: " + describe_chaos_actions(request.actions));
  detail.request_headers = request.headers;
  auto request_body = chaos_log_body(request.body);
  detail.request_body = std::move(request_body.text);
  detail.request_body_truncated = request_body.truncated;
  detail.response_headers = std::move(response_headers);
  auto kept_response = chaos_log_body(response_body);
  response_body.clear();
  response_body.shrink_to_fit();
  detail.response_body = std::move(kept_response.text);
  detail.response_body_truncated = kept_response.truncated;
  record_chaos_log_entry(engine, std::move(detail));
}

std::vector<ChaosLogEntry> chaos_log(ChaosEngine& engine, std::uint32_t limit) {
  const std::size_t n = std::clamp<std::size_t>(limit, 1, kChaosLogRows);
  std::vector<ChaosLogEntry> out;
  std::lock_guard lock(engine.log_mutex);
  out.reserve(std::min(n, engine.log.size()));
  for (auto it = engine.log.rbegin(); it != engine.log.rend() && out.size() < n; ++it) out.push_back((*it)->entry);
  return out;
}

Result<ChaosLogDetail> chaos_log_detail(ChaosEngine& engine, std::string_view entry_id) {
  {
    std::lock_guard lock(engine.log_mutex);
    for (const auto& detail : engine.log) {
      if (detail->entry.id == entry_id) return *detail;
    }
  }
  return make_error(CoreErrorKind::NotFound, "Log entry '" + std::string(entry_id) + "' is no longer in the live log");
}

void chaos_clear_log(ChaosEngine& engine) {
  for (auto* counter : {&engine.counters.injected, &engine.counters.latency, &engine.counters.errors,
                        &engine.counters.drops, &engine.counters.corruptions}) {
    counter->store(0, std::memory_order_relaxed);
  }
  {
    std::lock_guard lock(engine.log_mutex);
    engine.log.clear();
  }
  broadcast_mock_event(engine, MockEvent{MockClearedEvent{}});
}

ChaosStats chaos_stats(ChaosEngine& engine) {
  const auto& c = engine.counters;
  return {c.injected.load(std::memory_order_relaxed), c.latency.load(std::memory_order_relaxed),
          c.errors.load(std::memory_order_relaxed), c.drops.load(std::memory_order_relaxed),
          c.corruptions.load(std::memory_order_relaxed)};
}

}  // namespace corvanite
