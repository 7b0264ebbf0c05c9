#pragma once
// What every route must pass before a mock server takes it: the method upper-cased ("ANY"
// for none or "*"), the path with its leading slash, names trimmed, a response for a
// route without one, fresh ids where they are missing or repeated, the limits on
// responses, rules and scripts, and a compile as the last check. The ids of the mock
// family are a prefix, a hyphen and ten hexadecimal digits of a random UUID.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/mock/routes/mock_route.h"

namespace corvanite {

inline constexpr std::size_t kMaxMockRoutes = 5000;
inline constexpr std::size_t kMaxMockResponses = 50;
inline constexpr std::size_t kMaxMockRules = 100;
inline constexpr std::size_t kMaxMockScriptCharacters = 100000;
inline constexpr std::uint32_t kMaxMockResponseDelayMs = 60000;

//! "<prefix>-" and the first ten lower-case hexadecimal digits of a random version 4 UUID:
//! "ms" a server, "rt" a route, "rs" a response, "rl" a rule.
std::string new_mock_id(std::string_view prefix);

//! The route normalised, or InvalidConfig with the first problem: "A route can have at
//! most 50 responses", "<status> is not a valid HTTP status code (100-999)", "A response
//! delay can be at most 60000 ms", "'<key>' is not a valid header name", "A route can
//! have at most 100 rules", "A route script can be at most 100000 characters", or the
//! compile's own message. A 1xx status passes: it is sent as its head alone, and the
//! connection closes behind it (prepare_answer_payload).
Result<MockRoute> normalize_mock_route(MockRoute route);

}  // namespace corvanite
