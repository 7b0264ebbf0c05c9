#include "core/processing/diff/text_view.h"

#include <unordered_map>

#include <fmt/format.h>

#include "core/processing/diff/line_diff.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

//! UTF-16 code units of one UTF-8 lead byte's character (continuation bytes count 0).
std::uint32_t utf16_units(unsigned char byte) {
  if ((byte & 0xC0) == 0x80) return 0;
  return byte >= 0xF0 ? 2 : 1;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

//! The code points of a block as ids, and the UTF-16 offset before each one (n + 1).
struct CharTable {
  std::vector<std::uint32_t> chars;
  std::vector<std::uint32_t> utf16;
};

CharTable char_table(std::string_view block) {
  CharTable t;
  t.utf16.push_back(0);
  for (std::size_t i = 0; i < block.size();) {
    const auto step = utf8_step(block, i);
    std::uint32_t id = 0;
    for (std::size_t k = 0; k < step.length; ++k) id = (id << 8) | static_cast<unsigned char>(block[i + k]);
    t.chars.push_back(id);
    t.utf16.push_back(t.utf16.back() + (step.length == 4 ? 2 : 1));
    i += step.length;
  }
  return t;
}


}  // namespace

std::string_view cut_text_view(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  const std::size_t nl = text.substr(0, limit).rfind('\n');
  if (nl != std::string_view::npos) return text.substr(0, nl + 1);
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

LineOffsets line_offsets(std::string_view text) {
  LineOffsets t;
  t.utf16.push_back(0);
  t.bytes.push_back(0);
  std::uint32_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    units += utf16_units(static_cast<unsigned char>(text[i]));
    if (text[i] == '\n' || i + 1 == text.size()) {
      t.utf16.push_back(units);
      t.bytes.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
  return t;
}

void diff_text_view(std::string& left, std::string& right, bool json_mode, BodyDiff& body,
                    std::chrono::steady_clock::time_point deadline) {
  const bool cut = left.size() > kTextViewLimit || right.size() > kTextViewLimit;
  left.resize(cut_text_view(left).size());
  right.resize(cut_text_view(right).size());
  body.view_truncated = cut;
  if (cut) {
    body.notes.push_back(fmt::format("The text view shows the first {} MB of each body{}.", 4,
                                     json_mode ? "; the field changes cover the whole body" : ""));
  }
  body.left_text_bytes = left.size();
  body.right_text_bytes = right.size();
  body.lines = {};
  body.precise = true;
  const auto left_lines = split_lines(left);
  if (left == right) {
    body.lines.unchanged = static_cast<std::uint32_t>(left_lines.size());
    return;
  }
  const auto right_lines = split_lines(right);
  const LineOffsets lo = line_offsets(left);
  const LineOffsets ro = line_offsets(right);

  // Lines become ids, equal ids for byte-equal lines (line feed included).
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(left_lines.size() + right_lines.size());
  auto tokens = [&](const std::vector<std::string_view>& lines) {
    std::vector<std::uint32_t> out;
    out.reserve(lines.size());
    for (auto line : lines) out.push_back(ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
    return out;
  };
  const auto a = tokens(left_lines);
  const auto b = tokens(right_lines);
  const SequenceDiff lines = diff_sequences(a, b, deadline);

  DiffCounts& n = body.lines;
  for (const DiffOp& op : lines.ops) {
    const std::uint32_t os = op.old_start, oe = op.old_start + op.old_len;
    const std::uint32_t ns = op.new_start, ne = op.new_start + op.new_len;
    switch (op.kind) {
      case DiffOpKind::Equal: n.unchanged += op.old_len; break;
      case DiffOpKind::Delete:
        n.removed += op.old_len;
        body.left_lines.insert(body.left_lines.end(), {os, oe, 0});
        body.ranges.insert(body.ranges.end(), {lo.utf16[os], lo.utf16[oe], ro.utf16[ns], ro.utf16[ns]});
        break;
      case DiffOpKind::Insert:
        n.added += op.new_len;
        body.right_lines.insert(body.right_lines.end(), {ns, ne, 1});
        body.ranges.insert(body.ranges.end(), {lo.utf16[os], lo.utf16[os], ro.utf16[ns], ro.utf16[ne]});
        break;
      case DiffOpKind::Replace: {
        const std::uint32_t both = std::min(op.old_len, op.new_len);
        n.modified += both;
        n.removed += op.old_len - both;
        n.added += op.new_len - both;
        body.left_lines.insert(body.left_lines.end(), {os, oe, 2});
        body.right_lines.insert(body.right_lines.end(), {ns, ne, 2});
        const std::uint32_t left_bytes = lo.bytes[oe] - lo.bytes[os];
        const std::uint32_t right_bytes = ro.bytes[ne] - ro.bytes[ns];
        const bool refine = left_bytes <= kRefineBlockLimit && right_bytes <= kRefineBlockLimit &&
                            body.ranges.size() < kRangeNumbersLimit && std::chrono::steady_clock::now() < deadline;
        if (!refine) {
          body.ranges.insert(body.ranges.end(), {lo.utf16[os], lo.utf16[oe], ro.utf16[ns], ro.utf16[ne]});
          break;
        }
        const CharTable lc = char_table(std::string_view(left).substr(lo.bytes[os], left_bytes));
        const CharTable rc = char_table(std::string_view(right).substr(ro.bytes[ns], right_bytes));
        const SequenceDiff chars = diff_sequences(lc.chars, rc.chars, deadline);
        const std::uint32_t lbase = lo.utf16[os], rbase = ro.utf16[ns];
        for (const DiffOp& c : chars.ops) {
          if (c.kind == DiffOpKind::Equal) continue;
          body.ranges.insert(body.ranges.end(),
                             {lbase + lc.utf16[c.old_start], lbase + lc.utf16[c.old_start + c.old_len],
                              rbase + rc.utf16[c.new_start], rbase + rc.utf16[c.new_start + c.new_len]});
        }
        break;
      }
    }
  }
  if (std::chrono::steady_clock::now() >= deadline || lines.timed_out) {
    body.precise = false;
    body.notes.push_back("The bodies differ a lot; the line diff hit its time limit and is coarser than minimal.");
  }
}

}  // namespace corvanite
