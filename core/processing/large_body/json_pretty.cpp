#include "core/processing/large_body/json_pretty.h"

#include <cstring>

#include "core/processing/large_body/json_check.h"

namespace corvanite {

namespace {

//! One past the closing quote of the string opening at `i` (the end when unclosed).
std::size_t string_end(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size()) {
    const void* q = std::memchr(s.data() + i, '"', s.size() - i);
    if (q == nullptr) return s.size();
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - s.data());
    // Backslashes right before the quote: an odd run escapes it. A backslash always
    // escapes the byte after it, so the run decides.
    std::size_t run = 0;
    while (at - run > i && s[at - run - 1] == '\\') ++run;
    if (run % 2 == 0) return at + 1;
    i = at + 1;
  }
  return s.size();
}

}  // namespace

bool pretty_print_json_view(std::string_view s, ViewWriter& out, std::vector<ViewFold>& folds, std::uint64_t max_bytes) {
  std::vector<std::size_t> open;  // indexes into folds of the open containers
  const std::size_t first_fold = folds.size();
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (is_json_whitespace(c)) {
      ++i;
      continue;
    }
    switch (c) {
      case '"': {
        const std::size_t end = string_end(s, i);
        out.write_token(s.substr(i, end - i));
        i = end;
        continue;
      }
      case ':':
        out.write_token(": ");
        ++i;
        continue;
      case ',':
        out.write_byte(',');
        out.write_view_newline(open.size());
        if (out.byte_count() > max_bytes) return false;
        ++i;
        continue;
      case '{':
      case '[': {
        const char closer = c == '{' ? '}' : ']';
        std::size_t j = i + 1;
        while (j < s.size() && is_json_whitespace(s[j])) ++j;
        if (j < s.size() && s[j] == closer) {
          out.write_byte(c);
          out.write_byte(closer);
          i = j + 1;
          continue;
        }
        out.write_byte(c);
        folds.push_back(ViewFold{out.line_breaks(), 0});
        open.push_back(folds.size() - 1);
        out.write_view_newline(open.size());
        if (out.byte_count() > max_bytes) return false;
        ++i;
        continue;
      }
      case '}':
      case ']':
        if (!open.empty()) {
          const std::size_t fold = open.back();
          open.pop_back();
          out.write_view_newline(open.size());
          folds[fold].end = out.line_breaks();
        }
        out.write_byte(c);
        ++i;
        continue;
      default: {
        std::size_t j = i + 1;
        while (j < s.size()) {
          const char d = s[j];
          if (is_json_whitespace(d) || d == '"' || d == ',' || d == ':' || d == ']' || d == '}') break;
          ++j;
        }
        out.write_token(s.substr(i, j - i));
        i = j;
      }
    }
  }
  // Folds never closed (only in text that is not valid JSON) are dropped.
  if (!open.empty()) {
    std::vector<ViewFold> kept(folds.begin(), folds.begin() + static_cast<std::ptrdiff_t>(first_fold));
    for (std::size_t k = first_fold; k < folds.size(); ++k)
      if (folds[k].end > folds[k].start) kept.push_back(folds[k]);
    folds = std::move(kept);
  }
  return true;
}

}  // namespace corvanite
