#pragma once
// The operating system's error text as messages show it.

#include <string>

namespace corvanite {

//! "<strerror text> (os error N)" for an errno value.
std::string os_error_text(int error);

}  // namespace corvanite
