/*
 * Describes the messages of a run's event feed as field tables and sends them as JSON text. The
 * record tables name each variant's keys, and the union table adds the `type` key that tells them
 * apart. send_data_run_event() writes the event through the union codec and passes the text to the
 * sink, turning a refusal into an Internal error. The tables are function statics, so the
 * references returned to them stay valid.
 */
#include "core/runner/data_driven/data_run_event.h"

#include <utility>

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<DataRunStartedEvent>& describe_record(reader::tag<DataRunStartedEvent>) {
  using R = DataRunStartedEvent;
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id),
      CORV_FIELD(R, collection_id),
      CORV_FIELD(R, collection_name),
      CORV_FIELD(R, scope_label, Presence::Defaulted, "`Collection` or `Collection / folder`."),
      CORV_FIELD(R, environment_name),
      CORV_FIELD(R, dataset_source, Presence::Defaulted, "The data file, `Pasted data` or `No data`."),
      CORV_FIELD(R, columns),
      CORV_FIELD(R, total_rows, Presence::Defaulted, "Iterations planned."),
      CORV_FIELD(R, started_at),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunStartedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunStartedEvent)

const reader::RecordSpec<DataRunRowsEvent>& describe_record(reader::tag<DataRunRowsEvent>) {
  using R = DataRunRowsEvent;
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id),
      CORV_FIELD(R, rows),
      CORV_FIELD(R, progress),
      CORV_FIELD(R, stats),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunRowsEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunRowsEvent)

const reader::RecordSpec<DataRunFinishedEvent>& describe_record(reader::tag<DataRunFinishedEvent>) {
  using R = DataRunFinishedEvent;
  // record_error is left out of the text when it has no value, so a reader must take a missing key
  // to mean that the record is stored.
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id),
      CORV_FIELD(R, summary),
      CORV_FIELD(R, stats),
      CORV_FIELD_OMITTED_AT_DEFAULT(
          R, record_error, "Why the run is not in the run history yet: its record waits for the database, or could not be "
             "stored. Absent when it is stored."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DataRunFinishedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DataRunFinishedEvent)

const reader::UnionSpec<DataRunEvent>& describe_union(reader::tag<DataRunEvent>) {
  // Names and alternatives are paired by position: a new or moved alternative of DataRunEvent
  // needs the same change in kDataRunEventTypes, or events go out under the wrong `type`.
  static constexpr reader::UnionSpec<DataRunEvent> kSpec{"DataRunEvent", "type", kDataRunEventTypes};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(DataRunEvent)

Result<void> send_data_run_event(const DataRunEventSink& sink, DataRunEvent event) {
  reader::JsonWriter w(kDataRunDoubles, 128);
  reader::Codec<DataRunEvent>::write(w, event);
  // The empty sink is tested first because calling an empty std::function throws; it is reported
  // like a closed channel.
  if (!sink || !sink(w.take())) {
    return make_error(CoreErrorKind::Internal, "The run's event could not be delivered: its channel is closed.");
  }
  return {};
}

}  // namespace corvanite
