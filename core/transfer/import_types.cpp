/*
 * Describes the import's data records as tables of fields, one describe_record overload for each
 * record, followed by the macro that defines its codecs. The overloads differ only in their tag
 * parameter, so the record type alone picks the table. All fields are marked Required, including
 * those that may hold no value, such as a source's error. Some fields and records also carry a
 * description text.
 */
#include "core/transfer/import_types.h"

#include "core/reader/record_table.h"

namespace corvanite::transfer {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ImportSourceInfo>& describe_record(reader::tag<ImportSourceInfo>) {
  using R = ImportSourceInfo;
  // The array's type is deduced from its elements, which therefore must share one type: CORV_FIELD
  // has to give the same type for a text, an optional and a number.
  static constexpr std::array kFields{
      CORV_FIELD(R, path, Presence::Required),
      CORV_FIELD(R, file_name, Presence::Required),
      CORV_FIELD(R, format, Presence::Required),
      CORV_FIELD(R, format_label, Presence::Required),
      CORV_FIELD(R, error, Presence::Required, "Why this file could not be read (the other files still import)."),
  };
  // Static because the function returns a reference to it, which has to stay valid after the call.
  static constexpr reader::RecordSpec<R> kSpec{"ImportSourceInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportSourceInfo)

const reader::RecordSpec<ImportCollectionInfo>& describe_record(reader::tag<ImportCollectionInfo>) {
  using R = ImportCollectionInfo;
  static constexpr std::array kFields{
      CORV_FIELD(R, name, Presence::Required),         CORV_FIELD(R, folders, Presence::Required),
      CORV_FIELD(R, requests, Presence::Required), CORV_FIELD(R, variables, Presence::Required),
      CORV_FIELD(R, has_auth, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportCollectionInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportCollectionInfo)

const reader::RecordSpec<ImportEnvironmentInfo>& describe_record(reader::tag<ImportEnvironmentInfo>) {
  using R = ImportEnvironmentInfo;
  static constexpr std::array kFields{
      CORV_FIELD(R, name, Presence::Required),
      CORV_FIELD(R, variables, Presence::Required),
      CORV_FIELD(R, secrets, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportEnvironmentInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportEnvironmentInfo)

const reader::RecordSpec<ImportPreview>& describe_record(reader::tag<ImportPreview>) {
  using R = ImportPreview;
  // The sources listed here are ImportSourceInfo records, so a change to that table also changes
  // what a preview contains.
  static constexpr std::array kFields{
      CORV_FIELD(R, sources, Presence::Required),
      CORV_FIELD(R, collections, Presence::Required),
      CORV_FIELD(R, environments, Presence::Required),
      CORV_FIELD(R, warnings, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportPreview", kFields,
                                               "What would be imported from the chosen files."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportPreview)

const reader::RecordSpec<ImportOptions>& describe_record(reader::tag<ImportOptions>) {
  using R = ImportOptions;
  // The indexes follow the order of the preview's lists: {0, 2} in collections picks the first and
  // third. They fit only while the same paths are given in the same order, as the commit reads
  // them again.
  static constexpr std::array kFields{
      CORV_FIELD(R, paths, Presence::Required),
      CORV_FIELD(R, collections, Presence::Required,
                 "Indexes into [`ImportPreview::collections`] to import."),
      CORV_FIELD(R, environments, Presence::Required,
                 "Indexes into [`ImportPreview::environments`] to import."),
      CORV_FIELD(R, format, Presence::Required, "On-disk format of the new collections."),
      field<&R::variables_as_environment>(
          "variables_as_environment", Presence::Required,
          "Collection variables become an environment named \"<collection> variables\"."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportOptions", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportOptions)

const reader::RecordSpec<ImportResult>& describe_record(reader::tag<ImportResult>) {
  using R = ImportResult;
  // Ids and names are separate lists here, whereas the preview keeps one record for each
  // collection.
  static constexpr std::array kFields{
      CORV_FIELD(R, collection_ids, Presence::Required),
      CORV_FIELD(R, collection_names, Presence::Required),
      CORV_FIELD(R, environment_names, Presence::Required),
      CORV_FIELD(R, requests, Presence::Required),
      CORV_FIELD(R, warnings, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportResult", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportResult)

}  // namespace corvanite::transfer
