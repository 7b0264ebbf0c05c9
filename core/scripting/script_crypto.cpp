/*
 * Decodes script text to bytes, works on them and returns text, with failures as message strings
 * instead of exceptions. Conversion, digests and HMACs share one decoder and one table of encoding
 * names, so an input is accepted or refused alike in each. The order of the checks decides which
 * message a call with several faults gets.
 */
#include "core/scripting/script_crypto.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/hex.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

enum class ScriptEncoding { Utf8, Hex, Base64, Base64Url };

// Names match exactly, so "HEX" or "UTF-8" is refused.
std::expected<ScriptEncoding, std::string> encoding_named(std::string_view name) {
  if (name == "utf8" || name == "utf-8" || name.empty()) return ScriptEncoding::Utf8;
  if (name == "hex") return ScriptEncoding::Hex;
  if (name == "base64") return ScriptEncoding::Base64;
  if (name == "base64url") return ScriptEncoding::Base64Url;
  return std::unexpected("unknown encoding '" + std::string(name) + "' (use utf8, hex, base64 or base64url)");
}

// Gives no message of its own, so that the digest and HMAC callers can each word theirs.
std::optional<DigestAlgorithm> algorithm_named(std::string_view name) {
  if (name == "md5") return DigestAlgorithm::Md5;
  if (name == "sha1") return DigestAlgorithm::Sha1;
  if (name == "sha256") return DigestAlgorithm::Sha256;
  if (name == "sha512") return DigestAlgorithm::Sha512;
  return std::nullopt;
}

std::expected<std::string, std::string> prefixed(std::expected<std::string, std::string> decoded,
                                                 std::string_view prefix) {
  if (!decoded) return std::unexpected(std::string(prefix) + decoded.error());
  return decoded;
}

}  // namespace

std::expected<std::string, std::string> decode_script_text(std::string_view text, std::string_view encoding) {
  const auto kind = encoding_named(encoding);
  if (!kind) return std::unexpected(kind.error());
  // Used by the hex and base64 cases only, because white space in a utf8 text is data: " 6869 " is
  // the two bytes "hi" as hex but six bytes as utf8.
  const std::string_view trimmed = trim_unicode_whitespace(text);
  switch (*kind) {
    case ScriptEncoding::Utf8: return std::string(text);
    case ScriptEncoding::Hex: return prefixed(hex_decode(trimmed), "invalid hex: ");
    case ScriptEncoding::Base64:
      // Both "aGk=" and "aGk" give "hi", while "aGl" is refused: its last character carries bits
      // that belong to no byte.
      return prefixed(base64_decode_checked(trimmed, Base64Alphabet::Standard, Base64Padding::Optional,
                                            Base64LastBits::MustBeZero),
                      "invalid base64: ");
    case ScriptEncoding::Base64Url:
      return prefixed(
          base64_decode_checked(trimmed, Base64Alphabet::Url, Base64Padding::Optional, Base64LastBits::MustBeZero),
          "invalid base64url: ");
  }
  return std::unexpected(std::string("unreachable encoding"));
}

std::expected<std::string, std::string> encode_script_bytes(std::string_view bytes, std::string_view encoding) {
  const auto kind = encoding_named(encoding);
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    // This direction can lose data: the byte ff written as utf8 and read back becomes ef bf bd.
    case ScriptEncoding::Utf8: return utf8_lossy(bytes);
    case ScriptEncoding::Hex: return hex_encode(bytes);
    case ScriptEncoding::Base64: return base64_encode(bytes);
    case ScriptEncoding::Base64Url: return base64url_encode(bytes);
  }
  return std::unexpected(std::string("unreachable encoding"));
}

std::expected<std::string, std::string> convert_script_text(std::string_view input, std::string_view from,
                                                            std::string_view to) {
  auto bytes = decode_script_text(input, from);
  if (!bytes) return bytes;
  // For example, "aGk" from base64 to hex passes through the bytes "hi" and comes out as "6869".
  return encode_script_bytes(*bytes, to);
}

std::expected<std::string, std::string> script_digest_hex(std::string_view algorithm, std::string_view data,
                                                          std::string_view encoding) {
  // Decoded before the algorithm is looked up, so undecodable data is reported ahead of an unknown
  // algorithm.
  auto bytes = decode_script_text(data, encoding);
  if (!bytes) return bytes;
  const auto hash = algorithm_named(algorithm);
  if (!hash) return std::unexpected("unknown hash algorithm '" + std::string(algorithm) + "'");
  return hex_encode(digest_bytes(*hash, *bytes));
}

std::expected<std::string, std::string> script_hmac_hex(std::string_view algorithm, std::string_view message,
                                                        std::string_view message_encoding, std::string_view key,
                                                        std::string_view key_encoding) {
  // Faults are reported in the order message, key, algorithm.
  auto message_bytes = decode_script_text(message, message_encoding);
  if (!message_bytes) return message_bytes;
  auto key_bytes = decode_script_text(key, key_encoding);
  if (!key_bytes) return key_bytes;
  const auto hash = algorithm_named(algorithm);
  if (!hash) return std::unexpected("unknown HMAC algorithm '" + std::string(algorithm) + "'");
  // The key comes before the message here, the reverse of this function's own parameters. Both are
  // strings, so a swap would compile and give a different HMAC.
  return hex_encode(hmac_bytes(*hash, *key_bytes, *message_bytes));
}

std::expected<std::string, std::string> script_random_hex(double count) {
  // Must come before the clamp, which lets NaN through; converting NaN to an integer is undefined.
  if (std::isnan(count)) return std::string();
  // Clamping first also makes infinity convertible: it gives 1024 bytes, 2.9 gives 2 (four hex
  // digits), and 0 or -5 gives 1.
  const auto bytes = secure_random_bytes(static_cast<std::size_t>(std::trunc(std::clamp(count, 1.0, 1024.0))));
  // A failed source ends the call with an error; no weaker generator stands in for it.
  if (!bytes) return std::unexpected(std::string("the system random number generator failed"));
  return hex_encode(*bytes);
}

}  // namespace corvanite
