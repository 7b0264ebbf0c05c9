#pragma once
// The token a JWT authentication would send right now, signed from the settings as they
// stand in the editor and decoded for display.

#include "core/models/auth_config.h"
#include "core/auth/jwt/jwt_inspection.h"
#include "core/error.h"

namespace corvanite {
struct SendContext;
}  // namespace corvanite

namespace corvanite::pipeline {

//! Signs `auth` (its type taken as `jwt`) with its keychain secret read and its templates
//! resolved against the active variables and stored chained values, then decodes the
//! token. An HMAC token is also verified with the rendered secret; a private key cannot
//! verify, so the other algorithms leave `signature_valid` none. Fails only when the
//! secret cannot be read from the keychain, the variables cannot be loaded or the token
//! cannot be signed.
Result<JwtInspection> preview_jwt(const SendContext& engine, AuthConfig auth);

}  // namespace corvanite::pipeline
