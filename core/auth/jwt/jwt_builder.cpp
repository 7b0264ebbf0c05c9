/*
 * Builds a signed compact token from a JwtAuth section. build_jwt parses the claims, adds the time
 * claims, has jwt_header_with assemble the header, then encodes both and passes that text to sign,
 * which picks an HMAC secret or a PEM key by algorithm family. The first failing step ends the
 * work, so a bad payload is reported before a bad header, and both before a bad secret.
 */
#include "core/auth/jwt/jwt_builder.h"

#include <fmt/core.h>

#include "core/auth/jwt/jws_signing.h"
#include "core/auth/jwt/jwt_header.h"
#include "core/reader/json_parser.h"
#include "core/util/base64.h"
#include "core/util/json_text.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

using nlohmann::ordered_json;

//! Every member names a signing algorithm by the same name.
jwt::JwsAlgorithm jws_algorithm_of(JwtAlgorithm algorithm) {
  // The dereference has no check, so each entry of kJwtAlgorithmNames must also be a name
  // jws_algorithm_named knows.
  return *jwt::jws_algorithm_named(kJwtAlgorithmNames[static_cast<std::size_t>(algorithm)]);
}

//! The HMAC key: the secret's bytes as entered, or its base64 decoding (standard alphabet
//! with its required padding, else the URL-safe alphabet without padding).
Result<std::string> hmac_key(const JwtAuth& section, std::string_view trimmed) {
  // A plain secret is used untrimmed, so a trailing space or line break is part of the key; only
  // the base64 form uses the trimmed text.
  if (!section.secret_base64) return section.secret;
  if (auto standard = base64_decode_checked(trimmed, Base64Alphabet::Standard, Base64Padding::Required)) {
    return std::move(*standard);
  }
  // Catches what the strict standard form refuses: "-_8" gives the same bytes FB FF as "+/8=", and
  // the unpadded "YWI" gives "ab". If both attempts fail, the message carries this second error.
  auto url = base64_decode_checked(trimmed, Base64Alphabet::Url, Base64Padding::Refused);
  if (!url) {
    return std::unexpected(jwt_config_error("the secret is marked as base64 but does not decode: " + url.error()));
  }
  return std::move(*url);
}

//! The signature of `input` with the section's key, read in the form its family takes.
Result<std::string> sign(const JwtAuth& section, std::string_view trimmed_secret, std::string_view input) {
  const jwt::JwsAlgorithm algorithm = jws_algorithm_of(section.algorithm);
  const jwt::JwsFamily family = jwt::jws_family(algorithm);
  if (family == jwt::JwsFamily::Hmac) {
    const std::string key = CORV_TRY(hmac_key(section, trimmed_secret));
    return jwt::jws_hmac(algorithm, key, input);
  }
  const std::string pem = jwt::unescape_pem_line_breaks(trimmed_secret);
  // Every family other than Hmac and Rsa goes to the EC reader, so a signing algorithm of a
  // further family needs a branch here.
  auto key = family == jwt::JwsFamily::Rsa ? jwt::read_rsa_signing_key(pem) : jwt::read_ec_signing_key(pem);
  if (!key) {
    return std::unexpected(jwt_config_error(fmt::format(
        "{}{}",
        family == jwt::JwsFamily::Rsa ? "invalid RSA private key (PEM): " : "invalid EC private key (PKCS#8 PEM): ",
        key.error())));
  }
  auto signature = jwt::jws_sign(algorithm, *key, input);
  if (!signature) return std::unexpected(jwt_config_error("signing failed: " + signature.error()));
  return std::move(*signature);
}

}  // namespace

CoreError jwt_config_error(std::string_view reason) {
  return CoreError{CoreErrorKind::InvalidConfig, fmt::format("JWT: {}", reason)};
}

// Blank text counts as an empty object, so an unfilled field is no error; arrays, numbers and a
// literal null are refused.
Result<ordered_json> parse_json_object_field(std::string_view text, std::string_view label) {
  if (trim_unicode_whitespace(text).empty()) return ordered_json::object();
  auto parsed = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  if (!parsed) {
    return std::unexpected(
        jwt_config_error(fmt::format("the {} is not valid JSON: {}", label, parsed.error().message)));
  }
  if (!parsed->is_object()) {
    return std::unexpected(jwt_config_error(fmt::format("the {} must be a JSON object", label)));
  }
  return reader::value_to_json(*parsed);
}

Result<std::string> build_jwt(const JwtAuth& section, std::int64_t now) {
  ordered_json claims = CORV_TRY(parse_json_object_field(section.payload, "payload"));
  // A claim the user wrote wins, whatever its value, even null.
  if (section.auto_iat && !claims.contains("iat")) claims["iat"] = now;
  // `exp` counts from `now`, not from an `iat` the payload already holds.
  if (section.expires_in_secs > 0 && !claims.contains("exp")) {
    // With `now` 1700000000 and a lifetime of 3600 the claim is 1700003600. A lifetime of 0 adds
    // no claim.
    claims["exp"] = now + static_cast<std::int64_t>(section.expires_in_secs);
  }

  const std::string_view alg = kJwtAlgorithmNames[static_cast<std::size_t>(section.algorithm)];
  const ordered_json extra = CORV_TRY(parse_json_object_field(section.extra_headers, "extra header"));
  auto header = jwt_header_with(alg, extra);
  if (!header) return std::unexpected(jwt_config_error("unsupported extra header field: " + header.error()));

  const std::string_view trimmed_secret = trim_unicode_whitespace(section.secret);
  // A secret of white space alone is refused for every algorithm, even though hmac_key would take
  // a plain one as it stands.
  if (trimmed_secret.empty()) {
    const bool hmac = section.algorithm == JwtAlgorithm::HS256 || section.algorithm == JwtAlgorithm::HS384 ||
                      section.algorithm == JwtAlgorithm::HS512;
    return std::unexpected(
        jwt_config_error(hmac ? "enter the signing secret" : "paste the PEM private key used to sign"));
  }

  std::string token = base64url_encode(dump_compact(*header));
  token += '.';
  token += base64url_encode(dump_compact(claims));
  // At this point `token` is exactly header, dot, claims, which is the text JWS signs. The second
  // dot and the signature may only be added afterwards, and re-encoding either part would break
  // the signature.
  const std::string signature = CORV_TRY(sign(section, trimmed_secret, token));
  token += '.';
  token += base64url_encode(signature);
  return token;
}

}  // namespace corvanite
