#include "desktop/commands/webhook_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/webhook/hit_store.h"
#include "core/webhook/inbox_commands.h"
#include "core/webhook/receiver.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

// Every body works on the database, so each runs on the blocking pool.

Result<std::vector<WebhookInbox>> list_webhook_inboxes(const CoreEngine& engine) {
  return webhook_list_inboxes(*engine.webhook);
}

Result<WebhookInbox> create_webhook_inbox(const CoreEngine& engine, std::string name, std::string slug,
                                          std::optional<WebhookResponseTemplate> response) {
  return webhook_create_inbox(*engine.webhook, name, slug, std::move(response));
}

Result<WebhookInbox> update_webhook_inbox(const CoreEngine& engine, std::string inbox_id, std::string name,
                                          WebhookResponseTemplate response) {
  return webhook_update_inbox(*engine.webhook, inbox_id, name, std::move(response));
}

Result<bool> delete_webhook_inbox(const CoreEngine& engine, std::string inbox_id) {
  return webhook_delete_inbox(*engine.webhook, inbox_id);
}

Result<std::vector<WebhookHitSummary>> list_inbox_hits(const CoreEngine& engine, std::string inbox_id,
                                                       std::uint32_t limit) {
  return list_webhook_hits(engine.storage, inbox_id, limit);
}

Result<bool> delete_inbox_hit(const CoreEngine& engine, std::string hit_id) {
  return delete_webhook_hit(engine.storage, hit_id);
}

Result<std::uint32_t> clear_inbox_hits(const CoreEngine& engine, std::string inbox_id) {
  return clear_webhook_hits(engine.storage, inbox_id);
}

}  // namespace

std::vector<CommandRow> webhook_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&list_webhook_inboxes>>("webhook_list_inboxes", {}, ""));
  rows.push_back(bind_command<on_blocking_pool<&create_webhook_inbox>>("webhook_create_inbox",
                                                                       {"name", "slug", "response"}, ""));
  rows.push_back(bind_command<on_blocking_pool<&update_webhook_inbox>>(
      "webhook_update_inbox", {"inboxId", "name", "response"},
      "Rename an inbox (empty name = keep) and set its response template."));
  rows.push_back(bind_command<on_blocking_pool<&delete_webhook_inbox>>("webhook_delete_inbox", {"inboxId"}, ""));
  rows.push_back(bind_command<on_blocking_pool<&list_inbox_hits>>("webhook_list_hits", {"inboxId", "limit"},
                                                                  "Newest hits of an inbox first."));
  rows.push_back(bind_command<on_blocking_pool<&delete_inbox_hit>>("webhook_delete_hit", {"hitId"}, ""));
  rows.push_back(bind_command<on_blocking_pool<&clear_inbox_hits>>("webhook_clear_hits", {"inboxId"}, ""));
  return rows;
}

}  // namespace corvanite::desktop
