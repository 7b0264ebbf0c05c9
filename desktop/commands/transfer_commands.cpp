// Moving requests in and out: a pasted command line or URL as a new request tab, other
// tools' files (and our own exports) previewed and then imported as collections and
// environments, and collections and environments planned and written as export files.

#include "desktop/commands/transfer_commands.h"

#include <optional>
#include <string>

#include "core/importers/paste/paste_dispatch.h"
#include "core/runtime/blocking.h"
#include "core/runtime/file_reads.h"
#include "core/transfer/export/export_run.h"
#include "core/transfer/import_commit.h"
#include "core/transfer/import_preview.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

//! Recognising and reading up to 16 MiB of text is CPU-bound: on the blocking pool.
boost::asio::awaitable<Result<std::optional<importers::PastedRequest>>> import_pasted_request(Runtime& runtime,
                                                                                              std::string text) {
  auto job = [text = std::move(text)] { return importers::tokenize_pasted_command(text); };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
}

//! Parsing up to 64 MiB per file: on the blocking pool; the files themselves are read on
//! the file-read lane, each within its time-out. The preview uses no other engine state.
boost::asio::awaitable<Result<transfer::ImportPreview>> import_collections_preview(std::vector<std::string> paths,
                                                                                   const CoreEngine& engine) {
  auto job = [paths = std::move(paths), read = lane_file_reader(engine.runtime)]() -> Result<transfer::ImportPreview> {
    return transfer::build_import_preview(paths, read);
  };
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(job));
}

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kNothingImported[] = "nothing was imported";

}  // namespace

std::vector<CommandRow> transfer_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&import_pasted_request>(
      "import_pasted_request", {"text"},
      "QRX-601: a pasted `curl` / `grpcurl` / `wscat` / `websocat` / `mosquitto_pub|sub` / HTTPie /\n"
      "`fetch(…)` command, or a bare `ws://` / `grpc://` / `mqtt://` URL, as a request.\n"
      "`null` when the text is none of these (paste it as text); an error when it is one but\n"
      "cannot be read (unclosed quote, no URL). Parsed off the UI thread."));
  rows.push_back(bind_command<&import_collections_preview>(
      "import_collections_preview", {"paths"},
      "QRX-601: what the chosen files (Postman / Insomnia / Bruno / HAR / OpenAPI / Corvanite\n"
      "exports, or a Bruno collection folder) contain. Nothing is written. Parsed off the UI thread."));
  rows.push_back(bind_command<writes_on_blocking_pool<&transfer::commit_import, kNothingImported>>(
      "import_collections", {"options"},
      "QRX-601: create the selected collections and environments (secrets go to the OS keychain)."));
  rows.push_back(bind_command<on_blocking_pool<&transfer::export_collections_plan>>(
      "export_collections_plan", {"options"},
      "QRX-601: the files an export would create (one file → save dialog, several → folder)."));
  rows.push_back(bind_command<on_blocking_pool<&transfer::export_collections>>(
      "export_collections", {"options", "target"},
      "QRX-601: write collections / environments as Corvanite, Postman, Insomnia or Bruno files."));
  return rows;
}

}  // namespace corvanite::desktop
