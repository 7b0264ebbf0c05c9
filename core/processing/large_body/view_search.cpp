/*
 * Finds the hits of a query in a view file by reading it window by window and reporting each hit
 * by row and UTF-16 columns. Case-sensitive literals go through a plain byte search, everything
 * else through RE2. Each window is cut after its last LF where it has one, and the unsearched tail
 * moves to the front of the buffer for the next read. Rows are counted incrementally between hits,
 * so hits must be recorded in ascending order, and the row number and column carry have to be
 * brought up to date before the next window begins.
 */
#include "core/processing/large_body/view_search.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <re2/re2.h>

#include "core/util/utf8.h"

namespace corvanite {

namespace {

std::uint64_t count_lf(const char* p, const char* end) {
  std::uint64_t n = 0;
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!lf) break;
    ++n;
    p = static_cast<const char*>(lf) + 1;
  }
  return n;
}

const char* last_lf(const char* p, std::size_t n) { return static_cast<const char*>(::memrchr(p, '\n', n)); }

//! The state of one search over one window.
struct Window {
  const char* region = nullptr;
  std::size_t region_len = 0;
  std::size_t scan = 0;       //!< LFs before it are counted
  std::size_t row_start = 0;  //!< where the current row begins in the window
  std::uint32_t column_carry = 0;  //!< UTF-16 units of the current row in earlier windows
};

struct Search {
  ViewSearchResult result;
  std::uint32_t line = 0;

  void record_hit(Window& w, std::size_t start, std::size_t end) {
    // Empty matches, such as those of `a*` between other characters, are neither counted nor
    // listed.
    if (end <= start) return;
    // Counts only the LFs since the previous hit, which keeps the work linear over the window.
    // Passing an LF means the row starts inside this window, so the carry from earlier windows no
    // longer applies.
    for (const char* p = w.region + w.scan; p < w.region + start;) {
      const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(w.region + start - p));
      if (!lf) break;
      ++line;
      p = static_cast<const char*>(lf) + 1;
      w.row_start = static_cast<std::size_t>(p - w.region);
      w.column_carry = 0;
    }
    // Set to the hit's start and not its end, so LFs inside a hit spanning rows are still counted
    // later.
    w.scan = start;
    if (result.total != 0xFFFFFFFFu) ++result.total;
    if (result.matches.size() >= kMaxSearchMatches) {
      result.truncated = true;
      return;
    }
    const void* lf = std::memchr(w.region + start, '\n', w.region_len - start);
    const std::size_t row_end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - w.region) : w.region_len;
    // A hit is shown only on the row where it starts. One that begins on an LF itself becomes an
    // empty range at the end of that row.
    end = std::min(end, row_end);
    // Columns count UTF-16 units, not bytes: in the row "é€ab", "ab" starts at byte 5 but gets
    // columns 2 to 4. A character outside the BMP counts as two.
    const std::uint32_t s = w.column_carry + count_utf16_units({w.region + w.row_start, start - w.row_start});
    const std::uint32_t e = s + count_utf16_units({w.region + start, end - start});
    result.matches.push_back(ViewSearchMatch{line, s, e});
  }
};

bool has_high_byte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

Result<ViewSearchResult> search_view_file(const ResponseView& view, std::string_view query, bool is_regex,
                                          bool case_sensitive) {
  const auto started = std::chrono::steady_clock::now();
  Search search;
  // The literal loop advances by the query's length, so an empty query would never finish.
  if (query.empty()) return search.result;

  std::unique_ptr<re2::RE2> regex;
  if (is_regex || !case_sensitive) {
    // A case-insensitive literal also runs through RE2, quoted so that its special characters
    // match themselves.
    const std::string pattern = is_regex ? std::string(query) : re2::RE2::QuoteMeta(re2::StringPiece(query.data(), query.size()));
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(case_sensitive);
    options.set_max_mem(kRegexMemoryBytes);
    options.set_longest_match(false);
    options.set_never_nl(false);
    options.set_dot_nl(false);
    // In Latin-1 mode each byte is one character; a pattern with bytes from 0x80 up needs UTF-8
    // mode for its multi-byte characters to be read as single ones.
    options.set_encoding(has_high_byte(pattern) ? re2::RE2::Options::EncodingUTF8 : re2::RE2::Options::EncodingLatin1);
    // Multi-line: `^` and `$` match at every row's ends.
    regex = std::make_unique<re2::RE2>("(?m)" + pattern, options);
    if (!regex->ok()) {
      // The engine quotes the pattern it was given; the user's has no "(?m)" in front.
      std::string message = regex->error();
      if (const auto at = message.find("(?m)"); at != std::string::npos) message.erase(at, 4);
      return make_error(CoreErrorKind::InvalidConfig, "Invalid regular expression: " + message);
    }
  }

  const int fd = view.file->fd();
  std::string buffer;
  buffer.reserve(kSearchWindowBytes + 64 * 1024);
  std::size_t carried = 0;
  std::uint64_t offset = 0;
  std::uint32_t column_carry = 0;
  while (true) {
    buffer.resize(carried + kSearchWindowBytes);
    std::size_t filled = carried;
    bool at_eof = false;
    // A read may return less than asked for, so only a read of 0 bytes counts as the end of the
    // file.
    while (filled < buffer.size()) {
      const ssize_t n = ::pread(fd, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(view_file_error_errno(errno));
      }
      if (n == 0) {
        at_eof = true;
        break;
      }
      filled += static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    // The region: everything at the end of the file, else up to the last LF; a window
    // without any LF (a row over 8 MiB) ends at a character boundary and its row's
    // columns carry into the next window.
    std::size_t region_len = filled;
    bool row_continues = false;
    if (!at_eof) {
      if (const char* lf = last_lf(buffer.data(), filled)) {
        region_len = static_cast<std::size_t>(lf - buffer.data()) + 1;
      } else {
        row_continues = true;
        std::size_t k = filled;
        std::size_t back = 0;
        while (k > 0 && back < 3 && (static_cast<unsigned char>(buffer[k - 1]) & 0xC0) == 0x80) --k, ++back;
        if (k > 0 && static_cast<unsigned char>(buffer[k - 1]) >= 0xC0) {
          const auto lead = static_cast<unsigned char>(buffer[k - 1]);
          const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
          // If the window ends in E2 82, the lead byte needs 3 bytes and has 2, so the region ends
          // 2 bytes earlier and both bytes are carried over.
          if (back + 1 < need) region_len = k - 1;
        }
      }
    }
    Window w;
    w.region = buffer.data();
    w.region_len = region_len;
    w.column_carry = column_carry;
    if (!regex) {
      const char* p = buffer.data();
      const char* end = p + region_len;
      while (p + query.size() <= end) {
        const void* hit = ::memmem(p, static_cast<std::size_t>(end - p), query.data(), query.size());
        if (!hit) break;
        const std::size_t s = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer.data());
        search.record_hit(w, s, s + query.size());
        // Hits don't overlap: "aa" in "aaaa" gives two, at 0 and 2.
        p = static_cast<const char*>(hit) + query.size();
      }
    } else {
      const re2::StringPiece text(buffer.data(), region_len);
      std::size_t pos = 0;
      re2::StringPiece m;
      // The whole region is passed along with a start position, so `^` and `\b` see the bytes
      // before `pos` and don't match merely because the search resumes there.
      while (pos <= region_len && regex->Match(text, pos, region_len, re2::RE2::UNANCHORED, &m, 1)) {
        const std::size_t s = static_cast<std::size_t>(m.data() - buffer.data());
        const std::size_t e = s + m.size();
        search.record_hit(w, s, e);
        // After an empty match the position must move by one, or the same match would come back
        // forever.
        pos = e > s ? e : s + 1;
      }
    }
    // Adds the LFs from the last hit's start to the region's end, making `line` the row at which
    // the next window starts.
    search.line += static_cast<std::uint32_t>(count_lf(buffer.data() + w.scan, buffer.data() + region_len));
    if (row_continues) {
      // The region has no LF here, so all of it belongs to the same row. After a first window of
      // 8,388,608 ASCII bytes, a hit at byte 10 of the next one gets column 8,388,618.
      column_carry = w.column_carry + count_utf16_units({buffer.data() + w.row_start, region_len - w.row_start});
    } else {
      column_carry = 0;
    }
    if (at_eof) break;
    carried = filled - region_len;
    std::memmove(buffer.data(), buffer.data() + region_len, carried);
  }
  search.result.elapsed_ms = elapsed_ms_since(started);
  return search.result;
}

}  // namespace corvanite
