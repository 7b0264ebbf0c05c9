#pragma once
// The SHA-256 of a buffer taken on a thread of its own while the buffer is being filled.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

namespace corvanite {

//! Hashes [data, data + size) front to back as a writer fills it in the same order, so
//! that the digest is ready (or nearly) when the last byte is in. The thread reads only
//! the bytes the writer has reported as filled. The buffer must stay where it is until
//! `finish`, `abandon` or destruction; destruction abandons an unfinished hash and waits
//! for the thread.
class BackgroundSha256 {
 public:
  //! The first `filled` bytes are already in place.
  BackgroundSha256(const char* data, std::size_t size, std::size_t filled);
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  //! The first `filled` bytes (at most `size`, never fewer than reported before) are in place.
  void filled(std::size_t filled);
  //! Waits for the hash of the whole buffer: its SHA-256 as 64 lower-case hexadecimal
  //! digits. Nothing when the buffer was not reported full, the hash was abandoned, or no
  //! thread could be started.
  std::optional<std::string> finish();
  //! The buffer will not be filled: the thread stops at its next step, without a digest,
  //! and is waited for. The buffer may change once this returns.
  void abandon();
  //! The buffer being hashed.
  const char* data() const { return data_; }

 private:
  static constexpr std::size_t kAbandoned = static_cast<std::size_t>(-1);

  const char* data_;
  std::size_t size_;
  std::atomic<std::size_t> filled_;
  std::optional<std::string> digest_;  //!< written by the thread, read after joining it
  std::thread thread_;
};

}  // namespace corvanite
