/*
 * Turns a range of visible rows into a packed byte payload, given the folds the caller has
 * collapsed. It first reduces those folds to a sorted, non-overlapping list, uses that list to map
 * the first visible row to a view line, and then plans runs of consecutive lines between the
 * folds. Each run gets its own buffered cursor, which starts at the nearest indexed offset, skips
 * forward to the run and encodes line after line. Read errors stay in the cursor, so its caller
 * has to check them after reading; any error discards the whole payload.
 */
#include "core/processing/large_body/view_rows.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/util/utf8.h"

namespace corvanite {

namespace {

constexpr std::uint32_t kNoFold = 0xFFFFFFFF;
constexpr std::size_t kReadBuffer = 256 * 1024;

//! Buffered reads through the view's descriptor from one offset.
class FileCursor {
 public:
  FileCursor(int fd, std::uint64_t offset) : fd_(fd), offset_(offset) { buf_.resize(kReadBuffer); }

  //! The next byte, or -1 at the end of the file; errors are kept in `error`.
  int next() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  //! Reads up to the next LF (consumed, not kept), keeping at most `limit` bytes. Returns
  //! false when the file ended before any byte; `cut` tells whether bytes were dropped.
  bool line(std::string& out, std::size_t limit, bool& cut) {
    // Bytes beyond `limit` are still consumed up to the LF, so the cursor stands at the next line
    // even after a cut. A line of exactly `limit` bytes is not cut. With limit 0 this is a plain
    // skip.
    out.clear();
    cut = false;
    bool any = false;
    while (true) {
      // The last line may lack an LF, so bytes already seen count as a line here. A read error in
      // mid-line also returns true, which is why callers look at `error` as well.
      if (pos_ == len_ && !fill()) return any;
      any = true;
      const char* start = buf_.data() + pos_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const std::size_t n = lf ? static_cast<std::size_t>(lf - start) : len_ - pos_;
      const std::size_t room = limit > out.size() ? limit - out.size() : 0;
      out.append(start, std::min(n, room));
      if (n > room) cut = true;
      pos_ += n;
      if (lf) {
        ++pos_;
        return true;
      }
    }
  }
  int error = 0;

 private:
  bool fill() {
    while (true) {
      // pread takes an explicit offset and leaves the descriptor's own position alone, so cursors
      // sharing the view's descriptor don't disturb each other.
      const ssize_t n = ::pread(fd_, buf_.data(), buf_.size(), static_cast<off_t>(offset_));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      offset_ += static_cast<std::uint64_t>(n);
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
      return n > 0;
    }
  }
  int fd_;
  std::uint64_t offset_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

std::uint32_t fold_end_at(const std::vector<ViewFold>& folds, std::uint32_t line) {
  // The search needs folds in ascending order of start. If several share a start, the one with the
  // smallest end is found.
  auto it = std::lower_bound(folds.begin(), folds.end(), line, [](const ViewFold& f, std::uint32_t l) { return f.start < l; });
  return it != folds.end() && it->start == line ? it->end : kNoFold;
}

//! Drops a trailing character cut by the row limit.
std::size_t whole_characters(std::string_view bytes) {
  // Steps back over at most three continuation bytes to the last lead byte and compares the length
  // it announces with the bytes present. For 61 E2 82, back is 1 and E2 needs 3 bytes but has 2,
  // so 1 is returned and only the 61 stays.
  std::size_t k = bytes.size();
  std::size_t back = 0;
  while (k > 0 && back < 3 && (static_cast<unsigned char>(bytes[k - 1]) & 0xC0) == 0x80) --k, ++back;
  if (k == 0) return bytes.size();
  const auto lead = static_cast<unsigned char>(bytes[k - 1]);
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (need > 1 && back + 1 < need) return k - 1;
  return bytes.size();
}

}  // namespace

Result<std::vector<std::uint8_t>> read_view_rows(const ResponseView& view, std::uint32_t start_row,
                                                 std::uint32_t row_count, const std::vector<std::uint32_t>& folded) {
  // The effective collapsed folds: folds of the view, outermost kept, nested ones dropped.
  std::vector<ViewFold> kept;
  if (!folded.empty() && !view.folds.empty()) {
    std::vector<ViewFold> found;
    for (std::uint32_t start : folded) {
      auto it = std::lower_bound(view.folds.begin(), view.folds.end(), start,
                                 [](const ViewFold& f, std::uint32_t s) { return f.start < s; });
      if (it != view.folds.end() && it->start == start) found.push_back(*it);
    }
    // Sorting by start puts an outer fold before those inside it, so comparing with the last kept
    // end is enough to drop nested and repeated ones.
    std::sort(found.begin(), found.end());
    for (const auto& f : found)
      if (kept.empty() || f.start > kept.back().end) kept.push_back(f);
  }

  // The view line of the first visible row wanted.
  std::uint64_t line = start_row;
  std::size_t next_fold = 0;
  while (next_fold < kept.size() && kept[next_fold].start < line) {
    line += kept[next_fold].end - kept[next_fold].start;
    ++next_fold;
  }
  line = std::min<std::uint64_t>(line, 0xFFFFFFFFu);

  std::vector<std::uint8_t> out;
  const std::uint32_t line_count = view.info.line_count;
  if (row_count == 0 || line >= line_count) {
    put_u32(out, 0);
    return out;
  }

  // Runs of consecutive lines between collapsed folds.
  struct Run {
    std::uint32_t first;
    std::uint32_t count;
  };
  std::vector<Run> runs;
  std::uint32_t budget = std::min(row_count, kMaxRowsPerRead);
  while (budget > 0 && line < line_count) {
    const bool fold_ahead = next_fold < kept.size();
    // A run goes up to and including the next fold's opening line, then continues after its end.
    // With fold 2..5 in a 10-line view, reading from row 0 gives the runs 0..2 and 6..9. Since
    // kept folds don't overlap, stop never falls below line.
    const std::uint64_t stop = fold_ahead ? kept[next_fold].start : line_count - 1;
    const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(stop - line + 1, budget));
    runs.push_back(Run{static_cast<std::uint32_t>(line), take});
    line += take;
    budget -= take;
    if (fold_ahead && line - 1 == kept[next_fold].start) {
      line = kept[next_fold].end == 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint64_t{kept[next_fold].end} + 1;
      ++next_fold;
    }
  }

  out.reserve(std::min(row_count, kMaxRowsPerRead) * 96 + 4);
  put_u32(out, 0);
  std::uint32_t rows = 0;
  std::string text;
  text.reserve(512);
  for (const Run& run : runs) {
    const std::size_t slot = std::min<std::size_t>(run.first / kLinesPerIndexEntry, view.line_index.size() - 1);
    FileCursor cursor(view.file->fd(), view.line_index[slot]);
    bool cut = false;
    std::uint32_t at = static_cast<std::uint32_t>(slot * kLinesPerIndexEntry);
    bool ended = false;
    for (; at < run.first; ++at) {
      if (!cursor.line(text, 0, cut)) {
        ended = true;
        break;
      }
    }
    if (cursor.error) return std::unexpected(view_file_error_errno(cursor.error));
    for (std::uint32_t k = 0; k < run.count && !ended; ++k, ++at) {
      if (!cursor.line(text, kMaxRowBytes, cut)) {
        if (cursor.error) return std::unexpected(view_file_error_errno(cursor.error));
        // The file ends with an LF: its last line is empty.
        if (at + 1 == line_count) {
          put_u32(out, at);
          put_u32(out, fold_end_at(view.folds, at));
          out.push_back(0);
          put_u32(out, 0);
          ++rows;
        }
        break;
      }
      if (cut) {
        text.resize(whole_characters(text));
      } else {
        // Only an uncut line ends at its real line end, so only there is a final CR part of a
        // CRLF.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (!is_valid_utf8(text)) text = utf8_lossy(text);
      }
      put_u32(out, at);
      put_u32(out, fold_end_at(view.folds, at));
      out.push_back(cut ? 1 : 0);
      put_u32(out, static_cast<std::uint32_t>(text.size()));
      out.insert(out.end(), text.begin(), text.end());
      ++rows;
    }
    if (cursor.error) return std::unexpected(view_file_error_errno(cursor.error));
  }
  // The count is filled in last because the file may end before the planned runs are used up.
  std::memcpy(out.data(), &rows, 4);  // little-endian hosts only; see the check below
  static_assert(std::endian::native == std::endian::little);
  return out;
}

}  // namespace corvanite
