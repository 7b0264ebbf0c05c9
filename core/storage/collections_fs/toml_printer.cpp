/*
 * Builds a tree of TOML tables through the `put_` methods and prints it as text. Each `put_`
 * method appends one entry, and `print_toml` walks the finished tree depth first, writing into a
 * single string. Values are checked for UTF-8 during that walk, so a bad text goes unnoticed when
 * it is put and stops the printing later. Keys are written as they stand, so callers must pass
 * names that TOML accepts unquoted.
 */
#include "core/storage/collections_fs/toml_printer.h"

#include <fmt/format.h>

#include "core/util/utf8.h"

namespace corvanite {

namespace {

// Tab and line feed count as control characters here, so callers that allow them exempt them by
// name.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

//! A single-line literal string holds no `'`, no line break and no control character
//! other than tab.
bool fits_literal(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '\'' || (is_control(c) && c != '\t')) return false;
  }
  return true;
}

//! A multi-line literal string: the same, with line feeds allowed (a CR could be read back
//! as part of a line ending, so it needs the escaped form).
bool fits_multiline_literal(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '\'' || (is_control(c) && c != '\t' && c != '\n')) return false;
  }
  return true;
}

void append_unicode_escape(std::string& out, unsigned char c) { out += fmt::format("\\u{:04X}", c); }

std::string basic_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (is_control(c)) {
          append_unicode_escape(out, c);
        } else {
          // Bytes from 0x80 up pass through unchanged, which keeps multi-byte UTF-8 sequences
          // whole.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

//! `"""`, a line feed (which TOML drops), then the text. A quote is escaped when it would
//! make a third quote in a row or stand right before the closing delimiter.
std::string multiline_basic_string(std::string_view text) {
  std::string out = "\"\"\"\n";
  std::size_t quotes_in_row = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      // An escaped quote cannot be part of a delimiter, so the count starts again after it. Four
      // quotes followed by x come out as two plain quotes, an escaped one, a plain one and the x.
      if (quotes_in_row == 2 || i + 1 == text.size()) {
        out += "\\\"";
        quotes_in_row = 0;
      } else {
        out += '"';
        ++quotes_in_row;
      }
      continue;
    }
    quotes_in_row = 0;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      // A raw CR before a line feed could be read back as one line ending, so it is escaped while
      // the line feed stays raw.
      out += "\\r";
    } else if (is_control(c) && c != '\n' && c != '\t') {
      append_unicode_escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "\"\"\"";
  return out;
}

void append_value(std::string& out, const TomlEntry& entry) {
  switch (entry.kind) {
    case TomlEntry::Kind::Text:
      out += toml_string(entry.text);
      break;
    case TomlEntry::Kind::Integer:
      out += fmt::format("{}", entry.integer);
      break;
    case TomlEntry::Kind::Boolean:
      out += entry.boolean ? "true" : "false";
      break;
    case TomlEntry::Kind::TextList:
      // No item gives `[]` and one gives `["a"]`. From two on, each item has its own line and
      // trailing comma, so adding an item at the end leaves the other lines as they were.
      if (entry.texts.size() < 2) {
        out += '[';
        if (!entry.texts.empty()) out += toml_string(entry.texts.front());
        out += ']';
      } else {
        out += "[\n";
        for (const auto& item : entry.texts) {
          out += "    ";
          out += toml_string(item);
          out += ",\n";
        }
        out += ']';
      }
      break;
    case TomlEntry::Kind::TableArray:
      out += "[]";
      break;  // only an empty one is a plain value
    case TomlEntry::Kind::Table:
      break;
  }
}

// Tells the entries that fit on a `key = value` line from those that need a header. An array of
// tables without rows is plain, because there is no row to put a `[[...]]` header on.
bool is_plain(const TomlEntry& entry) {
  return entry.kind != TomlEntry::Kind::Table && !(entry.kind == TomlEntry::Kind::TableArray && !entry.tables.empty());
}

std::expected<void, std::string> check_texts(const TomlEntry& entry, std::string_view path) {
  auto bad = [&] {
    // The message names the key by its full path: key `token` in table `auth` is reported as
    // `auth.token`, a key of the root without a dot.
    return std::unexpected(
        fmt::format("the value of `{}{}{}` is not valid UTF-8", path, path.empty() ? "" : ".", entry.key));
  };
  if (entry.kind == TomlEntry::Kind::Text && !is_valid_utf8(entry.text)) return bad();
  if (entry.kind == TomlEntry::Kind::TextList) {
    for (const auto& item : entry.texts) {
      if (!is_valid_utf8(item)) return bad();
    }
  }
  return {};
}

void header(std::string& out, std::string_view open, std::string_view path, std::string_view close) {
  // A header that opens the document gets no blank line before it.
  if (!out.empty()) out += '\n';
  out += open;
  out += path;
  out += close;
  out += '\n';
}

// Two passes are needed because a header claims every `key = value` line that follows it: a plain
// value written after a sub-table would be read as part of that sub-table. On failure `out` holds
// a half-written document, which `print_toml` drops.
std::expected<void, std::string> print_table(std::string& out, const TomlTable& table, const std::string& path) {
  for (const auto& entry : table.entries) {
    if (!is_plain(entry)) continue;
    if (auto checked = check_texts(entry, path); !checked) return checked;
    out += entry.key;
    out += " = ";
    append_value(out, entry);
    out += '\n';
  }
  for (const auto& entry : table.entries) {
    if (is_plain(entry)) continue;
    const std::string child_path = path.empty() ? entry.key : path + "." + entry.key;
    const bool array = entry.kind == TomlEntry::Kind::TableArray;
    // A table has one child and so one header. An array of tables repeats its header for each row,
    // and the sub-tables of a row follow that row directly, which is how TOML ties them to it.
    for (const auto& child : entry.tables) {
      header(out, array ? "[[" : "[", child_path, array ? "]]" : "]");
      if (auto printed = print_table(out, child, child_path); !printed) return printed;
    }
  }
  return {};
}

// The returned reference is good only until the next entry is added, since the vector may move its
// elements.
TomlEntry& add(TomlTable& table, std::string_view key, TomlEntry::Kind kind) {
  auto& entry = table.entries.emplace_back();
  entry.key = std::string(key);
  entry.kind = kind;
  return entry;
}

}  // namespace

void TomlTable::put_text(std::string_view key, std::string_view value) {
  add(*this, key, TomlEntry::Kind::Text).text = std::string(value);
}

void TomlTable::put_integer(std::string_view key, std::uint64_t value) {
  add(*this, key, TomlEntry::Kind::Integer).integer = value;
}

void TomlTable::put_bool(std::string_view key, bool value) {
  add(*this, key, TomlEntry::Kind::Boolean).boolean = value;
}

void TomlTable::put_text_list(std::string_view key, std::vector<std::string> values) {
  add(*this, key, TomlEntry::Kind::TextList).texts = std::move(values);
}

void TomlTable::put_table(std::string_view key, TomlTable table) {
  add(*this, key, TomlEntry::Kind::Table).tables.push_back(std::move(table));
}

void TomlTable::put_table_array(std::string_view key, std::vector<TomlTable> rows) {
  add(*this, key, TomlEntry::Kind::TableArray).tables = std::move(rows);
}

// The form is chosen by content. `C:\tmp` becomes `'C:\tmp'` with no escape, while `it's C:\tmp`
// holds a quote that a literal cannot carry and becomes `"it's C:\\tmp"`. A text without a
// backslash gains nothing from a literal and takes a basic form.
std::string toml_string(std::string_view text) {
  const bool has_backslash = text.find('\\') != std::string_view::npos;
  if (text.find('\n') != std::string_view::npos) {
    // TOML drops the line feed right after the opening quotes, so the added one does not become
    // part of the text, even when the text starts with a line feed itself.
    if (has_backslash && fits_multiline_literal(text)) return "'''\n" + std::string(text) + "'''";
    return multiline_basic_string(text);
  }
  if (has_backslash && fits_literal(text)) return "'" + std::string(text) + "'";
  return basic_string(text);
}

std::expected<std::string, std::string> print_toml(const TomlTable& root) {
  std::string out;
  if (auto printed = print_table(out, root, ""); !printed) return std::unexpected(printed.error());
  return out;
}

}  // namespace corvanite
