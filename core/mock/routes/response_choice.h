#pragma once
// Which of a route's responses a request asks for by header, which response carries a
// name, and the label by which a response without a name is known ("404 Not Found").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/mock/routes/mock_route.h"
#include "core/models/rows.h"

namespace corvanite {

//! How the request asked for its response: by name (`x-mock-response-name`, and also
//! `x-mock-response-id`) or by status code (`x-mock-response-code`).
enum class MockHeaderChoiceKind : std::uint8_t { ByName, ByCode };

struct MockHeaderChoice {
  std::size_t index = 0;  //!< in the route's responses
  MockHeaderChoiceKind kind = MockHeaderChoiceKind::ByName;
  bool operator==(const MockHeaderChoice&) const = default;
};

//! The response asked for by the first `x-mock-response-id`, else the first
//! `x-mock-response-name`, else the first `x-mock-response-code` header (names compared
//! ignoring ASCII case; a later row of the same name is never tried). A header that is
//! blank or names nothing passes on to the next.
std::optional<MockHeaderChoice> pick_response_by_header(std::span<const MockResponse> responses,
                                                        std::span<const KeyValueRow> headers);

//! The first response whose trimmed name, or whose status label when it has none, equals
//! the trimmed name ignoring ASCII case. An empty name finds nothing.
std::optional<std::size_t> find_mock_response_by_name(std::span<const MockResponse> responses, std::string_view name);

//! "404 Not Found" for a code of 100 to 999 that has a reason phrase, else the bare
//! number ("299", "1000"). The phrases are the registered ones, but for 203, which a
//! response label names "Non Authoritative Information".
std::string http_status_label(std::uint16_t status);

}  // namespace corvanite
