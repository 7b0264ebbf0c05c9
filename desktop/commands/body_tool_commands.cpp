// Tools of the request editor that work on a body text alone, without the engine state.

#include "desktop/commands/body_tool_commands.h"

#include <string>
#include <vector>

#include "core/processing/body_toggles/strip_disabled_paths.h"
#include "core/runtime/blocking.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

//! The scan is CPU-bound: it runs on the runtime's blocking pool, off the io threads.
boost::asio::awaitable<Result<std::string>> strip_disabled_body_paths(Runtime& runtime, std::string text,
                                                                      ToggleLanguage language,
                                                                      std::vector<std::string> paths) {
  auto job = [text = std::move(text), language, paths = std::move(paths)] {
    return strip_disabled_paths(text, language, paths);
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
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
