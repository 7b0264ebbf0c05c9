#pragma once
// The token a JWT authentication would send right now, signed from the settings as they
// stand in the editor and decoded for display.

#include <optional>
#include <string>

#include "core/models/auth_config.h"
#include "core/auth/jwt/jwt_inspection.h"
#include "core/error.h"
#include "core/pipeline/inheritance.h"

namespace corvanite {
struct SendContext;
}  // namespace corvanite

namespace corvanite::pipeline {

//! Whose auth the editor shows (inheritance.h).
using JwtPreviewScope = AuthEditorScope;

//! Signs `auth` (its type taken as `jwt`) with its keychain secret read as the scope's own
//! (a request tab's as its send reads it: tab_secret_owner) and its templates resolved
//! against the active variables and the stored chained values the tab's send would read,
//! then decodes the token. An HMAC token is also verified with the rendered secret; a
//! private key cannot verify, so the other algorithms leave `signature_valid` none. Fails
//! only when the secret cannot be read from the keychain (another owner's included), the
//! variables cannot be loaded or the token cannot be signed.
Result<JwtInspection> preview_jwt(const SendContext& engine, AuthConfig auth, const JwtPreviewScope& scope = {});

}  // namespace corvanite::pipeline
