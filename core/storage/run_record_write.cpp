/*
 * Writes a run's record through a first round of tries on the pool and, if the database still
 * refuses it, hands the same write to the history upkeep. Both stages run the caller's function on
 * a copy of the storage that has no upkeep. The `storage` reference is read again after the
 * co_await, so it must stay alive until the coroutine ends.
 */
#include "core/storage/run_record_write.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "core/storage/history_upkeep.h"
#include "core/storage/store_retry.h"

namespace corvanite {

boost::asio::awaitable<Result<RunRecordWrite>> write_run_record(boost::asio::thread_pool& pool,
                                                                const Storage& storage, RunRecord record) {
  auto writing = write_run_record(pool, storage, std::move(record), HeldWriteTries::answered_within(*storage.db));
  co_return co_await std::move(writing);
}

boost::asio::awaitable<Result<RunRecordWrite>> write_run_record(boost::asio::thread_pool& pool,
                                                                const Storage& storage, RunRecord record,
                                                                HeldWriteTries tries) {
  Storage detached = clone_storage(storage);
  detached.history_upkeep = nullptr;  // the upkeep holds the write while it waits: no cycle
  // The function is copied here, not moved, because the waiting write below needs it again.
  auto first_tries = [detached, write = record.write]() -> Status { return write(detached); };
  auto trying = write_while_held(pool, storage.db, tries, first_tries);
  const Status tried = co_await std::move(trying);
  if (tried) co_return RunRecordWrite::Written;
  // An error that another try would not cure goes back at once, as does any error when there is no
  // upkeep to wait on.
  if (!is_worth_trying_again(tried.error()) || !storage.history_upkeep) co_return std::unexpected(tried.error());
  spdlog::warn("database: the {} waits for the database, which another program holds", record.what);
  WaitingWrite waiting;
  waiting.what = std::move(record.what);
  waiting.bytes = record.bytes;
  waiting.write = [detached = std::move(detached), write = std::move(record.write)]() -> Status {
    return write(detached);
  };
  waiting.keep_aside = [keep = std::move(record.keep_aside)] { return keep(); };
  // When the upkeep does not take the write, the caller gets the error of the first tries.
  if (!wait_for_another_try(storage.history_upkeep, std::move(waiting))) co_return std::unexpected(tried.error());
  co_return RunRecordWrite::Waits;
}

}  // namespace corvanite
