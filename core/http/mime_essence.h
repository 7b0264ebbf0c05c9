#pragma once
// The media type of a Content-Type value, as the importers and the webhook inboxes
// compare it.

#include <string>
#include <string_view>

namespace corvanite {

//! The text up to the first ";" (all of it when there is none), trimmed (Unicode
//! White_Space), ASCII letters lower-cased; a blank value gives the empty text.
std::string mime_essence(std::string_view content_type);

}  // namespace corvanite
