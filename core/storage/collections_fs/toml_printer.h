#pragma once
// A TOML document as a tree of tables in a fixed key order, and its printer. The printer
// lays a collection file out the same way every time: a table's plain values first, one
// `key = value` line each in insertion order, then its sub-tables and arrays of tables in
// insertion order, each header after one blank line; a list of two or more texts one item
// a line with a trailing comma. (toml++'s own formatter sorts keys, so it is not used.)

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

struct TomlTable;

//! One key of a table and its value.
struct TomlEntry {
  enum class Kind { Text, Integer, Boolean, TextList, Table, TableArray };
  std::string key;
  Kind kind = Kind::Text;
  std::string text;
  std::uint64_t integer = 0;
  bool boolean = false;
  std::vector<std::string> texts;
  std::vector<TomlTable> tables;  //!< Table: exactly one; TableArray: one per row (none: `key = []`)
};

struct TomlTable {
  std::vector<TomlEntry> entries;

  void put_text(std::string_view key, std::string_view value);
  void put_integer(std::string_view key, std::uint64_t value);
  void put_bool(std::string_view key, bool value);
  void put_text_list(std::string_view key, std::vector<std::string> values);
  void put_table(std::string_view key, TomlTable table);
  void put_table_array(std::string_view key, std::vector<TomlTable> rows);
};

//! The document's text, or a message naming the key whose text is not valid UTF-8 (TOML
//! files are UTF-8; such a text could not be read back).
std::expected<std::string, std::string> print_toml(const TomlTable& root);

//! A text as a TOML string: a basic string with escapes; a literal string for a text with
//! a backslash where TOML allows one; a multi-line string (a line feed right after the
//! opening quotes) for a text with a line feed. Every form reads back byte for byte.
std::string toml_string(std::string_view text);

}  // namespace corvanite
