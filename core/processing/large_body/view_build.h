#pragma once
// Formatting a response body into a view: JSON and XML pretty-printed, anything else kept
// as it came, written once to a view file with its line index and folds.

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/processing/large_body/view_store.h"

namespace corvanite {

//! Bytes of the body examined by the binary test.
inline constexpr std::size_t kBinaryTestBytes = 8192;

//! Builds the view file of `body` under `view_id` in `views_folder` and returns the view,
//! not yet registered. A binary body fails with InvalidConfig; file failures with
//! StorageError "Response view file error: …". On failure no file is left.
Result<ResponseView> format_view_text(const std::filesystem::path& views_folder, std::string_view view_id,
                                      std::string_view body, std::string_view content_type);

//! Whether the body counts as binary: a NUL byte or invalid UTF-8 (other than a character
//! cut by the end of the window) in its first 8192 bytes.
bool is_binary_body(std::string_view body);

}  // namespace corvanite
