#include "core/util/uuid.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include <fmt/core.h>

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
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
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
