/*
 * Serves the HTTP/2 library's allocations from blocks grouped in 64-byte size classes, each block
 * preceded by a hidden header that holds its class. release() reads that header to push the block
 * on its class's list, and allocate() pops from the same list before it turns to malloc. In
 * pass-through builds the four calls go straight to the C library and no header exists.
 */
#include "core/http/http2/h2_memory_pool.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace corvanite {

namespace {

constexpr bool kPassThrough = !H2MemoryPool::kKeepsFreeBlocks;

// Each block starts with its size class (or kLarge), padded so that what follows keeps
// malloc's alignment.
constexpr std::size_t kHeaderBytes = alignof(std::max_align_t);
constexpr std::size_t kLarge = std::numeric_limits<std::size_t>::max();

// The block must have come from this pool with a header in front; null has to be ruled out first.
std::size_t& class_of(void* block) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kHeaderBytes); }

}  // namespace

H2MemoryPool::~H2MemoryPool() {
  for (FreeBlock*& head : free_) {
    while (head) {
      FreeBlock* next = head->next;
      std::free(reinterpret_cast<char*>(head) - kHeaderBytes);
      head = next;
    }
  }
}

void* H2MemoryPool::allocate(std::size_t size) {
  // Without this check, adding the header to a huge size would wrap around to a tiny malloc.
  if (size > std::numeric_limits<std::size_t>::max() - kHeaderBytes) return nullptr;
  if constexpr (kPassThrough) return std::malloc(size);
  if (size > kLargestPooled) {
    char* raw = static_cast<char*>(std::malloc(kHeaderBytes + size));
    if (!raw) return nullptr;
    *reinterpret_cast<std::size_t*>(raw) = kLarge;
    return raw + kHeaderBytes;
  }
  // Rounds up to a class: 1 to 64 bytes give class 0, 65 gives (65 - 1) / 64 = 1, a 128-byte
  // block, and 1024 gives 15, the last list.
  const std::size_t cls = size == 0 ? 0 : (size - 1) / kClassStep;
  if (FreeBlock* block = free_[cls]) {
    free_[cls] = block->next;
    kept_bytes_ -= (cls + 1) * kClassStep;
    return block;
  }
  char* raw = static_cast<char*>(std::malloc(kHeaderBytes + (cls + 1) * kClassStep));
  if (!raw) return nullptr;
  *reinterpret_cast<std::size_t*>(raw) = cls;
  return raw + kHeaderBytes;
}

void* H2MemoryPool::allocate_zeroed(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  if constexpr (kPassThrough) return std::calloc(count, size);
  void* block = allocate(count * size);
  if (block) std::memset(block, 0, count * size);
  return block;
}

void* H2MemoryPool::reallocate(void* block, std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - kHeaderBytes) return nullptr;
  if constexpr (kPassThrough) return std::realloc(block, size);
  if (!block) return allocate(size);
  const std::size_t cls = class_of(block);
  if (cls == kLarge) {
    char* raw = static_cast<char*>(std::realloc(static_cast<char*>(block) - kHeaderBytes, kHeaderBytes + size));
    return raw ? raw + kHeaderBytes : nullptr;
  }
  const std::size_t room = (cls + 1) * kClassStep;
  if (size <= room) return block;
  void* moved = allocate(size);
  if (!moved) return nullptr;
  // Copies the old block's whole room, since the size once asked for is not stored; it fits
  // because the new size is larger than that room.
  std::memcpy(moved, block, room);
  release(block);
  return moved;
}

void H2MemoryPool::release(void* block) {
  if constexpr (kPassThrough) return std::free(block);
  if (!block) return;
  const std::size_t cls = class_of(block);
  const std::size_t room = cls == kLarge ? 0 : (cls + 1) * kClassStep;
  if (cls == kLarge || kept_bytes_ + room > kMostKeptBytes) {
    std::free(static_cast<char*>(block) - kHeaderBytes);
    return;
  }
  // The link overwrites the caller's bytes, while the header before it stays, so a reused block
  // already carries its class.
  auto* free_block = static_cast<FreeBlock*>(block);
  free_block->next = free_[cls];
  free_[cls] = free_block;
  kept_bytes_ += room;
}

}  // namespace corvanite
