#pragma once
// The text view of a comparison: both texts cut to 4 MiB, their line counts, the changed
// line blocks of each side and the changed character ranges (UTF-16 offsets) inside them,
// within one time budget.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/processing/diff/diff_types.h"

namespace corvanite {

inline constexpr std::size_t kTextViewLimit = 4'194'304;             //!< bytes kept per side
inline constexpr std::chrono::seconds kLineDiffBudget{3};
inline constexpr std::size_t kRefineBlockLimit = 8'192;              //!< bytes per side of a refined block
inline constexpr std::size_t kRangeNumbersLimit = 200'000;           //!< `ranges` numbers before whole-block ranges

//! The text cut after its last line feed within the limit, or at the last character
//! boundary at or before it when there is none; unchanged when it fits.
std::string_view cut_text_view(std::string_view text, std::size_t limit = kTextViewLimit);

//! For n lines, n + 1 entries: the UTF-16 code units and bytes before line i.
struct LineOffsets {
  std::vector<std::uint32_t> utf16;
  std::vector<std::uint32_t> bytes;
};
LineOffsets line_offsets(std::string_view text);

//! Fills `lines`, the text byte counts, `view_truncated`, `ranges`, `left_lines`,
//! `right_lines`, `precise` and the cut and time-limit notes of `body`; cuts the two
//! texts in place. `json_mode` words the cut note.
void diff_text_view(std::string& left, std::string& right, bool json_mode, BodyDiff& body,
                    std::chrono::steady_clock::time_point deadline);

}  // namespace corvanite
