#include "script_host/counting_allocator.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

// glibc's own allocator, under the names it exports for exactly this kind of wrapper.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_cap{SIZE_MAX};
std::atomic<bool> g_refused{false};

//! Whether `more` bytes fit under the cap; a refusal is remembered.
bool fits(std::size_t more) {
  const std::size_t cap = g_cap.load(std::memory_order_relaxed);
  if (cap == SIZE_MAX) return true;
  const std::size_t live = g_live.load(std::memory_order_relaxed);
  if (more > cap || live > cap - more) {
    g_refused.store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void* counted(void* p) {
  if (p != nullptr) g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}

void uncount(void* p) {
  if (p != nullptr) g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

namespace corvanite::script_host {

std::size_t allocated_bytes() { return g_live.load(std::memory_order_relaxed); }
void set_allocation_cap(std::size_t cap) { g_cap.store(cap, std::memory_order_relaxed); }
bool allocation_refused() { return g_refused.load(std::memory_order_relaxed); }
void reset_allocation_refused() { g_refused.store(false, std::memory_order_relaxed); }

}  // namespace corvanite::script_host

extern "C" {

void* malloc(std::size_t size) {
  if (!fits(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(__libc_malloc(size));
}

void free(void* p) {
  uncount(p);
  __libc_free(p);
}

void* calloc(std::size_t n, std::size_t size) {
  if (size != 0 && n > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  if (!fits(n * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(__libc_calloc(n, size));
}

void* realloc(void* p, std::size_t size) {
  const std::size_t old = p != nullptr ? malloc_usable_size(p) : 0;
  if (size > old && !fits(size - old)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* q = __libc_realloc(p, size);
  // A failed realloc leaves `p` as it was, except that realloc(p, 0) frees it.
  if (q == nullptr && !(size == 0 && p != nullptr)) return nullptr;
  g_live.fetch_sub(old, std::memory_order_relaxed);
  return counted(q);
}

void* memalign(std::size_t alignment, std::size_t size) {
  if (!fits(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(std::size_t size) { return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size); }

void* pvalloc(std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"
