#pragma once
// Body toggles: a body text without its unticked keys (JSON, YAML) or elements (XML, HTML).
// Unticked parts stay in the stored request; only the text that is sent lacks them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/processing/body_toggles/text_edit.h"
#include "core/processing/body_toggles/toggle_language.h"

namespace corvanite::body_toggles {

//! The entries that take part: not empty and beginning with "/"; a repeat counts once.
PathSet participating_paths(std::span<const std::string> paths);

//! Applies edits in one pass over one buffer: sorted by start (a larger end first among
//! equal starts, otherwise stable); an edit that starts inside one already applied, or
//! reaches past the text, is dropped.
std::string apply_text_edits(std::string_view text, std::vector<TextEdit> edits);

}  // namespace corvanite::body_toggles

namespace corvanite {

//! The text to send. Unchanged when no path takes part (nothing is checked then) or the
//! text is only white space. Only `json` fails: InvalidConfig whose message begins with
//! "The JSON body", and nothing is removed in part. XML, HTML and YAML text that cannot
//! be read simply matches fewer paths.
Result<std::string> strip_disabled_paths(std::string_view text, ToggleLanguage language,
                                         std::span<const std::string> paths);

}  // namespace corvanite
