#include "script_host/counting_allocator.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under AddressSanitizer or ThreadSanitizer the bytes come from the sanitizer's allocator,
// which must see every allocation. These wrappers run before the sanitizer has set itself
// up (its start-up allocates through them), so they are not instrumented themselves.
extern "C" {
void* __interceptor_malloc(std::size_t size);
void __interceptor_free(void* p);
void* __interceptor_realloc(void* p, std::size_t size);
void* __interceptor_calloc(std::size_t n, std::size_t size);
void* __interceptor_memalign(std::size_t alignment, std::size_t size);
int __sanitizer_get_ownership(const volatile void* p);
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#define CORV_ALLOCATOR(name) __interceptor_##name
#define CORV_SANITIZER_ALLOCATOR 1
#if defined(__SANITIZE_ADDRESS__)
#define CORV_UNCHECKED __attribute__((no_sanitize_address))
#else
#define CORV_UNCHECKED __attribute__((no_sanitize_thread))
#endif
#else
// glibc's own allocator, under the names it exports for exactly this kind of wrapper.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}
#define CORV_ALLOCATOR(name) __libc_##name
#define CORV_UNCHECKED
#endif

namespace {

#if defined(__SANITIZE_THREAD__)
//! ThreadSanitizer's allocator can tell a block's size only once the sanitizer has set
//! itself up, which ends before this executable's own initialisers run. Blocks taken
//! earlier are not counted, and it knows no size for them afterwards either.
//! (Read with the compiler's own atomics: a std::atomic<bool> call would be instrumented.)
bool g_sizes_known = false;
__attribute__((constructor)) CORV_UNCHECKED void note_sizes_known() {
  __atomic_store_n(&g_sizes_known, true, __ATOMIC_RELAXED);
}
#endif

//! The bytes the allocator holds for `p` (not null).
CORV_UNCHECKED std::size_t usable_size(void* p) {
#if defined(__SANITIZE_THREAD__)
  if (!__atomic_load_n(&g_sizes_known, __ATOMIC_RELAXED)) return 0;
#endif
#if defined(CORV_SANITIZER_ALLOCATOR)
  return __sanitizer_get_ownership(p) ? __sanitizer_get_allocated_size(p) : 0;
#else
  return malloc_usable_size(p);
#endif
}

std::atomic<std::size_t> g_live{0};

//! Takes `bytes` off the live count.
CORV_UNCHECKED void release(std::size_t bytes) {
#if defined(__SANITIZE_THREAD__)
  // A block taken between the sanitizer's set-up and the initialiser above was counted as
  // nothing: its release never takes the count below zero.
  std::size_t live = g_live.load(std::memory_order_relaxed);
  while (!g_live.compare_exchange_weak(live, live > bytes ? live - bytes : 0, std::memory_order_relaxed,
                                      std::memory_order_relaxed)) {
  }
#else
  g_live.fetch_sub(bytes, std::memory_order_relaxed);
#endif
}

std::atomic<std::size_t> g_cap{SIZE_MAX};
std::atomic<bool> g_refused{false};

//! Whether `more` bytes fit under the cap; a refusal is remembered.
CORV_UNCHECKED bool fits(std::size_t more) {
  const std::size_t cap = g_cap.load(std::memory_order_relaxed);
  if (cap == SIZE_MAX) return true;
  const std::size_t live = g_live.load(std::memory_order_relaxed);
  if (more > cap || live > cap - more) {
    g_refused.store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

CORV_UNCHECKED void* counted(void* p) {
  if (p != nullptr) g_live.fetch_add(usable_size(p), std::memory_order_relaxed);
  return p;
}

CORV_UNCHECKED void uncount(void* p) {
  if (p != nullptr) release(usable_size(p));
}

}  // namespace

namespace corvanite::script_host {

std::size_t allocated_bytes() { return g_live.load(std::memory_order_relaxed); }
void set_allocation_cap(std::size_t cap) { g_cap.store(cap, std::memory_order_relaxed); }
bool allocation_refused() { return g_refused.load(std::memory_order_relaxed); }
void reset_allocation_refused() { g_refused.store(false, std::memory_order_relaxed); }

}  // namespace corvanite::script_host

extern "C" {

CORV_UNCHECKED void* malloc(std::size_t size) {
  if (!fits(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(CORV_ALLOCATOR(malloc)(size));
}

CORV_UNCHECKED void free(void* p) {
  uncount(p);
  CORV_ALLOCATOR(free)(p);
}

CORV_UNCHECKED void* calloc(std::size_t n, std::size_t size) {
  if (size != 0 && n > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  if (!fits(n * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(CORV_ALLOCATOR(calloc)(n, size));
}

CORV_UNCHECKED void* realloc(void* p, std::size_t size) {
  const std::size_t old = p != nullptr ? usable_size(p) : 0;
  if (size > old && !fits(size - old)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* q = CORV_ALLOCATOR(realloc)(p, size);
  // A failed realloc leaves `p` as it was, except that realloc(p, 0) frees it.
  if (q == nullptr && !(size == 0 && p != nullptr)) return nullptr;
  release(old);
  return counted(q);
}

CORV_UNCHECKED void* memalign(std::size_t alignment, std::size_t size) {
  if (!fits(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(CORV_ALLOCATOR(memalign)(alignment, size));
}

CORV_UNCHECKED void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

CORV_UNCHECKED int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

CORV_UNCHECKED void* valloc(std::size_t size) { return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size); }

CORV_UNCHECKED void* pvalloc(std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"
