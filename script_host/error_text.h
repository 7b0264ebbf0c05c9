#pragma once
// The host's record of an error that reached it from the engine rather than through the
// prelude: a syntax error in the user's code, or a failure while the prelude or the
// collection ran.

#include <optional>
#include <string>
#include <string_view>

#include <jsapi.h>

#include "core/models/script_records.h"

namespace corvanite::script_host {

//! The pending exception (cleared) as a message and line. An Error gives "Name: message"
//! and, when `file_name` is given, the line after "<file_name>:" in its stack (or its
//! `lineNumber` when the stack names no place, as for a SyntaxError); a thrown string
//! gives "Uncaught " and the string; another value "Uncaught " and its debug form
//! ("Int(42)", "Float(1.5)", "Bool(true)"). Without a pending exception the engine
//! stopped the code itself: `fallback` is the message.
ScriptErrorInfo uncaught_error_text(JSContext* cx, std::optional<std::string_view> file_name, std::string_view fallback);

//! The pending exception (cleared) as a route script's error: an Error gives "Name:
//! message" (the name "Error" when it has none) and the line after "<file_name>:" in its
//! stack; a thrown string "Uncaught: " and the string; any other value "Uncaught: the
//! script threw a value that is not an Error". Without a pending exception `fallback`.
ScriptErrorInfo route_script_error_text(JSContext* cx, std::string_view file_name, std::string_view fallback);

//! The value's `name` property when it is a string.
std::optional<std::string> js_error_name(JSContext* cx, JS::HandleValue value);

//! A string value's UTF-8 text.
std::optional<std::string> utf8_text(JSContext* cx, JS::HandleValue value);

}  // namespace corvanite::script_host
