#include "core/webhook/webhook_event.h"

#include <array>
#include <string_view>

#include "core/reader/union_table.h"

namespace corvanite {


const reader::RecordSpec<WebhookHitsEvent>& describe_record(reader::tag<WebhookHitsEvent>) {
  static constexpr std::array kFields{CORV_FIELD(WebhookHitsEvent, hits)};
  static constexpr reader::RecordSpec<WebhookHitsEvent> kSpec{
      "WebhookHitsEvent", kFields, "New hits (already stored), oldest first. Batched up to 50 ms."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookHitsEvent)

const reader::RecordSpec<WebhookStatusEvent>& describe_record(reader::tag<WebhookStatusEvent>) {
  static constexpr std::array kFields{CORV_FIELD(WebhookStatusEvent, status)};
  static constexpr reader::RecordSpec<WebhookStatusEvent> kSpec{
      "WebhookStatusEvent", kFields, "The receiver started, stopped or failed to start."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookStatusEvent)

namespace {

//! The `type` of each event, in the order of WebhookEvent's alternatives.
inline constexpr std::array<std::string_view, 2> kWebhookEventTypes{"hits", "status"};

}  // namespace

const reader::UnionSpec<WebhookEvent>& describe_union(reader::tag<WebhookEvent>) {
  static constexpr reader::UnionSpec<WebhookEvent> kSpec{"WebhookEvent", "type", kWebhookEventTypes,
      "Pushed to subscribers."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(WebhookEvent)

std::string webhook_event_json(const WebhookEvent& event) {
  std::size_t reserve = 256;
  if (const auto* batch = std::get_if<WebhookHitsEvent>(&event)) reserve += 384 * batch->hits.size();
  reader::JsonWriter w(reader::DoubleForm::Decimal, reserve);
  reader::Codec<WebhookEvent>::write(w, event);
  return w.take();
}

}  // namespace corvanite
