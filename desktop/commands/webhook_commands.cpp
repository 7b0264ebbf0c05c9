/*
 * Builds the command table for the webhook receiver, its inboxes and the hits it captured, and the
 * callback that streams its events to the page. Receiver commands are coroutines that await the
 * core operations on the shared receiver state and runtime. Inbox and hit bodies are plain
 * functions that adapters move to the blocking pool, except for opening, drafting and replaying a
 * hit, which are coroutines handed the pool itself. Changes to inboxes share one order key. A page
 * subscribes with a channel, gets an id back and later gives that id to unsubscribe.
 */
#include "desktop/commands/webhook_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/pipeline/execute.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/capture/request_draft.h"
#include "core/webhook/hit_detail.h"
#include "core/webhook/hit_feed.h"
#include "core/webhook/hit_store.h"
#include "core/webhook/inbox_commands.h"
#include "core/webhook/listener.h"
#include "core/webhook/receiver.h"
#include "core/webhook/receiver_commands.h"
#include "core/webhook/replay.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

// The receiver's lifecycle waits without holding a thread; its database work runs on the
// blocking pool inside the core operations.

boost::asio::awaitable<Result<WebhookServerStatus>> webhook_status_reply(CoreEngine engine) {
  // The engine is a by-value parameter, so its copy lives in the coroutine frame for the whole
  // wait, and the receiver and runtime are reached through that copy. The other receiver replies
  // rely on the same thing; a reference parameter would tie them to the caller's engine.
  co_return co_await webhook_status_now(*engine.webhook, *engine.runtime);
}

boost::asio::awaitable<Result<WebhookServerStatus>> webhook_start_reply(CoreEngine engine) {
  co_return co_await start_webhook_server(*engine.webhook, *engine.runtime);
}

boost::asio::awaitable<Result<WebhookServerStatus>> webhook_stop_reply(CoreEngine engine) {
  co_return co_await stop_webhook_server(*engine.webhook, *engine.runtime);
}

boost::asio::awaitable<Result<WebhookServerStatus>> webhook_autostart_reply(CoreEngine engine) {
  co_return co_await autostart_webhook_server(*engine.webhook, *engine.runtime);
}

boost::asio::awaitable<Result<WebhookServerStatus>> webhook_settings_reply(std::uint16_t port, bool listen_all,
                                                                           CoreEngine engine) {
  // Port and interface travel as a pair, so a caller that changes one must send the present value
  // of the other too.
  co_return co_await update_webhook_settings(*engine.webhook, *engine.runtime, port, listen_all);
}

// Wraps the page's channel in a callback, adds it to the receiver's subscribers and answers with
// the id that unsubscribe_from_webhooks takes back.
std::uint32_t subscribe_to_webhooks(Channel<WebhookEvent> on_event, const CoreEngine& engine) {
  const std::uint64_t id = subscribe_webhook_events(*engine.webhook, webhook_event_sender(std::move(on_event)));
  // The list hands out 64-bit ids while the command answers with 32 bits; the two are equal for
  // ids up to 4,294,967,295.
  return static_cast<std::uint32_t>(id);
}

void unsubscribe_from_webhooks(std::uint32_t subscription_id, const CoreEngine& engine) {
  // The 32-bit id widens back to the list's 64-bit form without changing its value. The command
  // has no result, so the page is not told whether the id was still subscribed.
  unsubscribe_webhook_events(*engine.webhook, subscription_id);
}

// Every inbox and hit body works on the database, so each runs on the blocking pool.

Result<std::vector<WebhookInbox>> list_webhook_inboxes(const CoreEngine& engine) {
  // Like the other inbox and hit bodies for the pool adapters, this takes the engine first and the
  // caller's arguments after it.
  return webhook_list_inboxes(*engine.webhook);
}

// The response template may be left out when creating; the empty optional is then passed on to the
// core. An update must always bring one.
Result<WebhookInbox> create_webhook_inbox(const CoreEngine& engine, std::string name, std::string slug,
                                          std::optional<WebhookResponseTemplate> response) {
  return webhook_create_inbox(*engine.webhook, name, slug, std::move(response));
}

// There is no slug among the parameters, so this command cannot change the one given at creation.
Result<WebhookInbox> update_webhook_inbox(const CoreEngine& engine, std::string inbox_id, std::string name,
                                          WebhookResponseTemplate response) {
  return webhook_update_inbox(*engine.webhook, inbox_id, name, std::move(response));
}

Result<bool> delete_webhook_inbox(const CoreEngine& engine, std::string inbox_id) {
  return webhook_delete_inbox(*engine.webhook, inbox_id);
}

Result<std::vector<WebhookHitSummary>> list_inbox_hits(const CoreEngine& engine, std::string inbox_id,
                                                       std::uint32_t limit) {
  // Hits are read straight from storage, whereas the inbox bodies above go through the receiver's
  // state.
  return list_webhook_hits(engine.storage, inbox_id, limit);
}

boost::asio::awaitable<Result<WebhookHitDetail>> open_webhook_hit(std::string hit_id, CoreEngine engine) {
  // The pool is passed in and the call awaited, so this is bound without a pool adapter; wrapping
  // it in one as well would be a second hop.
  co_return co_await webhook_hit_detail(engine.storage, engine.runtime->blocking_pool(), std::move(hit_id));
}

boost::asio::awaitable<Result<WebhookRequestDraft>> webhook_hit_as_request_draft(std::string hit_id,
                                                                                CoreEngine engine) {
  // The call gets its own storage handle and the folder of the receiver's attachments, besides the
  // id of the hit to turn into a draft.
  co_return co_await webhook_hit_request_draft(engine.runtime->blocking_pool(), clone_storage(engine.storage),
                                               std::move(hit_id), engine.webhook->attachments_dir);
}

// Loads and forwards a captured hit through the core replay, which is given the sending step as a
// function. This keeps the request pipeline out of the replay code and joins the two here.
boost::asio::awaitable<Result<WebhookReplayResult>> replay_hit(std::string hit_id, std::string target_url,
                                                               bool append_path, CoreEngine engine) {
  // The sender holds its own engine copy, so it does not point into this coroutine's frame when
  // the replay calls it. Scope and tab arrive by value and are moved on to the pipeline.
  ReplaySender send = [engine](ExecScope scope, RequestTabState tab) {
    return pipeline::run_request_boxed(engine, std::move(scope), std::move(tab));
  };
  // The folder is data_dir/webhooks/replay. The id, address and sender are moved into the call and
  // must not be used after it.
  co_return co_await replay_webhook_hit(engine.runtime->blocking_pool(), clone_storage(engine.storage),
                                        engine.data_dir / "webhooks" / "replay", std::move(hit_id),
                                        std::move(target_url), append_path, std::move(send));
}

Result<bool> delete_inbox_hit(const CoreEngine& engine, std::string hit_id) {
  return delete_webhook_hit(engine.storage, hit_id);
}

// Clears one inbox and answers with a count, while the single delete above answers with a yes or
// no.
Result<std::uint32_t> clear_inbox_hits(const CoreEngine& engine, std::string inbox_id) {
  return clear_webhook_hits(engine.storage, inbox_id);
}

//! Creates, edits and deletes of inboxes land in the order they were called.
constexpr char kInboxWrites[] = "webhook inboxes";

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kInboxNotCreated[] = "the inbox was not created";
// Belongs to the update command; creating has its own message, so the user can tell a lost edit
// from an inbox that never came to be.
constexpr char kInboxNotSaved[] = "the inbox was not saved";
constexpr char kInboxNotDeleted[] = "the inbox was not deleted";
constexpr char kHitNotDeleted[] = "the hit was not deleted";
constexpr char kHitsNotCleared[] = "the inbox's hits were not cleared";

}  // namespace

// The adapter around a function decides where it runs: receiver, subscription and hit-opening rows
// are bound bare, reads go to the blocking pool, and writes also carry their message. Pick the
// adapter to match when adding a row.
std::vector<CommandRow> webhook_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(
      bind_command<&webhook_status_reply>("webhook_status", {}, "Receiver state (running, port, last error)."));
  rows.push_back(bind_command<&webhook_start_reply>(
      "webhook_start", {}, "Start the receiver (and remember to start it on the next launch)."));
  rows.push_back(bind_command<&webhook_stop_reply>("webhook_stop", {},
                                                   "Stop the receiver (it stays stopped on the next launch)."));
  rows.push_back(bind_command<&webhook_autostart_reply>(
      "webhook_autostart", {}, "Start the receiver if it was running when Corvanite last closed."));
  rows.push_back(bind_command<&webhook_settings_reply>(
      "webhook_update_settings", {"port", "listenAll"},
      "Change the receiver port / interface; a running receiver restarts."));
  rows.push_back(bind_command<&subscribe_to_webhooks>(
      "webhook_subscribe", {"onEvent"},
      "Stream captured hits and receiver status changes over `on_event`. Returns the subscription id."));
  rows.push_back(bind_command<&unsubscribe_from_webhooks>("webhook_unsubscribe", {"subscriptionId"}, ""));
  rows.push_back(bind_command<on_blocking_pool<&list_webhook_inboxes>>("webhook_list_inboxes", {}, ""));
  rows.push_back(bind_command<writes_in_call_order<&create_webhook_inbox, kInboxWrites, kInboxNotCreated>>(
      "webhook_create_inbox", {"name", "slug", "response"}, ""));
  // Create, update and delete carry the same key. A rename followed by a delete of that inbox
  // therefore lands in that order, even though the jobs run on a pool.
  rows.push_back(bind_command<writes_in_call_order<&update_webhook_inbox, kInboxWrites, kInboxNotSaved>>(
      "webhook_update_inbox", {"inboxId", "name", "response"},
      "Rename an inbox (empty name = keep) and set its response template."));
  rows.push_back(bind_command<writes_in_call_order<&delete_webhook_inbox, kInboxWrites, kInboxNotDeleted>>(
      "webhook_delete_inbox", {"inboxId"}, ""));
  rows.push_back(bind_command<on_blocking_pool<&list_inbox_hits>>("webhook_list_hits", {"inboxId", "limit"},
                                                                  "Newest hits of an inbox first."));
  rows.push_back(bind_command<&open_webhook_hit>(
      "webhook_hit_detail", {"hitId"},
      "One hit for the inspector: headers, query, analysed body (formatted in C++, ≤ 256 KB)."));
  // Hit deletes carry no order key, so they do not queue behind inbox changes or behind one
  // another through this table.
  rows.push_back(bind_command<writes_on_blocking_pool<&delete_inbox_hit, kHitNotDeleted>>(
      "webhook_delete_hit", {"hitId"}, ""));
  rows.push_back(bind_command<writes_on_blocking_pool<&clear_inbox_hits, kHitsNotCleared>>(
      "webhook_clear_hits", {"inboxId"}, ""));
  rows.push_back(bind_command<&webhook_hit_as_request_draft>(
      "webhook_hit_as_request", {"hitId"}, "A captured hit as a request tab (Save to Collection / Open in Tab)."));
  // The names map to hit_id, target_url and append_path in that order; the first two are both
  // strings, so a swap would compile and look up the address as a hit id.
  rows.push_back(bind_command<&replay_hit>("webhook_replay", {"hitId", "targetUrl", "appendPath"},
                                           "Forward a captured hit (same method, headers, exact body) to `target_url`."));
  return rows;
}

// Turns a channel into a subscriber callback. The channel sits behind a shared pointer, so copies
// of the callback send on the same channel, and it lives until the last copy is gone.
SubscriberList<WebhookEvent>::Callback webhook_event_sender(Channel<WebhookEvent> channel) {
  auto shared = std::make_shared<Channel<WebhookEvent>>(std::move(channel));
  // The event is turned into JSON text before it is sent. The result of the send is handed back to
  // the subscriber list, where false means the channel can deliver no more and the subscriber is
  // dropped.
  return [shared](WebhookEvent event) { return shared->send_json_text(webhook_event_json(event)); };
}

}  // namespace corvanite::desktop
