/*
 * Checks decode_jwt, which turns a token text and an optional key into a JwtInspection. Tokens
 * come from PyJWT, from build_jwt, from a published example, or from raw texts joined by token_of
 * when a header or payload has to be unusual. The time of inspection is passed in, so expiry does
 * not depend on the real clock. signature_valid has three states: none when nothing was checked,
 * false when the check failed or could not be made, and true when it passed. Decoding and checking
 * are separate, so the header and payload stay readable when the signature is refused.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/auth/jwt/jwt_builder.h"
#include "core/auth/jwt/jwt_inspection.h"
#include "core/util/base64.h"
#include "tests/support/jwt_peers.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;
using corvanite::testing::file_text;
using corvanite::testing::jwt_test_keys;
using corvanite::testing::pyjwt;

// The times expected in this file are worked out from this second. An `exp` equal to it is still
// valid, while 1699999999 is expired.
constexpr std::int64_t kInspectedAt = 1700000000;

std::string b64url(std::string_view text) { return base64url_encode(text); }

//! A token made of the given header and payload texts and a signature text.
std::string token_of(std::string_view header, std::string_view payload, std::string_view signature = "sig") {
  // Encodes the texts as they are, without parsing them, so a test can supply any header it likes.
  // The dots are written even around an empty part: `{}`, `{}` and no signature give `e30.e30.`,
  // which still has three parts.
  return b64url(header) + "." + b64url(payload) + "." + b64url(signature);
}

//! The token with one byte of its signature changed.
std::string with_flipped_signature_byte(const std::string& token) {
  // The signature follows the last dot and must not be empty, because a byte in its middle is
  // changed.
  const auto dot = token.rfind('.');
  std::string signature = base64_decode(token.substr(dot + 1), Base64Alphabet::Url).value();
  // Works on the decoded bytes, since the last base64url character may hold unused bits and
  // changing it need not change the signature. Flipping one bit gives a different value of the
  // same length; in a 32-byte HMAC it is byte 16.
  signature[signature.size() / 2] ^= 0x01;
  return token.substr(0, dot + 1) + b64url(signature);
}

// The opposite direction to the builder's test: PyJWT signs all tokens in one run and decode_jwt
// checks them. Each token is checked twice, once untouched and once with a damaged signature.
TEST(JwtInspection, VerifiesPyJwtTokensOfTheTwelveAlgorithms) {
  CORVANITE_REQUIRE_PYJWT();
  const auto& keys = jwt_test_keys();
  ASSERT_FALSE(keys.rsa_pkcs8.empty()) << "openssl genpkey failed";
  struct Case {
    std::string alg;
    // A secret in an object, or the path of a private key file that PyJWT reads.
    json signing_key;
    // The key text itself, as a user would paste it, not a path.
    std::string verification_key;
  };
  const std::string rsa_public = file_text(keys.rsa_public);
  // RS384 is verified with the PKCS#1 form of the public key and the other RSA rows with the other
  // form, so both are covered.
  const Case cases[] = {
      {"HS256", {{"secret", "s256"}}, "s256"},
      {"HS384", {{"secret", "s384"}}, "s384"},
      {"HS512", {{"secret", "s512"}}, "s512"},
      {"RS256", keys.rsa_pkcs8.string(), rsa_public},
      {"RS384", keys.rsa_pkcs8.string(), file_text(keys.rsa_public_pkcs1)},
      {"RS512", keys.rsa_pkcs8.string(), rsa_public},
      {"PS256", keys.rsa_pkcs8.string(), rsa_public},
      {"PS384", keys.rsa_pkcs8.string(), rsa_public},
      {"PS512", keys.rsa_pkcs8.string(), rsa_public},
      {"ES256", keys.ec256.string(), file_text(keys.ec256_public)},
      {"ES384", keys.ec384.string(), file_text(keys.ec384_public)},
      {"EdDSA", keys.ed25519.string(), file_text(keys.ed25519_public)},
  };
  json mint = json::array();
  for (const Case& c : cases) {
    mint.push_back({{"alg", c.alg}, {"key", c.signing_key}, {"claims", {{"sub", "u"}, {"iat", 1700000000}}}});
  }
  const auto tokens = pyjwt("mint", mint);
  ASSERT_TRUE(tokens.is_array()) << "the PyJWT run failed";
  // Tokens are matched to rows by index, so a missing one has to stop the test here.
  ASSERT_EQ(tokens.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.alg);
    const std::string token = tokens[i];
    const JwtInspection good = decode_jwt(token, c.verification_key, false, kInspectedAt);
    EXPECT_EQ(good.algorithm, c.alg);
    // signature_valid is optional, so comparing it with true also fails when no check took place.
    EXPECT_EQ(good.signature_valid, true) << good.error.value_or("");
    EXPECT_EQ(good.error, std::nullopt);
    EXPECT_EQ(good.issued_at, "2023-11-14T22:13:20+00:00");
    const JwtInspection bad = decode_jwt(with_flipped_signature_byte(token), c.verification_key, false, kInspectedAt);
    EXPECT_EQ(bad.signature_valid, false);
    EXPECT_EQ(bad.error, "Signature check failed: InvalidSignature");
    // A bad signature must not hide the contents: the payload is still shown next to the error.
    EXPECT_FALSE(bad.payload_json.empty());
  }
}

// A fixed token and key from the standard, so this check depends on neither PyJWT nor the
// project's own builder.
TEST(JwtInspection, VerifiesTheRfc7515HmacExampleWithItsKey) {
  const std::string token =
      "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
      "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ."
      "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // The key is given in the URL-safe alphabet without padding. It is decoded to bytes here so that
  // it can be passed on in standard base64 as well as raw.
  const std::string key_bytes =
      base64_decode("AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow",
                    Base64Alphabet::Url)
          .value();
  // The spaces and the line break around the base64 key must be trimmed before decoding.
  const JwtInspection inspection = decode_jwt(token, "  " + base64_encode(key_bytes) + "\n", true, kInspectedAt);
  EXPECT_EQ(inspection.signature_valid, true) << inspection.error.value_or("");
  EXPECT_EQ(inspection.header_json, "{\n  \"typ\": \"JWT\",\n  \"alg\": \"HS256\"\n}");
  EXPECT_EQ(inspection.payload_json,
            "{\n  \"iss\": \"joe\",\n  \"exp\": 1300819380,\n  \"http://example.com/is_root\": true\n}");
  EXPECT_EQ(inspection.expires_at, "2011-03-22T18:43:00+00:00");
  // The `exp` of 1300819380 lies before the inspection time. Expiry is reported on its own and
  // leaves signature_valid true.
  EXPECT_TRUE(inspection.is_expired);
  EXPECT_EQ(inspection.issued_at, std::nullopt);
  // The raw bytes verify as well; the same key not flagged as base64 does not.
  EXPECT_EQ(decode_jwt(token, key_bytes, false, kInspectedAt).signature_valid, true);
  // Without the flag the base64 text itself serves as the HMAC key, which is a different key from
  // the bytes it stands for.
  EXPECT_EQ(decode_jwt(token, base64_encode(key_bytes), false, kInspectedAt).error, "Signature check failed: InvalidSignature");
}

// Covers the ways a check can end without success: an algorithm that is not supported, a key of
// the wrong kind, a key that does not decode, and a key that simply does not match.
TEST(JwtInspection, KeysThatCannotCheckTheTokenSayWhy) {
  const auto& keys = jwt_test_keys();
  ASSERT_FALSE(keys.rsa_pkcs8.empty());
  // The algorithm is left at its default, HS256, as the messages expected for this token show.
  JwtAuth hs;
  hs.secret = "secret";
  const std::string hs_token = build_jwt(hs, kInspectedAt).value();
  struct Case {
    std::string token;
    std::string key;
    bool base64;
    std::string error;  //!< whole, or its beginning when it ends in "…"
  };
  const std::string none_token = token_of(R"({"alg":"none"})", R"({"a":1})", "");
  // An `alg` that is not a string is reported as an empty name, and names are case-sensitive, so
  // `hs256` is unknown. The text `c2VjcmV0` is base64 for the signing secret: it fails when taken
  // literally and passes when flagged. Adding `!` gives byte 33 at offset 8, and the ten-character
  // key fails for its missing `=` padding. A P-384 key under ES256 is read as an EC key and fails
  // only at the signature check.
  const Case cases[] = {
      {none_token, "k", false, "Cannot verify algorithm 'none'"},
      {token_of(R"({"alg":5})", "{}"), "k", false, "Cannot verify algorithm ''"},
      {token_of(R"({"alg":"hs256"})", "{}"), "k", false, "Cannot verify algorithm 'hs256'"},
      // A public key is known to anyone: it never checks an HMAC token.
      {hs_token, file_text(keys.rsa_public), false,
       "Cannot check an HS256 token with a PEM key: HMAC tokens are checked with the shared secret, not a public key"},
      {hs_token, "c2VjcmV0", false, "Signature check failed: InvalidSignature"},
      {hs_token, "c2VjcmV0", true, ""},
      {hs_token, "c2VjcmV0!", true, "Invalid symbol 33, offset 8."},
      {hs_token, "c2VjcmV0Zg", true, "Invalid padding"},
      {token_of(R"({"alg":"RS256"})", "{}"), file_text(keys.ec256_public), false,
       "invalid RSA public key: expected an RSA key, found an EC key"},
      {token_of(R"({"alg":"ES256"})", "{}"), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----", false,
       "invalid EC public key: …"},
      {token_of(R"({"alg":"EdDSA"})", "{}"), file_text(keys.ed25519), false,
       "invalid Ed25519 public key: expected a PEM public key (-----BEGIN PUBLIC KEY-----), found -----BEGIN PRIVATE "
       "KEY-----"},
      {token_of(R"({"alg":"ES256"})", "{}"), file_text(keys.ec384_public), false, "Signature check failed: …"},
      {token_of(R"({"alg":"PS512"})", "{}", ""), file_text(keys.rsa_public), false,
       "Signature check failed: InvalidSignature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const JwtInspection inspection = decode_jwt(c.token, c.key, c.base64, kInspectedAt);
    // Holds for every row: the header is decoded before the key is looked at.
    EXPECT_FALSE(inspection.header_json.empty());
    // A row without an error text is the one that is expected to verify.
    if (c.error.empty()) {
      EXPECT_EQ(inspection.signature_valid, true) << inspection.error.value_or("");
      continue;
    }
    // Once a key is given, a check that cannot be made counts as false, not as none.
    EXPECT_EQ(inspection.signature_valid, false);
    ASSERT_TRUE(inspection.error);
    if (c.error.ends_with("…")) {
      const std::string prefix = c.error.substr(0, c.error.size() - std::string("…").size());
      EXPECT_EQ(inspection.error->rfind(prefix, 0), 0u) << *inspection.error;
    } else {
      EXPECT_EQ(*inspection.error, c.error);
    }
  }
}

// Compares whole results, so a field that changes by accident fails the row even if the row is
// about another field.
TEST(JwtInspection, DecodingEdgeCases) {
  const std::string payload_token = token_of(R"({"alg":"HS256","typ":"JWT"})", R"({"sub":"x","iat":1700000000})");
  struct Case {
    std::string input;
    // None asks for decoding without a signature check.
    std::optional<std::string> key;
    JwtInspection expected;
  };
  // Passes its arguments on by position, so their order has to follow the fields of JwtInspection.
  // An empty token means that the result should repeat the input; the loop below fills it in.
  const auto inspection = [](std::string token, std::string header, std::string payload, std::string alg,
                             std::optional<std::string> iat, std::optional<std::string> exp, bool expired,
                             std::optional<bool> valid, std::optional<std::string> error) {
    return JwtInspection{std::move(token), std::move(header), std::move(payload), std::move(alg), std::move(iat),
                         std::move(exp),   expired,           valid,              std::move(error)};
  };
  const std::string x_header = "{\n  \"alg\": \"HS256\",\n  \"typ\": \"JWT\"\n}";
  const std::string x_payload = "{\n  \"sub\": \"x\",\n  \"iat\": 1700000000\n}";
  // `Bearer ` is stripped even when repeated, but only with a capital B: in `bearer ` the space
  // stays and is refused as byte 32 at offset 6. The input `..` has three empty parts, so it
  // passes the count and fails as JSON. A broken payload leaves the header text empty too. Times
  // must be whole numbers: 1.5e9 and a quoted number give no date and no expiry, while -86400 is
  // accepted as one day before the epoch.
  const Case cases[] = {
      {"  Bearer Bearer " + payload_token + " \n", std::nullopt,
       inspection(payload_token, x_header, x_payload, "HS256", "2023-11-14T22:13:20+00:00", std::nullopt, false,
                  std::nullopt, std::nullopt)},
      {"bearer " + payload_token, std::nullopt,
       inspection("bearer " + payload_token, "", "", "", std::nullopt, std::nullopt, false, std::nullopt,
                  "Header is not base64url: Invalid symbol 32, offset 6.")},
      {"abc.def", std::nullopt,
       inspection("abc.def", "", "", "", std::nullopt, std::nullopt, false, std::nullopt,
                  "A JWT has 3 parts separated by '.', this has 2")},
      {"..", std::nullopt,
       inspection("..", "", "", "", std::nullopt, std::nullopt, false, std::nullopt, "Header is not JSON: …")},
      {b64url("{\"alg\":\"none\"}") + "." + b64url("[1,") + ".", std::nullopt,
       inspection("", "", "", "", std::nullopt, std::nullopt, false, std::nullopt, "Payload is not JSON: …")},
      // An empty signature still decodes; without a key nothing is checked.
      {token_of(R"({"alg":"none"})", R"({"exp":1700000001})", ""), std::nullopt,
       inspection("", "{\n  \"alg\": \"none\"\n}", "{\n  \"exp\": 1700000001\n}", "none", std::nullopt,
                  "2023-11-14T22:13:21+00:00", false, std::nullopt, std::nullopt)},
      {token_of(R"({"alg":"none"})", R"({"a":1})", ""), "key",
       inspection("", "{\n  \"alg\": \"none\"\n}", "{\n  \"a\": 1\n}", "none", std::nullopt, std::nullopt, false,
                  false, "Cannot verify algorithm 'none'")},
      // `=` padding on a part is removed before decoding.
      {base64_encode(R"({"alg":"X"})") + "." + b64url("{}") + ".", std::nullopt,
       inspection("", "{\n  \"alg\": \"X\"\n}", "{}", "X", std::nullopt, std::nullopt, false, std::nullopt,
                  std::nullopt)},
      {token_of("{}", R"({"exp": 1.5e9, "iat": "1700000000"})"), std::nullopt,
       inspection("", "{}", "{\n  \"exp\": 1500000000.0,\n  \"iat\": \"1700000000\"\n}", "", std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt)},
      {token_of("{}", R"({"exp": -86400})"), std::nullopt,
       inspection("", "{}", "{\n  \"exp\": -86400\n}", "", std::nullopt, "1969-12-31T00:00:00+00:00", true,
                  std::nullopt, std::nullopt)},
      // `exp` at the current second is not expired yet; one before it is.
      {token_of("{}", R"({"exp": 1700000000})"), std::nullopt,
       inspection("", "{}", "{\n  \"exp\": 1700000000\n}", "", std::nullopt, "2023-11-14T22:13:20+00:00", false,
                  std::nullopt, std::nullopt)},
      {token_of("{}", R"({"exp": 1699999999})"), std::nullopt,
       inspection("", "{}", "{\n  \"exp\": 1699999999\n}", "", std::nullopt, "2023-11-14T22:13:19+00:00", true,
                  std::nullopt, std::nullopt)},
      // A time that RFC 3339 cannot write is none; the expiry is still told.
      {token_of("{}", R"({"exp": 99999999999999, "iat": 18446744073709551615})"), std::nullopt,
       inspection("", "{}", "{\n  \"exp\": 99999999999999,\n  \"iat\": 18446744073709551615\n}", "", std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt)},
      // A blank key checks nothing.
      {token_of("{}", "{}"), "  ",
       inspection("", "{}", "{}", "", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    JwtInspection got = decode_jwt(c.input, c.key, false, kInspectedAt);
    JwtInspection want = c.expected;
    if (want.token.empty()) want.token = c.input;
    // Without an error in the result this step is skipped, and the comparison below reports the
    // difference.
    if (want.error && want.error->ends_with("…") && got.error) {
      const std::string prefix = want.error->substr(0, want.error->size() - std::string("…").size());
      EXPECT_EQ(got.error->rfind(prefix, 0), 0u) << *got.error;
      // The part after the prefix is the library's own text. Once the prefix matches, the expected
      // error takes its place so that the remaining fields can still be compared in one go.
      got.error = want.error;
    }
    // Comparing the indented JSON makes a failure show which field differs.
    EXPECT_EQ(reader::to_json(got).dump(2), reader::to_json(want).dump(2));
  }
}

// The same key can arrive in several shapes; the cases show which cleaning applies to which kind
// of key.
TEST(JwtInspection, KeysAreTakenAsPastedOrCleaned) {
  const auto& keys = jwt_test_keys();
  ASSERT_FALSE(keys.rsa_pkcs8.empty());
  // An HMAC key is used with its spaces unless it is base64, which is trimmed first.
  JwtAuth hs;
  hs.secret = " spaced ";
  const std::string token = build_jwt(hs, kInspectedAt).value();
  EXPECT_EQ(decode_jwt(token, " spaced ", false, kInspectedAt).signature_valid, true);
  EXPECT_EQ(decode_jwt(token, "spaced", false, kInspectedAt).signature_valid, false);
  hs.secret = "raw-bytes";
  // The outer spaces are harmless here because the flag is set, while the unflagged key above has
  // to match them exactly.
  EXPECT_EQ(decode_jwt(build_jwt(hs, kInspectedAt).value(), " " + base64_encode("raw-bytes") + " ", true, kInspectedAt).signature_valid,
            true);

  // A public key pasted on one line with literal \n verifies like the multi-line one, and
  // a valid signature stays valid on an expired token.
  JwtAuth rs;
  rs.algorithm = JwtAlgorithm::RS256;
  rs.secret = file_text(keys.rsa_pkcs8);
  // The builder keeps an `exp` that the user wrote, so this token has long expired at the
  // inspection time.
  rs.payload = R"({"exp": 1000})";
  const std::string rs_token = build_jwt(rs, kInspectedAt).value();
  std::string one_line;
  // Writes each line break as a backslash and an `n`, so the whole key sits on one line.
  for (char c : file_text(keys.rsa_public)) one_line += c == '\n' ? std::string("\\n") : std::string(1, c);
  const JwtInspection inspection = decode_jwt("Bearer " + rs_token, one_line, false, kInspectedAt);
  EXPECT_EQ(inspection.signature_valid, true) << inspection.error.value_or("");
  EXPECT_TRUE(inspection.is_expired);
  // The reported token is the one without the `Bearer ` prefix.
  EXPECT_EQ(inspection.token, rs_token);
}

// Compares the JSON as text because readers of the reply depend on the names and their order.
// Optional fields without a value are written as null, not left out. The input has one dot, so
// decoding stops at the count of parts and the other fields keep their empty values.
TEST(JwtInspection, ReplyKeepsTheFieldOrderAndWritesNulls) {
  const JwtInspection inspection = decode_jwt("a.b", std::nullopt, false, kInspectedAt);
  EXPECT_EQ(reader::to_json(inspection).dump(),
            R"({"token":"a.b","header_json":"","payload_json":"","algorithm":"","issued_at":null,)"
            R"("expires_at":null,"is_expired":false,"signature_valid":null,)"
            R"("error":"A JWT has 3 parts separated by '.', this has 2"})");
}

}  // namespace
}  // namespace corvanite
