#pragma once
// A JSON syntax check without a document: whether a text is exactly one JSON value. It
// scans with a heap-held stack of open containers instead of recursion, so a peer's
// deeply nested payload ("[[[[…" 64 KiB deep) costs memory, never the call stack.

#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! One JSON value (RFC 8259) with only JSON white space around it. Texts are checked for
//! their escapes and control characters; their bytes are taken as they are.
bool is_single_json_value(std::string_view text);

//! The value of the member `key` of a text that is one JSON object, as written (the last
//! such member when the key repeats); none when the text is not one JSON object or has no
//! such member. Keys are compared as written between their quotes, escapes undecoded.
//! Linear at any depth: for objects whose members may nest past what a tree is built for.
std::optional<std::string_view> json_object_member_text(std::string_view text, std::string_view key);

//! A JSON text without the white space between its tokens: the compact form of a value
//! that is_single_json_value accepts, with its numbers and escapes as written.
std::string without_json_white_space(std::string_view text);

}  // namespace corvanite
