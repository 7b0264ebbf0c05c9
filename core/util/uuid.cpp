#include "core/util/uuid.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "core/util/crypto.h"

namespace corvanite {

std::string uuid_v4() {
  const auto random = secure_random_bytes(16);
  if (!random) {
    // The system's random source failing is not something any caller can recover from.
    throw std::runtime_error("the system random number generator failed");
  }
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((*random)[i]);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  // 8-4-4-4-12 digits: two a byte, a hyphen after the 4th, 6th, 8th and 10th byte.
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[b[i] >> 4]);
    id.push_back(kHex[b[i] & 0x0f]);
  }
  return id;
}

std::string uuid_v4_hex() {
  std::string hex = uuid_v4();
  std::erase(hex, '-');
  return hex;
}

std::string prefixed_uuid_v4_hex(std::string_view prefix, std::uint64_t high, std::uint64_t low) {
  high = (high & ~0xF000ull) | 0x4000ull;                            // version 4
  low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;        // variant 1
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string id(prefix);
  id.resize(prefix.size() + 32);
  for (std::size_t i = 0; i < 16; ++i) {
    id[prefix.size() + i] = kHex[(high >> (60 - 4 * i)) & 0xF];
    id[prefix.size() + 16 + i] = kHex[(low >> (60 - 4 * i)) & 0xF];
  }
  return id;
}

}  // namespace corvanite
