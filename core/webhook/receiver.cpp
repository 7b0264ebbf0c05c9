#include "core/webhook/receiver.h"

#include <optional>
#include <vector>

#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/servers/local_server.h"
#include "core/runtime/blocking.h"
#include "core/storage/database.h"
#include "core/storage/settings.h"
#include "core/storage/store_retry.h"
#include "core/webhook/inbox_store.h"

namespace corvanite {

namespace {

//! The inbox the first load writes to a table without inboxes.
WebhookInbox first_default_inbox() {
  WebhookInbox inbox;
  inbox.id = "default";
  inbox.name = "Default Inbox";
  inbox.response = default_response_template();
  inbox.created_at = iso_timestamp_text(utc_now());
  return inbox;
}

std::optional<WebhookInbox> write_default_inbox(WebhookServer& server);

void run_webhook_server_load(WebhookServer& server) {
  // 1. The settings: a stored value that cannot be read, or cannot be fetched, leaves
  //    the defaults.
  if (auto text = read_setting_text(server.storage, kWebhookSettingsKey); text && *text) {
    if (auto stored = read_stored_webhook_settings(**text)) {
      std::lock_guard lock(server.settings_mutex);
      server.settings = *stored;
    }
  }
  // 2. The inboxes; a failed listing counts as none.
  std::vector<WebhookInbox> inboxes = list_inboxes(server.storage).value_or(std::vector<WebhookInbox>{});
  // 3. An empty table gets the default inbox. It is written by an insert that leaves a
  //    row of the same id alone, since an empty list may also be a listing that failed.
  if (inboxes.empty()) {
    if (auto inbox = write_default_inbox(server)) inboxes.push_back(std::move(*inbox));
  }
  // 4. Into the map, after the database work.
  std::unique_lock lock(server.inboxes_mutex);
  for (auto& inbox : inboxes) {
    std::string id = inbox.id;
    server.inboxes.insert_or_assign(std::move(id), std::move(inbox));
  }
}

//! The default inbox written, in one try that does not wait for a database another program
//! holds: the load serves the receiver's status, which answers at once. A held database
//! leaves it to a later load (default_inbox_waits) to try again.
std::optional<WebhookInbox> write_default_inbox(WebhookServer& server) {
  WebhookInbox inbox = first_default_inbox();
  auto insert = [&] { return insert_inbox_if_absent(server.storage, inbox); };
  Result<bool> inserted = try_at_once(insert);
  server.default_inbox_waits.store(!inserted && is_database_held(inserted.error()), std::memory_order_release);
  if (!inserted.value_or(false)) return std::nullopt;
  return inbox;
}

//! The default inbox that a held database kept out of the first load, tried again while
//! the table still has no inbox.
void write_default_inbox_again(WebhookServer& server) {
  std::lock_guard edit(server.default_inbox_mutex);
  if (!server.default_inbox_waits.load(std::memory_order_acquire)) return;
  auto list = [&] { return list_inboxes(server.storage); };
  auto listed = try_at_once(list);
  if (!listed) return;
  if (!listed->empty()) {
    server.default_inbox_waits.store(false, std::memory_order_release);
    return;
  }
  if (auto inbox = write_default_inbox(server)) {
    std::unique_lock lock(server.inboxes_mutex);
    std::string id = inbox->id;
    server.inboxes.insert_or_assign(std::move(id), std::move(*inbox));
  }
}

}  // namespace

WebhookServer::WebhookServer(Storage storage_copy, std::filesystem::path folder, std::uint16_t default_port)
    : storage(std::move(storage_copy)), attachments_dir(std::move(folder)), hit_writer(storage) {
  settings.port = default_port;
}

std::shared_ptr<WebhookServer> new_webhook_server(Storage storage, std::filesystem::path attachments_dir,
                                                  std::uint16_t default_port) {
  return std::make_shared<WebhookServer>(std::move(storage), std::move(attachments_dir), default_port);
}

void load_webhook_server(WebhookServer& server) {
  if (server.loaded.load(std::memory_order_acquire)) {
    if (server.default_inbox_waits.load(std::memory_order_acquire)) write_default_inbox_again(server);
    return;
  }
  std::call_once(server.load_once, [&server] {
    run_webhook_server_load(server);
    server.loaded.store(true, std::memory_order_release);
  });
}

boost::asio::awaitable<void> load_webhook_server(WebhookServer& server, boost::asio::thread_pool& pool) {
  if (server.loaded.load(std::memory_order_acquire) && !server.default_inbox_waits.load(std::memory_order_acquire)) {
    co_return;
  }
  if (server.loaded.load(std::memory_order_acquire)) {
    auto again = [keep = server.shared_from_this()]() -> Result<bool> {
      write_default_inbox_again(*keep);
      return true;
    };
    (void)co_await spawn_blocking(pool, std::move(again));
    co_return;
  }
  auto load = [keep = server.shared_from_this()]() -> Result<bool> {
    load_webhook_server(*keep);
    return true;
  };
  (void)co_await server.load_job.join(pool, std::move(load));
}

WebhookServerSettings webhook_server_settings(WebhookServer& server) {
  load_webhook_server(server);
  std::lock_guard lock(server.settings_mutex);
  return server.settings;
}

Status save_webhook_server_settings(WebhookServer& server, const WebhookServerSettings& settings) {
  // Loaded first, so that a load still to come cannot put the stored value back over
  // the one saved here.
  load_webhook_server(server);
  CORV_TRY(write_setting_text(server.storage, kWebhookSettingsKey, webhook_settings_json(settings)));
  std::lock_guard lock(server.settings_mutex);
  server.settings = settings;
  return {};
}

WebhookServerStatus webhook_server_status(WebhookServer& server) {
  const WebhookServerSettings settings = webhook_server_settings(server);
  WebhookServerStatus status;
  LocalServerView view;
  if (const auto slot = server.listener.lock()) view = slot->view();
  status.running = view.running;
  status.port = view.running ? view.port : settings.port;
  status.listen_all = settings.listen_all;
  status.autostart = settings.autostart;
  status.base_url = "http://127.0.0.1:" + std::to_string(status.port);
  status.error = std::move(view.last_error);
  status.requests_handled = server.requests_handled.load(std::memory_order_relaxed);
  return status;
}

std::string inbox_capture_url(WebhookServer& server, std::string_view inbox_id) {
  std::string url = webhook_server_status(server).base_url;
  url += "/wh/";
  url += inbox_id;
  return url;
}

nlohmann::ordered_json inbox_link_object(WebhookServer& server, const WebhookInbox& inbox) {
  nlohmann::ordered_json link = nlohmann::ordered_json::object();
  link["id"] = inbox.id;
  link["name"] = inbox.name;
  link["url"] = inbox_capture_url(server, inbox.id);
  return link;
}

}  // namespace corvanite
