#include "core/storage/history_upkeep.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "core/storage/storage.h"

namespace corvanite {

namespace {

int on_wal_commit(void* checkpointer, sqlite3*, const char*, int pages) {
  static_cast<WalCheckpointer*>(checkpointer)->note_log_pages(pages);
  return SQLITE_OK;
}

}  // namespace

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
    const auto group = main ? CommitGroup::open(main) : nullptr;
    for (auto& job : jobs) {
      job();
      job = nullptr;
    }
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
