/*
 * Ties the webhook records to their JSON form and keeps the limits of an inbox's answer template.
 * Each describe_record overload hands out one static field table, and the reading and writing
 * functions at the end pass through the reader library, which works from these tables. A field
 * added to one of the structs therefore needs an entry in its table to take part in the JSON.
 * Reading and checking are separate steps: the read_stored functions turn text into a record,
 * while the limits on status, delay and header names are applied by validate_response_template,
 * which a caller has to call itself.
 */
#include "core/webhook/records.h"

#include <fmt/core.h>

#include "core/http/request_head.h"
#include "core/reader/json_writer.h"
#include "core/reader/record_table.h"
#include "core/util/text.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<WebhookResponseTemplate>& describe_record(reader::tag<WebhookResponseTemplate>) {
  // `status` is the one required entry, so `{"status": 204}` is a complete template: it reads with
  // no rows, an empty body, no delay and CORS on, the defaults of the struct. Making another entry
  // required would turn stored templates that lack it into unreadable ones.
  static constexpr std::array kFields{
      CORV_FIELD(WebhookResponseTemplate, status, Presence::Required),
      CORV_FIELD(WebhookResponseTemplate, headers, Presence::MayBeAbsent),
      field<&WebhookResponseTemplate::body>(
          "body", Presence::MayBeAbsent,
          "May use `{{$uuid}}`, `{{$timestamp}}`, `{{request.method}}`, `{{request.json.<key>}}`, ..."),
      field<&WebhookResponseTemplate::delay_ms>(
          "delay_ms", Presence::MayBeAbsent,
          "Wait this long before answering (simulates a slow consumer). Max 60,000 ms."),
      field<&WebhookResponseTemplate::cors>(
          "cors", Presence::MayBeAbsent,
          "Add `Access-Control-Allow-*` headers (and answer CORS preflights) so browsers can post."),
  };
  // The spec refers to kFields and is returned by reference, so both have to be static; as plain
  // locals they would be gone when the caller reads them.
  static constexpr reader::RecordSpec<WebhookResponseTemplate> kSpec{
      "WebhookResponseTemplate", kFields, "What an inbox answers to every captured request."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookResponseTemplate)

const reader::RecordSpec<WebhookInbox>& describe_record(reader::tag<WebhookInbox>) {
  // The three entries that may be absent are those filled in outside the stored inbox: the count
  // and the time come from a listing, the URL from building a reply. An inbox read without them
  // gets 0, no time and an empty URL.
  static constexpr std::array kFields{
      CORV_FIELD(WebhookInbox, id, Presence::Required,
                 "URL slug: the inbox answers on `/wh/<id>` (`stripe-dev`, `default`, ...)."),
      CORV_FIELD(WebhookInbox, name, Presence::Required),
      CORV_FIELD(WebhookInbox, response, Presence::Required),
      CORV_FIELD(WebhookInbox, created_at, Presence::Required),
      CORV_FIELD(WebhookInbox, hit_count, Presence::MayBeAbsent, "Captured hits currently stored."),
      field<&WebhookInbox::last_hit_at>(
          "last_hit_at", Presence::MayBeAbsent,
          "When the newest stored hit arrived (RFC 3339), `None` when the inbox is empty."),
      field<&WebhookInbox::url>(
          "url", Presence::MayBeAbsent,
          "Capture URL: `http://127.0.0.1:<receiver port>/wh/<id>` (the port is 45125 unless set otherwise)."),
  };
  static constexpr reader::RecordSpec<WebhookInbox> kSpec{
      "WebhookInbox", kFields, "A webhook inbox: one capture URL with its response template."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookInbox)

const reader::RecordSpec<WebhookServerSettings>& describe_record(reader::tag<WebhookServerSettings>) {
  // The order of the entries is part of the stored form, since settings may also be stored as an
  // array read by position: `[45125, true]` sets the port and listen_all and leaves autostart at
  // its default. Swapping entries would change what such stored arrays mean, so a new field
  // belongs at the end.
  static constexpr std::array kFields{
      CORV_FIELD(WebhookServerSettings, port, Presence::Required),
      field<&WebhookServerSettings::listen_all>(
          "listen_all", Presence::MayBeAbsent,
          "Listen on every interface (`0.0.0.0`) so phones, VMs and containers can reach it."),
      field<&WebhookServerSettings::autostart>(
          "autostart", Presence::MayBeAbsent,
          "Start the receiver when Corvanite starts (set when you start it, cleared when you stop it)."),
  };
  static constexpr reader::RecordSpec<WebhookServerSettings> kSpec{
      "WebhookServerSettings", kFields, "Receiver settings (stored in `app_settings`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookServerSettings)

const reader::RecordSpec<WebhookServerStatus>& describe_record(reader::tag<WebhookServerStatus>) {
  static constexpr std::array kFields{
      CORV_FIELD(WebhookServerStatus, running, Presence::Required),
      CORV_FIELD(WebhookServerStatus, port, Presence::Required),
      CORV_FIELD(WebhookServerStatus, listen_all, Presence::Required),
      CORV_FIELD(WebhookServerStatus, autostart, Presence::Required),
      CORV_FIELD(WebhookServerStatus, base_url, Presence::Required,
                 "`http://127.0.0.1:<port>`: always the loopback address."),
      CORV_FIELD(WebhookServerStatus, error, Presence::Required, "Why the last start failed (port in use, ...)."),
      CORV_FIELD(WebhookServerStatus, requests_handled, Presence::Required,
                 "Requests answered since the receiver started."),
  };
  static constexpr reader::RecordSpec<WebhookServerStatus> kSpec{"WebhookServerStatus", kFields,
                                                                 "Live receiver state."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookServerStatus)

WebhookResponseTemplate default_response_template() {
  WebhookResponseTemplate response;
  response.status = 200;
  // The row's values are id, key, value, description and enabled, in that order.
  response.headers.push_back(KeyValueRow{"h-content-type", "Content-Type", "application/json", "", true});
  response.body = R"({"received": true})";
  response.delay_ms = 0;
  response.cors = true;
  return response;
}

// Returns the first failure found, so a template with several problems reports one at a time. Both
// bounds are inclusive: status 100 and 999 pass while 99 and 1000 fail, and a delay of 60000 ms
// passes while 60001 fails.
Status validate_response_template(const WebhookResponseTemplate& response) {
  if (response.status < 100 || response.status > 999) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("{} is not a valid HTTP status code (100-999)", response.status));
  }
  if (response.delay_ms > kMaxResponseDelayMs) {
    // The number is written out in the message, so it has to be changed together with
    // kMaxResponseDelayMs.
    return make_error(CoreErrorKind::InvalidConfig, "The delay can be at most 60000 ms");
  }
  for (const auto& row : response.headers) {
    const std::string_view key = trim_unicode_whitespace(row.key);
    // Rows that are switched off or have a blank key are skipped because render_template_headers
    // drops them by the same test. A half-typed name in a disabled row thus does not keep the
    // template from being accepted.
    if (!row.enabled || key.empty()) continue;
    if (!is_valid_header_name(key)) {
      // The check runs on the trimmed key, but the message quotes the key as entered.
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}' is not a valid header name", row.key));
    }
  }
  return {};
}

std::string response_template_json(const WebhookResponseTemplate& response) { return reader::to_json_text(response); }

// The reader's error is dropped, so a caller learns that the text is unreadable but not why. The
// limits are not checked here, which is why render_webhook_response bounds the status and the
// delay again.
std::optional<WebhookResponseTemplate> read_stored_response_template(std::string_view json_text) {
  auto response = reader::read_json_text<WebhookResponseTemplate>(json_text, reader::ReadMode::Stored);
  if (!response) return std::nullopt;
  return std::move(*response);
}

std::optional<WebhookServerSettings> read_stored_webhook_settings(std::string_view json_text) {
  auto settings = reader::read_json_text<WebhookServerSettings>(json_text, reader::ReadMode::Stored);
  // Moves the record out of the local result, which is not used again, instead of copying it.
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

std::string webhook_settings_json(const WebhookServerSettings& settings) { return reader::to_json_text(settings); }

std::string webhook_status_json(const WebhookServerStatus& status) { return reader::to_json_text(status); }

}  // namespace corvanite
