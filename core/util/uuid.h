#pragma once
#include <string>

namespace corvanite {

//! A random (version 4) UUID in lower-case hexadecimal with hyphens.
std::string uuid_v4();

}  // namespace corvanite
