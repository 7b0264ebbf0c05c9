#pragma once
// An engine on a fresh data directory with the webhook receiver's helpers: hits as a
// capture hands them to the store, inbox rows written straight into the table, and a
// receiver built anew over the same database, as the next process would build it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/webhook/hit_store.h"
#include "core/webhook/receiver.h"
#include "tests/support/engine_fixture.h"

namespace corvanite::testing {

class WebhookFixture : public EngineFixture {
 public:
  //! A captured hit of `inbox_id` with `body` as its stored bytes.
  static CapturedHit captured_hit(const std::string& inbox_id, const std::string& id, std::string body = "{}",
                                  std::string received_at = "2026-12-28T02:00:00.000Z") {
    CapturedHit captured;
    StoredHit& hit = captured.hit;
    hit.summary.id = id;
    hit.summary.inbox_id = inbox_id;
    hit.summary.received_at = std::move(received_at);
    hit.summary.method = "POST";
    hit.summary.path = "/";
    hit.summary.client_ip = "127.0.0.1";
    hit.summary.content_type = "application/json";
    hit.summary.body_size = static_cast<std::uint32_t>(body.size());
    hit.summary.body_kind = body.empty() ? WebhookBodyKind::Empty : WebhookBodyKind::Json;
    hit.summary.response_status = 200;
    hit.summary.header_count = 1;
    hit.url = "http://127.0.0.1:45125/wh/" + inbox_id;
    hit.http_version = "HTTP/1.1";
    hit.headers = {{"", "Content-Type", "application/json", "", true}};
    captured.body = std::make_shared<const std::string>(std::move(body));
    return captured;
  }

  //! `count` hits of one inbox, ids "<prefix>-<n>" from n = first.
  static std::vector<CapturedHit> hit_batch(const std::string& inbox_id, const std::string& prefix, int count,
                                            int first = 0) {
    std::vector<CapturedHit> hits;
    hits.reserve(static_cast<std::size_t>(count));
    for (int n = first; n < first + count; ++n) hits.push_back(captured_hit(inbox_id, fmt::format("{}-{}", prefix, n)));
    return hits;
  }

 protected:
  void insert_inbox_row(const std::string& id, const std::string& created_at = "2026-12-28T00:00:00.000Z") {
    exec_sql(fmt::format("INSERT INTO webhook_inboxes (id, name, config_json, created_at) "
                         "VALUES ('{}', 'Inbox {}', '{{\"status\":200}}', '{}')",
                         id, id, created_at));
  }

  //! A receiver over the same database and folder, loaded from scratch.
  std::shared_ptr<WebhookServer> restarted_receiver() {
    return new_webhook_server(clone_storage(engine.storage), dir.path() / "webhooks" / "attachments");
  }

  //! The ids of the inbox's stored hits, most recently stored first.
  std::vector<std::string> stored_hit_ids(const std::string& inbox_id) {
    auto hits = list_webhook_hits(engine.storage, inbox_id, kMaxHitsPerInbox);
    EXPECT_TRUE(hits.has_value());
    std::vector<std::string> ids;
    if (hits) {
      for (const auto& hit : *hits) ids.push_back(hit.id);
    }
    return ids;
  }
};

}  // namespace corvanite::testing
