#include "core/storage/history_upkeep.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <optional>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/storage/storage.h"
#include "core/storage/store_retry.h"

namespace corvanite {

namespace {

int on_wal_commit(void* checkpointer, sqlite3*, const char*, int pages) {
  static_cast<WalCheckpointer*>(checkpointer)->note_log_pages(pages);
  return SQLITE_OK;
}

//! A round of tries of the waiting writes, kStoreRetryDelay from now, on the lane.
void schedule_round(const std::shared_ptr<HistoryUpkeep>& upkeep) {
  if (!upkeep->waiting_writes->claim_round()) return;
  upkeep->lane.post_after(kStoreRetryDelay, [weak = std::weak_ptr<HistoryUpkeep>(upkeep)] {
    const auto held = weak.lock();
    if (!held) return;
    {
      const NoBusyWait at_once;
      (void)held->waiting_writes->try_queued();
    }
    // Once the batch this round ran in is done: what it did not keep waits again.
    DbLane::when_batch_done([weak] {
      const auto again = weak.lock();
      if (!again) return;
      again->waiting_writes->end_round();
      if (again->waiting_writes->queued()) schedule_round(again);
    });
  });
}

//! Keeps `writes` in the file of writes kept aside, logged as `when`.
void keep_in_file(HistoryUpkeep& upkeep, std::vector<WaitingWrite> waiting, std::string_view when) {
  if (waiting.empty()) return;
  if (!upkeep.kept_writes) {
    spdlog::error("database: {} write(s) waiting for the database were dropped {}: no file to keep them in",
                  waiting.size(), when);
    return;
  }
  // Each entry is built as the file takes it: no moment holds every entry at once.
  const std::size_t count = waiting.size();
  std::vector<KeptWriteMaker> makers;
  makers.reserve(count);
  for (auto& write : waiting) {
    makers.push_back([write = std::move(write)]() mutable { return write.keep_aside(); });
  }
  waiting.clear();
  auto outcome = upkeep.kept_writes->keep(std::move(makers));
  if (!outcome) {
    spdlog::error("database: {} write(s) waiting for the database were dropped {}: {}", count, when,
                  outcome.error().display());
    return;
  }
  if (outcome->kept > 0) {
    spdlog::info("database: {} write(s) waiting for the database kept aside {} for the next start", outcome->kept,
                 when);
  }
  if (outcome->dropped > 0) {
    spdlog::error("database: {} write(s) waiting for the database were dropped {}: past the bound of {}",
                  outcome->dropped, when, file_limit_text(kKeptWritesFile));
  }
}

}  // namespace

bool wait_for_another_try(const std::shared_ptr<HistoryUpkeep>& upkeep, WaitingWrite write) {
  // Its room in the file of writes kept aside, taken now, while it can still be refused:
  // its entry as a stop would keep it, measured once.
  if (upkeep->kept_writes && !write.room) {
    const std::uint64_t bytes = kept_entry_bytes(write.keep_aside());
    if (bytes > 0) {
      write.room = KeptWritesFile::make_room(upkeep->kept_writes, bytes);
      if (!write.room) {
        spdlog::warn("A {} was given up: the writes waiting for the database take what a stop can keep ({})",
                     write.what, file_limit_text(kKeptWritesFile));
        return false;
      }
    }
  }
  {
    std::unique_lock lock(upkeep->keep_aside_mutex);
    if (upkeep->kept_aside) {
      std::vector<WaitingWrite> late;
      late.push_back(std::move(write));
      keep_in_file(*upkeep, std::move(late), "after the stop");
      return true;
    }
    if (!upkeep->waiting_writes->add(std::move(write))) return false;
  }
  schedule_round(upkeep);
  return true;
}

void keep_waiting_writes_aside(HistoryUpkeep& upkeep) {
  std::vector<WaitingWrite> waiting;
  {
    const std::lock_guard lock(upkeep.keep_aside_mutex);
    upkeep.kept_aside = true;
    waiting = upkeep.waiting_writes->take_queued();
  }
  keep_in_file(upkeep, std::move(waiting), "at shutdown");
}

HistoryUpkeep::~HistoryUpkeep() {
  if (!checkpointer) return;
  if (auto db = attached_to.lock()) {
    // Under the lock no commit is half-way, so none is in the hook.
    if (auto guard = lock_db(db)) sqlite3_wal_hook(guard->db().getHandle(), nullptr, nullptr);
  }
}

void attach_wal_checkpoints(const Storage& storage) {
  HistoryUpkeep* upkeep = storage.history_upkeep.get();
  if (upkeep == nullptr || !storage.db || upkeep->checkpointer) return;
  // The jobs that queue up on the lane while it is busy (the recordings of sends that
  // came meanwhile) share one transaction: one commit, not one each. (The runner holds
  // the connection weakly: the lane belongs to the upkeep, which may outlive it.)
  upkeep->lane.set_batch_runner([db = std::weak_ptr<DbHandle>(storage.db)](std::span<DbLane::Job> jobs) {
    const auto main = db.lock();
    // Nothing on the lane waits under the connection's lock for a held database: each job
    // that must wait does so between tries of its own (the sends' first tries).
    const NoBusyWait at_once;
    Result<std::unique_ptr<CommitGroup>> group = main ? CommitGroup::open(main) : nullptr;
    for (auto& job : jobs) {
      job();
      job = nullptr;
    }
    // Only this group's commit decides the batch: a job that opened a group of its own
    // (this one could not begin) hears that group's outcome itself.
    if (group && *group) return (*group)->commit();
    return Status{};
  });
  auto guard = lock_db(storage);
  if (!guard) return;
  sqlite3* connection = guard->db().getHandle();
  const char* file = sqlite3_db_filename(connection, "main");
  if (file == nullptr || *file == '\0') return;
  upkeep->checkpointer = std::make_unique<WalCheckpointer>(file, storage.db);
  upkeep->attached_to = storage.db;
  // In place of SQLite's automatic checkpoint, which would run inside the commit that
  // makes the log pass its size (a WAL hook replaces it).
  sqlite3_wal_hook(connection, &on_wal_commit, upkeep->checkpointer.get());
}

}  // namespace corvanite
