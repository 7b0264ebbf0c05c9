#include "core/chaos/mock_event.h"

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<MockServersEvent>& describe_record(reader::tag<MockServersEvent>) {
  static constexpr std::array kFields{CORV_FIELD(MockServersEvent, servers, Presence::Required)};
  static constexpr reader::RecordSpec<MockServersEvent> kSpec{
      "MockServersEvent", kFields,
      "Every mock server (created, removed, started, stopped, settings or routes changed)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockServersEvent)

const reader::RecordSpec<MockLogEvent>& describe_record(reader::tag<MockLogEvent>) {
  static constexpr std::array kFields{CORV_FIELD(MockLogEvent, entries, Presence::Required)};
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
  static constexpr std::array kFields{CORV_FIELD(MockPolicyEvent, policy, Presence::Required)};
  static constexpr reader::RecordSpec<MockPolicyEvent> kSpec{"MockPolicyEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockPolicyEvent)

const reader::RecordSpec<MockStateEvent>& describe_record(reader::tag<MockStateEvent>) {
  static constexpr std::array kFields{CORV_FIELD(MockStateEvent, keys, Presence::Required)};
  static constexpr reader::RecordSpec<MockStateEvent> kSpec{
      "MockStateEvent", kFields, "The shared mock state changed (a route script, or an edit in the State tab)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockStateEvent)

const reader::UnionSpec<MockEvent>& describe_union(reader::tag<MockEvent>) {
  static constexpr reader::UnionSpec<MockEvent> kSpec{"MockEvent", "type", kMockEventTypes,
      "Pushed to subscribers of the Mock & Chaos studio."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(MockEvent)

std::string mock_event_json(const MockEvent& event) {
  std::size_t reserve = 128;
  if (const auto* log = std::get_if<MockLogEvent>(&event)) reserve += 512 * log->entries.size();
  if (const auto* servers = std::get_if<MockServersEvent>(&event)) reserve += 384 * servers->servers.size();
  reader::JsonWriter w(reader::DoubleForm::Decimal, reserve);
  reader::Codec<MockEvent>::write(w, event);
  return w.take();
}

}  // namespace corvanite
