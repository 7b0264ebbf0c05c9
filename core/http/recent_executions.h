#pragma once
// The last 16 executions kept in memory, so that the whole body and the raw wire bytes
// of a result can still be fetched after the result itself went out with a preview
// only. Records are immutable and shared: a reader keeps its record alive even after
// the queue has evicted it.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/http/hop_types.h"
#include "core/models/rows.h"
#include "core/util/deferred_release.h"

namespace corvanite {

inline constexpr std::size_t kRecentExecutionsKept = 16;
//! Bytes the kept records may hold together (bodies and wire captures): 512 MiB. Large
//! answers push out the oldest records before the count does; a record over the budget
//! on its own stays only while it is the newest.
inline constexpr std::uint64_t kRecentExecutionsByteBudget = 512ull * 1024 * 1024;
//! An evicted record holding this many bytes or more is let go on a thread of its own:
//! unmapping a 50 MB body takes several milliseconds that the storing send need not wait.
inline constexpr std::uint64_t kReleasedApartBytes = 4ull * 1024 * 1024;

struct CachedExecution {
  std::string content_type;  //!< empty unless visible ASCII text
  std::string sent;          //!< the final hop's captured bytes (at most 8 MiB)
  std::string received;
  std::string method;
  std::string url;
  std::string status_text;
  std::string http_version;
  std::vector<KeyValueRow> headers;
  std::string started_at;
  TimingWaterfall timing;
  std::uint16_t status_code = 0;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();  //!< decoded, shared

  //! What the record counts against the byte budget: its body and its two captures.
  std::uint64_t held_bytes() const;
};

//! One per engine, shared by every execution.
class RecentExecutions {
 public:
  explicit RecentExecutions(std::uint64_t byte_budget = kRecentExecutionsByteBudget) : byte_budget_(byte_budget) {}

  //! Appends the record, then evicts the oldest while more than 16 are held or, of two
  //! or more, their bytes exceed the budget. Never fails. Evicted records of 4 MiB or more
  //! are let go of on another thread, soon after.
  void store(std::string execution_id, CachedExecution record);
  //! Scans newest to oldest; nullptr when the id is not (or no longer) held.
  std::shared_ptr<const CachedExecution> find(std::string_view execution_id) const;
  //! Puts `record` in the place of the entry with this id, keeping its place in the
  //! order, while that entry is still held; false (and nothing stored) once it is gone.
  //! Readers that hold the old record keep it. Nothing is evicted by a replacement.
  bool replace_if_held(std::string_view execution_id, CachedExecution record);
  std::size_t size() const;
  //! The bytes the held records count against the budget.
  std::uint64_t held_bytes() const;

 private:
  const std::uint64_t byte_budget_;
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<const CachedExecution>>> entries_;  //!< oldest first
  std::uint64_t held_bytes_ = 0;
  DeferredRelease release_;  //!< large evicted records, dropped apart from the storing send
};

void store_recent_execution(RecentExecutions& recent, std::string execution_id, CachedExecution record);

//! NotFound "Execution '<id>' is no longer cached. Send the request again."
Result<std::shared_ptr<const CachedExecution>> get_cached_execution(const RecentExecutions& recent,
                                                                    std::string_view execution_id);

//! Rows "h-0", "h-1", … : names in the order of their first appearance, the values of one
//! name together and in their order; values as lossy UTF-8.
std::vector<KeyValueRow> header_map_to_pairs(const std::vector<HeaderPair>& headers);

}  // namespace corvanite
