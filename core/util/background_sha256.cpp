#include "core/util/background_sha256.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <system_error>

#include "core/util/crypto.h"
#include "core/util/hex.h"

namespace corvanite {

namespace {
//! Bytes hashed per step (how soon an abandoned hash stops).
constexpr std::size_t kHashStep = 1024 * 1024;
}  // namespace

BackgroundSha256::BackgroundSha256(const char* data, std::size_t size, std::size_t filled)
    : data_(data), size_(size), filled_(std::min(filled, size)) {
  try {
    thread_ = std::thread([this] {
      try {
        DigestStream digest(DigestAlgorithm::Sha256);
        std::size_t hashed = 0;
        // Every pass hashes at least one byte or waits for `filled_` to change; abandoning
        // changes it for good, so the loop ends either way.
        while (hashed < size_) {
          const std::size_t ready = filled_.load(std::memory_order_acquire);
          if (ready == kAbandoned) return;
          if (ready <= hashed) {
            filled_.wait(ready, std::memory_order_acquire);
            continue;
          }
          const std::size_t end = std::min(ready, hashed + kHashStep);
          digest.update(std::string_view(data_ + hashed, end - hashed));
          hashed = end;
        }
        digest_ = hex_encode(digest.finish());
      } catch (const std::bad_alloc&) {
        // No memory for the digest: none is given, and whoever needs one computes it.
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: no digest, and whoever needs one computes it afterwards.
  }
}

BackgroundSha256::~BackgroundSha256() { abandon(); }

void BackgroundSha256::filled(std::size_t filled) {
  filled_.store(std::min(filled, size_), std::memory_order_release);
  filled_.notify_one();
}

std::optional<std::string> BackgroundSha256::finish() {
  if (!thread_.joinable()) return std::nullopt;
  // A buffer not reported full would leave the thread waiting for bytes that never come.
  if (filled_.load(std::memory_order_relaxed) != size_) {
    abandon();
    return std::nullopt;
  }
  thread_.join();
  return std::move(digest_);
}

void BackgroundSha256::abandon() {
  if (!thread_.joinable()) return;
  filled_.store(kAbandoned, std::memory_order_release);
  filled_.notify_one();
  thread_.join();
  digest_.reset();
}

}  // namespace corvanite
