#pragma once
#include <string>
#include <string_view>

namespace corvanite {

//! Decodes bytes as UTF-8, replacing every maximal invalid subpart with U+FFFD
//! (the WHATWG / Unicode "best practice" replacement), so the result is valid UTF-8.
std::string utf8_lossy(std::string_view bytes);

}  // namespace corvanite
