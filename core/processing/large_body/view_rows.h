#pragma once
// Windows of visible rows of a view, with collapsed folds taken out, read straight from
// the view file: one seek to an indexed line, at most 31 skipped lines.
//
// The payload, little-endian and packed: u32 row count, then per row u32 line, u32 fold
// end (0xFFFFFFFF when no fold starts there), u8 truncated, u32 length, the bytes.

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "core/processing/large_body/view_store.h"

namespace corvanite {

inline constexpr std::uint32_t kMaxRowsPerRead = 2000;
inline constexpr std::size_t kMaxRowBytes = 16'384;

Result<std::vector<std::uint8_t>> read_view_rows(const ResponseView& view, std::uint32_t start_row,
                                                 std::uint32_t row_count, const std::vector<std::uint32_t>& folded);

}  // namespace corvanite
