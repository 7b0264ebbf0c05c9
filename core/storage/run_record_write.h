#pragma once
// The record a run leaves at its end (a flow run's, a load test's, a schedule run's):
// written as every write that may meet the database held is (store_retry.h), and never
// lost to a hold. It is tried on the blocking pool for one busy timeout; one the database
// still refuses then (held, or its disk full) waits with the sends' rows on the history's
// lane (wait_for_another_try, history_upkeep.h), tried there in their order until it is
// written, and kept aside with them for the next start should the engine stop first. The
// run goes on meanwhile: nothing that serves a page waits for the record.
//
// The write is tried again whole: it must leave nothing half-done when a try fails, and a
// record written twice (by its id) must be one row.

#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/error.h"
#include "core/storage/kept_writes.h"
#include "core/storage/storage.h"
#include "core/storage/store_retry.h"

namespace corvanite {

//! Where a run's record stands once its first tries are over.
enum class RunRecordWrite {
  Written,  //!< in the database
  Waits,    //!< waiting for the database with the sends' rows (or kept aside already)
};

struct RunRecord {
  //! What it is, for the log ("record of flow run <id>").
  std::string what;
  //! The bytes it holds while it waits (within the bounds of what waits).
  std::uint64_t bytes = 0;
  //! One try of its write, on the storage given (which holds no history upkeep: the
  //! upkeep holds the write while it waits).
  std::function<Status(const Storage&)> write;
  //! Its entry in the file of writes kept aside (kept_writes.h).
  std::function<KeptWrite()> keep_aside;
};

//! Writes `record` as the top of this file says; the failure of a try that is not tried
//! again (or of one that could not wait: past the bounds of what waits, or no upkeep).
boost::asio::awaitable<Result<RunRecordWrite>> write_run_record(boost::asio::thread_pool& pool,
                                                                const Storage& storage, RunRecord record);
//! The same, its first tries as `first_tries` says instead of for one busy timeout (a
//! send's record, which waits only what is left of the send's wait).
boost::asio::awaitable<Result<RunRecordWrite>> write_run_record(boost::asio::thread_pool& pool,
                                                                const Storage& storage, RunRecord record,
                                                                HeldWriteTries first_tries);

}  // namespace corvanite
