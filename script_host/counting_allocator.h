#pragma once
// The script host's memory bound. The JavaScript engine caps only its garbage-collected
// heap; element buffers, flat strings and ArrayBuffers come from malloc. This executable
// therefore replaces malloc and its relatives with versions that count the live bytes of
// the whole process and refuse an allocation that would pass the cap, which the engine
// reports as its catchable "out of memory".

#include <cstddef>

namespace corvanite::script_host {

//! Live bytes allocated through malloc and its relatives, process-wide.
std::size_t allocated_bytes();
//! Refuse allocations that would take the live bytes above `cap` (SIZE_MAX: no cap).
void set_allocation_cap(std::size_t cap);
//! Whether an allocation was refused since the last reset.
bool allocation_refused();
void reset_allocation_refused();

}  // namespace corvanite::script_host
