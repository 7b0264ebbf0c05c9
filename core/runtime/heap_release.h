#pragma once
// Handing the allocator's free memory back to the system.

#include <cstdint>

namespace corvanite {

//! Work that moved at least this many bytes (a long gRPC stream, say) releases the free
//! memory its end leaves.
inline constexpr std::uint64_t kLargeWorkBytes = 1024 * 1024;

//! Returns the whole free pages of every allocator arena to the system. The short-lived
//! memory of one large piece of work (the decoded messages of a long stream) is freed at
//! its end but stays mapped in the arena of the thread that ran it; another piece of work
//! on another thread then maps its own. Takes milliseconds for a large heap: call it on
//! the blocking pool.
void release_free_heap_memory();

}  // namespace corvanite
