#include "core/reader/toml_loader.h"

#include <algorithm>
#include <vector>

#include <fmt/core.h>
#include <toml++/toml.h>

#include "core/reader/messages.h"

namespace corvanite::reader {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

//! Line starts of a text, so that a position becomes an offset without a rescan. The
//! parser counts columns in code points; walking a line from its start for every value
//! would make a long line (a one-line array of thousands of values) quadratic, so the
//! walk goes on from the last position asked for when the next one lies after it on the
//! same line, as it does for values read in text order.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }

  std::size_t offset(std::uint32_t line, std::uint32_t column) const {
    if (line == 0) return 0;
    if (line > starts_.size()) return text_.size();
    if (line != cursor_line_ || column < cursor_column_) {
      cursor_line_ = line;
      cursor_column_ = 1;
      cursor_at_ = starts_[line - 1];
      // The parser starts counting after a byte order mark.
      if (line == 1 && text_.substr(0, 3) == "\xEF\xBB\xBF") cursor_at_ = 3;
    }
    std::size_t at = cursor_at_;
    for (std::uint32_t c = cursor_column_; c < column && at < text_.size(); ++c) {
      ++at;
      while (at < text_.size() && is_continuation(static_cast<unsigned char>(text_[at]))) ++at;
    }
    cursor_column_ = column;
    cursor_at_ = at;
    return std::min(at, text_.size());
  }

  //! Line and byte column (from 1) of the parser's line and code-point column.
  SourcePos position(std::uint32_t line, std::uint32_t column) const {
    if (line == 0) return {};
    const std::size_t at = offset(line, column);
    // A place past the line's end (or past the last line) is counted from the text.
    if (line > starts_.size() || (line < starts_.size() && at >= starts_[line])) {
      TomlErrorPosition p = toml_error_position(text_, TomlError{{}, at});
      return {p.line, p.column};
    }
    return {line, static_cast<std::uint32_t>(at - starts_[line - 1] + 1)};
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
  //! Where the last walk ended: a line, a code-point column on it and its byte offset.
  mutable std::uint32_t cursor_line_ = 0;
  mutable std::uint32_t cursor_column_ = 1;
  mutable std::size_t cursor_at_ = 0;
};

std::string two(int n) { return fmt::format("{:02}", n); }

std::string date_text(const toml::date& d) { return fmt::format("{:04}-{}-{}", d.year, two(d.month), two(d.day)); }

std::string time_text(const toml::time& t) {
  std::string out = fmt::format("{}:{}:{}", two(t.hour), two(t.minute), two(t.second));
  if (t.nanosecond / 1000 != 0) out += fmt::format(".{:06}", t.nanosecond / 1000);
  return out;
}

std::string offset_text(const toml::time_offset& o) {
  int minutes = o.minutes;
  char sign = minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  return fmt::format("{}{}:{}", sign, two(minutes / 60), two(minutes % 60));
}

Value datetime_value(std::string text) {
  Value v = Value::object();
  v.datetime = true;
  v.text = std::move(text);
  return v;
}

class Converter {
 public:
  explicit Converter(std::string_view text) : lines_(text) {}

  std::expected<Value, TomlError> convert(const toml::node& node, std::size_t depth) {
    const auto& where = node.source().begin;
    SourcePos pos = lines_.position(where.line, where.column);
    Value v;
    if (const auto* table = node.as_table()) {
      if (depth > kMaxValueDepth) return too_deep(where);
      v = Value::object();
      v.inline_table = table->is_inline();
      std::vector<std::pair<const toml::key*, const toml::node*>> entries;
      entries.reserve(table->size());
      for (const auto& [key, value] : *table) entries.emplace_back(&key, &value);
      // Entries in the order their keys stand in the text.
      std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.first->source().begin;
        const auto& pb = b.first->source().begin;
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
      });
      for (const auto& [key, value] : entries) {
        Member m;
        m.key = std::string(key->str());
        m.key_pos = lines_.position(key->source().begin.line, key->source().begin.column);
        auto converted = convert(*value, depth + 1);
        if (!converted) return std::unexpected(std::move(converted).error());
        m.value = std::move(*converted);
        v.members.push_back(std::move(m));
      }
    } else if (const auto* array = node.as_array()) {
      if (depth > kMaxValueDepth) return too_deep(where);
      v = Value::array();
      v.items.reserve(array->size());
      for (const auto& item : *array) {
        auto converted = convert(item, depth + 1);
        if (!converted) return std::unexpected(std::move(converted).error());
        v.items.push_back(std::move(*converted));
      }
    } else if (const auto* s = node.as_string()) {
      v = Value::of_string(s->get());
    } else if (const auto* i = node.as_integer()) {
      v = Value::of_int(i->get());
    } else if (const auto* f = node.as_floating_point()) {
      v = Value::of_float(f->get());
    } else if (const auto* b = node.as_boolean()) {
      v = Value::of_bool(b->get());
    } else if (const auto* d = node.as_date()) {
      v = datetime_value(date_text(d->get()));
    } else if (const auto* t = node.as_time()) {
      v = datetime_value(time_text(t->get()));
    } else if (const auto* dt = node.as_date_time()) {
      const toml::date_time& x = dt->get();
      std::string text = date_text(x.date) + "T" + time_text(x.time);
      if (x.offset) text += offset_text(*x.offset);
      v = datetime_value(std::move(text));
    }
    v.pos = pos;
    return v;
  }

 private:
  std::unexpected<TomlError> too_deep(const toml::source_position& where) const {
    return std::unexpected(TomlError{std::string(msg::kRecursionLimit), lines_.offset(where.line, where.column)});
  }

  LineIndex lines_;
};

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

//! Where a key joins more than `limit` segments with dots (`a.b.c...`), if one does. The
//! parser builds, and later frees, one table per segment recursively, so a key of many
//! thousand segments would overflow the stack; such a key nests past the depth limit in
//! any case. Strings and comments are passed over; a float is a chain of one dot.
std::optional<std::size_t> overlong_dotted_key(std::string_view text, std::size_t limit) {
  std::size_t dots = 0, chain_start = 0;
  bool after_segment = false;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      after_segment = false;
      dots = 0;
    } else if (c == '"' || c == '\'') {
      std::size_t start = i;
      bool triple = text.substr(i, 3) == std::string(3, c);
      std::size_t quote = triple ? 3 : 1;
      i += quote;
      while (i < text.size()) {
        if (c == '"' && text[i] == '\\') {
          i += 2;
        } else if (text.substr(i, quote) == std::string(quote, c)) {
          i += quote;
          break;
        } else if (!triple && text[i] == '\n') {
          break;
        } else {
          ++i;
        }
      }
      if (!after_segment && dots == 0) chain_start = start;
      after_segment = true;
    } else if (is_bare_key_char(c)) {
      if (!after_segment && dots == 0) chain_start = i;
      while (i < text.size() && is_bare_key_char(text[i])) ++i;
      after_segment = true;
    } else if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '.' && after_segment) {
      if (++dots > limit) return chain_start;
      after_segment = false;
      ++i;
    } else {
      after_segment = false;
      dots = 0;
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::size_t toml_byte_offset(std::string_view text, std::uint32_t line, std::uint32_t column) {
  return LineIndex(text).offset(line, column);
}

TomlErrorPosition toml_error_position(std::string_view text, const TomlError& error) {
  TomlErrorPosition out;
  out.message = error.message;
  if (!error.offset) return out;
  std::size_t offset = std::min(*error.offset, text.size());
  std::string_view before = text.substr(0, offset);
  out.line = static_cast<std::uint32_t>(1 + std::count(before.begin(), before.end(), '\n'));
  std::size_t last = before.rfind('\n');
  out.column = static_cast<std::uint32_t>(last == std::string_view::npos ? offset + 1 : offset - last);
  return out;
}

std::expected<Value, TomlError> load_toml(std::string_view text) {
  if (auto at = overlong_dotted_key(text, kMaxValueDepth)) {
    return std::unexpected(TomlError{std::string(msg::kRecursionLimit), *at});
  }
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    std::optional<std::size_t> offset;
    if (where.line != 0) offset = toml_byte_offset(text, where.line, where.column);
    return std::unexpected(TomlError{std::string(e.description()), offset});
  }
  auto root = Converter(text).convert(table, 1);
  if (!root) return root;
  root->pos = {};
  return root;
}

}  // namespace corvanite::reader
