#include "core/protocols/graphql/complete/completion_records.h"

#include "core/reader/record_reader.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<GraphqlCompletionItem>& describe_record(reader::tag<GraphqlCompletionItem>) {
  using G = GraphqlCompletionItem;
  static constexpr std::array kFields{
      field<&G::label>("label"),
      field<&G::kind>("kind"),
      field<&G::detail>("detail", Presence::Defaulted, "Signature, e.g. `(code: ID!): Country` or `ID!`."),
      field<&G::info>("info", Presence::Defaulted, "The schema description."),
      field<&G::deprecated>("deprecated"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlCompletionItem", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlCompletionItem)

const reader::RecordSpec<GraphqlCompletions>& describe_record(reader::tag<GraphqlCompletions>) {
  using G = GraphqlCompletions;
  static constexpr std::array kFields{
      field<&G::from>("from", Presence::Defaulted, "UTF-16 range of the word being completed."),
      field<&G::to>("to"),
      field<&G::items>("items"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlCompletions", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlCompletions)

}  // namespace corvanite
