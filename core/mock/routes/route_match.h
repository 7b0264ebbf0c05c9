#pragma once
// Whether a compiled route accepts a request's method and path, and the path variables
// the path carries. The method test allocates nothing; the path is searched with the
// route's compiled pattern, as received (literal segments are compared undecoded).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mock/routes/compiled_route.h"

namespace corvanite {

//! The path variables of a matched route, in template order: (name, decoded text).
using MockPathParameters = std::vector<std::pair<std::string, std::string>>;

//! A route's method (trimmed) accepts the request method when it is "ANY" in any letter
//! case or "*", when the two are equal ignoring ASCII case, or for a HEAD request to a
//! GET route (not the reverse).
bool mock_method_accepts(std::string_view route_method, std::string_view request_method);

//! Nothing when the route does not take the request; else its path variables, each
//! percent-decoded ("%" and two hexadecimal digits; "+" stays) and made valid UTF-8
//! (invalid sequences become U+FFFD). `path` is the request target's path without the
//! query; an empty one is "/". Routes' `enabled` flags are the caller's to test.
std::optional<MockPathParameters> match_mock_route(const CompiledMockRoute& route, std::string_view method,
                                                   std::string_view path);

//! Whether `candidate` is preferred over `held`, two routes that both take a request:
//! more literal segments; then one without a catch-all over one with it; then fewer
//! single-segment wildcards; then fewer path variables. On a full tie it is not, so the
//! earlier route of a server's list keeps the request.
bool mock_route_beats(const CompiledMockRoute& candidate, const CompiledMockRoute& held);

}  // namespace corvanite
