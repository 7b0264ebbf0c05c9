#pragma once
// The XML pretty printer: one markup item per line, two spaces per open element; every
// tag, attribute, comment, CDATA section, declaration, processing instruction and
// reference is written byte for byte as it came, only the white space around markup
// changes. Text stays on the line of the item before it, so an element holding only text
// keeps one line. Serves response views and the comparison of XML bodies.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvanite {

struct ViewFold;

//! The re-indented document, or the reader's message (malformed or unclosed markup, an
//! end tag that does not match, a character not allowed, bytes that are not UTF-8).
//! Elements still open at the end are not an error. A leading byte-order mark is skipped.
std::expected<std::string, std::string> pretty_print_xml(std::string_view bytes);

//! The foldable ranges of a pretty-printed XML text: from a line opening an element to
//! the line of its end tag, sorted by start then end.
std::vector<ViewFold> find_xml_folds(std::string_view pretty);

}  // namespace corvanite
