#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace corvanite {

//! Message digests by their usual names.
enum class DigestAlgorithm { Md5, Sha1, Sha256, Sha384, Sha512, Sha512_256 };

//! The raw digest of `bytes`.
std::string digest_bytes(DigestAlgorithm algorithm, std::string_view bytes);

//! A digest of bytes given piece by piece: equal to `digest_bytes` of the pieces joined.
class DigestStream {
 public:
  explicit DigestStream(DigestAlgorithm algorithm);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;

  void update(std::string_view bytes);
  //! The raw digest of everything given; the stream takes no more bytes after it.
  std::string finish();

 private:
  evp_md_ctx_st* context_;
};

//! The raw HMAC of `message` under `key`.
std::string hmac_bytes(DigestAlgorithm algorithm, std::string_view key, std::string_view message);

//! `count` bytes from the system's secure random source; nothing when it fails.
std::optional<std::string> secure_random_bytes(std::size_t count);

}  // namespace corvanite
