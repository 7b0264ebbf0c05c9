/*
 * Checks build_jwt by taking finished tokens apart. Each test fills a JwtAuth, mostly through
 * hmac_auth, builds a token for a fixed second, and then compares either the encoded parts with
 * expected compact JSON or the error with an expected message. Signatures are judged by PyJWT,
 * which gets the tokens in one batch, or by comparing two tokens with each other. The key files
 * come from jwt_test_keys, so a test that needs them first checks that they were generated.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/auth/jwt/jwt_builder.h"
#include "core/util/base64.h"
#include "tests/support/jwt_peers.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;
using corvanite::testing::file_text;
using corvanite::testing::jwt_test_keys;
using corvanite::testing::pyjwt;

// The builder takes the time as an argument, so the expected claims can be written out by hand:
// `iat` is this number, and a lifetime of 60 seconds gives an `exp` of 1700000060.
constexpr std::int64_t kNow = 1700000000;

// Turns auto_iat off so that the claims hold just what the payload says; a test that wants `iat`
// switches it on again. Leaving out the payload gives an empty text, which the builder turns into
// `{}`.
JwtAuth hmac_auth(std::string secret, std::string payload = {}) {
  JwtAuth jwt;
  jwt.algorithm = JwtAlgorithm::HS256;
  jwt.secret = std::move(secret);
  jwt.payload = std::move(payload);
  jwt.auto_iat = false;
  return jwt;
}

// The signature stays undecoded beyond base64url because its length in bytes is what gets checked.
struct Parts {
  json header;
  json claims;
  std::string signature;  //!< raw bytes
};

// Expects a complete token with two dots, so check that the build succeeded before calling it. For
// `aa.bb.cc` the dots are at 2 and 5: the header is the first 2 characters, the claims are 5 - 2 -
// 1 = 2 characters from 3, and the signature runs from 6 to the end.
Parts parts_of(const std::string& token) {
  const auto first = token.find('.');
  // Starts one past the first dot; starting on it would find the same dot again.
  const auto second = token.find('.', first + 1);
  Parts out;
  out.header = json::parse(base64_decode(token.substr(0, first), Base64Alphabet::Url).value());
  out.claims = json::parse(base64_decode(token.substr(first + 1, second - first - 1), Base64Alphabet::Url).value());
  out.signature = base64_decode(token.substr(second + 1), Base64Alphabet::Url).value();
  return out;
}

// Leaves the claims encoded, so a comparison also covers key order, spacing and the way numbers
// are written, which parsing would hide.
std::string middle_part(const std::string& token) {
  const auto first = token.find('.');
  return token.substr(first + 1, token.find('.', first + 1) - first - 1);
}

// Builds one token per row and has PyJWT check them all in a single run. The answers are matched
// by position, so `checks`, `cases` and `verified` must keep the same order and length.
TEST(JwtBuilder, PyJwtVerifiesTokensOfAllNineAlgorithms) {
  CORVANITE_REQUIRE_PYJWT();
  const auto& keys = jwt_test_keys();
  // An empty path stands for a failed key generation. The fatal form is needed because the table
  // below reads the key files while it is being built.
  ASSERT_FALSE(keys.rsa_pkcs8.empty()) << "openssl genpkey failed";
  struct Case {
    JwtAlgorithm algorithm;
    std::string secret;
    // An object with the shared secret for the HMAC rows, the path of a public key file for the
    // others.
    json key;  //!< what PyJWT verifies with
  };
  // The RSA rows sign with the PKCS#8 file or the PKCS#1 file but are verified with one public
  // key, which shows that both files hold the same key and that both forms are accepted.
  const Case cases[] = {
      {JwtAlgorithm::HS256, "hs-secret-256", {{"secret", "hs-secret-256"}}},
      {JwtAlgorithm::HS384, "hs-secret-384", {{"secret", "hs-secret-384"}}},
      {JwtAlgorithm::HS512, "hs-secret-512", {{"secret", "hs-secret-512"}}},
      {JwtAlgorithm::RS256, file_text(keys.rsa_pkcs8), keys.rsa_public.string()},
      {JwtAlgorithm::RS384, file_text(keys.rsa_pkcs1), keys.rsa_public.string()},
      {JwtAlgorithm::RS512, file_text(keys.rsa_pkcs8), keys.rsa_public.string()},
      {JwtAlgorithm::PS256, file_text(keys.rsa_pkcs8), keys.rsa_public.string()},
      {JwtAlgorithm::ES256, file_text(keys.ec256), keys.ec256_public.string()},
      {JwtAlgorithm::ES384, file_text(keys.ec384), keys.ec384_public.string()},
  };
  json checks = json::array();
  for (const Case& c : cases) {
    // auto_iat keeps its default here. That default is on, since the expected claims below contain
    // an `iat` that the payload lacks.
    JwtAuth jwt;
    jwt.algorithm = c.algorithm;
    jwt.secret = c.secret;
    jwt.payload = R"({"sub": "user-1", "scope": ["a", "b"]})";
    jwt.extra_headers = R"({"kid": "key-1"})";
    jwt.expires_in_secs = 60;
    auto token = build_jwt(jwt, kNow);
    ASSERT_TRUE(token) << token.error().message;
    // Looks the name up by the enum's numeric value, so the name table has to stay in the order of
    // the enumerators.
    const std::string_view name = kJwtAlgorithmNames[static_cast<std::size_t>(c.algorithm)];
    checks.push_back({{"alg", name}, {"key", c.key}, {"token", *token}});
    const Parts parts = parts_of(*token);
    // JWT writes an ECDSA signature as the two numbers r and s side by side at fixed width: 32 +
    // 32 bytes for P-256, 48 + 48 for P-384. A DER signature would have a varying length and fail
    // here.
    if (c.algorithm == JwtAlgorithm::ES256) {
      EXPECT_EQ(parts.signature.size(), 64u);
    }
    if (c.algorithm == JwtAlgorithm::ES384) {
      EXPECT_EQ(parts.signature.size(), 96u);
    }
  }
  const auto verified = pyjwt("verify", checks);
  // Checked before the size and the loop, because a failed run gives no array to index.
  ASSERT_TRUE(verified.is_array()) << "the PyJWT run failed";
  ASSERT_EQ(verified.size(), std::size(cases));
  for (std::size_t i = 0; i < verified.size(); ++i) {
    SCOPED_TRACE(checks[i]["alg"].get<std::string>());
    ASSERT_TRUE(verified[i]["ok"].get<bool>()) << verified[i].dump();
    // The expected text is pieced together around the algorithm's name. For ES256 it reads
    // `{"typ":"JWT","alg":"ES256","kid":"key-1"}`.
    EXPECT_EQ(verified[i]["header"], json::parse(R"({"typ":"JWT","alg":")" + checks[i]["alg"].get<std::string>() +
                                                 R"(","kid":"key-1"})"));
    EXPECT_EQ(verified[i]["claims"],
              json::parse(R"({"sub":"user-1","scope":["a","b"],"iat":1700000000,"exp":1700000060})"));
  }
}

// HMAC and RS256 signatures depend on nothing but the key and the signed text, so whole tokens can
// be compared as strings. PS256 is the counterexample at the end.
TEST(JwtBuilder, HmacAndPkcs1TokensAreRepeatableAndKeyFormsAgree) {
  const auto& keys = jwt_test_keys();
  ASSERT_FALSE(keys.rsa_pkcs8.empty());
  JwtAuth jwt = hmac_auth("secret", R"({"a":1})");
  // Needed for the second comparison: with `iat` in the claims, one second more changes the token.
  // Without it both tokens would carry `{"a":1}` and be equal.
  jwt.auto_iat = true;
  EXPECT_EQ(build_jwt(jwt, kNow).value(), build_jwt(jwt, kNow).value());
  EXPECT_NE(build_jwt(jwt, kNow).value(), build_jwt(jwt, kNow + 1).value());

  // PKCS#1, PKCS#8 and a one-line PEM with escaped line breaks are the same RSA key.
  jwt.algorithm = JwtAlgorithm::RS256;
  jwt.secret = file_text(keys.rsa_pkcs8);
  // The reference for the other key forms. Time, payload and algorithm stay the same, so any
  // difference would come from how the key was read.
  const std::string pkcs8 = build_jwt(jwt, kNow).value();
  EXPECT_EQ(build_jwt(jwt, kNow).value(), pkcs8);
  jwt.secret = file_text(keys.rsa_pkcs1);
  EXPECT_EQ(build_jwt(jwt, kNow).value(), pkcs8);
  std::string one_line;
  // Replaces each line break with the two characters backslash and `n`, the form a PEM takes when
  // it is kept in a JSON string or an environment variable.
  for (char c : file_text(keys.rsa_pkcs8)) one_line += c == '\n' ? std::string("\\n") : std::string(1, c);
  // The outer spaces must be dropped for a PEM key, unlike those of a plain HMAC secret.
  jwt.secret = "  " + one_line + "  ";
  EXPECT_EQ(build_jwt(jwt, kNow).value(), pkcs8);
  // PSS and ECDSA draw a fresh salt or nonce for every token.
  jwt.algorithm = JwtAlgorithm::PS256;
  // Key, claims and time are equal in both calls, so the signature alone makes the tokens differ.
  EXPECT_NE(build_jwt(jwt, kNow).value(), build_jwt(jwt, kNow).value());
}

// Compares the claims in encoded form against hand-written compact JSON, so a change in key order
// or number format fails as well as a wrong value.
TEST(JwtBuilder, ClaimsKeepTheirOrderAndTakeIatAndExpFromNow) {
  struct Case {
    std::string payload;
    bool auto_iat;
    // Zero adds no `exp`.
    std::uint32_t expires_in;
    std::string claims;  //!< compact JSON of the middle part
  };
  // Claims the user wrote win over generated ones: an `iat` of 5 or even null stays, and an `exp`
  // of 7 is kept although the lifetime is 60. Generated claims are appended after the user's,
  // `iat` before `exp`. An empty or blank payload counts as an empty object.
  const Case cases[] = {
      {"", false, 0, "{}"},
      {" \n\t ", false, 0, "{}"},
      {"", true, 60, R"({"iat":1700000000,"exp":1700000060})"},
      {R"({"iat": 5})", true, 0, R"({"iat":5})"},
      {R"({"iat": null})", true, 0, R"({"iat":null})"},
      {R"({"iat": 5})", false, 60, R"({"iat":5,"exp":1700000060})"},
      {R"({"exp": 7, "z": 1})", true, 60, R"({"exp":7,"z":1,"iat":1700000000})"},
      {R"({"z": 1, "a": 2, "m": {"y": 1, "b": 2}})", true, 0, R"({"z":1,"a":2,"m":{"y":1,"b":2},"iat":1700000000})"},
      // A repeated key keeps its first place and takes its last value; numbers are written anew.
      {R"({"a": 1, "b": 2, "a": 3, "n": 1.50, "big": 1e2})", false, 0, R"({"a":3,"b":2,"n":1.5,"big":100.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    JwtAuth jwt = hmac_auth("k", c.payload);
    jwt.auto_iat = c.auto_iat;
    jwt.expires_in_secs = c.expires_in;
    auto token = build_jwt(jwt, kNow);
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(middle_part(*token), base64url_encode(c.claims));
  }
  // `{}` is the two bytes 0x7B 0x7D. Cut into six-bit groups they give 30, 55 and 52, which
  // base64url writes as `e30` without padding.
  EXPECT_EQ(middle_part(build_jwt(hmac_auth("k"), kNow).value()), "e30");
}

// The header is rebuilt from known fields in a fixed order instead of being copied from the user's
// object, so the order of the input has no influence on the result.
TEST(JwtBuilder, ExtraHeadersFormTheTypedHeaderRecord) {
  struct Case {
    std::string extra;
    std::string header;  //!< compact JSON of the first part
  };
  // The chosen algorithm beats an `alg` in the extra header, so `none` has no effect. Unknown
  // names are dropped, and names are case-sensitive: `Alg` is unknown. A null `typ` removes the
  // default one. The same rules reach into `jwk`, where `extra` disappears and `x`, given first,
  // ends up after `crv`.
  const Case cases[] = {
      {"", R"({"typ":"JWT","alg":"HS256"})"},
      {"{}", R"({"typ":"JWT","alg":"HS256"})"},
      {R"({"alg": "none", "kid": "k1"})", R"({"typ":"JWT","alg":"HS256","kid":"k1"})"},
      {R"({"custom": 1, "Alg": "x"})", R"({"typ":"JWT","alg":"HS256"})"},
      {R"({"typ": null})", R"({"alg":"HS256"})"},
      {R"({"x5t": "t", "kid": "k", "typ": "at+jwt", "cty": "JWT"})",
       R"({"typ":"at+jwt","alg":"HS256","cty":"JWT","kid":"k","x5t":"t"})"},
      {R"({"x5c": ["a", "b"], "x5t#S256": "s", "jku": "https://k"})",
       R"({"typ":"JWT","alg":"HS256","jku":"https://k","x5c":["a","b"],"x5t#S256":"s"})"},
      {R"({"jwk": {"x": "X", "kty": "OKP", "crv": "Ed25519", "extra": 1, "use": "sig", "kid": "j"}})",
       R"({"typ":"JWT","alg":"HS256","jwk":{"use":"sig","kid":"j","kty":"OKP","crv":"Ed25519","x":"X"}})"},
      {R"({"jwk": {"kty": "RSA", "e": "AQAB", "n": "nn", "alg": "RS256", "key_ops": ["verify"]}})",
       R"({"typ":"JWT","alg":"HS256","jwk":{"key_ops":["verify"],"alg":"RS256","kty":"RSA","n":"nn","e":"AQAB"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    JwtAuth jwt = hmac_auth("k");
    jwt.extra_headers = c.extra;
    auto token = build_jwt(jwt, kNow);
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(token->substr(0, token->find('.')), base64url_encode(c.header));
  }
}

// Several rows have more than one fault, and the message shows which check ran first. The first
// row has a broken payload, a broken extra header and an empty secret, and the payload is
// reported. The order is payload, extra header, secret, key format, then signing.
TEST(JwtBuilder, FailuresNameTheirReasonInCheckOrder) {
  const auto& keys = jwt_test_keys();
  ASSERT_FALSE(keys.rsa_pkcs8.empty());
  struct Case {
    JwtAlgorithm algorithm;
    std::string secret;
    std::string payload;
    std::string extra;
    bool base64;
    std::string message;  //!< the whole message, or its beginning when it ends in "…"
  };
  const std::string ec256 = file_text(keys.ec256);
  // A blank secret gets a text that fits the algorithm: a signing secret for HS384, a PEM key for
  // ES256. A P-384 key under ES256 has the right format and fails only when signing, while the
  // SEC1 form and an RSA key are refused earlier as InvalidKeyFormat. In `YWJj ZGVm` the space is
  // byte 32 at offset 4, which the message repeats.
  const Case cases[] = {
      {JwtAlgorithm::HS256, "", "{", "nonsense", false, "JWT: the payload is not valid JSON: …"},
      {JwtAlgorithm::HS256, "", "[1]", "", false, "JWT: the payload must be a JSON object"},
      {JwtAlgorithm::HS256, "", "42", "", false, "JWT: the payload must be a JSON object"},
      {JwtAlgorithm::HS256, "", "{}", "{\"kid\":", false, "JWT: the extra header is not valid JSON: …"},
      {JwtAlgorithm::HS256, "", "", "\"kid\"", false, "JWT: the extra header must be a JSON object"},
      {JwtAlgorithm::HS256, "", "", R"({"kid": 5})", false,
       "JWT: unsupported extra header field: invalid type: integer `5`, expected a string"},
      {JwtAlgorithm::HS256, "", "", R"({"x5c": "one"})", false,
       "JWT: unsupported extra header field: invalid type: string \"one\", expected a sequence"},
      {JwtAlgorithm::HS256, "", "", R"({"jwk": {"kty": "DSA"}})", false,
       "JWT: unsupported extra header field: unknown variant `DSA`, expected one of `EC`, `RSA`, `oct`, `OKP`"},
      {JwtAlgorithm::HS256, "", "", R"({"jwk": {"kty": "EC", "crv": "P-256", "x": "x"}})", false,
       "JWT: unsupported extra header field: missing field `y`"},
      {JwtAlgorithm::HS384, " \t ", "", "", false, "JWT: enter the signing secret"},
      {JwtAlgorithm::ES256, " \n ", "", "", false, "JWT: paste the PEM private key used to sign"},
      {JwtAlgorithm::HS256, "a-b_c==", "", "", true, "JWT: the secret is marked as base64 but does not decode: …"},
      {JwtAlgorithm::HS256, "YWJj ZGVm", "", "", true,
       "JWT: the secret is marked as base64 but does not decode: Invalid symbol 32, offset 4."},
      {JwtAlgorithm::ES256, file_text(keys.ec256_sec1), "", "", false,
       "JWT: invalid EC private key (PKCS#8 PEM): InvalidKeyFormat"},
      {JwtAlgorithm::ES256, file_text(keys.rsa_pkcs8), "", "", false,
       "JWT: invalid EC private key (PKCS#8 PEM): InvalidKeyFormat"},
      {JwtAlgorithm::ES256, file_text(keys.ec384), "", "", false, "JWT: signing failed: InvalidEcdsaKey"},
      {JwtAlgorithm::ES384, ec256, "", "", false, "JWT: signing failed: InvalidEcdsaKey"},
      {JwtAlgorithm::RS256, "not a key", "", "", false, "JWT: invalid RSA private key (PEM): InvalidKeyFormat"},
      {JwtAlgorithm::RS256, ec256, "", "", false, "JWT: invalid RSA private key (PEM): InvalidKeyFormat"},
      {JwtAlgorithm::RS256, file_text(keys.rsa_public), "", "", false, "JWT: signing failed: RSA key invalid: …"},
      {JwtAlgorithm::PS256, file_text(keys.rsa_public_pkcs1), "", "", false,
       "JWT: signing failed: RSA key invalid: …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    JwtAuth jwt = hmac_auth(c.secret, c.payload);
    // hmac_auth has set HS256, so the row's algorithm must be put in afterwards.
    jwt.algorithm = c.algorithm;
    jwt.extra_headers = c.extra;
    jwt.secret_base64 = c.base64;
    auto token = build_jwt(jwt, kNow);
    ASSERT_FALSE(token);
    // All these failures share one kind; the message alone tells them apart.
    EXPECT_EQ(token.error().kind, CoreErrorKind::InvalidConfig);
    if (c.message.ends_with("…")) {
      // The ellipsis is one character but several bytes in UTF-8, so its byte length is measured
      // instead of cutting off one.
      const std::string prefix = c.message.substr(0, c.message.size() - std::string("…").size());
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // prefix test.
      EXPECT_EQ(token.error().message.rfind(prefix, 0), 0u) << token.error().message;
      EXPECT_GT(token.error().message.size(), prefix.size()) << "the reason carries the library's text";
    } else {
      EXPECT_EQ(token.error().message, c.message);
    }
  }
  // The JSON reader's text says where the fault is.
  EXPECT_NE(build_jwt(hmac_auth("k", "{\n  \"a\": }"), kNow).error().message.find("line 2 column"), std::string::npos);
}

TEST(JwtBuilder, HmacSecretsAreUsedAsEnteredOrDecoded) {
  // Uses EXPECT and returns an empty text on failure because GoogleTest's ASSERT macros return
  // without a value and cannot be used in a lambda that returns one.
  const auto signature_of = [](JwtAuth jwt) {
    auto token = build_jwt(jwt, kNow);
    EXPECT_TRUE(token) << token.error().message;
    return token ? parts_of(*token).signature : std::string();
  };
  // Spaces around a plain secret are part of the key.
  EXPECT_NE(signature_of(hmac_auth(" key ")), signature_of(hmac_auth("key")));
  // Standard base64 with its padding, or URL-safe without it: the same bytes.
  const std::string bytes("\xfb\xff\xbe\x01\x02", 5);
  JwtAuth plain = hmac_auth(bytes);
  // With the base64 flag the outer spaces are dropped before decoding; in a plain secret they
  // would change the key.
  JwtAuth standard = hmac_auth(" " + base64_encode(bytes) + " ");
  standard.secret_base64 = true;
  JwtAuth url = hmac_auth(base64url_encode(bytes));
  url.secret_base64 = true;
  // Shows that these bytes use both characters in which the alphabets differ. The URL-safe form is
  // `-_--AQI`, so the two secrets really are different texts for the same five bytes.
  EXPECT_EQ(base64_encode(bytes), "+/++AQI=");
  EXPECT_EQ(signature_of(standard), signature_of(plain));
  EXPECT_EQ(signature_of(url), signature_of(plain));
  // The secret flag has no effect on an RSA key.
  const auto& keys = jwt_test_keys();
  JwtAuth rsa = hmac_auth(file_text(keys.rsa_pkcs8));
  rsa.algorithm = JwtAlgorithm::RS256;
  rsa.secret_base64 = true;
  // A PEM text is not valid base64 as a whole because of its dashes and spaces, so the build would
  // fail if the flag were applied to it.
  EXPECT_TRUE(build_jwt(rsa, kNow));
}

}  // namespace
}  // namespace corvanite
