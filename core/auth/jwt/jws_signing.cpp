/*
 * Turns PEM text into OpenSSL keys and makes or checks raw JWS signatures with them. The key
 * readers go through read_pem_block; the block's label picks the DER parser, and a JwsKey takes
 * ownership of the result. jws_sign and jws_verify first test that the key suits the algorithm,
 * then share init_context, so both sides agree on digest and padding; ECDSA signatures are also
 * converted between DER and the fixed-length form. HMAC has its own path, without a JwsKey.
 * OpenSSL's error queue belongs to the thread, so it is cleared after parsing, signing and
 * verifying to keep old entries out of later reports.
 */
#include "core/auth/jwt/jws_signing.h"

#include <array>
#include <cstring>

#include <fmt/core.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "core/util/crypto.h"

namespace corvanite::jwt {

namespace {

// The order must match the enumerators of JwsAlgorithm, because jws_algorithm_named casts the
// index to the enum and jws_verify indexes by the enum. "ES256" sits at index 9, which is
// JwsAlgorithm::ES256; an insertion in only one of the two lists would shift the names after it.
constexpr std::array<std::string_view, 12> kNames{"HS256", "HS384", "HS512", "RS256", "RS384", "RS512",
                                                  "PS256", "PS384", "PS512", "ES256", "ES384", "EdDSA"};

// Covers both text that cannot be read as a key and, in jws_sign, a key of the wrong family.
const std::string kInvalidKeyFormat = "InvalidKeyFormat";
const std::string kInvalidSignature = "InvalidSignature";

// Makes an OpenSSL free function part of the pointer type, so the aliases below need no stored
// function pointer and early returns release their objects.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// OPENSSL_free is a macro and has no address, so a real function is needed as the deleter in
// read_pem_block.
void free_openssl(void* p) { OPENSSL_free(p); }

//! One PEM block: its label and its DER bytes. Encrypted blocks (PEM headers such as
//! Proc-Type) are refused: there is no passphrase to give.
struct PemBlock {
  std::string label;
  std::string der;
};

// Reads the first PEM block and skips text in front of it. The BIO reads straight from `text`
// without copying, which is fine because it does not outlive this call.
std::optional<PemBlock> read_pem_block(std::string_view text) {
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return std::nullopt;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  const int read = PEM_read_bio(bio.get(), &name, &header, &data, &length);
  // A text without a PEM block leaves a "no start line" entry in the queue. Cleared here, before
  // the early return, it cannot be mistaken for a later signing error.
  ERR_clear_error();
  if (read != 1) return std::nullopt;
  // The three buffers are owned before the header test, so the refusal of an encrypted block frees
  // them too.
  std::unique_ptr<void, decltype(&free_openssl)> own_name(name, &free_openssl), own_header(header, &free_openssl),
      own_data(data, &free_openssl);
  if (header != nullptr && header[0] != '\0') return std::nullopt;
  return PemBlock{name, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))};
}

// The d2i functions advance the pointer they are given, so each caller keeps the result in a local
// variable and passes that variable's address.
const unsigned char* der_start(const PemBlock& block) {
  return reinterpret_cast<const unsigned char*>(block.der.data());
}

//! A PKCS#8 private key whose algorithm identifier is `nid`; null otherwise.
EVP_PKEY* pkcs8_key_of(const PemBlock& block, int nid) {
  const unsigned char* p = der_start(block);
  Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(block.der.size())));
  if (!info) return nullptr;
  const ASN1_OBJECT* algorithm = nullptr;
  // `algorithm` points into `info` and must not be freed or used after `info` is gone.
  if (PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info.get()) != 1) return nullptr;
  if (OBJ_obj2nid(algorithm) != nid) return nullptr;
  // Builds a new key independent of `info`. The caller owns it and must free it or hand it to a
  // JwsKey.
  return EVP_PKCS82PKEY(info.get());
}

// Accepts any key type OpenSSL can read from a SubjectPublicKeyInfo; callers must test the type
// themselves. The returned key is theirs to free.
EVP_PKEY* public_key_of(const PemBlock& block) {
  const unsigned char* p = der_start(block);
  return d2i_PUBKEY(nullptr, &p, static_cast<long>(block.der.size()));
}

// The PKCS#1 form carries no algorithm identifier, so the RSA type has to be given to the parser.
EVP_PKEY* pkcs1_rsa_public_key_of(const PemBlock& block) {
  const unsigned char* p = der_start(block);
  return d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(block.der.size()));
}

// EdDSA gets null on purpose: Ed25519 hashes inside the signature scheme, and OpenSSL's init calls
// refuse an explicit digest for it.
const EVP_MD* digest_of(JwsAlgorithm algorithm) {
  switch (algorithm) {
    case JwsAlgorithm::HS256:
    case JwsAlgorithm::RS256:
    case JwsAlgorithm::PS256:
    case JwsAlgorithm::ES256: return EVP_sha256();
    case JwsAlgorithm::HS384:
    case JwsAlgorithm::RS384:
    case JwsAlgorithm::PS384:
    case JwsAlgorithm::ES384: return EVP_sha384();
    case JwsAlgorithm::HS512:
    case JwsAlgorithm::RS512:
    case JwsAlgorithm::PS512: return EVP_sha512();
    case JwsAlgorithm::EdDSA: return nullptr;
  }
  return nullptr;
}

// Meant for HS* only; any other algorithm falls to SHA-256. This DigestAlgorithm is not the enum
// of the same name in corvanite::auth, which has no SHA-384 or SHA-512.
DigestAlgorithm hmac_digest_of(JwsAlgorithm algorithm) {
  switch (algorithm) {
    case JwsAlgorithm::HS384: return DigestAlgorithm::Sha384;
    case JwsAlgorithm::HS512: return DigestAlgorithm::Sha512;
    default: return DigestAlgorithm::Sha256;
  }
}

bool is_pss(JwsAlgorithm algorithm) {
  return algorithm == JwsAlgorithm::PS256 || algorithm == JwsAlgorithm::PS384 || algorithm == JwsAlgorithm::PS512;
}

//! The curve an ES* algorithm needs (OpenSSL's group name) and its coordinate size.
struct Curve {
  std::string_view group;
  std::size_t coordinate_bytes;
};
// Call it only for the Ec family, since everything but ES384 gets the P-256 values. The raw
// signature is twice the coordinate size: 64 bytes for ES256, 96 for ES384.
Curve curve_of(JwsAlgorithm algorithm) {
  if (algorithm == JwsAlgorithm::ES384) return {"secp384r1", 48};
  return {"prime256v1", 32};
}

// Both EC readers and key_fits accept any curve, so this test is what ties ES256 to P-256 and
// ES384 to P-384. A key whose group name cannot be obtained counts as not matching.
bool key_on_curve(const JwsKey& key, const Curve& curve) {
  char group[64] = {};
  std::size_t length = 0;
  if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) != 1) return false;
  return std::string_view(group, length) == curve.group;
}

//! Prepares a digest-sign or digest-verify context with the algorithm's padding.
bool init_context(EVP_MD_CTX* ctx, JwsAlgorithm algorithm, const JwsKey& key, bool sign) {
  // Set by the init call and owned by `ctx`, so it is not freed here. Padding can only be set
  // after that call.
  EVP_PKEY_CTX* pctx = nullptr;
  const EVP_MD* md = digest_of(algorithm);
  const int ok = sign ? EVP_DigestSignInit(ctx, &pctx, md, nullptr, key.get())
                      : EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, key.get());
  if (ok != 1) return false;
  if (is_pss(algorithm)) {
    // RFC 7518 section 3.5: MGF1 with the same hash and a salt as long as the hash.
    // OpenSSL's own default salt is the longest that fits, which verifiers refuse.
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md) != 1) {
      return false;
    }
  } else if (jws_family(algorithm) == JwsFamily::Rsa) {
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return false;
  }
  return true;
}

// Gives the signature as OpenSSL writes it: DER for EC keys, raw bytes for RSA and Ed25519. It
// leaves the error queue alone so that jws_sign can read the reason for a failure.
std::optional<std::string> digest_sign(JwsAlgorithm algorithm, const JwsKey& key, std::string_view input) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || !init_context(ctx.get(), algorithm, key, true)) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t length = 0;
  // With a null buffer this call only reports the largest possible size. The one-shot function is
  // used because Ed25519 does not support feeding the input in pieces.
  if (EVP_DigestSign(ctx.get(), nullptr, &length, data, input.size()) != 1) return std::nullopt;
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data, input.size()) != 1)
    return std::nullopt;
  // A DER signature can be shorter than the reported maximum, as its integers drop leading zero
  // bytes. Without the cut, zero bytes would trail the signature.
  signature.resize(length);
  return signature;
}

// For EC keys `signature` must already be DER. A mismatch and an internal error both give false,
// so a failure can never pass as a match.
bool digest_verify(JwsAlgorithm algorithm, const JwsKey& key, std::string_view input, std::string_view signature) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || !init_context(ctx.get(), algorithm, key, false)) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
}

//! DER ECDSA-Sig-Value to the JWS form: R and S, each left-padded to the coordinate size.
std::optional<std::string> ecdsa_der_to_raw(std::string_view der, std::size_t coordinate_bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig) return std::nullopt;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // `r` and `s` stay owned by `sig`.
  ECDSA_SIG_get0(sig.get(), &r, &s);
  std::string raw(2 * coordinate_bytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  const int n = static_cast<int>(coordinate_bytes);
  // BN_bn2binpad pads at the front and returns -1 when the number does not fit. On P-256 an R of
  // 31 bytes becomes one zero byte plus those 31, and S still starts at offset 32.
  if (BN_bn2binpad(r, out, n) != n || BN_bn2binpad(s, out + coordinate_bytes, n) != n) return std::nullopt;
  return raw;
}

// Inverse of ecdsa_der_to_raw. It splits `raw` in the middle and does not check the length, so
// jws_verify compares the size with the curve's first.
std::optional<std::string> ecdsa_raw_to_der(std::string_view raw) {
  const std::size_t half = raw.size() / 2;
  const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
  EcdsaSigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(in, static_cast<int>(half), nullptr);
  BIGNUM* s = BN_bin2bn(in + half, static_cast<int>(half), nullptr);
  // ECDSA_SIG_set0 takes ownership of both numbers only when it succeeds, so they are freed by
  // hand on the failure path alone. BN_free accepts null, which covers a failed allocation of
  // either one.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  // With `der` null, OpenSSL allocates the buffer itself; it is copied and then released with
  // OPENSSL_free.
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return out;
}

std::string_view key_type_name(EVP_PKEY* key) {
  if (EVP_PKEY_is_a(key, "RSA")) return "an RSA key";
  if (EVP_PKEY_is_a(key, "EC")) return "an EC key";
  if (EVP_PKEY_is_a(key, "ED25519")) return "an Ed25519 key";
  return "another kind of key";
}

// Hmac gives false for every key, so HS* algorithms cannot get through jws_sign or jws_verify and
// have to use jws_hmac and jws_verify_hmac.
bool key_fits(EVP_PKEY* key, JwsFamily family) {
  switch (family) {
    case JwsFamily::Rsa: return EVP_PKEY_is_a(key, "RSA");
    case JwsFamily::Ec: return EVP_PKEY_is_a(key, "EC");
    case JwsFamily::Ed25519: return EVP_PKEY_is_a(key, "ED25519");
    case JwsFamily::Hmac: return false;
  }
  return false;
}

std::string_view family_key_name(JwsFamily family) {
  switch (family) {
    case JwsFamily::Rsa: return "an RSA key";
    case JwsFamily::Ec: return "an EC key";
    case JwsFamily::Ed25519: return "an Ed25519 key";
    case JwsFamily::Hmac: return "a secret";
  }
  return "a key";
}

}  // namespace

std::string unescape_pem_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound check keeps a lone backslash at the end as it is. The four characters a,
    // backslash, n, b become three, while other escapes such as backslash r are left unchanged.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The shared_ptr frees the key with EVP_PKEY_free when the last copy goes. `has_private` is the
// caller's word and is not checked against the key.
JwsKey::JwsKey(EVP_PKEY* key, bool has_private) : key_(key, EVP_PKEY_free), has_private_(has_private) {}

std::optional<JwsAlgorithm> jws_algorithm_named(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<JwsAlgorithm>(i);
  }
  return std::nullopt;
}

JwsFamily jws_family(JwsAlgorithm algorithm) {
  switch (algorithm) {
    case JwsAlgorithm::HS256:
    case JwsAlgorithm::HS384:
    case JwsAlgorithm::HS512: return JwsFamily::Hmac;
    case JwsAlgorithm::ES256:
    case JwsAlgorithm::ES384: return JwsFamily::Ec;
    case JwsAlgorithm::EdDSA: return JwsFamily::Ed25519;
    // RS* and PS* share this branch, so a new algorithm of another family needs its own case
    // above.
    default: return JwsFamily::Rsa;
  }
}

// The label decides how the DER is parsed; an unknown label leaves `key` null and ends in the
// common failure. Public keys are read too, with has_private false, so that jws_sign can say the
// private key is needed.
std::expected<JwsKey, std::string> read_rsa_signing_key(std::string_view pem) {
  auto block = read_pem_block(pem);
  if (!block) return std::unexpected(kInvalidKeyFormat);
  EVP_PKEY* key = nullptr;
  bool has_private = true;
  if (block->label == "RSA PRIVATE KEY") {
    const unsigned char* p = der_start(*block);
    key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(block->der.size()));
  } else if (block->label == "PRIVATE KEY") {
    key = pkcs8_key_of(*block, NID_rsaEncryption);
  } else if (block->label == "RSA PUBLIC KEY") {
    key = pkcs1_rsa_public_key_of(*block);
    has_private = false;
  } else if (block->label == "PUBLIC KEY") {
    key = public_key_of(*block);
    has_private = false;
    // "PUBLIC KEY" may hold any key type, and no JwsKey owns the key yet, so one that is not RSA
    // must be freed here.
    if (key != nullptr && !EVP_PKEY_is_a(key, "RSA")) {
      EVP_PKEY_free(key);
      key = nullptr;
    }
  }
  ERR_clear_error();
  if (key == nullptr) return std::unexpected(kInvalidKeyFormat);
  return JwsKey(key, has_private);
}

std::expected<JwsKey, std::string> read_ec_signing_key(std::string_view pem) {
  auto block = read_pem_block(pem);
  // A missing block, another label and an unsuitable algorithm all end as null and share one
  // failure.
  EVP_PKEY* key = block && block->label == "PRIVATE KEY" ? pkcs8_key_of(*block, NID_X9_62_id_ecPublicKey) : nullptr;
  ERR_clear_error();
  if (key == nullptr) return std::unexpected(kInvalidKeyFormat);
  return JwsKey(key, true);
}

std::expected<JwsKey, std::string> read_verification_key(std::string_view pem, JwsFamily family) {
  auto block = read_pem_block(pem);
  if (!block) return std::unexpected(std::string("no PEM block (-----BEGIN PUBLIC KEY----- ...) found"));
  EVP_PKEY* key = nullptr;
  if (block->label == "PUBLIC KEY") {
    key = public_key_of(*block);
  } else if (block->label == "RSA PUBLIC KEY" && family == JwsFamily::Rsa) {
    key = pkcs1_rsa_public_key_of(*block);
  } else {
    return std::unexpected(
        fmt::format("expected a PEM public key (-----BEGIN PUBLIC KEY-----), found -----BEGIN {}-----", block->label));
  }
  ERR_clear_error();
  if (key == nullptr) return std::unexpected(std::string("the PEM block does not hold a readable public key"));
  // The found type is copied to a string before the key is freed, because the message is built
  // afterwards.
  if (!key_fits(key, family)) {
    std::string found(key_type_name(key));
    EVP_PKEY_free(key);
    return std::unexpected(fmt::format("expected {}, found {}", family_key_name(family), found));
  }
  return JwsKey(key, false);
}

std::expected<std::string, std::string> jws_sign(JwsAlgorithm algorithm, const JwsKey& key, std::string_view input) {
  const JwsFamily family = jws_family(algorithm);
  if (key.get() == nullptr || !key_fits(key.get(), family)) return std::unexpected(kInvalidKeyFormat);
  if (family == JwsFamily::Ec) {
    const Curve curve = curve_of(algorithm);
    // Checked before signing, since OpenSSL would sign with whatever curve the key has and the
    // output would not have the size the algorithm calls for.
    if (!key_on_curve(key, curve)) return std::unexpected(std::string("InvalidEcdsaKey"));
    auto der = digest_sign(algorithm, key, input);
    ERR_clear_error();
    if (!der) return std::unexpected(std::string("InvalidEcdsaKey"));
    auto raw = ecdsa_der_to_raw(*der, curve.coordinate_bytes);
    if (!raw) return std::unexpected(std::string("InvalidEcdsaKey"));
    return std::move(*raw);
  }
  if (family == JwsFamily::Rsa && !key.has_private()) {
    return std::unexpected(std::string("RSA key invalid: the key is a public key; signing needs the private key"));
  }
  auto signature = digest_sign(algorithm, key, input);
  if (!signature) {
    // The code must be read before the queue is cleared. The text fetched from it later is a
    // static string, so clearing does not invalidate it.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const int reason = ERR_GET_REASON(code);
    // These reasons mean the modulus is too short for the padded hash, which the user can cure
    // with a larger key. PS512 needs 64 + 64 + 2 = 130 bytes, more than the 128 of a 1024-bit key.
    // Other RSA failures get the general text.
    if (family == JwsFamily::Rsa && code != 0 &&
        (reason == RSA_R_KEY_SIZE_TOO_SMALL || reason == RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY ||
         reason == RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE)) {
      const char* text = ERR_reason_error_string(code);
      return std::unexpected(fmt::format("RSA key invalid: {}", text != nullptr ? text : "the key is too small"));
    }
    return std::unexpected(std::string(family == JwsFamily::Rsa ? "RsaFailedSigning" : "InvalidKeyFormat"));
  }
  return std::move(*signature);
}

std::string jws_hmac(JwsAlgorithm algorithm, std::string_view secret, std::string_view input) {
  return hmac_bytes(hmac_digest_of(algorithm), secret, input);
}

// An unsuitable key yields a message about the key, whereas a bad signature of any kind yields
// InvalidSignature.
std::expected<void, std::string> jws_verify(JwsAlgorithm algorithm, const JwsKey& key, std::string_view input,
                                            std::string_view signature) {
  const JwsFamily family = jws_family(algorithm);
  if (key.get() == nullptr || !key_fits(key.get(), family)) {
    return std::unexpected(fmt::format("the key is not {}", family_key_name(family)));
  }
  bool valid = false;
  if (family == JwsFamily::Ec) {
    const Curve curve = curve_of(algorithm);
    if (!key_on_curve(key, curve)) {
      return std::unexpected(fmt::format("the EC key is not on the curve of {} ({})",
                                         kNames[static_cast<std::size_t>(algorithm)],
                                         algorithm == JwsAlgorithm::ES384 ? "P-384" : "P-256"));
    }
    // A wrong length skips verification and leaves `valid` false. A DER signature of about 70
    // bytes for ES256 is therefore refused, as JWS wants exactly 64.
    if (signature.size() == 2 * curve.coordinate_bytes) {
      auto der = ecdsa_raw_to_der(signature);
      valid = der && digest_verify(algorithm, key, input, *der);
    }
  } else {
    valid = digest_verify(algorithm, key, input, signature);
  }
  ERR_clear_error();
  if (!valid) return std::unexpected(kInvalidSignature);
  return {};
}

std::expected<void, std::string> jws_verify_hmac(JwsAlgorithm algorithm, std::string_view secret,
                                                 std::string_view input, std::string_view signature) {
  const std::string expected = jws_hmac(algorithm, secret, input);
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // buffers. Its running time does not depend on where they differ.
  if (expected.size() != signature.size() || CRYPTO_memcmp(expected.data(), signature.data(), expected.size()) != 0) {
    return std::unexpected(kInvalidSignature);
  }
  return {};
}

}  // namespace corvanite::jwt
