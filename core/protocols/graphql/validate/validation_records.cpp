#include "core/protocols/graphql/validate/validation_records.h"

#include "core/reader/record_reader.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<GraphqlDiagnostic>& describe_record(reader::tag<GraphqlDiagnostic>) {
  using G = GraphqlDiagnostic;
  static constexpr std::array kFields{
      field<&G::message>("message"),
      field<&G::severity>("severity"),
      field<&G::target>("target"),
      field<&G::line>("line", Presence::Defaulted, "1-based."),
      field<&G::column>("column"),
      field<&G::from>("from", Presence::Defaulted, "UTF-16 offsets into the document, for the editor underline."),
      field<&G::to>("to"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlDiagnostic", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlDiagnostic)

const reader::RecordSpec<GraphqlVariableInfo>& describe_record(reader::tag<GraphqlVariableInfo>) {
  using G = GraphqlVariableInfo;
  static constexpr std::array kFields{
      field<&G::name>("name"),
      field<&G::type>("type"),
      field<&G::required>("required", Presence::Defaulted, "Non-null without a default."),
      field<&G::default_value>("default_value"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlVariableInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlVariableInfo)

const reader::RecordSpec<GraphqlOperationInfo>& describe_record(reader::tag<GraphqlOperationInfo>) {
  using G = GraphqlOperationInfo;
  static constexpr std::array kFields{
      field<&G::name>("name"),
      field<&G::kind>("kind"),
      field<&G::line>("line"),
      field<&G::variables>("variables"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlOperationInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlOperationInfo)

const reader::RecordSpec<GraphqlValidation>& describe_record(reader::tag<GraphqlValidation>) {
  using G = GraphqlValidation;
  static constexpr std::array kFields{
      field<&G::diagnostics>("diagnostics"),
      field<&G::operations>("operations"),
      field<&G::selected>("selected", Presence::Defaulted,
                          "Index into `operations` of what Send runs (the named one, or the only one)."),
      field<&G::syntax_ok>("syntax_ok", Presence::Defaulted, "The document parsed."),
      field<&G::schema_checked>("schema_checked", Presence::Defaulted,
                                "A schema was available, so fields / arguments / types were checked."),
      field<&G::error_count>("error_count"),
      field<&G::warning_count>("warning_count"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlValidation", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlValidation)

}  // namespace corvanite
