#pragma once
// Path variables written as ":name" in an imported URL.

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvanite::transfer {

//! The byte position of the first occurrence of `pattern` (":" and a name) in `url` that
//! follows a "/" and ends the text or is followed by "/", "?", "#" or "."; none otherwise.
std::optional<std::size_t> find_path_variable(std::string_view url, std::string_view pattern);

}  // namespace corvanite::transfer
