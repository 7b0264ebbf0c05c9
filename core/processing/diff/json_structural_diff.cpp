/*
 * Walks two JSON documents side by side and reports each difference with its path, kind and short
 * previews. diff_json_values recurses while both values are arrays or both are objects, extending
 * one shared path string and cutting it back after each child. At any other pair it either counts
 * the value as unchanged or calls record, which counts the change and lists it while there is
 * room.
 */
#include "core/processing/diff/json_structural_diff.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/util/utf8.h"

namespace corvanite {

namespace {

constexpr std::size_t kPreviewChars = 120;

//! Unicode White_Space code points (UTF-8 decoded) that a plain name may not hold.
bool is_unicode_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

bool is_scalar(const CompactJson& doc, std::uint32_t id) { return !doc.is_container(id); }

// A null document pointer marks the side that has no value; its id is then unused and its preview
// stays empty.
void record(StructuralDiffCollector& c, DiffKind kind, const std::string& path, const CompactJson* left,
            std::uint32_t l, const CompactJson* right, std::uint32_t r) {
  switch (kind) {
    case DiffKind::Added: ++c.counts.added; break;
    case DiffKind::Removed: ++c.counts.removed; break;
    default: ++c.counts.modified; break;
  }
  // Counting comes before this limit, so the totals stay right when the list is full: the 2001st
  // change is counted but gets no entry and no preview.
  if (c.changes.size() >= kMaxListedChanges) return;
  StructuralChange change;
  change.path = path;
  change.kind = kind;
  if (left) change.left = preview_json_value(*left, l);
  if (right) change.right = preview_json_value(*right, r);
  c.changes.push_back(std::move(change));
}

}  // namespace

// Plain names are those the ignore path parser reads back unchanged after a dot. It would end a
// name at `.` or `[`, trim outer white space and take `*` as a wildcard, so such names need the
// bracket form.
bool is_plain_member_name(std::string_view name) {
  if (name.empty() || name == "*") return false;
  for (std::string_view piece : utf8_code_points(name)) {
    if (piece.size() == 1) {
      const char c = piece[0];
      if (c == '\'' || c == '"' || c == '.' || c == '[' || c == ']') return false;
    }
    if (utf8_step(piece, 0).valid && is_unicode_white_space(decode_utf8_piece(piece))) return false;
  }
  return true;
}

// "env" is appended as `.env`, and "user id" as `['user id']`.
void append_member_segment(std::string& path, std::string_view name) {
  if (is_plain_member_name(name)) {
    path += '.';
    path += name;
    return;
  }
  path += "['";
  for (char c : name) {
    if (c == '\'') path += "\\'";
    else path += c;
  }
  path += "']";
}

std::string preview_json_value(const CompactJson& doc, std::uint32_t id) {
  std::string text;
  const JsonKind kind = doc.kind(id);
  if (kind == JsonKind::Array || kind == JsonKind::Object) {
    const auto list = doc.entries(id);
    bool flat = true;
    for (const auto& e : list) flat = flat && is_scalar(doc, e.node);
    // Arrays of up to 8 scalars and objects of up to 6 are shown whole; an empty container counts
    // as flat. [1,[2]] is not flat and becomes "[…] 2 items".
    const std::size_t limit = kind == JsonKind::Array ? 9 : 7;
    if (flat && list.size() < limit) doc.write_compact(id, text);
    else if (kind == JsonKind::Array) text = fmt::format("[…] {} items", list.size());
    else text = fmt::format("{{…}} {} keys", list.size());
  } else {
    doc.write_compact(id, text);
  }
  // Cut to 120 characters (Unicode scalar values), the last being "…".
  std::size_t chars = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < text.size();) {
    // Remembers the byte where the 120th character starts. Only when a 121st turns up is the text
    // cut there, which leaves 119 characters plus the ellipsis; a text of exactly 120 stays whole.
    if (chars == kPreviewChars - 1) cut = i;
    const auto step = utf8_step(text, i);
    i += step.length;
    if (++chars > kPreviewChars) {
      text.resize(cut);
      text += "…";
      break;
    }
  }
  return text;
}

// On entry `path` names the two values being compared, and it is the same again on return. An
// added or removed subtree counts as one change, however much it holds, and two empty containers
// of the same kind add to no counter.
void diff_json_values(const CompactJson& left, std::uint32_t l, const CompactJson& right, std::uint32_t r,
                      std::string& path, StructuralDiffCollector& c) {
  const JsonKind lk = left.kind(l);
  const JsonKind rk = right.kind(r);
  const std::size_t base = path.size();
  if (lk == JsonKind::Array && rk == JsonKind::Array) {
    const auto a = left.entries(l);
    const auto b = right.entries(r);
    const std::size_t n = std::max(a.size(), b.size());
    // Elements are paired by position, not by content: [1,2,3] against [2,3] gives two modified
    // elements and one removed, not a single removal at the front.
    for (std::size_t i = 0; i < n; ++i) {
      fmt::format_to(std::back_inserter(path), "[{}]", i);
      if (i < a.size() && i < b.size()) diff_json_values(left, a[i].node, right, b[i].node, path, c);
      else if (i < a.size()) record(c, DiffKind::Removed, path, &left, a[i].node, nullptr, 0);
      else record(c, DiffKind::Added, path, nullptr, 0, &right, b[i].node);
      path.resize(base);
    }
    return;
  }
  if (lk == JsonKind::Object && rk == JsonKind::Object) {
    const auto a = left.entries(l);
    const auto b = right.entries(r);
    // Small objects (most records) are searched directly; larger ones through a name index.
    constexpr std::size_t kIndexFrom = 16;
    const bool indexed = b.size() >= kIndexFrom || a.size() >= kIndexFrom;
    std::unordered_map<std::string_view, std::uint32_t> right_index;
    std::unordered_set<std::string_view> left_names;
    if (indexed) {
      right_index.reserve(b.size());
      // emplace keeps the first of repeated names, which matches the direct search below, so both
      // ways find the same member. Names are compared exactly here: `Date` against `date` is one
      // removal and one addition.
      for (const auto& e : b) right_index.emplace(right.key(e), e.node);
      left_names.reserve(a.size());
      for (const auto& e : a) left_names.insert(left.key(e));
    }
    auto find_right = [&](std::string_view name) -> const std::uint32_t* {
      if (indexed) {
        auto it = right_index.find(name);
        return it == right_index.end() ? nullptr : &it->second;
      }
      for (const auto& e : b) {
        if (right.key(e) == name) return &e.node;
      }
      return nullptr;
    };
    auto left_has = [&](std::string_view name) {
      if (indexed) return left_names.contains(name);
      for (const auto& e : a) {
        if (left.key(e) == name) return true;
      }
      return false;
    };
    for (const auto& e : a) {
      const std::string_view name = left.key(e);
      append_member_segment(path, name);
      if (const std::uint32_t* match = find_right(name)) diff_json_values(left, e.node, right, *match, path, c);
      else record(c, DiffKind::Removed, path, &left, e.node, nullptr, 0);
      path.resize(base);
    }
    // Second pass, for members found only on the right. They are therefore listed after the
    // changes found in left order.
    for (const auto& e : b) {
      const std::string_view name = right.key(e);
      if (left_has(name)) continue;
      append_member_segment(path, name);
      record(c, DiffKind::Added, path, nullptr, 0, &right, e.node);
      path.resize(base);
    }
    return;
  }
  // Reached by scalars and by values of different kinds; an object against an array is one
  // modified value, with nothing inside it compared.
  if (left.equal(l, right, r)) ++c.counts.unchanged;
  else record(c, DiffKind::Modified, path, &left, l, &right, r);
}

}  // namespace corvanite
