#pragma once
// Memory for one HTTP/2 session's library. Its stream and frame records are made and
// freed by the hundred per round trip on a busy connection, more of one size at a time
// than malloc's per-thread cache keeps; this pool keeps freed blocks on one list per size
// class and hands them out again. Bounded in what it keeps; not thread-safe (a session is
// used from one strand at a time). In sanitizer builds every block goes to malloc, so
// that the sanitizer still sees each one.

#include <array>
#include <cstddef>

namespace corvanite {

class H2MemoryPool {
 public:
  //! Blocks up to this size come from the size classes; larger ones go to malloc.
  static constexpr std::size_t kLargestPooled = 1024;
  //! The most bytes of free blocks kept for reuse.
  static constexpr std::size_t kMostKeptBytes = 256 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr bool kKeepsFreeBlocks = false;
#else
  static constexpr bool kKeepsFreeBlocks = true;
#endif

  H2MemoryPool() = default;
  ~H2MemoryPool();
  H2MemoryPool(const H2MemoryPool&) = delete;
  H2MemoryPool& operator=(const H2MemoryPool&) = delete;

  //! malloc, calloc, realloc and free as the C library has them: null when out of
  //! memory, every block aligned for any type.
  void* allocate(std::size_t size);
  void* allocate_zeroed(std::size_t count, std::size_t size);
  void* reallocate(void* block, std::size_t size);
  void release(void* block);

  //! Bytes held in free blocks.
  std::size_t kept_bytes() const { return kept_bytes_; }

 private:
  static constexpr std::size_t kClassStep = 64;
  static constexpr std::size_t kClasses = kLargestPooled / kClassStep;

  struct FreeBlock {
    FreeBlock* next;
  };

  std::array<FreeBlock*, kClasses> free_{};
  std::size_t kept_bytes_ = 0;
};

}  // namespace corvanite
