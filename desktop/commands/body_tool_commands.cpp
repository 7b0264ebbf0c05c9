// Tools of the request editor over a body text or a whole tab: Beautify, the unticked-key
// strip of the message editors, and the curl command of a tab.

#include "desktop/commands/body_tool_commands.h"

#include <string>
#include <vector>

#include "core/code_snippet/code_snippet.h"
#include "core/processing/body_toggles/strip_disabled_paths.h"
#include "core/processing/json_format/reindent_json.h"
#include "core/runtime/blocking.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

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

//! Laying out a large body is CPU-bound: on the blocking pool. The engine is not used.
boost::asio::awaitable<Result<FormattedBody>> format_json_body(std::string text, const CoreEngine& engine) {
  auto job = [text = std::move(text)]() -> Result<FormattedBody> { return reindent_json_text(text); };
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(job));
}

}  // namespace

std::vector<CommandRow> body_tool_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&format_json_body>(
      "format_json_body", {"text"},
      "Re-indent a JSON body in C++ (works with `{{variables}}` outside strings)."));
  rows.push_back(bind_command<&strip_disabled_body_paths>(
      "strip_disabled_body_paths", {"text", "language", "paths"},
      "The text that is sent for an editor with unticked keys / elements (WebSocket, MQTT,\n"
      "Socket.IO and gRPC stream messages). `{{templates}}` are kept; they resolve when sent."));
  // Preparing reads the environment and the keychain: on the blocking pool.
  rows.push_back(bind_command<on_blocking_pool<&pipeline::generate_code_snippet>>(
      "generate_code_snippet", {"tab"},
      "`curl` command for exactly what Send would transmit (variables resolved,\n"
      "unticked JSON keys removed, inherited network settings applied)."));
  return rows;
}

}  // namespace corvanite::desktop
