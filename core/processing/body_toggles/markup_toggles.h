#pragma once
// The XML and HTML passes of the body toggles: one tolerant scanner that walks from tag to
// tag without a markup parser and gives every element a positional path
// (`/order[1]/item[2]`) and the bytes from its opening tag to the end of its closing tag.
// Unclosed, misnested and unknown markup never fails; it only moves where elements end.
// HTML mode lower-cases names and knows void, raw-text and implied-end elements.

#include <string_view>
#include <vector>

#include "core/processing/body_toggles/text_edit.h"

namespace corvanite::body_toggles {

enum class MarkupMode { Xml, Html };

//! The removable elements in the order of their opening tags. The XML document element
//! and HTML's `html`, `head` and `body` are not among them (their children are).
std::vector<ToggleSite> scan_markup_elements(std::string_view text, MarkupMode mode);

//! Each unticked element with its content; with its whole lines when it stands alone on them.
std::vector<TextEdit> markup_toggle_edits(std::string_view text, MarkupMode mode, const PathSet& paths);

}  // namespace corvanite::body_toggles
