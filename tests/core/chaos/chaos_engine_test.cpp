// The chaos engine's policy on a real engine and database: the one-time load of the stored
// row (as a new process would run it over the same database), and what a change stores,
// activates and announces, or leaves alone when the database refuses it.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_presets.h"
#include "tests/core/chaos/mock_event_dump.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

// Tests act on `engine.chaos`, the fixture's own engine, or on `restarted()`, a second engine over
// the same storage that has not loaded its policy yet.
class ChaosEngineTest : public testing::EngineFixture {
 protected:
  //! A chaos engine as the next start of the application builds it over this database.
  std::shared_ptr<ChaosEngine> restarted() { return new_chaos_engine(clone_storage(engine.storage), engine.runtime); }

  // Writes the row behind the engine's back, so it can hold text that `set_chaos_policy` would not
  // store. The text goes into the SQL literal unescaped and must hold no single quote. The upsert
  // lets one test store several times.
  void store_policy_text(const std::string& text) {
    exec_sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('chaos.policy', '" + text +
             "', '2026-01-01T00:00:00+00:00') ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
  }

  std::string stored_text() {
    return query_text("SELECT value_json FROM app_settings WHERE key = 'chaos.policy'");
  }

  //! The events a subscriber received, in order.
  struct Received {
    std::mutex mutex;
    std::vector<std::string> events;
  };
  // The callback shares ownership of the record, so it stays valid for as long as either the
  // subscription or the test holds it. Returning true keeps the subscription alive.
  std::shared_ptr<Received> subscribe_all(ChaosEngine& chaos) {
    auto received = std::make_shared<Received>();
    subscribe_mock_events(chaos, [received](MockEvent event) {
      std::string text = mock_event_json(event);
      testing::dump_mock_event_for_schema(text);
      std::lock_guard lock(received->mutex);
      received->events.push_back(std::move(text));
      return true;
    });
    return received;
  }
};

TEST_F(ChaosEngineTest, AFreshDatabaseGivesTheDefaultPolicy) {
  const ChaosPolicy policy = current_chaos_policy(*engine.chaos);
  EXPECT_EQ(policy, ChaosPolicy{});
  EXPECT_FALSE(policy.enabled);
  EXPECT_EQ(policy.targets, (ChaosTargets{true, false, false}));
  // Reading the default must not write it: the row appears only with a change.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_settings WHERE key = 'chaos.policy'"), 0);
}

TEST_F(ChaosEngineTest, TheLoadIsMarkedDoneOnceItRan) {
  auto fresh = restarted();
  EXPECT_FALSE(chaos_policy_loaded(*fresh));
  (void)current_chaos_policy(*fresh);
  EXPECT_TRUE(chaos_policy_loaded(*fresh));
  // A change made before any read also counts as the load.
  auto changed = restarted();
  ASSERT_TRUE(set_chaos_policy(*changed, ChaosPolicy{}));
  EXPECT_TRUE(chaos_policy_loaded(*changed));
}

TEST_F(ChaosEngineTest, TheStoredRowLoadsOnceClampedOrNotAtAll) {
  ChaosPolicy on;
  on.enabled = true;
  on.latency.probability = 180;
  on.url_filter = "api";
  const std::string high = chaos_policy_json(on);
  ChaosPolicy on_clamped = on;
  on_clamped.latency.probability = 100;
  std::string three_hundred = high;
  // Both 180 and 300 exceed 100, but only 180 is clamped. With 300 the whole row is given up, so
  // `enabled` and `url_filter` fall back to their defaults too. The 17 is the length of the text
  // `"probability":180`.
  three_hundred.replace(three_hundred.find("\"probability\":180"), 17, "\"probability\":300");
  std::string missing_key = high;
  // Swapping two letters keeps the JSON well formed, so the absent key alone makes this row fail.
  missing_key.replace(missing_key.find("\"url_filter\""), 12, "\"url_filtre\"");
  struct Case {
    std::string_view name;
    std::string text;
    ChaosPolicy loaded;
  };
  const Case cases[] = {
      {"a probability of 180 loads as 100", high, on_clamped},
      {"a probability of 300 does not read", three_hundred, ChaosPolicy{}},
      {"a missing key", missing_key, ChaosPolicy{}},
      {"broken JSON", "{\"enabled\":tru", ChaosPolicy{}},
      {"not an object", "[]", ChaosPolicy{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_policy_text(c.text);
    // Each case needs a new engine, because one that has loaded ignores the row from then on.
    auto chaos = restarted();
    EXPECT_EQ(current_chaos_policy(*chaos), c.loaded);
    // Loaded once: a later change of the row is not read again.
    store_policy_text(chaos_policy_json(chaos_presets()[0].policy));
    EXPECT_EQ(current_chaos_policy(*chaos), c.loaded);
  }
}

TEST_F(ChaosEngineTest, CallersThatMeetTheLoadWaitForIt) {
  const ChaosPolicy stored = chaos_presets()[1].policy;
  store_policy_text(chaos_policy_json(stored));
  auto chaos = restarted();
  // Sized before the threads start and never resized; each thread writes only its own element, so
  // no lock is needed and the joins come before the reads.
  std::vector<ChaosPolicy> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] { seen[i] = current_chaos_policy(*chaos); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& policy : seen) EXPECT_EQ(policy, stored);
}

TEST_F(ChaosEngineTest, AChangeIsStoredActivatedAndAnnounced) {
  auto received = subscribe_all(*engine.chaos);
  ChaosPolicy wanted = chaos_presets()[2].policy;
  // A hang of 0 ms is below the lowest value allowed and comes back as 100, so the checks below
  // compare with `*applied`, not with `wanted`.
  wanted.drop.hang_ms = 0;
  auto applied = set_chaos_policy(*engine.chaos, wanted);
  ASSERT_TRUE(applied.has_value()) << applied.error().message;
  EXPECT_EQ(applied->drop.hang_ms, 100u);
  EXPECT_EQ(current_chaos_policy(*engine.chaos), *applied);
  EXPECT_EQ(stored_text(), chaos_policy_json(*applied));
  // The same policy again is announced again.
  ASSERT_TRUE(set_chaos_policy(*engine.chaos, *applied).has_value());
  // Nothing waits here: both events must have arrived by the time `set_chaos_policy` returned.
  std::lock_guard lock(received->mutex);
  const std::string event = R"({"type":"policy","policy":)" + chaos_policy_json(*applied) + "}";
  EXPECT_EQ(received->events, (std::vector<std::string>{event, event}));
  // The next start loads what was stored.
  EXPECT_EQ(current_chaos_policy(*restarted()), *applied);
}

TEST_F(ChaosEngineTest, ARefusedWriteChangesNothing) {
  // This first change creates the row. The trigger fires on updates only, so without a row it
  // would not refuse the next write.
  const ChaosPolicy before = *set_chaos_policy(*engine.chaos, chaos_presets()[3].policy);
  exec_sql("CREATE TRIGGER refuse_chaos_writes BEFORE UPDATE ON app_settings WHEN NEW.key = 'chaos.policy' "
           "BEGIN SELECT RAISE(ABORT, 'the settings are read-only'); END");
  // Subscribed after the accepted change, so an event in the list could come only from the refused
  // one.
  auto received = subscribe_all(*engine.chaos);
  auto refused = set_chaos_policy(*engine.chaos, chaos_presets()[4].policy);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(refused.error().message, "the settings are read-only");
  // The policy in force and the stored row must still agree after the refusal.
  EXPECT_EQ(current_chaos_policy(*engine.chaos), before);
  EXPECT_EQ(stored_text(), chaos_policy_json(before));
  std::lock_guard lock(received->mutex);
  EXPECT_TRUE(received->events.empty());
}

TEST_F(ChaosEngineTest, APoisonedDatabaseLockRefusesTheChange) {
  (void)current_chaos_policy(*engine.chaos);
  try {
    // The guard must live inside the try block: the exception destroys it during unwinding, and
    // that marks the lock as poisoned.
    auto guard = lock_db(engine.storage).value();
    throw std::runtime_error("a holder fails inside");
  } catch (const std::runtime_error&) {
  }
  auto refused = set_chaos_policy(*engine.chaos, chaos_presets()[0].policy);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CoreErrorKind::Internal);
  EXPECT_EQ(refused.error().message, "DB lock poisoned: poisoned lock: another task failed inside");
  // The default was loaded before the lock was poisoned, so it can still be read and stays in
  // force.
  EXPECT_EQ(current_chaos_policy(*engine.chaos), ChaosPolicy{});
}

}  // namespace
}  // namespace corvanite
