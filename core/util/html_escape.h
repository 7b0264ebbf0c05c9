#pragma once
// Text from a record or a message placed in an HTML (or XML) page: the report pages, the
// JUnit file and the sign-in pages all escape through here, so that one rule holds for
// every page.

#include <string>
#include <string_view>

namespace corvanite {

//! Where the text goes: element content and attribute values alike, or element content
//! only (quotes then stay as they are).
enum class HtmlEscapeScope { TextAndAttributes, TextOnly };

//! Appends `text` with "&" as "&amp;", "<" as "&lt;", ">" as "&gt;" and, for attributes
//! too, the double quote as "&quot;" and the apostrophe as "&#39;". A control character
//! below U+0020 other than tab, line feed and carriage return is dropped (HTML and XML
//! both refuse them); every other byte, UTF-8 included, is copied.
void append_escaped_html(std::string& out, std::string_view text,
                         HtmlEscapeScope scope = HtmlEscapeScope::TextAndAttributes);

//! `append_escaped_html` into a new text.
std::string escaped_html(std::string_view text, HtmlEscapeScope scope = HtmlEscapeScope::TextAndAttributes);

}  // namespace corvanite
