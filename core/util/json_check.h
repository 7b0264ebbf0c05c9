#pragma once
// A JSON syntax check without a document: whether a text is exactly one JSON value. It
// scans with a heap-held stack of open containers instead of recursion, so a peer's
// deeply nested payload ("[[[[…" 64 KiB deep) costs memory, never the call stack.

#include <string_view>

namespace corvanite {

//! One JSON value (RFC 8259) with only JSON white space around it. Texts are checked for
//! their escapes and control characters; their bytes are taken as they are.
bool is_single_json_value(std::string_view text);

}  // namespace corvanite
