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

namespace corvanite {

inline constexpr std::size_t kRecentExecutionsKept = 16;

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
};

//! One per engine, shared by every execution.
class RecentExecutions {
 public:
  //! Appends the record and evicts the oldest beyond 16. Never fails.
  void store(std::string execution_id, CachedExecution record);
  //! Scans oldest to newest; nullptr when the id is not (or no longer) held.
  std::shared_ptr<const CachedExecution> find(std::string_view execution_id) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<const CachedExecution>>> entries_;  //!< oldest first
};

void store_recent_execution(RecentExecutions& recent, std::string execution_id, CachedExecution record);

//! NotFound "Execution '<id>' is no longer cached. Send the request again."
Result<std::shared_ptr<const CachedExecution>> get_cached_execution(const RecentExecutions& recent,
                                                                    std::string_view execution_id);

//! Rows "h-0", "h-1", … : names in the order of their first appearance, the values of one
//! name together and in their order; values as lossy UTF-8.
std::vector<KeyValueRow> header_map_to_pairs(const std::vector<HeaderPair>& headers);

}  // namespace corvanite
