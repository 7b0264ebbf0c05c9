/*
 * Keeps the active chaos policy in step with its stored setting and passes events to the feed's
 * subscribers. Reading or changing the policy first runs a one-time load from the database; after
 * that, reads are served from memory under a shared lock. A change goes to the database, then to
 * memory, then out as an event. Log rows take another path: the feed batches them and its sink
 * broadcasts each batch.
 */
#include "core/chaos/chaos_engine.h"

#include <utility>

#include "core/runtime/runtime.h"
#include "core/storage/settings.h"

namespace corvanite {

namespace {

//! Each batch of rows leaves as one `log` event to every subscriber (with none, the event
//! would go nowhere and is not built).
FeedBatcher<std::shared_ptr<const ChaosLogDetail>>::Sink chaos_log_sink(
    std::shared_ptr<SubscriberList<MockEvent>> subscribers) {
  return [subscribers = std::move(subscribers)](std::vector<std::shared_ptr<const ChaosLogDetail>> rows) {
    if (subscribers->ids().empty()) return;
    std::vector<ChaosLogEntry> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) entries.push_back(row->entry);
    // Gives up the batch's shares of the rows before the callbacks run; the entries are already
    // copied.
    rows.clear();
    subscribers->broadcast(MockEvent{MockLogEvent{std::move(entries)}});
  };
}

//! The one-time load: a stored policy that reads replaces the default, clamped. The
//! database lock is released before the policy's lock is taken.
void load_chaos_policy_once(ChaosEngine& engine) {
  // An early return also counts as done, so a failed read is not tried again and the default
  // policy stays.
  std::call_once(engine.policy_once, [&engine] {
    const auto text = read_setting_text(engine.storage, kChaosPolicyKey);
    if (!text || !*text) return;
    auto stored = read_stored_chaos_policy(**text);
    if (!stored) return;
    ChaosPolicy clamped = clamp_chaos_policy(std::move(*stored));
    std::unique_lock lock(engine.policy_mutex);
    engine.policy = std::move(clamped);
  });
  // Set whatever the load found. The release pairs with the acquire in chaos_policy_loaded, so a
  // thread that sees true also sees the loaded policy.
  engine.policy_loaded.store(true, std::memory_order_release);
}

}  // namespace

// The feed's initialiser uses the members `runtime` and `subscribers`, so both must be declared
// before it; the parameter `shared_runtime` is already moved from by then. The sink shares
// ownership of the subscriber list.
ChaosEngine::ChaosEngine(Storage storage_copy, std::shared_ptr<Runtime> shared_runtime)
    : storage(std::move(storage_copy)),
      runtime(std::move(shared_runtime)),
      subscribers(std::make_shared<SubscriberList<MockEvent>>()),
      feed(runtime->io(), kCaptureFeedLimits, chaos_log_sink(subscribers)) {}

std::shared_ptr<ChaosEngine> new_chaos_engine(Storage storage, std::shared_ptr<Runtime> runtime) {
  return std::make_shared<ChaosEngine>(std::move(storage), std::move(runtime));
}

bool chaos_policy_loaded(const ChaosEngine& engine) { return engine.policy_loaded.load(std::memory_order_acquire); }

void ensure_chaos_policy_loaded(ChaosEngine& engine) { load_chaos_policy_once(engine); }

ChaosPolicy current_chaos_policy(ChaosEngine& engine) {
  load_chaos_policy_once(engine);
  std::shared_lock lock(engine.policy_mutex);
  return engine.policy;
}

Result<ChaosPolicy> set_chaos_policy(ChaosEngine& engine, ChaosPolicy policy) {
  // Loading first keeps a late first load from putting an older stored policy over the one set
  // here.
  load_chaos_policy_once(engine);
  ChaosPolicy clamped = clamp_chaos_policy(std::move(policy));
  std::lock_guard change(engine.policy_change_mutex);
  CORV_TRY(write_setting_text(engine.storage, kChaosPolicyKey, chaos_policy_json(clamped)));
  {
    // This lock ends before the broadcast, so a callback may read the policy.
    // `policy_change_mutex` is still held then, so a callback must not call set_chaos_policy.
    std::unique_lock lock(engine.policy_mutex);
    engine.policy = clamped;
  }
  broadcast_mock_event(engine, MockEvent{MockPolicyEvent{clamped}});
  return clamped;
}

void broadcast_mock_event(ChaosEngine& engine, MockEvent event) { engine.subscribers->broadcast(std::move(event)); }

std::uint64_t subscribe_mock_events(ChaosEngine& engine, SubscriberList<MockEvent>::Callback callback) {
  return engine.subscribers->add(std::move(callback));
}

void unsubscribe_mock_events(ChaosEngine& engine, std::uint64_t id) { (void)engine.subscribers->remove(id); }

}  // namespace corvanite
