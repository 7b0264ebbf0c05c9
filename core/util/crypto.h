#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! Message digests by their usual names.
enum class DigestAlgorithm { Md5, Sha1, Sha256, Sha384, Sha512, Sha512_256 };

//! The raw digest of `bytes`.
std::string digest_bytes(DigestAlgorithm algorithm, std::string_view bytes);

//! The raw HMAC of `message` under `key`.
std::string hmac_bytes(DigestAlgorithm algorithm, std::string_view key, std::string_view message);

//! `count` bytes from the system's secure random source; nothing when it fails.
std::optional<std::string> secure_random_bytes(std::size_t count);

}  // namespace corvanite
