#pragma once
// The sandbox's prelude: the JavaScript files of core/scripting/prelude joined at build
// time in the order of its ORDER file. The script host evaluates it before every user
// script.

#include <string_view>

namespace corvanite {

std::string_view script_prelude_text();

//! The prelude's parts that are scripts of their own, which the host evaluates in a run
//! only when the run first reaches them: the utility library and the assertion library
//! (the files of core/scripting/prelude/lodash and .../assertions, each joined in the
//! order of its ORDER file).
std::string_view script_prelude_lodash_text();
std::string_view script_prelude_assertions_text();

//! The route scripts' prelude: the files of core/mock/script/prelude joined in the
//! order of its ORDER file. The host evaluates it before every route script.
std::string_view route_script_prelude_text();

}  // namespace corvanite
