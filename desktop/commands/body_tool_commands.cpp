// Tools of the request editor that work on a body text alone, without the engine state.

#include "desktop/commands/body_tool_commands.h"

#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "core/processing/body_toggles/strip_disabled_paths.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

//! The blocking workers of the commands that take no engine state (the engine's own pool
//! is reached through the engine). Two workers: the scans are CPU-bound and short.
boost::asio::thread_pool& body_tool_pool() {
  static boost::asio::thread_pool pool(2);
  return pool;
}

boost::asio::awaitable<Result<std::string>> strip_disabled_body_paths(std::string text, ToggleLanguage language,
                                                                      std::vector<std::string> paths) {
  auto job = [text = std::move(text), language, paths = std::move(paths)] {
    return strip_disabled_paths(text, language, paths);
  };
  co_return co_await spawn_blocking(body_tool_pool(), std::move(job));
}

}  // namespace

std::vector<CommandRow> body_tool_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&strip_disabled_body_paths>(
      "strip_disabled_body_paths", {"text", "language", "paths"},
      "The text that is sent for an editor with unticked keys / elements (WebSocket, MQTT,\n"
      "Socket.IO and gRPC stream messages). `{{templates}}` are kept; they resolve when sent."));
  return rows;
}

}  // namespace corvanite::desktop
