#pragma once
// A pasted JavaScript fetch(…) call as a new, unsaved HTTP request. The call's arguments
// are read by the literal reader; nothing of the pasted code is run.

#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/importers/paste/pasted_request.h"
#include "core/models/request_tab.h"

namespace corvanite::importers {

//! None when the text is not shaped as a fetch call (optionally behind const/let/var,
//! await, window. or globalThis.); the request built from the URL and the options; or
//! InvalidConfig "{} (fetch call, character {})." once the text is a fetch call that
//! cannot be read. The method warning goes into `warnings`.
Result<std::optional<RequestTabState>> parse_fetch_call(std::string_view text, WarningList& warnings);

}  // namespace corvanite::importers
