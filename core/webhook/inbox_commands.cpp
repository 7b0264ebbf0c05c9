/*
 * Keeps webhook inboxes in two places at once: the database table and server.inboxes, the map in
 * memory. Create and update write the table first and the map second, so a failed write leaves the
 * map as it was; delete goes the other way round and puts the entry back on failure. These three
 * hold inbox_edit_mutex from their first look at the map to their last write, which makes edits
 * run one after another. The map's own inboxes_mutex is taken briefly inside that and is not held
 * across a database call.
 */
#include "core/webhook/inbox_commands.h"

#include <fmt/core.h>

#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/util/text.h"
#include "core/webhook/inbox_ids.h"
#include "core/webhook/inbox_store.h"

namespace corvanite {

namespace {

//! The inbox as a reply: its capture URL set.
WebhookInbox with_capture_url(WebhookServer& server, WebhookInbox inbox) {
  inbox.url = inbox_capture_url(server, inbox.id);
  return inbox;
}

//! The id of a new inbox, chosen under the map's read lock.
Result<std::string> choose_inbox_id(WebhookServer& server, std::string_view name, std::string_view slug) {
  // This lock ends on return, so the chosen id stays free only because the caller holds
  // inbox_edit_mutex until the id is in the map.
  std::shared_lock lock(server.inboxes_mutex);
  if (slug.empty()) {
    // The callback runs with the read lock already held, so it must not lock inboxes_mutex itself.
    return derive_inbox_id(name, [&server](std::string_view id) { return server.inboxes.contains(id); });
  }
  CORV_TRY(check_given_inbox_slug(slug));
  if (auto found = server.inboxes.find(slug); found != server.inboxes.end()) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("/wh/{} is already used by the inbox '{}'", slug, found->second.name));
  }
  return std::string(slug);
}

void put_into_inbox_map(WebhookServer& server, const WebhookInbox& inbox) {
  std::unique_lock lock(server.inboxes_mutex);
  server.inboxes.insert_or_assign(inbox.id, inbox);
}

}  // namespace

Result<std::vector<WebhookInbox>> webhook_list_inboxes(WebhookServer& server) {
  load_webhook_server(server);
  std::vector<WebhookInbox> inboxes = CORV_TRY(list_inboxes(server.storage));
  // The URL of an empty id is the common prefix, worked out once and then joined to each id.
  const std::string base = inbox_capture_url(server, "");
  for (auto& inbox : inboxes) inbox.url = base + inbox.id;
  return inboxes;
}

Result<WebhookInbox> webhook_create_inbox(WebhookServer& server, std::string_view name, std::string_view slug,
                                          std::optional<WebhookResponseTemplate> response) {
  load_webhook_server(server);
  const std::string_view trimmed_name = trim_unicode_whitespace(name);
  WebhookResponseTemplate answer = response ? std::move(*response) : default_response_template();
  // Checked before the edit lock is taken, so a bad template neither waits for other edits nor
  // uses up an id.
  CORV_TRY(validate_response_template(answer));

  // From the choice of the id to the map's new entry, one create at a time.
  std::lock_guard edit(server.inbox_edit_mutex);
  WebhookInbox inbox;
  inbox.id = CORV_TRY(choose_inbox_id(server, trimmed_name, trim_unicode_whitespace(slug)));
  // The id has to be chosen first, as it stands in for an empty name: a blank name with the slug
  // "stripe-dev" gives an inbox named "stripe-dev".
  inbox.name = trimmed_name.empty() ? inbox.id : std::string(trimmed_name);
  inbox.response = std::move(answer);
  inbox.created_at = iso_timestamp_text(utc_now());
  CORV_TRY(upsert_inbox(server.storage, inbox));
  put_into_inbox_map(server, inbox);
  return with_capture_url(server, std::move(inbox));
}

Result<WebhookInbox> webhook_update_inbox(WebhookServer& server, std::string_view inbox_id, std::string_view name,
                                          WebhookResponseTemplate response) {
  load_webhook_server(server);
  std::lock_guard edit(server.inbox_edit_mutex);
  // A copy, so that the map's lock can be dropped before the database write; the edit lock keeps
  // other edits from changing the entry meanwhile.
  std::optional<WebhookInbox> current;
  {
    std::shared_lock lock(server.inboxes_mutex);
    if (auto found = server.inboxes.find(inbox_id); found != server.inboxes.end()) current = found->second;
  }
  if (!current) {
    return make_error(CoreErrorKind::NotFound, fmt::format("Webhook inbox '{}' does not exist", inbox_id));
  }
  CORV_TRY(validate_response_template(response));
  // Starting from the whole entry carries over the fields that an update does not set, such as the
  // id and created_at.
  WebhookInbox inbox = std::move(*current);
  if (const std::string_view trimmed = trim_unicode_whitespace(name); !trimmed.empty()) inbox.name = trimmed;
  inbox.response = std::move(response);
  CORV_TRY(upsert_inbox(server.storage, inbox));
  put_into_inbox_map(server, inbox);
  return with_capture_url(server, std::move(inbox));
}

Result<bool> webhook_delete_inbox(WebhookServer& server, std::string_view inbox_id) {
  load_webhook_server(server);
  std::lock_guard edit(server.inbox_edit_mutex);
  // Out of the map first, so that no capture lands in an inbox on its way out.
  std::optional<WebhookInbox> removed;
  {
    std::unique_lock lock(server.inboxes_mutex);
    if (auto found = server.inboxes.find(inbox_id); found != server.inboxes.end()) {
      removed = std::move(found->second);
      server.inboxes.erase(found);
    }
  }
  // Runs even when the map had no such id, so the answer depends on the table alone.
  auto deleted = delete_inbox_rows(server.storage, inbox_id);
  if (!deleted) {
    // Nothing was deleted: the inbox comes back, as it stands in the table.
    if (removed) put_into_inbox_map(server, *removed);
    return std::unexpected(std::move(deleted).error());
  }
  return *deleted;
}

}  // namespace corvanite
