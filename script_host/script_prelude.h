#pragma once
// The sandbox's prelude: the JavaScript files of core/scripting/prelude joined at build
// time in the order of its ORDER file. The script host evaluates it before every user
// script.

#include <string_view>

namespace corvanite {

std::string_view script_prelude_text();

}  // namespace corvanite
