#pragma once
// What every connection of one running test server shares.

#include <cstdint>
#include <memory>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/runtime/task_group.h"
#include "core/servers/limits/connection_limiter.h"

namespace corvanite {

struct DebugServerContext {
  DebugServerContext(const boost::asio::any_io_executor& ex, boost::asio::thread_pool& pool, std::uint16_t bound_port,
                     std::shared_ptr<TaskGroup> server_tasks, const ProtocolDeadlines& protocol_deadlines)
      : blocking(pool),
        port(bound_port),
        tasks(std::move(server_tasks)),
        deadlines(protocol_deadlines),
        huge_json_gate(ex, 1) {}

  boost::asio::thread_pool& blocking;  //!< where the huge JSON documents are built
  std::uint16_t port;                  //!< the bound port: requests must be addressed to it
  //! The running server's tasks: streamed bodies' producers run there.
  std::shared_ptr<TaskGroup> tasks;
  //! The demo Socket.IO and GraphQL sessions' deadlines of this run.
  ProtocolDeadlines deadlines;
  //! One token: only one huge JSON document is generated at a time, so parallel
  //! requests cannot hold several 250 MiB texts in memory at once.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> huge_json_gate;
};

}  // namespace corvanite
