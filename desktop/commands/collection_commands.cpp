// Commands over the collections on disk: list them, create one, save a tab into one,
// read them all again, and subscribe to the folder watcher's events. Bodies that read
// and write files, the keychain and the database run on the blocking pool, never on an
// io thread.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/app_commands.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

boost::asio::awaitable<Result<std::vector<CollectionSummary>>> list_collections(const CoreEngine& engine) {
  const CollectionStore* store = engine.collections.get();
  auto work = [store]() -> Result<std::vector<CollectionSummary>> { return clone_collection_list(*store); };
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(work));
}

// Run again whole while another program holds the database: a folder that is a collection
// already (the manifest a try wrote) keeps everything but its name.
Result<CollectionSummary> create_collection(const CoreEngine& engine, std::string name,
                                            std::optional<std::string> directory_path, CollectionFormat format) {
  return create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, name, directory_path,
                                        format);
}

boost::asio::awaitable<Result<CollectionSummary>> save_collection_request(std::string collection_id,
                                                                          std::optional<std::string> request_id,
                                                                          RequestTabState tab,
                                                                          std::optional<std::string> folder_path,
                                                                          std::optional<std::string> opened_revision,
                                                                          const CoreEngine& engine) {
  const CoreEngine* e = &engine;
  auto work = [e, collection_id = std::move(collection_id), request_id = std::move(request_id), tab = std::move(tab),
               folder_path = std::move(folder_path), opened_revision = std::move(opened_revision)] {
    return save_request_in_collection(e->storage, *e->collections, collection_id, request_id, tab, folder_path,
                                      opened_revision);
  };
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(work));
}

boost::asio::awaitable<Result<CollectionSyncEvent>> reload_collections(const CoreEngine& engine) {
  CollectionStore* store = engine.collections.get();
  auto work = [store]() -> Result<CollectionSyncEvent> { return reload_collection_cache(*store); };
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(work));
}

// The channel may be sent on from the watcher's thread: its transport takes frames from
// any thread. A page that is gone makes the send fail, and the store then drops the sink.
Status subscribe_collection_watcher(Channel<CollectionSyncEvent> on_event, const CoreEngine& engine) {
  subscribe_collection_sync(*engine.collections,
                            [channel = std::move(on_event)](const CollectionSyncEvent& event) {
                              return channel.send(event);
                            });
  return {};
}

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kCollectionNotCreated[] = "the collection was not created";

}  // namespace

std::vector<CommandRow> collection_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&list_collections>("list_collections", {},
                                                 "List all Git-backed YAML/TOML collections watched on disk."));
  rows.push_back(bind_command<writes_on_blocking_pool<&create_collection, kCollectionNotCreated>>(
      "create_collection", {"name", "directoryPath", "format"},
      "Create a new Git-friendly collection in the specified folder (or default workspace folder) as `.yaml` or "
      "`.toml`."));
  rows.push_back(bind_command<&save_collection_request>(
      "save_collection_request", {"collectionId", "requestId", "tab", "folderPath", "openedRevision"},
      "Add or update a request inside a Git-backed collection, writing a deterministic `.yaml` or `.toml` file on "
      "disk.\n"
      "A client-certificate passphrase is moved into the OS keychain before the file is written.\n"
      "`openedRevision` (optional): the `file_revision` of the saved request the tab was opened from; a save over "
      "a file that no longer holds it is refused and writes nothing."));
  rows.push_back(bind_command<&reload_collections>(
      "reload_collections", {},
      "Reload all watched collections from disk and return any YAML/TOML syntax errors with line/column numbers."));
  rows.push_back(bind_command<&subscribe_collection_watcher>(
      "subscribe_collection_watcher", {"onEvent"},
      "Subscribe to live `inotify` filesystem watcher events for all collection folders."));
  return rows;
}

}  // namespace corvanite::desktop
