// Runs made on a keychain where a secret variable they use does not read: each send goes
// out with the empty value, as a send from the editor does, and the stored record of the
// run says so in the editor send's words.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/runner/cron/schedule_run.h"
#include "core/runner/cron/schedule_runs_store.h"
#include "core/runner/cron/schedule_store.h"
#include "core/runner/data_driven/data_run.h"
#include "core/runner/data_driven/data_run_store.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/two_keychains.h"

namespace corvanite {
namespace {

const std::string kWarning = unreadable_secret_warning("sd");

class UnreadableSecretRuns : public testing::TwoKeychains {
 protected:
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  //! On A: the environment, and a collection whose one request sends {{sd}} and {{p}}.
  void save_collection_on_a() {
    save_on_a();
    auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Runs",
                                                  std::nullopt, CollectionFormat::Yaml);
    ASSERT_TRUE(created) << created.error().display();
    collection_id = created->id;
    RequestTabState tab = new_request_tab("tab-1", "Uses sd");
    tab.url = fast_ok_url() + "?p={{p}}";
    tab.headers.push_back({"h-secret", "X-Secret", "{{sd}}", "", true});
    auto saved = save_request_in_collection(engine.storage, *engine.collections, collection_id, std::nullopt, tab,
                                            std::nullopt);
    ASSERT_TRUE(saved) << saved.error().display();
  }
  //! Opens the engine on `keychain` with the test server's port of this start in the
  //! saved request (each start gives the server a new port).
  void reopen(const std::shared_ptr<MemoryCredentialStore>& keychain) {
    open(keychain);
    for (const auto& collection : clone_collection_list(*engine.collections)) {
      for (const auto& request : collection.requests) {
        RequestTabState tab = saved_request_to_tab(request);
        tab.url = fast_ok_url() + "?p={{p}}";
        auto saved = save_request_in_collection(engine.storage, *engine.collections, collection.id, request.id, tab,
                                                std::nullopt);
        ASSERT_TRUE(saved) << saved.error().display();
      }
    }
  }

  std::string collection_id;
};

TEST_F(UnreadableSecretRuns, AScheduledRunStoresTheWarningOfEachSendThatUsedIt) {
  save_collection_on_a();
  reopen(b);
  Schedule schedule;
  schedule.name = "Check";
  schedule.cron = "0 0 1 1 *";
  schedule.target = ScheduleCollectionTarget{collection_id, std::nullopt};
  schedule.environment_id = "env-1";
  auto stored = save_schedule(engine, schedule);
  ASSERT_TRUE(stored) << stored.error().display();
  auto run = corvanite::testing::run_sync(*engine.runtime, schedule_run_now(engine, stored->id));
  ASSERT_TRUE(run) << run.error().display();
  ASSERT_EQ(run->results.size(), 1u);
  EXPECT_EQ(run->results[0].status_code, 200);
  EXPECT_EQ(run->results[0].warnings, std::vector<std::string>{kWarning});
  auto kept = list_schedule_runs(engine.storage, stored->id, 10);
  ASSERT_TRUE(kept) << kept.error().display();
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(kept->front().results.at(0).warnings, std::vector<std::string>{kWarning});

  // Where the secret reads, the run has nothing to tell.
  reopen(a);
  auto on_a = corvanite::testing::run_sync(*engine.runtime, schedule_run_now(engine, stored->id));
  ASSERT_TRUE(on_a) << on_a.error().display();
  ASSERT_EQ(on_a->results.size(), 1u);
  EXPECT_TRUE(on_a->results[0].warnings.empty());
  EXPECT_EQ(write_schedule_run_json(*on_a).find("\"warnings\""), std::string::npos);
}

TEST_F(UnreadableSecretRuns, ADataRunsStoredRecordKeepsTheWarningInTheCell) {
  save_collection_on_a();
  reopen(b);
  struct Finished {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto finished = std::make_shared<Finished>();
  DataRunConfig config;
  config.collection_id = collection_id;
  config.environment_id = "env-1";
  auto started = start_data_run(engine, config, [finished](std::string text) {
    if (text.find("\"type\":\"finished\"") != std::string::npos) {
      std::lock_guard lock(finished->mutex);
      finished->done = true;
      finished->changed.notify_all();
    }
    return true;
  });
  ASSERT_TRUE(started) << started.error().display();
  {
    std::unique_lock lock(finished->mutex);
    ASSERT_TRUE(finished->changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished->done; }));
  }
  auto record = read_data_run(engine.storage, *started);
  ASSERT_TRUE(record) << record.error().display();
  ASSERT_TRUE(*record);
  ASSERT_EQ((*record)->rows.size(), 1u);
  ASSERT_EQ((*record)->rows[0].steps.size(), 1u);
  const DataRunCell& cell = (*record)->rows[0].steps[0];
  EXPECT_EQ(cell.status_code, 200);
  EXPECT_EQ(cell.warnings, std::vector<std::string>{kWarning});
}

}  // namespace
}  // namespace corvanite
