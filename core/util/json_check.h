#pragma once
// A JSON syntax check without a document: whether a text is exactly one JSON value. It
// scans with a heap-held stack of open containers instead of recursion, so a peer's
// deeply nested payload ("[[[[…" 64 KiB deep) costs memory, never the call stack.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

//! One JSON value (RFC 8259) with only JSON white space around it. Texts are checked for
//! their escapes and control characters; their bytes are taken as they are.
bool is_single_json_value(std::string_view text);

//! The value of the member `key` of a text that is one JSON object, as written (the last
//! such member when the key repeats); none when the text is not one JSON object or has no
//! such member. Keys are compared as written between their quotes, escapes undecoded.
//! Linear at any depth: for objects whose members may nest past what a tree is built for.
std::optional<std::string_view> json_object_member_text(std::string_view text, std::string_view key);

//! One member of a JSON object as written: its key between the quotes (escapes undecoded)
//! and the text of its value.
struct JsonMemberText {
  std::string_view key;
  std::string_view value;
};

//! The members of a text that is one JSON object, in document order (a repeated key each
//! time), each as written; none when the text is not one JSON object. Linear at any depth
//! and building nothing: for readers that take an object member by member, so that a
//! member nested too deep costs only itself.
std::optional<std::vector<JsonMemberText>> json_object_member_texts(std::string_view text);

//! The elements of a text that is one JSON array, in order, each as written; none when the
//! text is not one JSON array.
std::optional<std::vector<std::string_view>> json_array_element_texts(std::string_view text);

//! A JSON text without the white space between its tokens: the compact form of a value
//! that is_single_json_value accepts, with its numbers and escapes as written.
std::string without_json_white_space(std::string_view text);

}  // namespace corvanite
