/*
 * Finds the parts of a JSON text that a run of JSONPath segments selects, working on byte
 * positions instead of a parsed tree. walk_json_path takes one segment at a time, gathers the
 * spans it selects and calls itself on each with the remaining segments; a descendant segment goes
 * through descend, which also visits the nested containers. Both rest on for_each_child, which
 * steps over children with skip_json_value, so a wrong end position there would shift the spans
 * after it. append_subtree_matches handles what is left of a path on a parsed value.
 */
#include "core/processing/large_body/json_walk.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/jsonpath/evaluate.h"
#include "core/jsonpath/value_text.h"
#include "core/processing/large_body/json_check.h"
#include "core/reader/json_parser.h"

namespace corvanite {

using jsonpath::Segment;
using jsonpath::Selector;
using jsonpath::SelectorKind;

namespace {


std::size_t skip_ws(std::string_view t, std::size_t i) {
  while (i < t.size() && is_json_whitespace(t[i])) ++i;
  return i;
}

//! One past the closing quote of the string at `i`, or the end of the text.
std::size_t skip_string(std::string_view t, std::size_t i) {
  ++i;
  while (i < t.size()) {
    const char* p = t.data() + i;
    const std::size_t n = t.size() - i;
    const void* q = std::memchr(p, '"', n);
    // The search for a backslash ends at the next quote; without that limit each short string
    // could scan the rest of a large text.
    const void* b = std::memchr(p, '\\', q ? static_cast<std::size_t>(static_cast<const char*>(q) - p) : n);
    if (b) {
      // Steps over the backslash and the byte it escapes. In `"a\"b"` the backslash is at 2, the
      // scan resumes at 4, finds the quote at 5 and returns 6. After a trailing backslash i may
      // lie past the end, which the loop condition catches.
      i = static_cast<std::size_t>(static_cast<const char*>(b) - t.data()) + 2;
      continue;
    }
    if (!q) return t.size();
    return static_cast<std::size_t>(static_cast<const char*>(q) - t.data()) + 1;
  }
  return t.size();
}

Result<std::size_t> unexpected_end() { return make_error(CoreErrorKind::InvalidConfig, "Unexpected end of JSON"); }

//! Calls `each(span)` for every element or member value; `each` returns false to stop.
//! `key` receives each member's key span (quotes included) for objects.
template <class Each>
Result<void> for_each_child(std::string_view t, JsonSpan span, Each&& each) {
  // The span must start at the opening bracket itself: that byte decides which closer to expect
  // and whether keys are read. For arrays `each` gets an empty key span.
  const char open = t[span.start];
  std::size_t i = skip_ws(t, span.start + 1);
  // An empty container is handled here, since the loop below expects a child at i.
  if (i < t.size() && t[i] == (open == '{' ? '}' : ']')) return {};
  while (true) {
    JsonSpan key{};
    if (open == '{') {
      if (i >= t.size()) return std::unexpected(unexpected_end().error());
      key.start = i;
      key.end = skip_string(t, i);
      i = skip_ws(t, key.end);
      ++i;  // the colon
      i = skip_ws(t, i);
    }
    const std::size_t end = CORV_TRY(skip_json_value(t, i));
    if (!each(key, JsonSpan{i, end})) return {};
    i = skip_ws(t, end);
    if (i < t.size() && t[i] == ',') {
      i = skip_ws(t, i + 1);
      continue;
    }
    // Anything but a comma ends the walk; the closer is not verified, as the text is taken to be
    // valid JSON.
    return {};
  }
}

//! Whether a member key (quotes included) equals `name`.
bool key_equals(std::string_view t, JsonSpan key, std::string_view name) {
  // Fewer than two bytes cannot hold both quotes, and the subtraction below would wrap around.
  if (key.end < key.start + 2) return false;
  const std::string_view inner = t.substr(key.start + 1, key.end - key.start - 2);
  if (inner.find('\\') == std::string_view::npos) return inner == name;
  auto decoded = reader::parse_json_value(t.substr(key.start, key.end - key.start));
  return decoded && decoded->is_string() && decoded->text == name;
}

Result<std::vector<JsonSpan>> elements(std::string_view t, JsonSpan span) {
  std::vector<JsonSpan> out;
  CORV_TRY(for_each_child(t, span, [&](JsonSpan, JsonSpan v) {
    out.push_back(v);
    return true;
  }));
  return out;
}

// Appends the children of one value that one selector picks. A value of the wrong type, such as an
// array for a Name, adds nothing and is no error.
Result<void> select(std::string_view t, const Selector& sel, JsonSpan span, std::vector<JsonSpan>& out) {
  const char c = t[span.start];
  switch (sel.kind) {
    case SelectorKind::Name:
      if (c != '{') return {};
      return for_each_child(t, span, [&](JsonSpan key, JsonSpan v) {
        if (!key_equals(t, key, sel.name)) return true;
        out.push_back(v);
        // Stops at the first match, so of duplicate keys the first one counts.
        return false;
      });
    case SelectorKind::Wildcard:
      if (c != '[' && c != '{') return {};
      return for_each_child(t, span, [&](JsonSpan, JsonSpan v) {
        out.push_back(v);
        return true;
      });
    case SelectorKind::Index: {
      if (c != '[') return {};
      if (sel.index >= 0) {
        std::int64_t k = 0;
        return for_each_child(t, span, [&](JsonSpan, JsonSpan v) {
          if (k++ != sel.index) return true;
          out.push_back(v);
          return false;
        });
      }
      // A negative index needs the length, so the spans are gathered first: with 5 elements, -2
      // becomes 3, while -6 becomes -1 and selects nothing.
      const auto all = CORV_TRY(elements(t, span));
      const std::int64_t at = static_cast<std::int64_t>(all.size()) + sel.index;
      if (at >= 0) out.push_back(all[static_cast<std::size_t>(at)]);
      return {};
    }
    case SelectorKind::Slice: {
      if (c != '[') return {};
      const std::int64_t step = sel.step.value_or(1);
      if (step == 0) return {};
      const bool negative_bound = (sel.start && *sel.start < 0) || (sel.end && *sel.end < 0);
      // With a forward step and no bound counted from the end, one pass is enough and can stop at
      // the end bound: `[1:6:2]` takes positions 1, 3 and 5.
      if (step > 0 && !negative_bound) {
        const std::int64_t start = sel.start.value_or(0);
        std::int64_t k = 0;
        return for_each_child(t, span, [&](JsonSpan, JsonSpan v) {
          if (sel.end && k >= *sel.end) return false;
          if (k >= start && (k - start) % step == 0) out.push_back(v);
          ++k;
          return true;
        });
      }
      const auto all = CORV_TRY(elements(t, span));
      const std::int64_t n = static_cast<std::int64_t>(all.size());
      auto norm = [n](std::int64_t i) { return i >= 0 ? i : n + i; };
      if (step > 0) {
        // Clamping to 0..n keeps the indexes in range: with n = 5, `[-3:]` runs from 2 to 5 and
        // `[-9:2]` from 0 to 2.
        const std::int64_t lo = std::clamp<std::int64_t>(norm(sel.start.value_or(0)), 0, n);
        const std::int64_t hi = std::clamp<std::int64_t>(norm(sel.end.value_or(n)), 0, n);
        for (std::int64_t i = lo; i < hi; i += step) out.push_back(all[static_cast<std::size_t>(i)]);
      } else {
        // Going backwards, hi is inclusive and lo exclusive, so -1 stands for the place before the
        // first element. With n = 4, `[::-1]` gives hi 3 and lo -1 and takes 3, 2, 1, 0.
        const std::int64_t hi = std::clamp<std::int64_t>(sel.start ? norm(*sel.start) : n - 1, -1, n - 1);
        const std::int64_t lo = std::clamp<std::int64_t>(sel.end ? norm(*sel.end) : -1, -1, n - 1);
        for (std::int64_t i = hi; lo < i; i += step) out.push_back(all[static_cast<std::size_t>(i)]);
      }
      return {};
    }
    // Callers must keep filter segments out of the walk, or the result is silently empty;
    // streamed_prefix ends before the first one.
    case SelectorKind::Filter: return {};
  }
  return {};
}

// Applies the selector to this value, follows the rest of the path from each hit, then does the
// same for each child in document order. In `{"a":{"a":1}}`, `..a` gives the inner object first
// and then 1, so spans in the result may overlap.
Result<void> descend(std::string_view t, const Selector& sel, std::span<const Segment> rest, JsonSpan span,
                     std::vector<JsonSpan>& out) {
  std::vector<JsonSpan> selected;
  CORV_TRY(select(t, sel, span, selected));
  for (const auto& s : selected) CORV_TRY(walk_json_path(t, rest, s, out));
  const char c = t[span.start];
  if (c != '[' && c != '{') return {};
  std::vector<JsonSpan> children;
  CORV_TRY(for_each_child(t, span, [&](JsonSpan, JsonSpan v) {
    children.push_back(v);
    return true;
  }));
  for (const auto& child : children) CORV_TRY(descend(t, sel, rest, child, out));
  return {};
}

}  // namespace

Result<std::size_t> skip_json_value(std::string_view t, std::size_t p) {
  if (p >= t.size()) return unexpected_end();
  const char c = t[p];
  if (c == '"') return skip_string(t, p);
  if (c == '[' || c == '{') {
    // The first byte is a bracket, so depth is 1 before a closer is met and cannot wrap below
    // zero. Both bracket kinds share one counter, which is enough for valid JSON.
    std::size_t depth = 0;
    std::size_t i = p;
    while (i < t.size()) {
      // Jump to the next byte that matters.
      const char ch = t[i];
      // Strings are stepped over whole, since brackets inside them must not count.
      if (ch == '"') {
        i = skip_string(t, i);
        continue;
      }
      if (ch == '[' || ch == '{') {
        ++depth;
      } else if (ch == ']' || ch == '}') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return make_error(CoreErrorKind::InvalidConfig, "Unbalanced JSON");
  }
  // A number, true, false or null has no closer of its own and runs to the next delimiter or the
  // end of the text.
  std::size_t i = p;
  while (i < t.size()) {
    const char ch = t[i];
    if (is_json_whitespace(ch) || ch == ',' || ch == ']' || ch == '}') break;
    ++i;
  }
  return i;
}

Result<void> walk_json_path(std::string_view t, std::span<const Segment> segments, JsonSpan span,
                            std::vector<JsonSpan>& out) {
  if (segments.empty()) {
    out.push_back(span);
    return {};
  }
  const Segment& seg = segments.front();
  const auto rest = segments.subspan(1);
  if (seg.descendant) {
    // More than one selector after `..` gives an empty result, not an error, so streamed_prefix
    // lets through just one.
    if (seg.selectors.size() != 1) return {};
    return descend(t, seg.selectors[0], rest, span, out);
  }
  // Results are grouped by selector and duplicates stay: `[0,0]` gives the first element twice.
  for (const auto& sel : seg.selectors) {
    std::vector<JsonSpan> selected;
    CORV_TRY(select(t, sel, span, selected));
    for (const auto& s : selected) CORV_TRY(walk_json_path(t, rest, s, out));
  }
  return {};
}

// The caller must make sure that the span starts with a bracket; it is not checked here.
Result<std::vector<JsonSpan>> container_children(std::string_view text, JsonSpan span) { return elements(text, span); }

void append_subtree_matches(const reader::Value& match, std::span<const Segment> rest, std::string& out,
                            std::uint32_t& counter) {
  for (const reader::Value* v : jsonpath::apply_segments(rest, match, match)) {
    // The counter runs on across calls that share one output, so the comma is right even when an
    // earlier call wrote the last result.
    if (counter != 0) out += ',';
    jsonpath::append_compact_json(out, *v);
    ++counter;
  }
}

}  // namespace corvanite
