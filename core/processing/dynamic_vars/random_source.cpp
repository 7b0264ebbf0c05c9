#include "core/processing/dynamic_vars/random_source.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include <openssl/rand.h>
#include <sys/random.h>
#include "core/util/uuid.h"

namespace corvanite::dynamic_random {

namespace {

struct Buffer {
  std::array<unsigned char, 512> bytes{};
  std::size_t used = bytes.size();
};

void fill(Buffer& buffer) {
  if (RAND_bytes(buffer.bytes.data(), static_cast<int>(buffer.bytes.size())) != 1) {
    // OpenSSL's generator failed to seed; read the kernel's source directly.
    std::size_t got = 0;
    while (got < buffer.bytes.size()) {
      ssize_t n = getrandom(buffer.bytes.data() + got, buffer.bytes.size() - got, 0);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
  }
  buffer.used = 0;
}

}  // namespace

std::uint64_t next_u64() {
  thread_local Buffer buffer;
  if (buffer.used + 8 > buffer.bytes.size()) fill(buffer);
  std::uint64_t value = 0;
  std::memcpy(&value, buffer.bytes.data() + buffer.used, 8);
  // Used bytes are cleared so a later memory dump does not reveal recent draws.
  std::memset(buffer.bytes.data() + buffer.used, 0, 8);
  buffer.used += 8;
  return value;
}

std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) {
  if (hi <= lo) return lo;
  std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  if (span == UINT64_MAX) return static_cast<std::int64_t>(next_u64());
  std::uint64_t range = span + 1;
  // Rejection sampling keeps every value equally likely: drop the draws below
  // 2^64 mod range, so the rest is a whole number of copies of [0, range).
  const std::uint64_t threshold = (0 - range) % range;
  std::uint64_t draw;
  do {
    draw = next_u64();
  } while (draw < threshold);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + draw % range);
}

double unit_double() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

std::string string_from(std::string_view alphabet, std::size_t count) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out += pick(alphabet);
  return out;
}

std::string prefixed_uuid_v4_hex(std::string_view prefix) {
  const std::uint64_t high = next_u64();
  return corvanite::prefixed_uuid_v4_hex(prefix, high, next_u64());
}

}  // namespace corvanite::dynamic_random
