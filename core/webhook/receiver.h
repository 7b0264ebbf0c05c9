#pragma once
// The webhook receiver's state: one per engine, held by shared handle (the engine, the
// listener and its connections reach the same receiver). It holds the settings (read
// once from `webhook.server`), the listener's bound port and last start error, the count
// of captured requests, every inbox in memory, and the writer of the hit store. Building
// it touches neither the disk nor the network; the first operation that needs the
// settings or the inboxes runs the one-time load.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/runtime/shared_blocking_job.h"
#include "core/storage/storage.h"
#include "core/webhook/hit_store.h"
#include "core/webhook/records.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct WebhookServer : std::enable_shared_from_this<WebhookServer> {
  WebhookServer(Storage storage, std::filesystem::path attachments_dir);

  const Storage storage;
  //! `webhooks/attachments` in the data directory: where a hit's files are saved.
  const std::filesystem::path attachments_dir;

  // Each of the three mutexes below guards its one value, is held only to copy or
  // replace it, and is never held together with another.
  std::mutex settings_mutex;
  WebhookServerSettings settings;  //!< the defaults until the one-time load
  std::mutex running_port_mutex;
  std::optional<std::uint16_t> running_port;  //!< present exactly while the listener runs
  std::mutex last_error_mutex;
  std::optional<std::string> last_error;  //!< why the last start failed

  //! Requests captured since the last successful start; wraps around past 2^32 - 1.
  std::atomic<std::uint32_t> requests_handled{0};

  //! The one-time load: the first caller runs it, concurrent ones wait.
  std::once_flag load_once;
  std::atomic<bool> loaded{false};
  //! The asynchronous callers of the load wait on this job instead of a thread.
  SharedBlockingJob<Result<bool>> load_job;

  //! Every inbox by id. Its `url` is empty; `hit_count` and `last_hit_at` are those of
  //! the one-time load (0 and none for an inbox created since). Never held together with
  //! the database lock.
  std::shared_mutex inboxes_mutex;
  std::map<std::string, WebhookInbox, std::less<>> inboxes;
  //! Held by each create, update and delete of an inbox from its check of the map to its
  //! map change, so that two creates never settle on one id and a delete never races a
  //! write of the same row. Taken before the inbox map's lock and the database lock.
  std::mutex inbox_edit_mutex;

  //! The hit store's writer, with its prepared statements.
  WebhookHitWriter hit_writer;
};

//! The receiver with its default settings, no inboxes, no bound port and no error.
std::shared_ptr<WebhookServer> new_webhook_server(Storage storage, std::filesystem::path attachments_dir);

//! Runs the one-time load unless it has run: the stored settings (when readable) and the
//! stored inboxes; on a table without inboxes the `default` inbox is written first. It
//! never fails and reports nothing. Blocks: call it where blocking is allowed.
void load_webhook_server(WebhookServer& server);

//! The same for a coroutine: the first caller runs the load on `pool`, callers that
//! arrive while it runs suspend until it has ended.
boost::asio::awaitable<void> load_webhook_server(WebhookServer& server, boost::asio::thread_pool& pool);

//! A copy of the settings, after the one-time load.
WebhookServerSettings webhook_server_settings(WebhookServer& server);

//! Writes the settings under `webhook.server` and, only when that succeeded, makes them
//! the current ones. StorageError with the database's text when the write fails;
//! Internal "DB lock poisoned: …" when the lock cannot be used.
Status save_webhook_server_settings(WebhookServer& server, const WebhookServerSettings& settings);

//! The live status (after the one-time load): the bound port while running, else the
//! configured one; `base_url` always names 127.0.0.1.
WebhookServerStatus webhook_server_status(WebhookServer& server);

//! "http://127.0.0.1:<port>/wh/<id>" with the port of the status; nothing is escaped.
std::string inbox_capture_url(WebhookServer& server, std::string_view inbox_id);

//! {"id", "name", "url"} of one inbox of the map, for the receiver's description.
nlohmann::ordered_json inbox_link_object(WebhookServer& server, const WebhookInbox& inbox);

}  // namespace corvanite
