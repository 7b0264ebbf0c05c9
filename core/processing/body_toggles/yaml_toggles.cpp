#include "core/processing/body_toggles/yaml_toggles.h"

#include <algorithm>

#include "core/processing/body_toggles/key_text.h"

namespace corvanite::body_toggles {

namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_white_only(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_white(c); });
}

std::string_view trim_white(std::string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

bool is_item_content(std::string_view s) {
  return s == "-" || (s.size() >= 2 && s[0] == '-' && (s[1] == ' ' || s[1] == '\t'));
}

struct YamlLine {
  std::size_t start = 0;
  std::size_t end = 0;   //!< before the line feed and a carriage return right before it
  std::size_t next = 0;  //!< first byte of the next line, or the text's length
  std::size_t indent = 0;
  bool blank = false;
};

std::vector<YamlLine> split_yaml_lines(std::string_view text) {
  std::vector<YamlLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    YamlLine line;
    line.start = start;
    line.next = lf == std::string_view::npos ? text.size() : lf + 1;
    line.end = lf == std::string_view::npos ? text.size() : lf;
    if (line.end > start && text[line.end - 1] == '\r') --line.end;
    while (line.start + line.indent < line.end && is_blank_char(text[line.start + line.indent])) ++line.indent;
    const std::size_t content = line.start + line.indent;
    line.blank = content == line.end || text[content] == '#';
    lines.push_back(line);
    start = line.next;
  }
  return lines;
}

struct YamlEntry {
  std::string path;
  std::size_t content_start = 0;
  std::size_t first_line = 0;
  std::size_t last_line = 0;
  std::size_t indent = 0;
  std::size_t marker_end = 0;
  //! Where an emptied block's " {}" or " []" goes: `marker_end`, or after an anchor or tag
  //! that stands alone after it (`key: &base {}` stays valid YAML).
  std::size_t empty_marker_at = 0;
  bool opens_block = false;
};

//! Past the anchor or tag that is a value's only content, counted from the value's start.
std::optional<std::size_t> anchor_or_tag_end(std::string_view value) {
  if (!is_anchor_or_tag_only(value)) return std::nullopt;
  std::size_t i = 0;
  while (is_white(value[i])) ++i;
  while (i < value.size() && !is_white(value[i])) ++i;
  return i;
}

enum class BlockKind { Mapping, Sequence };

struct YamlBlock {
  std::optional<std::size_t> parent;  //!< the entry that opened it
  std::string path;
  std::size_t indent = 0;
  BlockKind kind = BlockKind::Mapping;
  std::size_t next_index = 0;
  std::vector<std::size_t> children;
};

struct PendingOpener {
  std::string path;
  std::size_t indent = 0;
  std::size_t entry = 0;
  bool is_key = false;
};

//! Stands for a path longer than any unticked one: it matches nothing, and neither does
//! any path below it, so deep nesting costs no long path copies.
constexpr std::string_view kUnmatchable = "!";

class YamlReader {
 public:
  YamlReader(std::string_view text, std::size_t path_limit)
      : text_(text), lines_(split_yaml_lines(text)), path_limit_(path_limit) {}

  void read() {
    for (std::size_t l = 0; l < lines_.size(); ++l) {
      const YamlLine& line = lines_[l];
      if (line.blank) continue;
      if (skip_ && line.indent > *skip_) continue;
      skip_.reset();
      const std::string_view content = text_.substr(line.start + line.indent, line.end - line.start - line.indent);
      if (line.indent == 0 && ((content.size() >= 3 && (content.starts_with("---") || content.starts_with("..."))) ||
                               content.starts_with("%"))) {
        open_.clear();
        pending_.reset();
        continue;
      }
      process_content(content, line.start + line.indent, line.indent, l);
    }
    open_.clear();
  }

  std::size_t last_line_of(const YamlEntry& entry) const {
    std::size_t last = entry.first_line;
    for (std::size_t l = entry.first_line + 1; l < lines_.size(); ++l) {
      const YamlLine& line = lines_[l];
      if (line.blank) continue;
      const bool item = is_item_content(text_.substr(line.start + line.indent, line.end - line.start - line.indent));
      if (line.indent > entry.indent || (entry.opens_block && line.indent == entry.indent && item)) {
        last = l;
        continue;
      }
      break;
    }
    return last;
  }

  std::vector<YamlEntry> entries;
  std::vector<YamlBlock> blocks;
  const std::vector<YamlLine>& lines() const { return lines_; }

 private:
  void set_skip_for_unread(std::size_t column) {
    if (column > 0) skip_ = column - 1;
    else skip_.reset();
  }

  //! One line's content, or the rest of an item's line (`- name: x`, `- - x`), which is
  //! read again at its own column: a loop, so a long run of dashes needs no recursion.
  void process_content(std::string_view s, std::size_t a, std::size_t c, std::size_t line) {
    while (true) {
      const bool item = is_item_content(s);
      std::optional<YamlKey> key;
      if (!item) {
        key = read_yaml_key(s);
        if (!key) {
          pending_.reset();
          set_skip_for_unread(c);
          return;
        }
      }
      const BlockKind kind = item ? BlockKind::Sequence : BlockKind::Mapping;
      if (pending_) {
        PendingOpener opener = std::move(*pending_);
        pending_.reset();
        if (c > opener.indent || (item && c == opener.indent && opener.is_key)) {
          blocks.push_back(YamlBlock{opener.entry, std::move(opener.path), c, kind, 0, {}});
          open_.push_back(blocks.size() - 1);
        }
      }
      std::optional<std::size_t> found;
      while (!open_.empty()) {
        const YamlBlock& b = blocks[open_.back()];
        if (b.indent > c) {
          open_.pop_back();
          continue;
        }
        if (b.indent < c) {
          set_skip_for_unread(c);
          return;
        }
        if (b.kind == kind) {
          found = open_.back();
          break;
        }
        open_.pop_back();
      }
      if (!found) {
        blocks.push_back(YamlBlock{std::nullopt, std::string(), c, kind, 0, {}});
        open_.push_back(blocks.size() - 1);
        found = open_.back();
      }
      const std::size_t number = entries.size();
      blocks[*found].children.push_back(number);
      YamlEntry entry;
      const std::string& block_path = blocks[*found].path;
      const bool matchable = block_path != kUnmatchable;
      if (matchable) entry.path = block_path + '/';
      entry.content_start = a;
      entry.first_line = entry.last_line = line;
      entry.indent = c;
      if (!item) {
        if (matchable) append_pointer_token(entry.path, key->key);
        limit_path(entry.path);
        entry.marker_end = a + key->colon + 1;
        entry.empty_marker_at = entry.marker_end;
        if (auto end = anchor_or_tag_end(cut_yaml_comment(s.substr(key->colon + 1)))) entry.empty_marker_at += *end;
        entry.opens_block = key->opens_block;
        if (entry.opens_block) pending_ = PendingOpener{entry.path, c, number, true};
        else skip_ = c;
        entries.push_back(std::move(entry));
        return;
      }
      const std::size_t index = blocks[*found].next_index++;
      if (matchable) entry.path += std::to_string(index);
      limit_path(entry.path);
      entry.marker_end = a + 1;
      std::size_t n = 1;
      while (n < s.size() && is_blank_char(s[n])) ++n;
      const std::string_view rest = s.substr(n);
      entry.empty_marker_at = entry.marker_end;
      const std::string path = entry.path;
      // A rest that is itself an item is read at once: the value checks below scan the
      // whole rest, which a long run of dashes would turn quadratic.
      if (is_item_content(rest)) {
        entries.push_back(std::move(entry));
        pending_ = PendingOpener{path, c, number, false};
        s = rest;
        a += n;
        c += n;
        continue;
      }
      const std::string_view value = cut_yaml_comment(rest);
      if (auto end = anchor_or_tag_end(value)) entry.empty_marker_at = a + n + *end;
      entries.push_back(std::move(entry));
      if (is_white_only(value) || is_anchor_or_tag_only(value)) {
        pending_ = PendingOpener{path, c, number, false};
        return;
      }
      if (read_yaml_key(rest)) {
        pending_ = PendingOpener{path, c, number, false};
        s = rest;
        a += n;
        c += n;
        continue;
      }
      skip_ = c;
      return;
    }
  }

  std::string_view text_;
  std::vector<YamlLine> lines_;
  std::vector<std::size_t> open_;  //!< indexes into blocks, innermost last
  std::optional<PendingOpener> pending_;
  std::optional<std::size_t> skip_;  //!< skip-mode threshold
  std::size_t path_limit_;

  void limit_path(std::string& path) const {
    if (path.empty() || path.size() > path_limit_) path = kUnmatchable;
  }
};

}  // namespace

std::string_view cut_yaml_comment(std::string_view value) {
  std::size_t lead = 0;
  while (lead < value.size() && is_white(value[lead])) ++lead;
  if (lead < value.size() && value[lead] == '#') return {};
  if (const std::size_t at = value.find(" #"); at != std::string_view::npos) return value.substr(0, at);
  if (const std::size_t at = value.find("\t#"); at != std::string_view::npos) return value.substr(0, at + 1);
  return value;
}

bool is_anchor_or_tag_only(std::string_view value) {
  const std::string_view v = trim_white(value);
  if (v.empty() || (v.front() != '&' && v.front() != '!')) return false;
  return std::none_of(v.begin(), v.end(), [](char c) { return is_white(c); });
}

std::optional<YamlKey> read_yaml_key(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (std::string_view("!#%&*>?@[`|").find(s.front()) != std::string_view::npos) return std::nullopt;
  if (s.front() == '{' && !s.starts_with("{{")) return std::nullopt;
  YamlKey out;
  std::size_t colon = std::string_view::npos;
  if (s.front() == '"' || s.front() == '\'') {
    std::size_t i = 1;
    if (s.front() == '"') {
      while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
      if (i >= s.size()) return std::nullopt;
      out.key = quoted_key_text(s.substr(0, i + 1));
    } else {
      std::string key;
      while (true) {
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            key += '\'';
            i += 2;
            continue;
          }
          break;
        }
        key += s[i++];
      }
      out.key = std::move(key);
    }
    std::size_t j = i + 1;
    while (j < s.size() && is_blank_char(s[j])) ++j;
    if (j >= s.size() || s[j] != ':' || !(j + 1 == s.size() || is_blank_char(s[j + 1]))) return std::nullopt;
    colon = j;
  } else {
    std::size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '{' && i + 1 < s.size() && s[i + 1] == '{') {
        if (s.size() - i < 4) return std::nullopt;
        const std::size_t close = s.find("}}", i + 2);
        if (close == std::string_view::npos) return std::nullopt;
        i = close + 2;
        if (i >= s.size()) return std::nullopt;
        continue;
      }
      if (s[i] == '#' && i > 0 && is_blank_char(s[i - 1])) return std::nullopt;
      if (s[i] == ':' && (i + 1 == s.size() || is_blank_char(s[i + 1]))) {
        colon = i;
        break;
      }
      ++i;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view key = s.substr(0, colon);
    while (!key.empty() && is_blank_char(key.back())) key.remove_suffix(1);
    if (key.empty()) return std::nullopt;
    out.key = std::string(key);
  }
  out.colon = colon;
  const std::string_view value = cut_yaml_comment(s.substr(colon + 1));
  out.opens_block = is_white_only(value) || is_anchor_or_tag_only(value);
  return out;
}

std::vector<TextEdit> yaml_toggle_edits(std::string_view text, const PathSet& paths) {
  YamlReader reader(text, longest_path(paths));
  reader.read();
  const auto& lines = reader.lines();
  std::vector<TextEdit> edits;
  for (const YamlBlock& block : reader.blocks) {
    bool all_removed = !block.children.empty();
    for (std::size_t number : block.children) {
      const YamlEntry& entry = reader.entries[number];
      if (paths.find(std::string_view(entry.path)) == paths.end()) {
        all_removed = false;
        continue;
      }
      const YamlLine& first = lines[entry.first_line];
      const YamlLine& last = lines[reader.last_line_of(entry)];
      if (is_white_only(text.substr(first.start, entry.content_start - first.start))) {
        edits.push_back(TextEdit{"", first.start, last.next});
      } else {
        edits.push_back(TextEdit{"", entry.content_start, last.end});
      }
    }
    if (all_removed && block.parent) {
      const std::size_t at = reader.entries[*block.parent].empty_marker_at;
      edits.push_back(TextEdit{block.kind == BlockKind::Mapping ? " {}" : " []", at, at});
    }
  }
  return edits;
}

std::vector<ToggleSite> yaml_toggle_sites(std::string_view text) {
  YamlReader reader(text, std::string::npos);
  reader.read();
  std::vector<ToggleSite> sites;
  sites.reserve(reader.entries.size());
  for (const YamlEntry& entry : reader.entries) {
    sites.push_back(ToggleSite{entry.path, entry.content_start, reader.lines()[reader.last_line_of(entry)].end});
  }
  std::stable_sort(sites.begin(), sites.end(), [](const ToggleSite& a, const ToggleSite& b) { return a.start < b.start; });
  return sites;
}

}  // namespace corvanite::body_toggles
