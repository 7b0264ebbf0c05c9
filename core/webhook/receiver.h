#pragma once
// The webhook receiver's state: one per engine, held by shared handle (the engine, the
// listener and its connections reach the same receiver). It holds the settings (read
// once from `webhook.server`), the listener's slot, the count of captured requests,
// every inbox in memory, and the writer of the hit store. Building it touches neither
// the disk nor the network; the first operation that needs the settings or the inboxes
// runs the one-time load.

#include <atomic>
#include <chrono>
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
#include "core/runtime/subscriber_list.h"
#include "core/runtime/task_group.h"
#include "core/storage/kept_writes.h"
#include "core/storage/storage.h"
#include "core/storage/store_retry.h"
#include "core/webhook/hit_store.h"
#include "core/webhook/records.h"
#include "core/webhook/webhook_event.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

class LocalServer;
struct WebhookHitQueue;

//! What the receiver's connections may hold, beyond the spine's connection cap and read
//! deadlines: request bodies are read whole into memory and captured hits (bodies, heads
//! and rendered answers) wait in the hit queue until they are stored, so their bytes
//! together are bounded; a request that would pass the bound is answered 503 and not
//! captured.
struct WebhookReceiverLimits {
  std::uint64_t held_body_bytes = std::uint64_t{512} << 20;
};

struct WebhookServer : std::enable_shared_from_this<WebhookServer> {
  //! `default_port`: the port of the settings while `webhook.server` holds none.
  WebhookServer(Storage storage, std::filesystem::path attachments_dir,
                std::uint16_t default_port = kDefaultWebhookPort);

  const Storage storage;
  //! `webhooks/attachments` in the data directory: where a hit's files are saved.
  const std::filesystem::path attachments_dir;

  //! Held only to copy or replace the settings.
  std::mutex settings_mutex;
  WebhookServerSettings settings;  //!< the defaults until the one-time load

  //! Requests captured since the last successful start; wraps around past 2^32 - 1.
  std::atomic<std::uint32_t> requests_handled{0};

  //! The one-time load: the first caller runs it, concurrent ones wait.
  std::once_flag load_once;
  std::atomic<bool> loaded{false};
  //! Whether the load found no inbox and a database another program held refused the
  //! default one: each later load tries it again, once, without waiting.
  std::atomic<bool> default_inbox_waits{false};
  //! One such try at a time.
  std::mutex default_inbox_mutex;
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

  //! The listener's slot on the servers' spine, which holds its bound port, its last
  //! start error and its start and stop. The engine's registry of local servers owns it;
  //! a receiver built without an engine has none and cannot listen.
  std::weak_ptr<LocalServer> listener;

  //! The subscribers of the webhook feed: hits and status changes.
  SubscriberList<WebhookEvent> subscribers;

  //! The sending end of the hit queue: empty until the first successful start, then kept
  //! for the engine's life. Held only to copy the sender or to fill the slot.
  std::mutex hit_queue_mutex;
  std::shared_ptr<WebhookHitQueue> hit_queue;
  //! The hit feed, the one task that drains the queue; stopped when the engine shuts down.
  std::shared_ptr<TaskGroup> feed_tasks = TaskGroup::create();
  //! Batches handed to the store, and hits the store kept, since the engine started.
  std::atomic<std::uint64_t> hit_batches{0};
  std::atomic<std::uint64_t> hits_stored{0};
  //! Tries of a batch, or of some of its hits, again after the database was held by
  //! another connection, since the engine started.
  std::atomic<std::uint64_t> store_retries{0};
  //! The pause between such tries (each fails at once while the database is held).
  std::chrono::milliseconds store_retry_delay = kStoreRetryDelay;
  //! Where hits still waiting for the database when the engine stops are kept aside
  //! (kept_writes.h, the engine's one writer of that file); none: nowhere, and such hits
  //! are dropped, counted in the log.
  std::shared_ptr<KeptWritesFile> kept_writes;

  //! Body bytes that the connections hold right now (announced lengths of bodies being
  //! read and bodies being answered), and the whole size of the hits still waiting in the
  //! hit queue; together they stay within `limits.held_body_bytes`.
  std::atomic<std::uint64_t> held_body_bytes{0};
  std::atomic<std::uint64_t> queued_hit_bytes{0};
  WebhookReceiverLimits limits;
};

//! The receiver with its default settings (`default_port` as its port), no inboxes, no
//! bound port and no error.
std::shared_ptr<WebhookServer> new_webhook_server(Storage storage, std::filesystem::path attachments_dir,
                                                  std::uint16_t default_port = kDefaultWebhookPort);

//! Runs the one-time load unless it has run: the stored settings (when readable) and the
//! stored inboxes; on a table without inboxes the `default` inbox is written first, in
//! one try that does not wait for a database another program holds (each later call
//! tries it again then, default_inbox_waits). It never fails and reports nothing. Blocks:
//! call it where blocking is allowed.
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
