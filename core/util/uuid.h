#pragma once
#include <string>

namespace corvanite {

//! A random (version 4) UUID in lower-case hexadecimal with hyphens.
std::string uuid_v4();

//! The 32 lower-case hexadecimal digits of a random (version 4) UUID, without hyphens.
std::string uuid_v4_hex();

}  // namespace corvanite
