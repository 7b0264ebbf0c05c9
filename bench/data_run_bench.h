#pragma once
// What the data-run benches share: an engine with the collection its runs run, and one
// timed data run over a CSV.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/models/request_tab.h"
#include "core/platform/memory_credential_store.h"
#include "core/runner/data_driven/data_run.h"
#include "core/runner/data_driven/data_run_event.h"
#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/dataset_commands.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"

namespace corvanite::bench {

struct BenchCollection {
  CoreEngine engine;
  std::string collection_id;
};

//! A started engine on `data_dir`, its secrets in memory, with a collection "Bench" that
//! holds `requests`; nothing (said on stderr) when a step fails.
inline std::optional<BenchCollection> start_bench_collection(const std::filesystem::path& data_dir,
                                                             const std::vector<RequestTabState>& requests) {
  // The test server keeps its default port: it starts only for a URL naming it, which no
  // URL here does, and with a free port (0) every URL would hold its digit and be parsed.
  auto engine = new_core_engine(
      {.data_dir = data_dir, .credential_store = std::make_shared<MemoryCredentialStore>(), .runtime = {}});
  if (!engine) {
    std::fprintf(stderr, "engine: %s\n", engine.error().message.c_str());
    return std::nullopt;
  }
  engine->runtime->start();
  auto collection = create_collection_in_workspace(engine->storage, *engine->collections, engine->data_dir, "Bench",
                                                   std::nullopt, CollectionFormat::Yaml);
  if (!collection) {
    std::fprintf(stderr, "collection: %s\n", collection.error().message.c_str());
    return std::nullopt;
  }
  for (const RequestTabState& tab : requests) {
    if (!save_request_in_collection(engine->storage, *engine->collections, collection->id, std::nullopt, tab,
                                    std::nullopt)) {
      std::fprintf(stderr, "could not save the request %s\n", tab.name.c_str());
      return std::nullopt;
    }
  }
  return BenchCollection{std::move(*engine), collection->id};
}

//! The sink of one run: wakes the bench when `finished` arrives.
struct FinishWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  DataRunEventSink sink() {
    return [this](std::string text) {
      if (text.starts_with("{\"type\":\"finished\"")) {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
      }
      return true;
    };
  }
  //! False when the run has not finished within `limit`.
  bool wait(std::chrono::minutes limit) {
    std::unique_lock lock(mutex);
    return done.wait_for(lock, limit, [this] { return finished; });
  }
};

//! Keeps `csv` as a data file and runs the collection over it: the run's wall time in
//! microseconds from its start to its `finished` event, or a negative value when it did not
//! start or did not finish within `limit`.
inline double timed_data_run_us(CoreEngine& engine, const std::string& collection_id, const std::string& csv,
                                std::chrono::minutes limit) {
  auto kept = parse_and_keep_dataset(engine.data_runs->datasets, csv, DatasetFormat::Csv);
  if (!kept) return -1;
  DataRunConfig config;
  config.collection_id = collection_id;
  config.dataset_id = kept->dataset_id;
  FinishWait finish;
  const auto start = std::chrono::steady_clock::now();
  if (!start_data_run(engine, config, finish.sink()) || !finish.wait(limit)) return -1;
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace corvanite::bench
