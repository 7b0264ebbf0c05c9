#pragma once
// The chaos engine: one per engine, held by shared handle, so that the mock servers, the
// capture proxy, the send road and the commands reach the same state. It holds the active
// policy (loaded once from `chaos.policy`, on first use), the live log of the newest 2,000
// rows, the fault counters, and the subscribers of the Mock & Chaos feed. Building it
// reads nothing and cannot fail.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/chaos/chaos_log_types.h"
#include "core/chaos/chaos_policy.h"
#include "core/chaos/mock_event.h"
#include "core/error.h"
#include "core/runtime/feed_batcher.h"
#include "core/runtime/subscriber_list.h"
#include "core/storage/storage.h"

namespace corvanite {

class Runtime;

//! The five fault counters; each addition is one atomic increment, and they wrap.
struct ChaosCounters {
  std::atomic<std::uint32_t> injected{0};
  std::atomic<std::uint32_t> latency{0};
  std::atomic<std::uint32_t> errors{0};
  std::atomic<std::uint32_t> drops{0};
  std::atomic<std::uint32_t> corruptions{0};
};

struct ChaosEngine {
  ChaosEngine(Storage storage, std::shared_ptr<Runtime> runtime);
  ChaosEngine(const ChaosEngine&) = delete;
  ChaosEngine& operator=(const ChaosEngine&) = delete;

  const Storage storage;
  //! Declared before the feed, so that the feed's strand ends first.
  const std::shared_ptr<Runtime> runtime;

  //! The active policy: the default one until the one-time load. A reader holds the lock
  //! only to copy it.
  std::shared_mutex policy_mutex;
  ChaosPolicy policy;
  std::once_flag policy_once;
  //! Set once the one-time load has run, so that a caller on an io thread can tell whether
  //! reading the policy would wait on the database.
  std::atomic<bool> policy_loaded{false};
  //! Held by a policy change over its stored write, its swap and its event, so that
  //! changes never overlap: the row, memory and the last event always agree.
  std::mutex policy_change_mutex;

  //! The live log, oldest first, at most kChaosLogRows rows.
  std::mutex log_mutex;
  std::deque<std::shared_ptr<const ChaosLogDetail>> log;

  //! Source of the rows' `seq`: the first row of the process gets 1.
  std::atomic<std::uint32_t> seq{0};
  ChaosCounters counters;

  //! The Mock & Chaos feed's subscribers: ids from 1, never reused.
  const std::shared_ptr<SubscriberList<MockEvent>> subscribers;
  //! New rows on their way to the subscribers: a row waits 60 ms for the rows that follow
  //! it, and they leave as one `log` event, oldest first. Nothing runs before the first row.
  //! A row is shared with the log: its entry is copied out when its batch leaves.
  FeedBatcher<std::shared_ptr<const ChaosLogDetail>> feed;
};

//! The rows the live log keeps.
inline constexpr std::size_t kChaosLogRows = 2000;

//! The engine with the default policy, its load not yet run, an empty log, counters at 0
//! and no subscribers. The feed's batches run on `runtime`.
std::shared_ptr<ChaosEngine> new_chaos_engine(Storage storage, std::shared_ptr<Runtime> runtime);

//! A copy of the active policy. The first call of the process loads `chaos.policy` (one
//! database read; callers that arrive meanwhile wait for it): a row that reads becomes the
//! active policy, clamped; no row, an unreadable text or a failing database leave the
//! default, and nothing is reported. Never fails.
ChaosPolicy current_chaos_policy(ChaosEngine& engine);

//! Runs the one-time load of current_chaos_policy when it has not run yet; afterwards a
//! reader may use `policy` under a shared lock of `policy_mutex`.
void ensure_chaos_policy_loaded(ChaosEngine& engine);

//! Whether the one-time load has run: from then on current_chaos_policy never touches the
//! database.
bool chaos_policy_loaded(const ChaosEngine& engine);

//! Clamps the policy, stores it under `chaos.policy`, makes it active and sends the
//! `policy` event; returns what is now active. A failing write (its StorageError, or
//! Internal for a poisoned database lock) leaves the row, the active policy and the
//! subscribers as they were. Blocks on the database: call it where blocking is allowed.
Result<ChaosPolicy> set_chaos_policy(ChaosEngine& engine, ChaosPolicy policy);

//! Hands every subscriber its copy of the event, outside the subscribers' lock; those
//! that refuse are removed. Never fails.
void broadcast_mock_event(ChaosEngine& engine, MockEvent event);

//! Adds a subscriber whose callback takes each event and says whether it was delivered;
//! returns its id (the first is 1).
std::uint64_t subscribe_mock_events(ChaosEngine& engine, SubscriberList<MockEvent>::Callback callback);

//! Removes every subscriber with this id; an unknown id changes nothing.
void unsubscribe_mock_events(ChaosEngine& engine, std::uint64_t id);

}  // namespace corvanite
