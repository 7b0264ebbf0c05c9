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

#include "core/mock/routes/mock_route.h"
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

//! Written as one object, `kind` first, then the variant's fields; read from an object
//! holding `kind` at any position.
CORV_DECLARE_UNION(MockServerSource);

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
struct has_codec<MockServerSource> : std::true_type {};
}  // namespace corvanite::reader
