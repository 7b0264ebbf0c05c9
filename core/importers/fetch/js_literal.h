#pragma once
// A reader of JavaScript literal values: strings, numbers, arrays, object literals, the
// words true, false, null and undefined, and the wrappers JSON.stringify(…),
// new URLSearchParams(…) and new Headers(…). Nothing of the text is run: anything that
// would need running code (a variable, an interpolation, a spread, another call) fails
// with a message naming the problem and its position. Values come back as JSON values
// whose objects keep their keys in the order first written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvanite::importers {

using JsValue = nlohmann::ordered_json;

//! The text after the opening parenthesis of a fetch call, and a byte offset into it
//! that only moves forward.
struct JsCursor {
  std::string_view text;
  std::size_t pos = 0;
  //! What each `new URLSearchParams(…)` read gave, in order, so that a caller can tell a
  //! form body from a string written out (a browser sends the two under different types).
  std::vector<std::string> search_params_texts;

  bool at_end() const { return pos >= text.size(); }
  //! The byte at the position, 0 at the end.
  char peek() const { return pos < text.size() ? text[pos] : '\0'; }
};

//! InvalidConfig "{message} (fetch call, character {offset + 1})."
CoreError js_syntax_error(std::string_view message, std::size_t offset);

//! One value; the cursor stands just after it. Arrays and objects nested deeper than
//! 128 levels fail at the bracket that passes the limit, so that no paste can exhaust
//! the stack.
Result<JsValue> read_js_value(JsCursor& cursor);

//! Moves past ASCII blanks (tab, line feed, form feed, carriage return, space) and
//! `//` and `/* */` comments.
void skip_js_blank(JsCursor& cursor);

//! A quoted string at the cursor (", ' or a backtick) with its escapes resolved.
Result<std::string> read_js_string(JsCursor& cursor);

//! The longest run of letters, digits and `+-._` (underscores removed): a number when it
//! reads as a JSON number, else a string holding the run.
JsValue read_js_number(JsCursor& cursor);

//! Blanks skipped, then the longest run of ASCII letters, digits, `_` and `$`.
std::string_view read_js_identifier(JsCursor& cursor);

//! Blanks skipped, then the character moved past, or "Expected '{}'".
Result<void> expect_js_char(JsCursor& cursor, char expected);

//! After a call's first argument: further arguments read and dropped, then the `)`.
Result<void> finish_js_call(JsCursor& cursor);

//! A string unchanged; an object's entries form-encoded as key=value pairs joined by
//! `&`; anything else the empty text.
std::string url_search_params_text(const JsValue& argument);

//! Exactly `count` characters read as a hexadecimal number (optional leading `+`, at
//! most 32 bits); the cursor moves past them only when they qualify.
std::optional<std::uint32_t> read_js_hex(JsCursor& cursor, std::size_t count);

}  // namespace corvanite::importers
