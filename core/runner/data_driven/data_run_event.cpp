#include "core/runner/data_driven/data_run_event.h"

#include <utility>

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<DataRunStartedEvent>& describe_record(reader::tag<DataRunStartedEvent>) {
  using R = DataRunStartedEvent;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id"),
      field<&R::collection_id>("collection_id"),
      field<&R::collection_name>("collection_name"),
      field<&R::scope_label>("scope_label", Presence::Defaulted, "`Collection` or `Collection / folder`."),
      field<&R::environment_name>("environment_name"),
      field<&R::dataset_source>("dataset_source", Presence::Defaulted, "The data file, `Pasted data` or `No data`."),
      field<&R::columns>("columns"),
      field<&R::total_rows>("total_rows", Presence::Defaulted, "Iterations planned."),
      field<&R::started_at>("started_at"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunStartedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunStartedEvent)

const reader::RecordSpec<DataRunRowsEvent>& describe_record(reader::tag<DataRunRowsEvent>) {
  using R = DataRunRowsEvent;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id"),
      field<&R::rows>("rows"),
      field<&R::progress>("progress"),
      field<&R::stats>("stats"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunRowsEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunRowsEvent)

const reader::RecordSpec<DataRunFinishedEvent>& describe_record(reader::tag<DataRunFinishedEvent>) {
  using R = DataRunFinishedEvent;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id"),
      field<&R::summary>("summary"),
      field<&R::stats>("stats"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunFinishedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunFinishedEvent)

namespace {

std::vector<reader::TypeInfo> data_run_event_alternatives() {
  return {reader::Codec<DataRunStartedEvent>::type(), reader::Codec<DataRunRowsEvent>::type(),
          reader::Codec<DataRunFinishedEvent>::type()};
}

}  // namespace

reader::TypeInfo data_run_event_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "DataRunEvent", nullptr, kDataRunEventTypes, nullptr};
  type.tag = "type";
  type.alternatives = &data_run_event_alternatives;
  return type;
}

void write_data_run_event(reader::JsonWriter& w, const DataRunEvent& event) {
  w.begin_object();
  w.key("type");
  w.text(kDataRunEventTypes[event.index()]);
  std::visit(
      [&](const auto& e) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(e)>>{}), e); },
      event);
  w.end_object();
}

Result<void> send_data_run_event(const DataRunEventSink& sink, DataRunEvent event) {
  reader::JsonWriter w(kDataRunDoubles, 128);
  write_data_run_event(w, event);
  if (!sink || !sink(w.take())) {
    return make_error(CoreErrorKind::Internal, "The run's event could not be delivered: its channel is closed.");
  }
  return {};
}

}  // namespace corvanite
