/*
 * Turns the text of an ignore path into a list of segments and removes the values those segments
 * name from a compact JSON document. PathParser consumes the entry from left to right;
 * apply_ignore_path then walks the document recursively, one segment per level, with selects
 * deciding which entries a segment picks. Names are lowered once while parsing, and member names
 * are lowered only when compared. normalize_json_body runs the parsed paths over its own copy of a
 * value, one after the other, before any key sorting.
 */
#include "core/processing/diff/ignore_path.h"

#include <charconv>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(text);
  std::string out;
  // The root locale keeps the result independent of the machine's language; Turkish rules would
  // turn "I" into a dotless "ı". The byte length may change: "İ" takes 2 bytes and its lower case
  // 3.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

namespace {

//! `text` without its leading Unicode white space.
std::string_view skip_leading_space(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  // For blank text the result is an empty view at the end of `text`, so the pointer subtraction
  // below is left to views that have content.
  if (trimmed.empty()) return text.substr(text.size());
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Holds the unread rest of the entry and the segments found so far. It views the entry without
// owning it, and run moves the segments out, so an instance is good for one run.
class PathParser {
 public:
  explicit PathParser(std::string_view entry) : rest_(entry) {}

  std::expected<std::vector<PathSegment>, std::string> run() {
    if (rest_.starts_with('$')) {
      rest_.remove_prefix(1);
    } else if (!rest_.starts_with("..")) {
      // An entry without `$` may match at any depth: `a.b` becomes Descendant, Key a, Key b, the
      // same as `..a.b`, while `$.a.b` is tied to the root and has just the two keys.
      segments_.push_back({PathSegmentKind::Descendant, {}, 0});
      if (rest_.starts_with('.')) rest_.remove_prefix(1);
      if (!rest_.starts_with('[') && !read_name()) return std::unexpected("expected a field name");
    }
    while (true) {
      if (rest_.empty()) {
        // A bare `$` ends here with no segments. It is refused because it names the whole body and
        // not a field.
        if (segments_.empty() || segments_.back().kind == PathSegmentKind::Descendant) {
          return std::unexpected("the path must name a field");
        }
        return std::move(segments_);
      }
      // Two dots must be tested before one; otherwise `..id` would be taken as a dot followed by
      // an empty name.
      if (rest_.starts_with("..")) {
        rest_.remove_prefix(2);
        segments_.push_back({PathSegmentKind::Descendant, {}, 0});
        if (!rest_.starts_with('[') && !read_name()) return std::unexpected("expected a field name after `..`");
      } else if (rest_.starts_with('.')) {
        rest_.remove_prefix(1);
        if (!read_name()) return std::unexpected("expected a field name after `.`");
      } else if (rest_.starts_with('[')) {
        if (auto bracket = read_bracket(); !bracket) return std::unexpected(std::move(bracket).error());
      } else {
        // Steps over a whole UTF-8 character so that the message never quotes half of one. `$a`
        // lands here and reports `a`.
        const auto step = utf8_step(rest_, 0);
        return std::unexpected(fmt::format("unexpected `{}` (use `.name` or `[0]`)", rest_.substr(0, step.length)));
      }
    }
  }

 private:
  //! A name up to the next dot or `[`, trimmed; false when it is empty.
  bool read_name() {
    // find yields npos when there is no match, which is the largest value, so min still picks the
    // delimiter that exists.
    const std::size_t end = std::min(rest_.find('.'), rest_.find('['));
    const std::string_view name = trim_unicode_whitespace(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
    if (name.empty()) return false;
    if (name == "*") segments_.push_back({PathSegmentKind::Wildcard, {}, 0});
    else segments_.push_back({PathSegmentKind::Key, unicode_lower(name), 0});
    return true;
  }

  // Handles `['name']`, `[*]` and `[0]`. Quoted text is taken as it is, without trimming, and is
  // always a Key: `['*']` means a member called "*", while `[*]` is the wildcard.
  std::expected<void, std::string> read_bracket() {
    rest_ = skip_leading_space(rest_.substr(1));
    if (rest_.starts_with('\'') || rest_.starts_with('"')) {
      const char quote = rest_.front();
      const std::size_t close = rest_.find(quote, 1);
      if (close == std::string_view::npos) return std::unexpected("missing closing quote");
      const std::string_view name = rest_.substr(1, close - 1);
      rest_ = skip_leading_space(rest_.substr(close + 1));
      if (!rest_.starts_with(']')) return std::unexpected("missing `]`");
      rest_.remove_prefix(1);
      segments_.push_back({PathSegmentKind::Key, unicode_lower(name), 0});
      return {};
    }
    const std::size_t close = rest_.find(']');
    if (close == std::string_view::npos) return std::unexpected("missing `]`");
    const std::string_view inside = trim_unicode_whitespace(rest_.substr(0, close));
    rest_.remove_prefix(close + 1);
    if (inside == "*") {
      segments_.push_back({PathSegmentKind::Wildcard, {}, 0});
      return {};
    }
    std::string_view digits = inside;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t index = 0;
    // from_chars stops at the first non-digit and would read `1x` as 1, hence the check
    // beforehand. It also takes no plus sign, which is why that is stripped. An index too large
    // for 64 bits fails in from_chars and gives the same error.
    const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!all_digits || std::from_chars(digits.data(), digits.data() + digits.size(), index).ec != std::errc{}) {
      return std::unexpected(fmt::format("`[{}]` is not an index, `*` or a quoted name", inside));
    }
    segments_.push_back({PathSegmentKind::Index, {}, index});
    return {};
  }

  std::string_view rest_;
  std::vector<PathSegment> segments_;
};

//! Whether a member name in full lower case equals the segment's (already lower) name.
bool name_matches(std::string_view member, std::string_view lowered) {
  bool ascii = true;
  for (char c : member) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    // Lowering ASCII never changes its length, so a different size settles it. The path below has
    // no such test, since a non-ASCII member can match an ASCII name: the Kelvin sign lowers to
    // "k".
    if (member.size() != lowered.size()) return false;
    for (std::size_t i = 0; i < member.size(); ++i) {
      char c = member[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lowered[i]) return false;
    }
    return true;
  }
  return unicode_lower(member) == lowered;
}

// Key applies to objects only and Index to arrays only, so `[0]` does not pick an object member
// named "0". Descendant picks nothing here because apply_ignore_path deals with it first.
bool selects(const CompactJson& doc, const JsonEntry& entry, std::size_t position, bool is_object,
             const PathSegment& s) {
  switch (s.kind) {
    case PathSegmentKind::Wildcard: return true;
    case PathSegmentKind::Key: return is_object && name_matches(doc.key(entry), s.name);
    case PathSegmentKind::Index: return !is_object && position == s.index;
    case PathSegmentKind::Descendant: return false;
  }
  return false;
}

}  // namespace

// The entry must already be trimmed: a space after a closing `]` is an unexpected character.
// `text` keeps the spelling as given, while the segments hold lowered names.
std::expected<IgnorePath, std::string> parse_ignore_path(std::string_view entry) {
  auto segments = PathParser(entry).run();
  if (!segments) return std::unexpected(std::move(segments).error());
  return IgnorePath{std::string(entry), std::move(*segments)};
}

std::uint32_t apply_ignore_path(CompactJson& doc, std::uint32_t id, std::span<const PathSegment> segments) {
  if (segments.empty()) return 0;
  const PathSegment& s = segments.front();
  const auto rest = segments.subspan(1);
  if (s.kind == PathSegmentKind::Descendant) {
    // The remaining segments are tried on this node before its children are visited, so a removed
    // value is not searched again. With `..id`, {"id":{"id":1}} counts 1 and {"id":1,"a":{"id":2}}
    // counts 2.
    std::uint32_t removed = apply_ignore_path(doc, id, rest);
    if (doc.is_container(id)) {
      // Entries may move during the recursive removals below this node, never at this level.
      for (const auto& e : doc.entries(id)) removed += apply_ignore_path(doc, e.node, segments);
    }
    return removed;
  }
  if (!doc.is_container(id)) return 0;
  const bool is_object = doc.kind(id) == JsonKind::Object;
  auto list = doc.entries(id);
  if (!rest.empty()) {
    std::uint32_t removed = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (selects(doc, list[i], i, is_object, s)) removed += apply_ignore_path(doc, list[i].node, rest);
    }
    return removed;
  }
  // The last segment removes entries by moving the kept ones forward in place; `kept` never passes
  // `i`, so no unread entry is overwritten. Selection uses the old position `i`: `[1]` on
  // [10,20,30] keeps 10 and 30 and returns 1.
  std::uint32_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!selects(doc, list[i], i, is_object, s)) list[kept++] = list[i];
  }
  const auto removed = static_cast<std::uint32_t>(list.size() - kept);
  doc.shrink(id, kept);
  return removed;
}

NormalizedJson normalize_json_body(const CompactJson& value, const std::vector<IgnorePath>& paths, bool sort_keys) {
  NormalizedJson out{value, {}};
  out.removed.reserve(paths.size());
  // Each path sees what the earlier ones left, so positions shift: `$.a[0]` given twice removes
  // the first two elements. A count of 0 means the path found nothing.
  for (const auto& path : paths) out.removed.push_back(apply_ignore_path(out.value, out.value.root(), path.segments));
  if (sort_keys) out.value.sort_keys();
  return out;
}

}  // namespace corvanite
