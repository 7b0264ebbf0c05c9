/*
 * Describes the four result records of a validation run as static field tables, from which the
 * reader library builds their codecs. The records nest: a validation holds diagnostics and
 * operations, and an operation holds variables, so a change to one table also alters what the
 * outer records carry. Nothing here computes a result.
 */
#include "core/protocols/graphql/validate/validation_records.h"

#include "core/reader/record_reader.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<GraphqlDiagnostic>& describe_record(reader::tag<GraphqlDiagnostic>) {
  using G = GraphqlDiagnostic;
  // `line` and `column` count characters from 1, while `from` and `to` count UTF-16 units from 0.
  // An emoji outside the basic plane before the problem moves `column` by one but `from` by two,
  // so one pair can't stand in for the other.
  static constexpr std::array kFields{
      CORV_FIELD(G, message),
      CORV_FIELD(G, severity),
      CORV_FIELD(G, target),
      CORV_FIELD(G, line, Presence::Defaulted, "1-based."),
      CORV_FIELD(G, column),
      CORV_FIELD(G, from, Presence::Defaulted, "UTF-16 offsets into the document, for the editor underline."),
      CORV_FIELD(G, to),
  };
  // The spec refers to `kFields` and is returned by reference, so both need static storage.
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlDiagnostic", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlDiagnostic)

const reader::RecordSpec<GraphqlVariableInfo>& describe_record(reader::tag<GraphqlVariableInfo>) {
  using G = GraphqlVariableInfo;
  static constexpr std::array kFields{
      CORV_FIELD(G, name),
      CORV_FIELD(G, type),
      CORV_FIELD(G, required, Presence::Defaulted, "Non-null without a default."),
      CORV_FIELD(G, default_value),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlVariableInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlVariableInfo)

const reader::RecordSpec<GraphqlOperationInfo>& describe_record(reader::tag<GraphqlOperationInfo>) {
  using G = GraphqlOperationInfo;
  static constexpr std::array kFields{
      CORV_FIELD(G, name),
      CORV_FIELD(G, kind),
      CORV_FIELD(G, line),
      CORV_FIELD(G, variables),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlOperationInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlOperationInfo)

const reader::RecordSpec<GraphqlValidation>& describe_record(reader::tag<GraphqlValidation>) {
  using G = GraphqlValidation;
  // `selected` is optional so that no choice stays distinct from index 0. An `error_count` of 0
  // has to be read together with `schema_checked`: when that is false, fields, arguments and types
  // were not checked.
  static constexpr std::array kFields{
      CORV_FIELD(G, diagnostics),
      CORV_FIELD(G, operations),
      CORV_FIELD(G, selected, Presence::Defaulted,
                 "Index into `operations` of what Send runs (the named one, or the only one)."),
      CORV_FIELD(G, syntax_ok, Presence::Defaulted, "The document parsed."),
      CORV_FIELD(G, schema_checked, Presence::Defaulted,
                 "A schema was available, so fields / arguments / types were checked."),
      CORV_FIELD(G, error_count),
      CORV_FIELD(G, warning_count),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlValidation", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlValidation)

}  // namespace corvanite
