#pragma once
// Folds bursts of file changes into one reload. A `git checkout` or an editor's save in
// several steps touches many files within milliseconds; reading every collection once
// per file would freeze the interface. The first change of a burst starts a short wait;
// each further change restarts it, up to a longest wait counted from the first change;
// then one reload runs, naming the burst's first changed path. Changes that arrive while
// a reload runs start the next burst. Reloads run on the coalescer's own thread, one at
// a time; dropping the coalescer stops the thread and waits for a running reload.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/util/worker_thread.h"

namespace corvanite {

class ReloadCoalescer {
 public:
  using Reload = std::function<void(const std::filesystem::path& first_changed)>;

  ReloadCoalescer(Reload reload, std::chrono::milliseconds quiet = std::chrono::milliseconds(45),
                  std::chrono::milliseconds longest = std::chrono::seconds(1));
  ~ReloadCoalescer();
  ReloadCoalescer(const ReloadCoalescer&) = delete;
  ReloadCoalescer& operator=(const ReloadCoalescer&) = delete;

  //! Records one change; returns at once.
  void changed(const std::filesystem::path& path);

 private:
  void run();

  Reload reload_;
  std::chrono::milliseconds quiet_;
  std::chrono::milliseconds longest_;
  //! The burst under way, guarded by the worker's lock.
  std::optional<std::filesystem::path> first_;
  std::chrono::steady_clock::time_point burst_start_;
  std::chrono::steady_clock::time_point last_change_;
  //! Started by the first change: most runs see none, and a thread made while the
  //! application starts costs it time. A burst still waiting when it stops is dropped.
  WorkerThread worker_{[this] { run(); }};
};

}  // namespace corvanite
