#include "core/util/thread_random.h"

#include <array>
#include <cstring>

#include <openssl/rand.h>
#include <sys/random.h>

namespace corvanite {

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

std::uint64_t thread_random_u64() {
  thread_local Buffer buffer;
  if (buffer.used + 8 > buffer.bytes.size()) fill(buffer);
  std::uint64_t value = 0;
  std::memcpy(&value, buffer.bytes.data() + buffer.used, 8);
  // Used bytes are cleared so a later memory dump does not reveal recent draws.
  std::memset(buffer.bytes.data() + buffer.used, 0, 8);
  buffer.used += 8;
  return value;
}

}  // namespace corvanite
