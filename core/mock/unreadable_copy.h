#pragma once
// A stored text that this build cannot read whole (a damaged list of mock servers, a
// shared state with a member nested too deep) is copied to a row of its own before the
// next save replaces it, so that nothing the user stored is lost to a save.

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/storage/storage.h"

namespace corvanite {

//! Writes `json_text` to the settings row `<key>.unreadable-<time>` (the settings
//! store's RFC 3339 UTC form of now), unless such a row already holds that very text (the
//! same stored text met again at a later start); the row's key, or the write's error.
Result<std::string> keep_unreadable_copy(const Storage& storage, std::string_view key, std::string_view json_text);

}  // namespace corvanite
