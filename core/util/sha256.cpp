/*
 * Hashes the bytes with SHA-256 and writes the digest as hex.
 */
#include "core/util/sha256.h"

#include "core/util/crypto.h"
#include "core/util/hex.h"

namespace corvanite {

std::string sha256_hex(std::string_view bytes) { return hex_encode(digest_bytes(DigestAlgorithm::Sha256, bytes)); }

}  // namespace corvanite
