/*
 * Describes the records of a script report to the record reader as constant tables, from which
 * each type's fields, their presence rules and their help texts are read. There is one
 * `describe_record` overload per record type, picked by the type of its empty tag argument, and a
 * codec macro for the same type follows each. The report itself comes last and holds lists of the
 * smaller records. Its `next_request` row is the one that gets a presence rule of its own.
 */
#include "core/http/script_report.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ScriptConsoleEntry>& describe_record(reader::tag<ScriptConsoleEntry>) {
  using R = ScriptConsoleEntry;
  // The rows follow the order in which the struct declares its members, as they do in the other
  // tables here.
  static constexpr std::array kFields{
      CORV_FIELD(R, phase),
      CORV_FIELD(R, level, Presence::Defaulted, "`log`, `info`, `warn`, `error` or `debug`."),
      CORV_FIELD(R, message),
  };
  // The record's name is a plain string, so renaming the struct does not change it.
  static constexpr reader::RecordSpec<R> kSpec{"ScriptConsoleEntry", kFields, "One `console.*` call."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptConsoleEntry)

const reader::RecordSpec<ScriptPhaseReport>& describe_record(reader::tag<ScriptPhaseReport>) {
  using R = ScriptPhaseReport;
  static constexpr std::array kFields{
      CORV_FIELD(R, phase),
      CORV_FIELD(R, duration_ms),
      CORV_FIELD(R, error),
      CORV_FIELD(R, error_line, Presence::Defaulted, "Line in the script where the error happened, when known."),
      CORV_FIELD(R, timed_out),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptPhaseReport", kFields, "How one phase went."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptPhaseReport)

const reader::RecordSpec<ScriptVariableChange>& describe_record(reader::tag<ScriptVariableChange>) {
  using R = ScriptVariableChange;
  // `scope` and `change` are plain strings in the struct. Their permitted words stand only in
  // descriptions, so no type stops a new word, and the texts here and in the header must be kept
  // in step by hand.
  static constexpr std::array kFields{
      CORV_FIELD(R, phase),
      CORV_FIELD(R, scope, Presence::Defaulted, "`local`, `environment`, `collection` or `globals`."),
      CORV_FIELD(R, key),
      CORV_FIELD(R, change, Presence::Defaulted, "`set` or `unset`."),
      CORV_FIELD(R, value_preview, Presence::Defaulted, "Start of the new value (secrets are masked)."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptVariableChange", kFields, "A variable a script set or removed."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptVariableChange)

const reader::RecordSpec<NextRequest>& describe_record(reader::tag<NextRequest>) {
  // An empty `target` is a meaningful value, not a missing one: with "Login" that request runs
  // next, with none the iteration ends, and a script that never made the call has no `NextRequest`
  // at all.
  static constexpr std::array kFields{
      field<&NextRequest::target>(
          "target", Presence::Defaulted,
          "The request to run next (name or id); `None` (`setNextRequest(null)`) ends the iteration."),
  };
  static constexpr reader::RecordSpec<NextRequest> kSpec{"NextRequest", kFields,
                                                         "What `pm.execution.setNextRequest(...)` asked for."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(NextRequest)

namespace {

// A missing `next_request` means no call; the writers leave the key out then.
bool next_request_absent(const ScriptReport& report) { return !report.next_request.has_value(); }

}  // namespace

const reader::RecordSpec<ScriptReport>& describe_record(reader::tag<ScriptReport>) {
  using R = ScriptReport;
  // The row is adjusted in a lambda run at compile time, because `kFields` is constexpr and needs
  // a finished constant. It must therefore be defined before the table.
  static constexpr auto kNextRequest = [] {
    auto row = field<&R::next_request>(
        "next_request", Presence::Defaulted,
        "`pm.execution.setNextRequest(...)` was called (the last call wins). Only the Collection Runner acts on it.");
    // Overrides the `Defaulted` passed to `field` just above; this is the presence the table ends
    // up with.
    row.presence = Presence::MayBeAbsent;
    // The test receives the whole report, not the field. After `setNextRequest(null)` the outer
    // optional is set and only its target is empty, so the row does not count as absent and the
    // request to stop is kept.
    row.is_default = &next_request_absent;
    return row;
  }();
  static constexpr std::array kFields{
      CORV_FIELD(R, phases),
      CORV_FIELD(R, console),
      CORV_FIELD(R, tests),
      CORV_FIELD(R, variable_changes),
      CORV_FIELD(R, environment_changed, Presence::Defaulted,
                 "The active environment was changed (the UI reloads it)."),
      kNextRequest,
  };
  static constexpr reader::RecordSpec<R> kSpec{
      "ScriptReport", kFields, "Everything the scripts of one send did (shown in the Test Results and Console tabs)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptReport)

}  // namespace corvanite
