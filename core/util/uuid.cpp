/*
 * Makes version 4 UUIDs by two routes. uuid_v4 and uuid_v4_hex draw 16 bytes from
 * secure_random_bytes and throw when that fails; the thread_ functions draw two 64-bit halves from
 * thread_random_u64, which are written out as digits directly. Both routes overwrite the same six
 * version and variant bits, and with_hyphens turns the 32 digits into the 36-character form.
 */
#include "core/util/uuid.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/util/crypto.h"
#include "core/util/hex.h"
#include "core/util/thread_random.h"

namespace corvanite {

namespace {

//! 16 random bytes with the version 4 and variant bits set.
std::string random_v4_bytes() {
  auto random = secure_random_bytes(16);
  if (!random) {
    // The system's random source failing is not something any caller can recover from.
    throw std::runtime_error("the system random number generator failed");
  }
  std::string& b = *random;
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);
  return std::move(b);
}

//! 8-4-4-4-12 digits: a hyphen after the 4th, 6th, 8th and 10th byte.
std::string with_hyphens(const std::string& hex) {
  std::string id;
  id.reserve(36);
  id.append(hex, 0, 8).append(1, '-').append(hex, 8, 4).append(1, '-').append(hex, 12, 4).append(1, '-');
  id.append(hex, 16, 4).append(1, '-').append(hex, 20, 12);
  return id;
}

}  // namespace

std::string uuid_v4() { return with_hyphens(uuid_v4_hex()); }

std::string thread_uuid_v4() { return with_hyphens(thread_prefixed_uuid_v4_hex({})); }

std::string thread_prefixed_uuid_v4_hex(std::string_view prefix) {
  // Drawn in a statement of its own, because two calls among one call's arguments would run in an
  // unspecified order.
  const std::uint64_t high = thread_random_u64();
  return prefixed_uuid_v4_hex(prefix, high, thread_random_u64());
}

std::string uuid_v4_hex() { return hex_encode(random_v4_bytes()); }

std::string prefixed_uuid_v4_hex(std::string_view prefix, std::uint64_t high, std::uint64_t low) {
  std::string id;
  write_prefixed_uuid_v4_hex(id, prefix, high, low);
  return id;
}

void write_prefixed_uuid_v4_hex(std::string& out, std::string_view prefix, std::uint64_t high, std::uint64_t low) {
  // Bits 12 to 15 of `high` become the 13th digit, always 4; the top two bits of `low` make the
  // 17th digit 8, 9, a or b.
  high = (high & ~0xF000ull) | 0x4000ull;                            // version 4
  low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;        // variant 1
  constexpr std::string_view kHex = "0123456789abcdef";
  out.assign(prefix);
  out.resize(prefix.size() + 32);
  char* digits = out.data() + prefix.size();
  for (std::size_t i = 0; i < 16; ++i) {
    // i = 0 shifts by 60 and takes the top four bits; i = 15 shifts by 0 and takes the lowest.
    digits[i] = kHex[(high >> (60 - 4 * i)) & 0xF];
    digits[16 + i] = kHex[(low >> (60 - 4 * i)) & 0xF];
  }
}

}  // namespace corvanite
