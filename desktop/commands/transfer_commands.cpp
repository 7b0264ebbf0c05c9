// Bringing requests in from outside: a pasted command line or URL as a new request tab.

#include "desktop/commands/transfer_commands.h"

#include <optional>
#include <string>

#include "core/importers/paste/paste_dispatch.h"
#include "core/runtime/blocking.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

//! Recognising and reading up to 16 MiB of text is CPU-bound: on the blocking pool.
boost::asio::awaitable<Result<std::optional<importers::PastedRequest>>> import_pasted_request(Runtime& runtime,
                                                                                              std::string text) {
  auto job = [text = std::move(text)] { return importers::tokenize_pasted_command(text); };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
}

}  // namespace

std::vector<CommandRow> transfer_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&import_pasted_request>(
      "import_pasted_request", {"text"},
      "QRX-601: a pasted `curl` / `grpcurl` / `wscat` / `websocat` / `mosquitto_pub|sub` / HTTPie /\n"
      "`fetch(…)` command, or a bare `ws://` / `grpc://` / `mqtt://` URL, as a request.\n"
      "`null` when the text is none of these (paste it as text); an error when it is one but\n"
      "cannot be read (unclosed quote, no URL). Parsed off the UI thread."));
  return rows;
}

}  // namespace corvanite::desktop
