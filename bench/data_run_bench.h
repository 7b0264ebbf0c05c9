#pragma once
// What the data-run benches share: an engine with the collection its runs run, and the
// event sink that wakes a bench when its run has finished.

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
#include "core/runner/data_driven/data_run_event.h"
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

}  // namespace corvanite::bench
