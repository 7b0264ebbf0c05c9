#pragma once
// Decoding a pasted token for display and, given a key, checking its signature. Nothing
// here fails: every problem becomes the inspection's `error`, beside whatever was decoded
// before it. No claim is enforced (expiry is shown, not checked).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/reader/record_reader.h"

namespace corvanite {

//! Decoded (and optionally verified) JWT.
struct JwtInspection {
  std::string token;         //!< the token after cleaning (trimmed, leading "Bearer " removed)
  std::string header_json;   //!< indented, members in token order; empty when not decoded
  std::string payload_json;  //!< likewise for the claims
  std::string algorithm;     //!< the header's `alg` when it is a text
  std::optional<std::string> issued_at;   //!< `iat` as RFC 3339 (UTC, whole seconds)
  std::optional<std::string> expires_at;  //!< `exp` likewise
  bool is_expired = false;                //!< `exp` lies before the current second
  std::optional<bool> signature_valid;    //!< none when no key was given
  std::optional<std::string> error;       //!< the first problem met
};

CORV_DECLARE_RECORD(JwtInspection);

//! Decodes `token` and, with a non-blank `key`, verifies it: an HMAC secret (its bytes as
//! given, or the trimmed key as padded standard base64 when `key_is_base64`) or a PEM
//! public key (escaped "\n" line breaks allowed) for RS*, PS*, ES* and EdDSA. `now` is
//! whole seconds since 1970 (UTC), for `is_expired`.
JwtInspection decode_jwt(std::string_view token, const std::optional<std::string>& key, bool key_is_base64,
                         std::int64_t now);

//! The same at the current time.
JwtInspection decode_jwt(std::string_view token, const std::optional<std::string>& key, bool key_is_base64);

}  // namespace corvanite
