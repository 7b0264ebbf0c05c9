#pragma once
// File names of an export: a collection's or environment's name made safe as a file name
// on every desktop system, and kept distinct (ignoring ASCII case) within one folder.

#include <string>
#include <string_view>
#include <vector>

namespace corvanite::transfer {

//! The name with quotes, `*/:<>?\|` and control characters turned into "-", trimmed of
//! white space and then of dots at both ends, cut to 120 code points; "export" when
//! nothing is left.
std::string sanitize_file_name(std::string_view name);

//! The sanitised name, or "<name> 2", "<name> 3", … until it differs (ignoring ASCII case)
//! from every name in `used`; the result is appended to `used`. Extensions come after.
std::string unique_file_name(std::string_view name, std::vector<std::string>& used);

}  // namespace corvanite::transfer
