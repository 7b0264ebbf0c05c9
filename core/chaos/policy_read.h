#pragma once
// The active chaos policy as a coroutine on an io thread reads it: the policy in memory
// once the stored one has been loaded; the process's first read, which loads it from the
// database, runs on the blocking pool instead of the io thread.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/chaos/chaos_policy.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ChaosEngine;

//! A copy of the active policy. Never fails: a load that cannot run leaves the default.
boost::asio::awaitable<ChaosPolicy> read_active_chaos_policy(std::shared_ptr<ChaosEngine> engine,
                                                             boost::asio::thread_pool& blocking);

}  // namespace corvanite
