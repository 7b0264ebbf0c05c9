#pragma once
// The run task of a load test: it drives the control loop to its end, makes the report
// that leaves the engine (the configuration's request tab cleared of its secrets and
// contents), stores it among the newest runs on the blocking pool, frees the running-test
// slot and sends `finished`, in that order. It never fails: a storage failure is logged
// once and the run goes on without a history entry.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>

#include "core/loadtest/config.h"
#include "core/loadtest/profile.h"
#include "core/loadtest/report.h"
#include "core/loadtest/run/control_loop.h"
#include "core/loadtest/run/results.h"
#include "core/loadtest/run/running_slot.h"
#include "core/storage/storage.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

class Runtime;

//! What the run task owns from the start until it ends.
struct LoadRunTask {
  LoadTestConfig config;
  LoadRunTexts texts;
  LoadRunInputs inputs;  //!< the plan, templates, endpoints, ranges and sink
  Storage storage;
  //! Keeps the blocking pool the report is stored on.
  std::shared_ptr<Runtime> runtime;
  std::shared_ptr<ActiveLoadTest> slot;
};

//! The configuration as it leaves the engine: a request tab keeps its id, name, method,
//! URL, protocol sections and network settings but loses its params, headers, bodies,
//! auth (the default), scripts, client-certificate passphrase and the password of its
//! proxy URL; a collection target is kept unchanged.
LoadTestConfig stored_load_test_config(const LoadTestConfig& config);

boost::asio::awaitable<void> finish_load_test(LoadRunTask task);

}  // namespace corvanite
