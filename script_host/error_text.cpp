/*
 * Turns what the engine left behind after a failed run into a message and, where one can be found,
 * a line number. Both entry points take the pending exception off the context, then branch on
 * whether it is an Error, a string or something else. Reading an Error's properties can itself
 * throw, so the helpers clear such secondary exceptions and report the value as absent. The two
 * entry points differ in their wording for values that are not Errors and in the lowest line
 * number they accept.
 */
#include "script_host/error_text.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <js/CharacterEncoding.h>
#include <js/Exception.h>
#include <js/String.h>

namespace corvanite::script_host {

namespace {

// The read may run a getter written by the script. A getter that throws and a value that is not a
// string both come back as nothing, and no exception stays pending.
std::optional<std::string> string_property(JSContext* cx, JS::HandleObject obj, const char* name) {
  JS::RootedValue v(cx);
  if (!JS_GetProperty(cx, obj, name, &v)) {
    JS_ClearPendingException(cx);
    return std::nullopt;
  }
  return utf8_text(cx, v);
}

std::optional<std::uint32_t> line_after(std::string_view stack, std::string_view file_name) {
  const std::string needle = std::string(file_name) + ":";
  const auto at = stack.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t line = 0;
  std::size_t i = at + needle.size();
  const std::size_t start = i;
  while (i < stack.size() && stack[i] >= '0' && stack[i] <= '9') {
    line = line * 10 + static_cast<std::uint64_t>(stack[i] - '0');
    // Checked after each digit, so the 64-bit sum cannot wrap: 4294967296 gives no line instead of
    // a truncated one.
    if (line > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    ++i;
  }
  if (i == start) return std::nullopt;
  return static_cast<std::uint32_t>(line);
}

// Works like `instanceof` against the Error constructor of the current realm, so TypeError and
// script-defined subclasses count, while a plain object that merely has a `name` and `message`
// does not.
bool is_error_object(JSContext* cx, JS::HandleValue value) {
  if (!value.isObject()) return false;
  JS::RootedObject ctor(cx);
  if (!JS_GetClassObject(cx, JSProto_Error, &ctor)) {
    JS_ClearPendingException(cx);
    return false;
  }
  bool is = false;
  if (!JS_HasInstance(cx, ctor, value, &is)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return is;
}

// Callers try strings first, so this covers the other kinds of value. Arrays, functions and plain
// objects all end as "Object".
std::string debug_form(JSContext* cx, JS::HandleValue value) {
  if (value.isInt32()) return fmt::format("Int({})", value.toInt32());
  if (value.isDouble()) {
    const double d = value.toDouble();
    // A whole number held as a double prints like an integer: 3.0 gives "Int(3)". 1.5, NaN, the
    // infinities and whole numbers of magnitude 2147483648 or more take the Float form.
    if (std::trunc(d) == d && std::abs(d) < 2147483648.0) return fmt::format("Int({})", static_cast<std::int64_t>(d));
    return fmt::format("Float({})", d);
  }
  if (value.isBoolean()) return fmt::format("Bool({})", value.toBoolean());
  if (value.isUndefined()) return "Undefined";
  if (value.isNull()) return "Null";
  if (value.isSymbol()) return "Symbol";
  if (value.isBigInt()) return "BigInt";
  (void)cx;
  return "Object";
}

}  // namespace

std::optional<std::string> utf8_text(JSContext* cx, JS::HandleValue value) {
  if (!value.isString()) return std::nullopt;
  // Sized by the string itself, so that a NUL character inside it does not end the text.
  JSLinearString* linear = JS_EnsureLinearString(cx, value.toString());
  // Flattening a string built by concatenation needs memory and can fail; that counts as no text.
  if (linear == nullptr) {
    JS_ClearPendingException(cx);
    return std::nullopt;
  }
  // The buffer is sized in UTF-8 bytes, not characters, then cut to the count actually written.
  std::string out(JS::GetDeflatedUTF8StringLength(linear), '\0');
  out.resize(JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(out.data(), out.size())));
  return out;
}

// Accepts any object, not just Errors, and also finds a `name` inherited from the prototype.
std::optional<std::string> js_error_name(JSContext* cx, JS::HandleValue value) {
  if (!value.isObject()) return std::nullopt;
  JS::RootedObject obj(cx, &value.toObject());
  return string_property(cx, obj, "name");
}

ScriptErrorInfo uncaught_error_text(JSContext* cx, std::optional<std::string_view> file_name, std::string_view fallback) {
  if (!JS_IsExceptionPending(cx)) return {std::string(fallback), std::nullopt};
  JS::RootedValue thrown(cx);
  if (!JS_GetPendingException(cx, &thrown)) return {std::string(fallback), std::nullopt};
  // Cleared before the property reads below, which call back into the engine; `thrown` is rooted,
  // so the value survives them.
  JS_ClearPendingException(cx);

  if (is_error_object(cx, thrown)) {
    JS::RootedObject obj(cx, &thrown.toObject());
    const std::string name = js_error_name(cx, thrown).value_or("Error");
    const std::string message = string_property(cx, obj, "message").value_or("");
    std::optional<std::uint32_t> line;
    if (file_name) {
      // Without a file name there is nothing to search for, and the result has no line.
      if (auto stack = string_property(cx, obj, "stack")) line = line_after(*stack, *file_name);
      // A SyntaxError is raised while compiling: its stack names no place of the user's
      // code, but the error records where the parser stopped.
      if (!line && string_property(cx, obj, "fileName") == std::string(*file_name)) {
        JS::RootedValue n(cx);
        // The range is tested before the cast. NaN fails both comparisons, so it never reaches the
        // conversion.
        if (JS_GetProperty(cx, obj, "lineNumber", &n) && n.isNumber() && n.toNumber() >= 0 &&
            n.toNumber() <= std::numeric_limits<std::uint32_t>::max()) {
          line = static_cast<std::uint32_t>(n.toNumber());
        }
        // Runs whether or not the read succeeded, so a throwing `lineNumber` getter leaves nothing
        // pending for the caller.
        JS_ClearPendingException(cx);
      }
    }
    return {name + ": " + message, line};
  }
  if (auto text = utf8_text(cx, thrown)) return {"Uncaught " + *text, std::nullopt};
  return {"Uncaught " + debug_form(cx, thrown), std::nullopt};
}

// Follows the same steps as uncaught_error_text, but the file name is required, the prefix is
// "Uncaught: " with a colon, and a thrown value such as 42 gets a fixed sentence instead of its
// debug form.
ScriptErrorInfo route_script_error_text(JSContext* cx, std::string_view file_name, std::string_view fallback) {
  if (!JS_IsExceptionPending(cx)) return {std::string(fallback), std::nullopt};
  JS::RootedValue thrown(cx);
  if (!JS_GetPendingException(cx, &thrown)) return {std::string(fallback), std::nullopt};
  JS_ClearPendingException(cx);
  if (is_error_object(cx, thrown)) {
    JS::RootedObject obj(cx, &thrown.toObject());
    const std::string name = js_error_name(cx, thrown).value_or("Error");
    const std::string message = string_property(cx, obj, "message").value_or("");
    std::optional<std::uint32_t> line;
    if (auto stack = string_property(cx, obj, "stack")) line = line_after(*stack, file_name);
    // A SyntaxError is raised while compiling: the error records where the parser stopped.
    if (!line && string_property(cx, obj, "fileName") == std::string(file_name)) {
      JS::RootedValue n(cx);
      // Lines start at 1 here: a `lineNumber` of 0 leaves the line empty, whereas
      // uncaught_error_text would return 0.
      if (JS_GetProperty(cx, obj, "lineNumber", &n) && n.isNumber() && n.toNumber() >= 1 &&
          n.toNumber() <= std::numeric_limits<std::uint32_t>::max()) {
        line = static_cast<std::uint32_t>(n.toNumber());
      }
      JS_ClearPendingException(cx);
    }
    return {name + ": " + message, line};
  }
  if (auto text = utf8_text(cx, thrown)) return {"Uncaught: " + *text, std::nullopt};
  return {"Uncaught: the script threw a value that is not an Error", std::nullopt};
}

}  // namespace corvanite::script_host
