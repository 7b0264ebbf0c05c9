#pragma once
// Where command bodies run: on the runtime's io threads. Kept apart from the binder so
// that Asio's spawning machinery is instantiated once, in command_task.cpp, rather than
// in every command family.

#include <functional>

#include <boost/asio/awaitable.hpp>

namespace boost::asio {
class io_context;
}

namespace corvanite {
class Runtime;
}

namespace corvanite::desktop {

//! Runs a coroutine body to its end, detached: on `lane` when given (one thread runs it,
//! so its races are sound there), else on a strand of the io threads.
void spawn_command_task(Runtime& runtime, boost::asio::io_context* lane, boost::asio::awaitable<void> task);
//! Runs a plain body once.
void post_command_task(Runtime& runtime, std::move_only_function<void()> task);

}  // namespace corvanite::desktop
