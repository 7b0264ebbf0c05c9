#pragma once
// The body formats whose editors show a checkbox per key or element.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/reader/record_reader.h"

namespace corvanite {

enum class ToggleLanguage : std::uint8_t { Json, Xml, Html, Yaml };

inline constexpr std::array<std::string_view, 4> kToggleLanguageNames{"json", "xml", "html", "yaml"};

constexpr reader::EnumSpec describe_enum(reader::tag<ToggleLanguage>) {
  return {"ToggleLanguage", kToggleLanguageNames, "The body formats that have checkboxes."};
}

}  // namespace corvanite
