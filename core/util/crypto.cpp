/*
 * Computes digests and HMACs through OpenSSL's EVP calls and takes random bytes straight from the
 * kernel. The one-shot digest, the stream and the HMAC choose their hash through the same switch,
 * so an enumerator means the same algorithm in each. A stream owns one OpenSSL context from
 * construction to destruction, and its updates must come before the one finish. Results are raw
 * bytes, so the strings may hold zeros.
 */
#include "core/util/crypto.h"

#include <sys/random.h>

#include <cerrno>
#include <new>

#include <openssl/evp.h>

namespace corvanite {

namespace {

const EVP_MD* message_digest(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5: return EVP_md5();
    case DigestAlgorithm::Sha1: return EVP_sha1();
    case DigestAlgorithm::Sha256: return EVP_sha256();
    case DigestAlgorithm::Sha384: return EVP_sha384();
    case DigestAlgorithm::Sha512: return EVP_sha512();
    case DigestAlgorithm::Sha512_256: return EVP_sha512_256();
  }
  // Reached only by a value that is none of the enumerators; each of those has returned above.
  return EVP_sha256();
}

}  // namespace

std::string digest_bytes(DigestAlgorithm algorithm, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, message_digest(algorithm), nullptr);
  // The array has room for the longest digest; only the first `length` bytes are the result, 32 of
  // them for SHA-256.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

DigestStream::DigestStream(DigestAlgorithm algorithm) : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw std::bad_alloc();
  EVP_DigestInit_ex(context_, message_digest(algorithm), nullptr);
}

DigestStream::~DigestStream() { EVP_MD_CTX_free(context_); }

void DigestStream::update(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }

std::string DigestStream::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_, digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string hmac_bytes(DigestAlgorithm algorithm, std::string_view key, std::string_view message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  // An empty key is a valid HMAC key, but OpenSSL wants a pointer even for no bytes.
  static constexpr unsigned char kNoKey = 0;
  const auto* key_bytes = key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
  // EVP_Q_mac takes the digest by name, not as an EVP_MD, hence the lookup of the name.
  EVP_Q_mac(nullptr, "HMAC", nullptr, EVP_MD_get0_name(message_digest(algorithm)), nullptr, key_bytes, key.size(),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, sizeof mac, &length);
  return std::string(reinterpret_cast<const char*>(mac), length);
}

std::optional<std::string> secure_random_bytes(std::size_t count) {
  // Straight from the kernel's generator: OpenSSL's generator costs several milliseconds
  // to set up on first use, which the launch token would add to every start.
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    // One call may deliver fewer bytes than asked, so each round asks for the rest behind what is
    // already filled. A count of 0 skips the loop and gives an empty string, not a failure.
    const ssize_t got = ::getrandom(out.data() + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    // Bytes already gathered are dropped with the failure: the caller gets all `count` or nothing.
    if (got <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

}  // namespace corvanite
