#include "core/http/recent_executions.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/http/request_head.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

std::uint64_t CachedExecution::held_bytes() const {
  return (body ? body->size() : 0) + sent.size() + received.size();
}

void RecentExecutions::store(std::string execution_id, CachedExecution record) {
  auto shared = std::make_shared<const CachedExecution>(std::move(record));
  // Released after the lock: the small ones here, the large ones on the release thread.
  std::vector<std::shared_ptr<const CachedExecution>> evicted;
  std::vector<std::shared_ptr<const void>> large;
  {
    std::lock_guard lock(mutex_);
    held_bytes_ += shared->held_bytes();
    entries_.emplace_back(std::move(execution_id), std::move(shared));
    while (entries_.size() > kRecentExecutionsKept || (entries_.size() > 1 && held_bytes_ > byte_budget_)) {
      const std::uint64_t bytes = entries_.front().second->held_bytes();
      held_bytes_ -= bytes;
      if (bytes >= kReleasedApartBytes) large.push_back(std::move(entries_.front().second));
      else evicted.push_back(std::move(entries_.front().second));
      entries_.pop_front();
    }
  }
  release_.release(std::move(large));
}

std::uint64_t RecentExecutions::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_bytes_;
}

std::shared_ptr<const CachedExecution> RecentExecutions::find(std::string_view execution_id) const {
  std::lock_guard lock(mutex_);
  // Newest first: an id a runner reuses names its latest execution.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->first == execution_id) return it->second;
  }
  return nullptr;
}

bool RecentExecutions::replace_if_held(std::string_view execution_id, CachedExecution record) {
  auto shared = std::make_shared<const CachedExecution>(std::move(record));
  std::shared_ptr<const CachedExecution> replaced;  // released after the lock
  std::lock_guard lock(mutex_);
  for (auto& [id, held] : entries_) {
    if (id != execution_id) continue;
    held_bytes_ = held_bytes_ - held->held_bytes() + shared->held_bytes();
    replaced = std::exchange(held, std::move(shared));
    return true;
  }
  return false;
}

std::size_t RecentExecutions::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void store_recent_execution(RecentExecutions& recent, std::string execution_id, CachedExecution record) {
  recent.store(std::move(execution_id), std::move(record));
}

Result<std::shared_ptr<const CachedExecution>> get_cached_execution(const RecentExecutions& recent,
                                                                    std::string_view execution_id) {
  if (auto record = recent.find(execution_id)) return record;
  return make_error(CoreErrorKind::NotFound,
                    fmt::format("Execution '{}' is no longer cached. Send the request again.", execution_id));
}

std::vector<KeyValueRow> header_map_to_pairs(const std::vector<HeaderPair>& headers) {
  // Group by name, names in first-appearance order (names compare without case): each
  // name is lowered once, and a header joins the group of the first header named alike.
  const std::size_t count = headers.size();
  std::vector<std::string> lower;
  lower.reserve(count);
  std::vector<std::size_t> first_of(count);
  for (std::size_t i = 0; i < count; ++i) {
    lower.push_back(ascii_lower(headers[i].first));
    first_of[i] = i;
    for (std::size_t j = 0; j < i; ++j) {
      if (first_of[j] == j && lower[j] == lower[i]) {
        first_of[i] = j;
        break;
      }
    }
  }
  std::vector<KeyValueRow> rows;
  rows.reserve(count);
  for (std::size_t group = 0; group < count; ++group) {
    if (first_of[group] != group) continue;
    for (std::size_t i = group; i < count; ++i) {
      if (first_of[i] != group) continue;
      rows.push_back(KeyValueRow{"h-" + std::to_string(rows.size()), headers[group].first,
                                 utf8_lossy(headers[i].second), "", true});
    }
  }
  return rows;
}

}  // namespace corvanite
