#pragma once
// What a captured body holds, told from its Content-Type and its bytes: the kind decides
// how the inspector shows the body and how a request draft carries it.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/reader/type_tags.h"

namespace corvanite {

enum class WebhookBodyKind : std::uint8_t { Empty, Json, Form, Multipart, Xml, Text, Binary };

inline constexpr std::array<std::string_view, 7> kWebhookBodyKindNames{"empty", "json",  "form",  "multipart",
                                                                       "xml",   "text", "binary"};

constexpr reader::EnumSpec describe_enum(reader::tag<WebhookBodyKind>) {
  return {"WebhookBodyKind", kWebhookBodyKindNames, "How a hit's body was recognised."};
}

//! The kind of a body; `content_type` is the header's value, empty when there is none.
//! The first rule that holds decides:
//!  1. no bytes: empty;
//!  2.–5. by the media type: a form, multipart/form-data, a JSON type, an XML type;
//!  6. bytes that are not UTF-8: binary;
//!  7. no media type: json when the text (after white space) opens with `{` or `[` and is
//!     one JSON document, xml when it opens with `<`, else text;
//!  8. application/octet-stream or text/plain holding one JSON document as in 7: json;
//!  9. any other text/ type: text;
//! 10. binary when the text holds a NUL byte, else text.
//! JSON is checked only under rules 7 and 8, in one pass without recursion.
WebhookBodyKind classify_body_kind(std::string_view content_type, std::string_view body);

}  // namespace corvanite
