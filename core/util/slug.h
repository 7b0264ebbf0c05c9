#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace corvanite {

//! The longest slug: file names and ids are made of slugs, and a file name of more than
//! 255 bytes cannot be created at all.
inline constexpr std::size_t kMaxSlugBytes = 64;

//! Lower-case ASCII letters and digits; every other run of characters becomes one "-",
//! with none at either end; "request" when nothing is left ("QA / Smoke" -> "qa-smoke").
//! At most kMaxSlugBytes long: a longer slug is cut, and a "-" left at its end dropped.
std::string slugify(std::string_view name);

}  // namespace corvanite
