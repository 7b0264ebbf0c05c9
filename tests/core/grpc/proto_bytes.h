#pragma once
// Protobuf messages written by hand for the gRPC tests: varints and fields.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanite::testing {

inline std::string varint(std::uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

//! A length-delimited field (strings, bytes, messages).
inline std::string field_bytes(int number, std::string_view bytes) {
  return varint(static_cast<std::uint64_t>(number) << 3 | 2) + varint(bytes.size()) + std::string(bytes);
}

inline std::string field_varint(int number, std::uint64_t value) {
  return varint(static_cast<std::uint64_t>(number) << 3) + varint(value);
}

}  // namespace corvanite::testing
