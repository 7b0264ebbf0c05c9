#pragma once
// What every connection of one running test server shares.

#include <cstdint>
#include <memory>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/servers/limits/connection_limiter.h"

namespace corvanite {

struct DebugServerContext {
  DebugServerContext(const boost::asio::any_io_executor& ex, boost::asio::thread_pool& pool, std::uint16_t bound_port)
      : blocking(pool), port(bound_port), huge_json_gate(ex, 1) {}

  boost::asio::thread_pool& blocking;  //!< where the huge JSON documents are built
  std::uint16_t port;                  //!< the bound port: requests must be addressed to it
  //! One token: only one huge JSON document is generated at a time, so parallel
  //! requests cannot hold several 250 MiB texts in memory at once.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> huge_json_gate;
  //! Connection cap and read deadlines. Load tests run against this server, so its cap
  //! is large; within it the process still keeps its reserve of descriptors.
  ServerLimits limits{.max_connections = 4096};
  std::shared_ptr<ConnectionLimiter> connections = std::make_shared<ConnectionLimiter>(limits.max_connections);
};

}  // namespace corvanite
