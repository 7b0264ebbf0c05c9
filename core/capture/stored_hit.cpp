#include "core/capture/stored_hit.h"

#include "core/reader/json_writer.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<WebhookTiming>& describe_record(reader::tag<WebhookTiming>) {
  static constexpr std::array kFields{
      CORV_FIELD(WebhookTiming, body_read_us, Presence::Required, "Reading the request body."),
      field<&WebhookTiming::handled_us>(
          "handled_us", Presence::Required,
          "From the request head to the response being ready (without the configured delay)."),
      CORV_FIELD(WebhookTiming, delay_ms, Presence::Required, "Configured response delay that was applied."),
  };
  static constexpr reader::RecordSpec<WebhookTiming> kSpec{"WebhookTiming", kFields,
                                                           "Microsecond timing of one captured request."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookTiming)

const reader::RecordSpec<WebhookHitSummary>& describe_record(reader::tag<WebhookHitSummary>) {
  static constexpr std::array kFields{
      CORV_FIELD(WebhookHitSummary, id, Presence::Required),
      CORV_FIELD(WebhookHitSummary, inbox_id, Presence::Required),
      CORV_FIELD(WebhookHitSummary, received_at, Presence::Required, "RFC 3339 with milliseconds."),
      CORV_FIELD(WebhookHitSummary, method, Presence::Required),
      CORV_FIELD(WebhookHitSummary, path, Presence::Required, "Path after `/wh/<inbox>` (`/` when none)."),
      CORV_FIELD(WebhookHitSummary, query, Presence::Required, "Raw query string without `?` (may be empty)."),
      CORV_FIELD(WebhookHitSummary, client_ip, Presence::Required),
      CORV_FIELD(WebhookHitSummary, content_type, Presence::Required),
      CORV_FIELD(WebhookHitSummary, body_size, Presence::Required, "Size of the body as received."),
      CORV_FIELD(WebhookHitSummary, body_kind, Presence::Required),
      CORV_FIELD(WebhookHitSummary, response_status, Presence::Required),
      CORV_FIELD(WebhookHitSummary, header_count, Presence::Required),
      field<&WebhookHitSummary::event>(
          "event", Presence::MayBeAbsent,
          "Event name, from a provider header (`X-GitHub-Event`, `X-Shopify-Topic`, ...) or a\n"
          "top-level `type` / `event` field of the body (`invoice.paid`)."),
      field<&WebhookHitSummary::source>(
          "source", Presence::MayBeAbsent,
          "Who sent it, from signature / event headers or the `User-Agent` (`Stripe`, `GitHub`, `curl/8.5.0`)."),
  };
  static constexpr reader::RecordSpec<WebhookHitSummary> kSpec{"WebhookHitSummary", kFields,
                                                               "One captured request, as listed in the live feed."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookHitSummary)

const reader::RecordSpec<StoredHit>& describe_record(reader::tag<StoredHit>) {
  static constexpr std::array kFields{
      CORV_FIELD(StoredHit, summary, Presence::Required),
      CORV_FIELD(StoredHit, url, Presence::Required, "Full URL as the sender used it."),
      CORV_FIELD(StoredHit, http_version, Presence::Required),
      CORV_FIELD(StoredHit, headers, Presence::Required),
      CORV_FIELD(StoredHit, timing, Presence::Required),
      CORV_FIELD(StoredHit, response_headers),
      CORV_FIELD(StoredHit, response_body, Presence::Defaulted,
                 "The rendered response body that was sent back (up to 64 KB)."),
  };
  static constexpr reader::RecordSpec<StoredHit> kSpec{"StoredHit", kFields,
                                                       "A captured request as stored, without its body."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StoredHit)

std::string stored_hit_json(const StoredHit& hit) {
  // Room for the whole text at once as a hit usually writes it: the summary and the
  // rows' keys and punctuation in about 512 bytes, and each row's texts with about 60.
  std::size_t room = 512 + hit.url.size() + hit.response_body.size();
  for (const auto* rows : {&hit.headers, &hit.response_headers}) {
    for (const auto& row : *rows) {
      room += 60 + row.id.size() + row.key.size() + row.value.size() + row.description.size();
    }
  }
  reader::JsonWriter w(reader::DoubleForm::Decimal, room);
  reader::Codec<StoredHit>::write(w, hit);
  return w.take();
}

Result<StoredHit> parse_stored_hit(std::string_view json_text) {
  return reader::read_json_text<StoredHit>(json_text, reader::ReadMode::Stored);
}

}  // namespace corvanite
