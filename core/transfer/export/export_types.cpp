/*
 * Builds the static tables through which the reader layer knows the members of the three export
 * records. Overloads of describe_record are told apart by their tag argument alone, and each
 * returns a reference to a table that lives as long as the program. A member added to one of the
 * structs needs its own CORV_FIELD row here, as nothing in this code derives the rows from the
 * struct.
 */
#include "core/transfer/export/export_types.h"

#include "core/reader/record_table.h"

namespace corvanite::transfer {

using reader::Presence;

const reader::RecordSpec<ExportOptions>& describe_record(reader::tag<ExportOptions>) {
  using R = ExportOptions;
  static constexpr std::array kFields{
      CORV_FIELD(R, format, Presence::Required),
      CORV_FIELD(R, collection_ids, Presence::Required),
      CORV_FIELD(R, environment_ids, Presence::Required),
      CORV_FIELD(R, secrets, Presence::Required),
  };
  // Static storage is required, since the function returns a reference: a local table would be
  // gone before the caller could read it.
  static constexpr reader::RecordSpec<R> kSpec{"ExportOptions", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ExportOptions)

const reader::RecordSpec<ExportPlan>& describe_record(reader::tag<ExportPlan>) {
  using R = ExportPlan;
  // Two rows carry a text as well, because their names alone do not say what they hold: file_names
  // changes its meaning with single_file.
  static constexpr std::array kFields{
      CORV_FIELD(R, single_file, Presence::Required),
      CORV_FIELD(R, file_names, Presence::Required,
                 "Suggested file name (single file) or the files that will be created (folder)."),
      CORV_FIELD(R, extension, Presence::Required),
      CORV_FIELD(R, secrets_in_plain_text, Presence::Required,
                 "Secret values that would be written in plain text with the chosen options."),
      CORV_FIELD(R, warnings, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{
      "ExportPlan", kFields, "Where an export goes: one file (save dialog) or several (folder picker)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ExportPlan)

const reader::RecordSpec<ExportResult>& describe_record(reader::tag<ExportResult>) {
  using R = ExportResult;
  static constexpr std::array kFields{
      CORV_FIELD(R, files, Presence::Required),
      CORV_FIELD(R, collections, Presence::Required),
      CORV_FIELD(R, environments, Presence::Required),
      CORV_FIELD(R, requests, Presence::Required),
      CORV_FIELD(R, warnings, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ExportResult", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ExportResult)

}  // namespace corvanite::transfer
