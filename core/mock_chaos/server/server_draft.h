#pragma once
// What the "New mock server" wizard sends (`MockServerDraft` with its `MockServerSource`)
// and what a creation answers (`MockCreateResult`), in the one JSON form of the command
// boundary: compact, fields in declared order; the source is tagged by `kind`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/mock_chaos/routes/mock_route.h"
#include "core/models/mock_server_records.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! Routes typed in the wizard (may be empty).
struct MockBlankSource {
  std::vector<MockRoute> routes;
  bool operator==(const MockBlankSource&) const = default;
};
//! Every HTTP request of a collection (its last recorded response, or a placeholder).
struct MockCollectionSource {
  std::string collection_id;
  bool operator==(const MockCollectionSource&) const = default;
};
//! Every operation of an OpenAPI 3 / Swagger 2 file.
struct MockOpenapiSource {
  std::string path;
  bool operator==(const MockOpenapiSource&) const = default;
};
CORV_DECLARE_RECORD(MockBlankSource);
CORV_DECLARE_RECORD(MockCollectionSource);
CORV_DECLARE_RECORD(MockOpenapiSource);

//! In the order of kMockServerSourceKinds.
using MockServerSource = std::variant<MockBlankSource, MockCollectionSource, MockOpenapiSource>;
inline constexpr std::array<std::string_view, 3> kMockServerSourceKinds{"blank", "collection", "openapi"};

void write_mock_server_source(reader::JsonWriter& w, const MockServerSource& source);
reader::Read<MockServerSource> read_mock_server_source(const reader::Value& v, reader::ReadMode mode);
reader::TypeInfo mock_server_source_type();

struct MockServerDraft {
  std::string name;
  std::optional<std::uint16_t> port;
  std::uint32_t delay_ms = 0;
  MockServerSource source;
  bool start = false;
  bool operator==(const MockServerDraft&) const = default;
};

struct MockCreateResult {
  MockServerStatus server;
  std::uint32_t routes = 0;
  std::vector<std::string> notes;
  bool operator==(const MockCreateResult&) const = default;
};

CORV_DECLARE_RECORD(MockServerDraft);
CORV_DECLARE_RECORD(MockCreateResult);

}  // namespace corvanite

namespace corvanite::reader {
template <>
struct Codec<MockServerSource> {
  static Read<MockServerSource> read(const Value& v, ReadMode mode) { return read_mock_server_source(v, mode); }
  static void write(JsonWriter& w, const MockServerSource& source) { write_mock_server_source(w, source); }
  static TypeInfo type() { return mock_server_source_type(); }
};
template <>
struct has_codec<MockServerSource> : std::true_type {};
}  // namespace corvanite::reader
