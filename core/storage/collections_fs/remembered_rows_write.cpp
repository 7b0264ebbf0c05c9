#include "core/storage/collections_fs/remembered_rows_write.h"

#include "core/storage/database.h"
#include "core/storage/store_retry.h"

namespace corvanite {

Status write_remembered_rows_now(const std::shared_ptr<DbHandle>& db,
                                 const std::function<void(SQLite::Database&)>& write) {
  auto once = [&db, &write]() -> Status {
    auto guard = CORV_TRY(lock_db(db));
    // SQLite's failures are caught inside the guard: one that crossed it would poison the lock.
    try {
      WriteTransaction transaction(guard.db());
      write(guard.db());
      transaction.commit();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
    return {};
  };
  return try_at_once(once);
}

}  // namespace corvanite
