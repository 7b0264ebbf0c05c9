#pragma once
// JWS signatures (RFC 7515, algorithms of RFC 7518 and Ed25519 of RFC 8037) on OpenSSL 3:
// HMAC, RSASSA-PKCS1-v1_5, RSASSA-PSS (MGF1 with the same hash, salt as long as the hash),
// ECDSA written as fixed-length R||S, and EdDSA. Signatures here are raw bytes; the token
// code encodes them. Failure texts are short reasons the callers put after their own
// prefixes.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace corvanite::jwt {

//! Every algorithm that a token can be checked with. Signing uses the first nine plus
//! whatever the key record allows; PS384, PS512 and EdDSA are verification-only here.
enum class JwsAlgorithm { HS256, HS384, HS512, RS256, RS384, RS512, PS256, PS384, PS512, ES256, ES384, EdDSA };

enum class JwsFamily { Hmac, Rsa, Ec, Ed25519 };

//! The algorithm of an exact `alg` name (letter case as written).
std::optional<JwsAlgorithm> jws_algorithm_named(std::string_view name);
JwsFamily jws_family(JwsAlgorithm algorithm);

//! A PEM text pasted with escaped line breaks made readable: every backslash followed by
//! the letter n becomes a line feed.
std::string unescape_pem_line_breaks(std::string_view text);

//! An asymmetric key read from PEM, shared (read-only) between copies.
class JwsKey {
 public:
  JwsKey() = default;
  JwsKey(EVP_PKEY* key, bool has_private);  //!< takes ownership
  EVP_PKEY* get() const { return key_.get(); }
  bool has_private() const { return has_private_; }

 private:
  std::shared_ptr<EVP_PKEY> key_;
  bool has_private_ = false;
};

//! A signing key for RS* and PS256: a PKCS#1 RSA private key, a PKCS#8 private key whose
//! algorithm is rsaEncryption, or an RSA public key (PKCS#1 or SubjectPublicKeyInfo),
//! which is read but refused by jws_sign. Any other text: "InvalidKeyFormat".
std::expected<JwsKey, std::string> read_rsa_signing_key(std::string_view pem);

//! A signing key for ES*: a PKCS#8 private key whose algorithm is id-ecPublicKey, on any
//! curve (jws_sign checks the curve). Any other text, the SEC 1 form included:
//! "InvalidKeyFormat".
std::expected<JwsKey, std::string> read_ec_signing_key(std::string_view pem);

//! A public key in PEM for verifying with `family` (not Hmac): a SubjectPublicKeyInfo
//! ("PUBLIC KEY") of that key type, or for RSA also a PKCS#1 "RSA PUBLIC KEY". The
//! failure says what was found instead.
std::expected<JwsKey, std::string> read_verification_key(std::string_view pem, JwsFamily family);

//! The raw signature of `input`. Failures: "InvalidEcdsaKey" (curve not that of the
//! algorithm), "RSA key invalid: <reason>", "RsaFailedSigning", "InvalidKeyFormat" (a key
//! of the wrong family).
std::expected<std::string, std::string> jws_sign(JwsAlgorithm algorithm, const JwsKey& key, std::string_view input);

//! HMAC signature of `input` under the secret bytes (HS* only).
std::string jws_hmac(JwsAlgorithm algorithm, std::string_view secret, std::string_view input);

//! Checks a raw signature. "InvalidSignature" when it does not match (also for a
//! signature of the wrong length); a key that does not suit the algorithm says why.
std::expected<void, std::string> jws_verify(JwsAlgorithm algorithm, const JwsKey& key, std::string_view input,
                                            std::string_view signature);

//! Constant-time comparison of an HMAC signature.
std::expected<void, std::string> jws_verify_hmac(JwsAlgorithm algorithm, std::string_view secret,
                                                 std::string_view input, std::string_view signature);

}  // namespace corvanite::jwt
