/*
 * Describes the two completion records to the record reader, so that they can be encoded and
 * decoded from one field table each. Each describe_record overload, selected by its tag type,
 * returns a spec naming the record and its fields, and the codec macro after it covers the same
 * type.
 */
#include "core/protocols/graphql/complete/completion_records.h"

#include "core/reader/record_reader.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<GraphqlCompletionItem>& describe_record(reader::tag<GraphqlCompletionItem>) {
  using G = GraphqlCompletionItem;
  static constexpr std::array kFields{
      CORV_FIELD(G, label),
      CORV_FIELD(G, kind),
      CORV_FIELD(G, detail, Presence::Defaulted, "Signature, e.g. `(code: ID!): Country` or `ID!`."),
      CORV_FIELD(G, info, Presence::Defaulted, "The schema description."),
      CORV_FIELD(G, deprecated),
  };
  // Static storage is required because the function returns a reference to the spec.
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlCompletionItem", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlCompletionItem)

const reader::RecordSpec<GraphqlCompletions>& describe_record(reader::tag<GraphqlCompletions>) {
  using G = GraphqlCompletions;
  static constexpr std::array kFields{
      CORV_FIELD(G, from, Presence::Defaulted, "UTF-16 range of the word being completed."),
      CORV_FIELD(G, to),
      CORV_FIELD(G, items),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlCompletions", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlCompletions)

}  // namespace corvanite
