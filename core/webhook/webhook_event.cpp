#include "core/webhook/webhook_event.h"

#include <array>
#include <string_view>

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;

const reader::RecordSpec<WebhookHitsEvent>& describe_record(reader::tag<WebhookHitsEvent>) {
  static constexpr std::array kFields{field<&WebhookHitsEvent::hits>("hits")};
  static constexpr reader::RecordSpec<WebhookHitsEvent> kSpec{
      "WebhookHitsEvent", kFields, "New hits (already stored), oldest first. Batched up to 50 ms."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookHitsEvent)

const reader::RecordSpec<WebhookStatusEvent>& describe_record(reader::tag<WebhookStatusEvent>) {
  static constexpr std::array kFields{field<&WebhookStatusEvent::status>("status")};
  static constexpr reader::RecordSpec<WebhookStatusEvent> kSpec{
      "WebhookStatusEvent", kFields, "The receiver started, stopped or failed to start."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookStatusEvent)

namespace {

//! The `type` of each event, in the order of WebhookEvent's alternatives.
inline constexpr std::array<std::string_view, 2> kWebhookEventTypes{"hits", "status"};

std::vector<reader::TypeInfo> webhook_event_alternatives() {
  return {reader::Codec<WebhookHitsEvent>::type(), reader::Codec<WebhookStatusEvent>::type()};
}

}  // namespace

void write_webhook_event(reader::JsonWriter& w, const WebhookEvent& event) {
  w.begin_object();
  w.key("type");
  w.text(kWebhookEventTypes[event.index()]);
  std::visit([&](const auto& e) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(e)>>{}), e); },
             event);
  w.end_object();
}

std::string webhook_event_json(const WebhookEvent& event) {
  std::size_t reserve = 256;
  if (const auto* batch = std::get_if<WebhookHitsEvent>(&event)) reserve += 384 * batch->hits.size();
  reader::JsonWriter w(reader::DoubleForm::Decimal, reserve);
  write_webhook_event(w, event);
  return w.take();
}

reader::TypeInfo webhook_event_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "WebhookEvent", nullptr, kWebhookEventTypes, nullptr};
  type.doc = "Pushed to subscribers.";
  type.tag = "type";
  type.alternatives = &webhook_event_alternatives;
  return type;
}

}  // namespace corvanite
