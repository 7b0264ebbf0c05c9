#include "core/chaos/mock_event.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<MockServersEvent>& describe_record(reader::tag<MockServersEvent>) {
  static constexpr std::array kFields{field<&MockServersEvent::servers>("servers", Presence::Required)};
  static constexpr reader::RecordSpec<MockServersEvent> kSpec{
      "MockServersEvent", kFields,
      "Every mock server (created, removed, started, stopped, settings or routes changed)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockServersEvent)

const reader::RecordSpec<MockLogEvent>& describe_record(reader::tag<MockLogEvent>) {
  static constexpr std::array kFields{field<&MockLogEvent::entries>("entries", Presence::Required)};
  static constexpr reader::RecordSpec<MockLogEvent> kSpec{"MockLogEvent", kFields,
                                                          "New log rows, oldest first (batched every 60 ms)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockLogEvent)

const reader::RecordSpec<MockClearedEvent>& describe_record(reader::tag<MockClearedEvent>) {
  static constexpr std::array<reader::FieldSpec<MockClearedEvent>, 0> kFields{};
  static constexpr reader::RecordSpec<MockClearedEvent> kSpec{"MockClearedEvent", kFields, "The log was cleared."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockClearedEvent)

const reader::RecordSpec<MockPolicyEvent>& describe_record(reader::tag<MockPolicyEvent>) {
  static constexpr std::array kFields{field<&MockPolicyEvent::policy>("policy", Presence::Required)};
  static constexpr reader::RecordSpec<MockPolicyEvent> kSpec{"MockPolicyEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockPolicyEvent)

const reader::RecordSpec<MockStateEvent>& describe_record(reader::tag<MockStateEvent>) {
  static constexpr std::array kFields{field<&MockStateEvent::keys>("keys", Presence::Required)};
  static constexpr reader::RecordSpec<MockStateEvent> kSpec{
      "MockStateEvent", kFields, "The shared mock state changed (a route script, or an edit in the State tab)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockStateEvent)

namespace {

std::vector<reader::TypeInfo> mock_event_alternatives() {
  return {reader::Codec<MockServersEvent>::type(), reader::Codec<MockLogEvent>::type(),
          reader::Codec<MockClearedEvent>::type(),
          reader::Codec<MockPolicyEvent>::type(), reader::Codec<MockStateEvent>::type()};
}

}  // namespace

void write_mock_event(reader::JsonWriter& w, const MockEvent& event) {
  w.begin_object();
  w.key("type");
  w.text(kMockEventTypes[event.index()]);
  std::visit(
      [&](const auto& e) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(e)>>{}), e); },
      event);
  w.end_object();
}

std::string mock_event_json(const MockEvent& event) {
  std::size_t reserve = 128;
  if (const auto* log = std::get_if<MockLogEvent>(&event)) reserve += 512 * log->entries.size();
  if (const auto* servers = std::get_if<MockServersEvent>(&event)) reserve += 384 * servers->servers.size();
  reader::JsonWriter w(reader::DoubleForm::Decimal, reserve);
  write_mock_event(w, event);
  return w.take();
}

reader::TypeInfo mock_event_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "MockEvent", nullptr, kMockEventTypes, nullptr};
  type.doc = "Pushed to subscribers of the Mock & Chaos studio.";
  type.tag = "type";
  type.alternatives = &mock_event_alternatives;
  return type;
}

}  // namespace corvanite
