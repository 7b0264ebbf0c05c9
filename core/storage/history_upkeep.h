#pragma once
// What the history does after an insert has returned, shared by every copy of the
// Storage: the body files still being written after their rows, and the pruning that
// follows recorded sends a moment later, so that the sends of a burst are pruned together
// (each transaction that touches the full-text index rewrites a segment of each of its
// indexes, whatever the number of rows).

#include <atomic>
#include <chrono>

#include "core/storage/history_body_files.h"

namespace corvanite {

//! How long after a recorded send finds the history over its bounds the pruning comes.
inline constexpr std::chrono::milliseconds kDeferredPruneDelay{50};

struct HistoryUpkeep {
  PendingBodyFiles body_files;
  //! A deferred pruning is on its way; the one who clears it runs it.
  std::atomic<bool> prune_scheduled{false};
};

}  // namespace corvanite
