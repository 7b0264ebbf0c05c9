// The TOML printer's string forms and layout; tomllib reads every form back (see the
// round-trip test).

#include <gtest/gtest.h>

#include "core/storage/collections_fs/toml_printer.h"

namespace corvanite {
namespace {

TEST(TomlPrinter, StringFormsByContent) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\temp", "'C:\\temp'"},        // literal string for a backslash
      {"it's C:\\", "\"it's C:\\\\\""},  // no literal with a `'`
      {"tab\there", "\"tab\\there\""},
      {"\x7f", "\"\\u007F\""},
      {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},          // a line feed right after the quotes
      {"a\\b\nc", "'''\na\\b\nc'''"},                      // multi-line literal for a backslash
      {"cr\r\nlf", "\"\"\"\ncr\\r\nlf\"\"\""},             // CR escaped inside multi-line strings
      {"q\"\"\"\nx\"", "\"\"\"\nq\"\"\\\"\nx\\\"\"\"\""},  // never three quotes in a row, none at the end
      {"bell\x07\n", "\"\"\"\nbell\\u0007\n\"\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toml_string(c.text), c.written);
  }
}

TEST(TomlPrinter, PlainValuesThenTablesInInsertionOrder) {
  TomlTable inner;
  inner.put_integer("port", 0);
  TomlTable row;
  row.put_bool("enabled", false);
  TomlTable root;
  root.put_table("section", inner);
  root.put_text("first", "a");
  root.put_table_array("rows", {row, row});
  root.put_table_array("none", {});
  root.put_text_list("one", {"x"});
  EXPECT_EQ(print_toml(root).value(),
            "first = \"a\"\n"
            "none = []\n"
            "one = [\"x\"]\n"
            "\n[section]\nport = 0\n"
            "\n[[rows]]\nenabled = false\n"
            "\n[[rows]]\nenabled = false\n");
}

}  // namespace
}  // namespace corvanite
