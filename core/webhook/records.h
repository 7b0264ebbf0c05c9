#pragma once
// The records of the webhook inboxes: an inbox with the answer it gives, and the
// receiver's settings (their stored form under `webhook.server`) and live status. A
// captured request as listed and as stored (WebhookHitSummary, StoredHit) is the
// capture's (core/capture/stored_hit.h). Their field tables drive the stored-form and
// command readers, the compact JSON writers and the type descriptions; the fields'
// meanings are documented in the tables (records.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/models/local_servers.h"
#include "core/models/rows.h"
#include "core/reader/type_tags.h"
#include "core/capture/stored_hit.h"

namespace corvanite {

//! What an inbox answers to every captured request. A template read from JSON needs
//! `status`; the other fields read as these defaults when absent.
struct WebhookResponseTemplate {
  std::uint16_t status = 200;
  std::vector<KeyValueRow> headers;
  std::string body;
  std::uint32_t delay_ms = 0;
  bool cors = true;
  bool operator==(const WebhookResponseTemplate&) const = default;
};

//! One capture URL, `/wh/<id>`, with its template. `hit_count` and `last_hit_at` are
//! counted when inboxes are listed; `url` is set for replies only and never stored.
struct WebhookInbox {
  std::string id;
  std::string name;
  WebhookResponseTemplate response;
  std::string created_at;
  std::uint32_t hit_count = 0;
  std::optional<std::string> last_hit_at;
  std::string url;
  bool operator==(const WebhookInbox&) const = default;
};

struct WebhookServerSettings {
  std::uint16_t port = kDefaultWebhookPort;
  bool listen_all = false;
  bool autostart = true;
  bool operator==(const WebhookServerSettings&) const = default;
};

struct WebhookServerStatus {
  bool running = false;
  std::uint16_t port = kDefaultWebhookPort;  //!< the bound port while running, else the configured one
  bool listen_all = false;
  bool autostart = true;
  std::string base_url;  //!< always the loopback address, also while listening on every interface
  std::optional<std::string> error;
  std::uint32_t requests_handled = 0;
  bool operator==(const WebhookServerStatus&) const = default;
};

CORV_DECLARE_RECORD(WebhookResponseTemplate);
CORV_DECLARE_RECORD(WebhookInbox);
CORV_DECLARE_RECORD(WebhookServerSettings);
CORV_DECLARE_RECORD(WebhookServerStatus);

// ---- response templates ----

//! Longest wait a template may ask for before answering.
inline constexpr std::uint32_t kMaxResponseDelayMs = 60'000;

//! Status 200, one enabled `Content-Type: application/json` row (id "h-content-type"),
//! the body `{"received": true}`, no delay, CORS on.
WebhookResponseTemplate default_response_template();

//! InvalidConfig when the status is outside 100-999, the delay above 60000 ms, or an
//! enabled row with a non-blank key (trimmed) is no valid header name; in that order.
Status validate_response_template(const WebhookResponseTemplate& response);

//! Compact JSON, keys in declared order: the `config_json` column.
std::string response_template_json(const WebhookResponseTemplate& response);

//! A stored `config_json`; nothing when the text is not a readable template.
std::optional<WebhookResponseTemplate> read_stored_response_template(std::string_view json_text);

// ---- receiver settings and status ----

//! The settings under the key `webhook.server`.
inline constexpr std::string_view kWebhookSettingsKey = "webhook.server";

//! The stored form: an object (`port` required, unknown keys skipped, a repeated key
//! refused) or an array [port, listen_all, autostart] of one to three values. Nothing
//! when the text cannot be read so.
std::optional<WebhookServerSettings> read_stored_webhook_settings(std::string_view json_text);

//! Compact JSON in the order port, listen_all, autostart.
std::string webhook_settings_json(const WebhookServerSettings& settings);

//! Compact JSON of a status, the reply of the receiver's commands.
std::string webhook_status_json(const WebhookServerStatus& status);

// ---- hits ----

//! Hits kept per inbox, and the most a listing returns.
inline constexpr std::uint32_t kMaxHitsPerInbox = 2000;


}  // namespace corvanite
