/*
 * Has glibc trim its heap, with no spare room kept on top.
 */
#include "core/runtime/heap_release.h"

#include <malloc.h>

namespace corvanite {

void release_free_heap_memory() { ::malloc_trim(0); }

}  // namespace corvanite
