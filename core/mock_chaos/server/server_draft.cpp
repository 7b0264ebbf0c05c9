/*
 * Defines the JSON form of what the wizard sends to create a mock server, and of the result it
 * gets back. The routes' source is a tagged union: `kind` names the alternative, and that
 * alternative's members stand beside it in the same object. Reading turns the tag into an index
 * and the index into a variant alternative, and writing does the reverse. The variant,
 * kMockServerSourceKinds and the list of alternatives here therefore have to keep one common
 * order.
 */
#include "core/mock_chaos/server/server_draft.h"

#include "core/reader/record_table.h"
#include "core/reader/tagged_union.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<MockBlankSource>& describe_record(reader::tag<MockBlankSource>) {
  // A record with a single member still gets a table of its own, because the union's writer looks
  // up the members of every alternative through describe_record.
  static constexpr std::array kFields{field<&MockBlankSource::routes>("routes", Presence::Required)};
  static constexpr reader::RecordSpec<MockBlankSource> kSpec{"MockBlankSource", kFields,
                                                             "Routes typed in the wizard (may be empty)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockBlankSource)

const reader::RecordSpec<MockCollectionSource>& describe_record(reader::tag<MockCollectionSource>) {
  static constexpr std::array kFields{
      field<&MockCollectionSource::collection_id>("collection_id", Presence::Required)};
  static constexpr reader::RecordSpec<MockCollectionSource> kSpec{
      "MockCollectionSource", kFields,
      "Every HTTP request of a collection (its last recorded response, or a placeholder)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockCollectionSource)

const reader::RecordSpec<MockOpenapiSource>& describe_record(reader::tag<MockOpenapiSource>) {
  static constexpr std::array kFields{field<&MockOpenapiSource::path>("path", Presence::Required)};
  static constexpr reader::RecordSpec<MockOpenapiSource> kSpec{"MockOpenapiSource", kFields,
                                                               "Every operation of an OpenAPI 3 / Swagger 2 file."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockOpenapiSource)

namespace {

// The tag's name `kind` is spelled out here for reading, in write_mock_server_source for writing
// and in mock_server_source_type for the description; the three must agree.
constexpr reader::TaggedUnionSpec kMockServerSourceUnion{"MockServerSource", "kind", kMockServerSourceKinds};

std::vector<reader::TypeInfo> mock_server_source_alternatives() {
  // The types are listed by hand, so a new source has to be added here as well as to the variant
  // and to the kinds, at the same position.
  return {reader::Codec<MockBlankSource>::type(), reader::Codec<MockCollectionSource>::type(),
          reader::Codec<MockOpenapiSource>::type()};
}

// Bridges a run-time index to a compile-time alternative by trying I = 0, 1 and so on. An index of
// 1 fails the test at 0 and is read at 1.
template <std::size_t I = 0>
reader::Read<MockServerSource> read_source_variant(std::size_t index, const reader::Value& v, reader::ReadMode mode) {
  if constexpr (I < std::variant_size_v<MockServerSource>) {
    if (index != I) return read_source_variant<I + 1>(index, v, mode);
    using Variant = std::variant_alternative_t<I, MockServerSource>;
    // The alternative is chosen by position, so the result matches the tag even if two
    // alternatives could be built from the same value. The reader gets the whole object, since the
    // members sit next to the tag.
    return MockServerSource(std::in_place_index<I>, CORV_TRY(reader::Codec<Variant>::read(v, mode)));
  } else {
    return reader::fail(v, reader::msg::unknown_variant("", kMockServerSourceKinds));
  }
}

}  // namespace

void write_mock_server_source(reader::JsonWriter& w, const MockServerSource& source) {
  // The braces are written here and write_fields adds the members between them, so a collection
  // source comes out as one flat object holding `kind` and `collection_id`.
  w.begin_object();
  w.key("kind");
  w.text(kMockServerSourceKinds[source.index()]);
  // The overload of describe_record follows from the alternative's type, so an alternative without
  // a table does not compile.
  std::visit(
      [&](const auto& s) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(s)>>{}), s); },
      source);
  w.end_object();
}

reader::Read<MockServerSource> read_mock_server_source(const reader::Value& v, reader::ReadMode mode) {
  // A missing or unknown tag fails here, before any member of an alternative is read.
  const std::size_t index = CORV_TRY(reader::read_union_tag(v, kMockServerSourceUnion));
  return read_source_variant(index, v, mode);
}

reader::TypeInfo mock_server_source_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "MockServerSource", nullptr, kMockServerSourceKinds, nullptr};
  type.doc = "Where the routes of a new mock server come from.";
  type.tag = "kind";
  // Given as a function pointer, so the alternatives' own descriptions are built when asked for
  // and not with this one.
  type.alternatives = &mock_server_source_alternatives;
  return type;
}

const reader::RecordSpec<MockServerDraft>& describe_record(reader::tag<MockServerDraft>) {
  // `port` is the one member a draft may leave out. The 45126 in its text only describes the
  // choice; the search for a free port is not done by this table.
  static constexpr std::array kFields{
      field<&MockServerDraft::name>("name", Presence::Required, "Empty = a name from the source."),
      field<&MockServerDraft::port>("port", Presence::Defaulted, "`None` = the next free port from 45126."),
      field<&MockServerDraft::delay_ms>("delay_ms", Presence::Required),
      field<&MockServerDraft::source>("source", Presence::Required),
      field<&MockServerDraft::start>("start", Presence::Required, "Start listening right away."),
  };
  static constexpr reader::RecordSpec<MockServerDraft> kSpec{"MockServerDraft", kFields,
                                                             "What the \"New mock server\" wizard sends."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockServerDraft)

const reader::RecordSpec<MockCreateResult>& describe_record(reader::tag<MockCreateResult>) {
  // The result nests the server's and the routes' own records, so a change to the form of a route
  // also changes what this record looks like in JSON.
  static constexpr std::array kFields{
      field<&MockCreateResult::server>("server", Presence::Required),
      field<&MockCreateResult::routes>("routes", Presence::Required),
      field<&MockCreateResult::notes>("notes", Presence::Required),
  };
  static constexpr reader::RecordSpec<MockCreateResult> kSpec{"MockCreateResult", kFields,
                                                              "A created mock server and what the import noticed."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockCreateResult)

}  // namespace corvanite
