#pragma once
// Large buffers backed by transparent huge pages.

#include <cstddef>

namespace corvanite {

//! Asks the kernel to back the whole 2 MiB spans inside [data, data + size) with huge
//! pages. A large body is written once into memory it has never touched: with 4 KiB pages
//! that is one page fault per 4 KiB (costly under virtualisation), and every later pass
//! over it (hashing, writing its file) walks 512 times more page-table entries. A hint
//! only: nothing happens for buffers under 4 MiB, or where the kernel declines.
void advise_huge_pages(const void* data, std::size_t size);

}  // namespace corvanite
