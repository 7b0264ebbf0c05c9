/*
 * Turns pasted token text into a filled JwtInspection: the text is cleaned and split at its dots,
 * the first two parts are decoded to JSON, the times are read from the claims, and the signature
 * is checked last when a key came along. The helpers return their failures as text, and decode_jwt
 * stores that text in `error`. The split parts are views into the result's own `token`, so that
 * string has to stay unchanged until the signature check is done.
 */
#include "core/auth/jwt/jwt_inspection.h"

#include <array>
#include <limits>
#include <span>
#include <vector>

#include <fmt/core.h>

#include "core/auth/jwt/jws_signing.h"
#include "core/reader/json_parser.h"
#include "core/reader/record_table.h"
#include "core/util/base64.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace {

using reader::Value;
using reader::ValueKind;

// The prefix is stripped in a loop, so "Bearer Bearer abc" becomes "abc".
std::string clean_token(std::string_view text) {
  text = trim_unicode_whitespace(text);
  while (text.starts_with("Bearer ")) text.remove_prefix(7);
  // The second trim is needed because taking the prefix off "Bearer   abc" leaves the extra spaces
  // in front.
  return std::string(trim_unicode_whitespace(text));
}

// Empty parts are kept, so the count is the number of dots plus one: "a.b." gives "a", "b" and "",
// and an empty text gives one empty part. The views point into the buffer behind `token` and must
// not outlive it.
std::vector<std::string_view> split_parts(std::string_view token) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// The decoder is called with padding refused, so padding is cut off first: "QQ==" is decoded as
// "QQ", and both spellings are accepted.
std::string_view without_trailing_padding(std::string_view part) {
  while (part.ends_with('=')) part.remove_suffix(1);
  return part;
}

//! A base64url part read as JSON; the failure is "not base64url: …" or "not JSON: …".
std::expected<Value, std::string> decode_json_part(std::string_view part) {
  auto bytes = base64_decode_checked(without_trailing_padding(part), Base64Alphabet::Url, Base64Padding::Refused);
  if (!bytes) return std::unexpected("not base64url: " + bytes.error());
  auto value = reader::parse_json_value(*bytes, reader::RepeatedKeys::Merge);
  if (!value) return std::unexpected("not JSON: " + value.error().message);
  return std::move(*value);
}

std::string indented(const Value& value) {
  // With the replace handler, invalid UTF-8 in a string is written as U+FFFD; the strict handler
  // would throw instead.
  return reader::value_to_json(value).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

//! A claim that is a JSON integer, as signed seconds.
std::optional<std::int64_t> integer_claim(const Value& payload, std::string_view name) {
  if (!payload.is_object()) return std::nullopt;
  const Value* claim = payload.find(name);
  if (claim == nullptr) return std::nullopt;
  if (claim->kind == ValueKind::Int) return claim->sint;
  // A positive number can also arrive as UInt. It is accepted up to the signed maximum; 2^63 would
  // not fit the signed result and gives none.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (claim->kind == ValueKind::UInt && claim->uint <= kMax) return static_cast<std::int64_t>(claim->uint);
  return std::nullopt;
}

// HMAC does not get here, because verify finishes that family in its own branch first.
std::string_view public_key_problem(jwt::JwsFamily family) {
  switch (family) {
    case jwt::JwsFamily::Ec: return "invalid EC public key: ";
    case jwt::JwsFamily::Ed25519: return "invalid Ed25519 public key: ";
    default: return "invalid RSA public key: ";
  }
}

std::string undecodable_signature(const std::string& reason) {
  return "Signature check failed: the signature is not base64url: " + reason;
}

//! Checks the signature of `parts` with `key`; the failure is the inspection's error.
std::expected<void, std::string> verify(std::string_view algorithm_name, std::span<const std::string_view> parts,
                                        const std::string& key, bool key_is_base64) {
  const auto algorithm = jwt::jws_algorithm_named(algorithm_name);
  if (!algorithm) return std::unexpected(fmt::format("Cannot verify algorithm '{}'", algorithm_name));
  const std::string_view trimmed = trim_unicode_whitespace(key);
  const jwt::JwsFamily family = jwt::jws_family(*algorithm);

  // The signature covers the encoded text of the first two parts as received. Rebuilding it from
  // the parsed JSON could change spacing or escapes and make a valid signature fail.
  const std::string input = fmt::format("{}.{}", parts[0], parts[1]);
  // Decoded before the key is read, but its failure is reported only afterwards, so when both are
  // broken the user sees the key's error.
  auto signature =
      base64_decode_checked(without_trailing_padding(parts[2]), Base64Alphabet::Url, Base64Padding::Refused);

  if (family == jwt::JwsFamily::Hmac) {
    // A PEM text is a public key, known to anyone: checking an HMAC token with it as the
    // secret would call a token forged with a server's public key valid.
    if (trimmed.starts_with("-----BEGIN")) {
      return std::unexpected(fmt::format(
          "Cannot check an {} token with a PEM key: HMAC tokens are checked with the shared secret, not a public key",
          algorithm_name));
    }
    // Without base64 the secret is the untrimmed key, so a trailing line break counts as part of
    // it.
    std::string secret = key;
    if (key_is_base64) {
      auto decoded = base64_decode_checked(trimmed, Base64Alphabet::Standard, Base64Padding::Required);
      if (!decoded) return std::unexpected(decoded.error());
      secret = std::move(*decoded);
    }
    if (!signature) return std::unexpected(undecodable_signature(signature.error()));
    auto checked = jwt::jws_verify_hmac(*algorithm, secret, input, *signature);
    if (!checked) return std::unexpected("Signature check failed: " + checked.error());
    return {};
  }

  auto public_key = jwt::read_verification_key(jwt::unescape_pem_line_breaks(trimmed), family);
  if (!public_key) return std::unexpected(fmt::format("{}{}", public_key_problem(family), public_key.error()));
  if (!signature) return std::unexpected(undecodable_signature(signature.error()));
  auto checked = jwt::jws_verify(*algorithm, *public_key, input, *signature);
  if (!checked) return std::unexpected("Signature check failed: " + checked.error());
  return {};
}

}  // namespace

// The tables are static because the caller gets a reference that has to stay valid after the call.
const reader::RecordSpec<JwtInspection>& describe_record(reader::tag<JwtInspection>) {
  using reader::Presence;
  using J = JwtInspection;
  static constexpr std::array kFields{
      CORV_FIELD(J, token, Presence::Required),
      CORV_FIELD(J, header_json, Presence::Required),
      CORV_FIELD(J, payload_json, Presence::Required),
      CORV_FIELD(J, algorithm, Presence::Required),
      CORV_FIELD(J, issued_at, Presence::Required),
      CORV_FIELD(J, expires_at, Presence::Required),
      CORV_FIELD(J, is_expired, Presence::Required),
      CORV_FIELD(J, signature_valid, Presence::Required, "`None` when no key was given to verify with."),
      CORV_FIELD(J, error, Presence::Required),
  };
  static constexpr reader::RecordSpec<JwtInspection> kSpec{"JwtInspection", kFields,
                                                           "Decoded (and optionally verified) JWT."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(JwtInspection)

JwtInspection decode_jwt(std::string_view token, const std::optional<std::string>& key, bool key_is_base64,
                         std::int64_t now) {
  JwtInspection out;
  out.token = clean_token(token);
  const std::vector<std::string_view> parts = split_parts(out.token);
  // A five-part encrypted token, for example, stops here with the count in the error and only
  // `token` filled.
  if (parts.size() != 3) {
    out.error = fmt::format("A JWT has 3 parts separated by '.', this has {}", parts.size());
    return out;
  }
  auto header = decode_json_part(parts[0]);
  if (!header) {
    out.error = "Header is " + header.error();
    return out;
  }
  auto payload = decode_json_part(parts[1]);
  if (!payload) {
    out.error = "Payload is " + payload.error();
    return out;
  }
  out.header_json = indented(*header);
  out.payload_json = indented(*payload);
  // Valid JSON need not be an object: a header such as `[1]` is still shown, but the algorithm
  // stays empty.
  if (header->is_object()) {
    if (const Value* alg = header->find("alg"); alg != nullptr && alg->is_string()) out.algorithm = alg->text;
  }
  // A claim that is missing or is no integer leaves its time unset without raising an error.
  if (auto iat = integer_claim(*payload, "iat")) out.issued_at = rfc3339_utc_seconds(*iat);
  if (auto exp = integer_claim(*payload, "exp")) out.expires_at = rfc3339_utc_seconds(*exp);
  // `exp` is compared as written: an integer past the signed range lies after every `now`.
  if (const Value* exp = payload->is_object() ? payload->find("exp") : nullptr) {
    // The comparison is strict: with `now` at 100, an `exp` of 99 counts as expired and 100 does
    // not.
    if (exp->kind == ValueKind::Int) out.is_expired = exp->sint < now;
    // The `now > 0` test guards the cast: a negative `now` would become a huge unsigned number and
    // make a far future `exp` look expired.
    if (exp->kind == ValueKind::UInt) out.is_expired = now > 0 && exp->uint < static_cast<std::uint64_t>(now);
  }
  // A blank key counts as no key, so signature_valid stays unset rather than false.
  if (!key || trim_unicode_whitespace(*key).empty()) return out;
  if (auto checked = verify(out.algorithm, parts, *key, key_is_base64); !checked) {
    // False stands for every failure of verify, including an unreadable key or an unknown
    // algorithm; only `error` tells these apart from a signature that does not match.
    out.signature_valid = false;
    out.error = std::move(checked).error();
  } else {
    out.signature_valid = true;
  }
  return out;
}

JwtInspection decode_jwt(std::string_view token, const std::optional<std::string>& key, bool key_is_base64) {
  return decode_jwt(token, key, key_is_base64, unix_seconds_now());
}

}  // namespace corvanite
