#pragma once
// The text of a body as the mock call log keeps it: a bounded, valid UTF-8 preview.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanite {

//! Bytes of a body the preview keeps.
inline constexpr std::size_t kMockBodyPreviewBytes = 65536;

struct MockBodyPreview {
  std::string text;        //!< the first kMockBodyPreviewBytes bytes; invalid UTF-8 (a cut character too) as U+FFFD
  bool truncated = false;  //!< the body is longer than kMockBodyPreviewBytes
  bool operator==(const MockBodyPreview&) const = default;
};

MockBodyPreview mock_body_preview(std::string_view body);

}  // namespace corvanite
