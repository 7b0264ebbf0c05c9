#include "core/transfer/import_types.h"

#include "core/reader/record_table.h"

namespace corvanite::transfer {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ImportSourceInfo>& describe_record(reader::tag<ImportSourceInfo>) {
  using R = ImportSourceInfo;
  static constexpr std::array kFields{
      field<&R::path>("path", Presence::Required),
      field<&R::file_name>("file_name", Presence::Required),
      field<&R::format>("format", Presence::Required),
      field<&R::format_label>("format_label", Presence::Required),
      field<&R::error>("error", Presence::Required, "Why this file could not be read (the other files still import)."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportSourceInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportSourceInfo)

const reader::RecordSpec<ImportCollectionInfo>& describe_record(reader::tag<ImportCollectionInfo>) {
  using R = ImportCollectionInfo;
  static constexpr std::array kFields{
      field<&R::name>("name", Presence::Required),         field<&R::folders>("folders", Presence::Required),
      field<&R::requests>("requests", Presence::Required), field<&R::variables>("variables", Presence::Required),
      field<&R::has_auth>("has_auth", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportCollectionInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportCollectionInfo)

const reader::RecordSpec<ImportEnvironmentInfo>& describe_record(reader::tag<ImportEnvironmentInfo>) {
  using R = ImportEnvironmentInfo;
  static constexpr std::array kFields{
      field<&R::name>("name", Presence::Required),
      field<&R::variables>("variables", Presence::Required),
      field<&R::secrets>("secrets", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportEnvironmentInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportEnvironmentInfo)

const reader::RecordSpec<ImportPreview>& describe_record(reader::tag<ImportPreview>) {
  using R = ImportPreview;
  static constexpr std::array kFields{
      field<&R::sources>("sources", Presence::Required),
      field<&R::collections>("collections", Presence::Required),
      field<&R::environments>("environments", Presence::Required),
      field<&R::warnings>("warnings", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportPreview", kFields,
                                               "What would be imported from the chosen files."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportPreview)

const reader::RecordSpec<ImportOptions>& describe_record(reader::tag<ImportOptions>) {
  using R = ImportOptions;
  static constexpr std::array kFields{
      field<&R::paths>("paths", Presence::Required),
      field<&R::collections>("collections", Presence::Required,
                             "Indexes into [`ImportPreview::collections`] to import."),
      field<&R::environments>("environments", Presence::Required,
                              "Indexes into [`ImportPreview::environments`] to import."),
      field<&R::format>("format", Presence::Required, "On-disk format of the new collections."),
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
  static constexpr std::array kFields{
      field<&R::collection_ids>("collection_ids", Presence::Required),
      field<&R::collection_names>("collection_names", Presence::Required),
      field<&R::environment_names>("environment_names", Presence::Required),
      field<&R::requests>("requests", Presence::Required),
      field<&R::warnings>("warnings", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ImportResult", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ImportResult)

}  // namespace corvanite::transfer
