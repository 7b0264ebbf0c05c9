#pragma once
// The JOSE header of a signed token as a typed record: ten parameters, always written in
// one order (typ, alg, cty, jku, jwk, kid, x5u, x5c, x5t, x5t#S256), each optional one
// only when present. Members with other names are dropped, so a header can only carry
// what a verifier understands.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanite {

//! The header for `alg` with `typ` "JWT", updated by the members of `extra` in order:
//! `alg` is never taken from it, null removes a parameter, unknown members are dropped.
//! The result is in the parameter order. A parameter of the wrong JSON type, or a `jwk`
//! that is no JSON Web Key (RFC 7517: kty EC, RSA, oct or OKP with their members),
//! fails with the reader's description ("invalid type: integer `5`, expected a string").
std::expected<nlohmann::ordered_json, std::string> jwt_header_with(std::string_view alg,
                                                                   const nlohmann::ordered_json& extra);

}  // namespace corvanite
