#include "desktop/bridge/command_task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "core/runtime/runtime.h"

namespace corvanite::desktop {

void spawn_command_task(Runtime& runtime, boost::asio::io_context* lane, boost::asio::awaitable<void> task) {
  if (lane != nullptr) {
    boost::asio::co_spawn(*lane, std::move(task), boost::asio::detached);
    return;
  }
  // Each task on a strand of its own: a race of awaitables (`||`) is only sound when its
  // alternatives and the cancels between them cannot run on two threads at once.
  boost::asio::co_spawn(boost::asio::make_strand(runtime.io()), std::move(task), boost::asio::detached);
}

void post_command_task(Runtime& runtime, std::move_only_function<void()> task) {
  // Asio wants a copyable-or-movable handler; the body itself is moved in exactly once.
  boost::asio::post(runtime.executor(), [task = std::move(task)]() mutable { task(); });
}

}  // namespace corvanite::desktop
