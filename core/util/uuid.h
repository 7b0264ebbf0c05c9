#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanite {

//! A random (version 4) UUID in lower-case hexadecimal with hyphens.
std::string uuid_v4();

//! The same drawn from the calling thread's buffered generator (thread_random.h): for ids
//! made on every send, with no system call.
std::string thread_uuid_v4();

//! `prefix` then the 32 hexadecimal digits of a version 4 UUID drawn from the calling
//! thread's buffered generator: an id made per request or per hit, with no system call.
std::string thread_prefixed_uuid_v4_hex(std::string_view prefix);

//! The 32 lower-case hexadecimal digits of a random (version 4) UUID, without hyphens.
std::string uuid_v4_hex();

//! `prefix` then the 32 lower-case hexadecimal digits of a version 4 UUID made of the random
//! `high` and `low` halves (the version and variant bits set over them): for ids made many
//! times a second from a generator of the caller's own, with no system call.
std::string prefixed_uuid_v4_hex(std::string_view prefix, std::uint64_t high, std::uint64_t low);
//! The same written over `out`, in its room.
void write_prefixed_uuid_v4_hex(std::string& out, std::string_view prefix, std::uint64_t high, std::uint64_t low);

}  // namespace corvanite
