#pragma once
#include <string>
#include <string_view>

namespace corvanite {

//! Lower-case ASCII letters and digits; every other run of characters becomes one "-",
//! with none at either end; "request" when nothing is left ("QA / Smoke" -> "qa-smoke").
std::string slugify(std::string_view name);

}  // namespace corvanite
