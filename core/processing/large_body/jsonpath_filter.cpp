/*
 * Turns a JSONPath expression and a JSON view into a new registered view that holds the matches as
 * one JSON array. The expression is normalized and parsed, and the path is split in two: a leading
 * part walked as spans over the mapped file, and a rest evaluated on parsed values. The matches
 * are joined in one string, which format_view_text checks, prints and stores like a response body.
 * Spans point into the mapping, so it has to stay in place until the last match is copied or
 * parsed.
 */
#include "core/processing/large_body/jsonpath_filter.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/jsonpath/parser.h"
#include "core/processing/large_body/json_walk.h"
#include "core/processing/large_body/view_build.h"
#include "core/reader/json_parser.h"

namespace corvanite {

using jsonpath::Segment;
using jsonpath::SelectorKind;

namespace {

//! The view file mapped read-only for the filter's run.
class MappedView {
 public:
  MappedView() = default;
  ~MappedView() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  // A copy would unmap the same pages twice.
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  Result<void> map(int fd, std::size_t size) {
    // mmap rejects a length of zero. Leaving the members unset makes text() empty, and the caller
    // then reports an empty body.
    if (size == 0) return {};
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return std::unexpected(view_file_error_errno(errno));
    ::madvise(p, size, MADV_SEQUENTIAL);
    // Set only after success, so the destructor does not try to unmap a failed mapping.
    data_ = p;
    size_ = size;
    return {};
  }
  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

bool plain_selector(const jsonpath::Selector& s) { return s.kind != SelectorKind::Filter; }

//! Leading segments that the raw walk can take: child segments without filters and
//! descendant member names.
std::size_t streamed_prefix(const jsonpath::Query& q, std::string_view normalized) {
  // A second `$` may sit in a filter and mean the whole document, while append_subtree_matches
  // takes the match as root; the path is then evaluated on the whole value. Characters are
  // counted, so a `$` inside a quoted name turns the walk off too, which only costs speed.
  if (std::count(normalized.begin(), normalized.end(), '$') > 1 || q.segments.empty()) return 0;
  std::size_t n = 0;
  // `$.items[*][?@.n > 1]` gives 2, as the third segment is a filter; `$.a..*` gives 1, as
  // descendants are taken only by name.
  for (const Segment& seg : q.segments) {
    bool ok;
    if (!seg.descendant) ok = std::all_of(seg.selectors.begin(), seg.selectors.end(), plain_selector);
    else ok = seg.selectors.size() == 1 && seg.selectors[0].kind == SelectorKind::Name;
    if (!ok) break;
    ++n;
  }
  return n;
}

//! Trims Unicode White_Space from both ends.
std::string_view trim_unicode_space(std::string_view s) {
  auto space_at_front = [&](std::size_t& len) {
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    len = static_cast<std::size_t>(i);
    // Ill-formed UTF-8 makes c negative and ends the trimming.
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
  };
  std::size_t len = 0;
  while (!s.empty() && space_at_front(len)) s.remove_prefix(len);
  while (!s.empty()) {
    int32_t i = static_cast<int32_t>(s.size());
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    // U8_PREV has moved i to the start of the last character, so a multi-byte space such as U+00A0
    // is removed whole.
    s.remove_suffix(s.size() - static_cast<std::size_t>(i));
  }
  return s;
}

}  // namespace

std::string normalize_jsonpath_expr(std::string_view expr) {
  // Trimming comes first, or a blank before `$` would hide the root and a second one would be
  // added.
  const std::string_view t = trim_unicode_space(expr);
  if (t.starts_with('$')) return std::string(t);
  if (t.starts_with('[')) return "$" + std::string(t);
  return "$." + std::string(t);
}

Result<JsonPathViewResult> filter_view_jsonpath(const ResponseViewStore& store, std::shared_ptr<const ResponseView> source,
                                                std::string_view expr) {
  const auto started = std::chrono::steady_clock::now();
  // The raw walk relies on valid JSON, and format_view_text gives this kind only to text that
  // passed its check.
  if (source->info.kind != ViewKind::Json) {
    return make_error(CoreErrorKind::InvalidConfig, "JSONPath filtering needs a JSON response body");
  }
  const std::string normalized = normalize_jsonpath_expr(expr);
  auto query = jsonpath::parse_query(normalized);
  if (!query) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid JSONPath '{}': {}", normalized, query.error().message));
  }
  MappedView mapped;
  CORV_TRY(mapped.map(source->file->fd(), source->info.byte_size));
  const std::string_view text = mapped.text();

  const std::size_t prefix = streamed_prefix(*query, normalized);
  std::size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t' || text[first] == '\n' || text[first] == '\r'))
    ++first;
  if (first == text.size()) return make_error(CoreErrorKind::InvalidConfig, "The response body is empty");

  std::vector<JsonSpan> matches;
  const std::span<const Segment> segments(query->segments);
  if (prefix == 0) {
    // The whole value is the one match; for a plain `$` nothing remains to evaluate and it is
    // copied as it stands.
    matches.push_back(JsonSpan{first, CORV_TRY(skip_json_value(text, first))});
  } else {
    const JsonSpan whole{first, CORV_TRY(skip_json_value(text, first))};
    CORV_TRY(walk_json_path(text, segments.first(prefix), whole, matches));
  }

  // Two brackets, plus each match and a comma: matches of 3 and 4 bytes give 2 + 4 + 5 = 11.
  // Descendant matches can overlap and add up to more than the body, and a filter may keep little,
  // so the reservation is capped; the string still grows when needed.
  std::uint64_t expected = 2;
  for (const auto& m : matches) expected += m.end - m.start + 1;
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, 64ull * 1024 * 1024) + 2));
  out += '[';
  std::uint32_t counter = 0;
  const auto rest = segments.subspan(prefix);
  if (rest.empty()) {
    // The bytes keep the line breaks and indentation of the source view; the printer drops that
    // white space when the new view is built.
    for (const auto& m : matches) {
      if (counter != 0) out += ',';
      out.append(text.substr(m.start, m.end - m.start));
      ++counter;
    }
  } else {
    // A filter tests each child by itself, so children can be parsed one at a time and only one
    // child's tree is held. This works only while the filter does not refer to the root, which
    // here would be the small wrapper array; hence the single `$`.
    const bool per_element = !rest.front().descendant && rest.front().selectors.size() == 1 &&
                             rest.front().selectors[0].kind == SelectorKind::Filter &&
                             std::count(normalized.begin(), normalized.end(), '$') == 1;
    auto parse = [](std::string_view bytes) -> Result<reader::Value> {
      auto v = reader::parse_json_value(bytes);
      if (!v) return make_error(CoreErrorKind::Internal, fmt::format("JSONPath subtree parse failed: {}", v.error().message));
      return v;
    };
    for (const auto& m : matches) {
      const char c = text[m.start];
      if (per_element && (c == '[' || c == '{')) {
        // Each element is parsed and filtered alone, as the only element of an array.
        for (const auto& child : CORV_TRY(container_children(text, m))) {
          // For `[?@.n > 1]` on `[{"n":1},{"n":2}]`, the first wrapper yields nothing and the
          // second yields its object. Members of an object are wrapped the same way, as the filter
          // looks at values, not keys.
          std::vector<reader::Value> one;
          one.push_back(CORV_TRY(parse(text.substr(child.start, child.end - child.start))));
          const reader::Value wrapped = reader::Value::array(std::move(one));
          append_subtree_matches(wrapped, rest, out, counter);
        }
      } else {
        const reader::Value value = CORV_TRY(parse(text.substr(m.start, m.end - m.start)));
        append_subtree_matches(value, rest, out, counter);
      }
    }
  }
  out += ']';

  const std::string_view id = source->info.view_id;
  // Cutting at `~` keeps ids flat: filtering `r~jp1` can give `r~jp2`, but not `r~jp1~jp2`.
  const std::string_view base = id.substr(0, id.find('~'));
  // fetch_add returns the old value, hence the + 1. The number is taken before the build, so a
  // failed build leaves a gap.
  const std::uint32_t number = store.jsonpath_counter->fetch_add(1) + 1;
  const std::string new_id = fmt::format("{}~jp{}", base, number);
  ResponseView built = CORV_TRY(format_view_text(store.folder, new_id, out, "application/json"));
  const auto registered = register_response_view(store, std::move(built));

  JsonPathViewResult result;
  result.view = registered->info;
  result.match_count = counter;
  result.streamed = prefix != 0;
  result.elapsed_ms = elapsed_ms_since(started);
  return result;
}

}  // namespace corvanite
