#pragma once
// Signing the token of a `jwt` authentication section: the claims and header assembled
// from the user's JSON texts, the key read in the form its algorithm takes, and the JWS
// compact serialization (base64url header "." base64url claims "." base64url signature).
// Every failure is InvalidConfig "JWT: <reason>", in the order in which the checks run.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/models/auth_config.h"
#include "core/error.h"

namespace corvanite {

//! The token for `jwt` (templates and keychain references already resolved) at `now`
//! (whole seconds since 1970, UTC). Pure: HMAC and RS* tokens are equal for equal inputs
//! and `now`; PS256 and ES* differ by their random salt or nonce.
Result<std::string> build_jwt(const JwtAuth& jwt, std::int64_t now);

//! One JSON field of the section as an object: blank text is the empty object; members
//! keep their first place, a repeated key takes its last value. `label` ("payload",
//! "extra header") names the field in the failure.
Result<nlohmann::ordered_json> parse_json_object_field(std::string_view text, std::string_view label);

//! InvalidConfig "JWT: <reason>".
CoreError jwt_config_error(std::string_view reason);

}  // namespace corvanite
