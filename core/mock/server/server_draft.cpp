#include "core/mock/server/server_draft.h"

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<MockBlankSource>& describe_record(reader::tag<MockBlankSource>) {
  static constexpr std::array kFields{CORV_FIELD(MockBlankSource, routes, Presence::Required)};
  static constexpr reader::RecordSpec<MockBlankSource> kSpec{"MockBlankSource", kFields,
                                                             "Routes typed in the wizard (may be empty)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockBlankSource)

const reader::RecordSpec<MockCollectionSource>& describe_record(reader::tag<MockCollectionSource>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockCollectionSource, collection_id, Presence::Required)};
  static constexpr reader::RecordSpec<MockCollectionSource> kSpec{
      "MockCollectionSource", kFields,
      "Every HTTP request of a collection (its last recorded response, or a placeholder)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockCollectionSource)

const reader::RecordSpec<MockOpenapiSource>& describe_record(reader::tag<MockOpenapiSource>) {
  static constexpr std::array kFields{CORV_FIELD(MockOpenapiSource, path, Presence::Required)};
  static constexpr reader::RecordSpec<MockOpenapiSource> kSpec{"MockOpenapiSource", kFields,
                                                               "Every operation of an OpenAPI 3 / Swagger 2 file."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockOpenapiSource)

const reader::UnionSpec<MockServerSource>& describe_union(reader::tag<MockServerSource>) {
  static constexpr reader::UnionSpec<MockServerSource> kSpec{"MockServerSource", "kind", kMockServerSourceKinds,
      "Where the routes of a new mock server come from."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(MockServerSource)
CORV_DEFINE_UNION_READER(MockServerSource)

const reader::RecordSpec<MockServerDraft>& describe_record(reader::tag<MockServerDraft>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockServerDraft, name, Presence::Required, "Empty = a name from the source."),
      CORV_FIELD(MockServerDraft, port, Presence::Defaulted, "`None` = the next free port from 45126."),
      CORV_FIELD(MockServerDraft, delay_ms, Presence::Required),
      CORV_FIELD(MockServerDraft, source, Presence::Required),
      CORV_FIELD(MockServerDraft, start, Presence::Required, "Start listening right away."),
  };
  static constexpr reader::RecordSpec<MockServerDraft> kSpec{"MockServerDraft", kFields,
                                                             "What the \"New mock server\" wizard sends."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockServerDraft)

const reader::RecordSpec<MockCreateResult>& describe_record(reader::tag<MockCreateResult>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockCreateResult, server, Presence::Required),
      CORV_FIELD(MockCreateResult, routes, Presence::Required),
      CORV_FIELD(MockCreateResult, notes, Presence::Required),
  };
  static constexpr reader::RecordSpec<MockCreateResult> kSpec{"MockCreateResult", kFields,
                                                              "A created mock server and what the import noticed."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockCreateResult)

}  // namespace corvanite
