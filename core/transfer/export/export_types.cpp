#include "core/transfer/export/export_types.h"

#include "core/reader/record_table.h"

namespace corvanite::transfer {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ExportOptions>& describe_record(reader::tag<ExportOptions>) {
  using R = ExportOptions;
  static constexpr std::array kFields{
      field<&R::format>("format", Presence::Required),
      field<&R::collection_ids>("collection_ids", Presence::Required),
      field<&R::environment_ids>("environment_ids", Presence::Required),
      field<&R::secrets>("secrets", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ExportOptions", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ExportOptions)

const reader::RecordSpec<ExportPlan>& describe_record(reader::tag<ExportPlan>) {
  using R = ExportPlan;
  static constexpr std::array kFields{
      field<&R::single_file>("single_file", Presence::Required),
      field<&R::file_names>("file_names", Presence::Required,
                            "Suggested file name (single file) or the files that will be created (folder)."),
      field<&R::extension>("extension", Presence::Required),
      field<&R::secrets_in_plain_text>("secrets_in_plain_text", Presence::Required,
                                       "Secret values that would be written in plain text with the chosen options."),
      field<&R::warnings>("warnings", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{
      "ExportPlan", kFields, "Where an export goes: one file (save dialog) or several (folder picker)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ExportPlan)

const reader::RecordSpec<ExportResult>& describe_record(reader::tag<ExportResult>) {
  using R = ExportResult;
  static constexpr std::array kFields{
      field<&R::files>("files", Presence::Required),
      field<&R::collections>("collections", Presence::Required),
      field<&R::environments>("environments", Presence::Required),
      field<&R::requests>("requests", Presence::Required),
      field<&R::warnings>("warnings", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ExportResult", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ExportResult)

}  // namespace corvanite::transfer
