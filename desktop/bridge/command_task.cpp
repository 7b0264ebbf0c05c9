#include "desktop/bridge/command_task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "core/runtime/runtime.h"

namespace corvanite::desktop {

void spawn_command_task(Runtime& runtime, boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::detached);
}

void post_command_task(Runtime& runtime, std::move_only_function<void()> task) {
  // Asio wants a copyable-or-movable handler; the body itself is moved in exactly once.
  boost::asio::post(runtime.executor(), [task = std::move(task)]() mutable { task(); });
}

}  // namespace corvanite::desktop
