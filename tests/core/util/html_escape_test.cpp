#include <gtest/gtest.h>

#include <string>

#include "core/util/html_escape.h"

namespace corvanite {
namespace {

//! What one byte becomes, in element text only and in text or attribute values.
struct HtmlEscapeByte {
  char byte;
  std::string text_only;
  std::string attributes;
};

TEST(HtmlEscape, EveryByteHasOneRuleInBothScopes) {
  const HtmlEscapeByte special[] = {
      {'&', "&amp;", "&amp;"}, {'<', "&lt;", "&lt;"},   {'>', "&gt;", "&gt;"},
      {'"', "\"", "&quot;"},   {'\'', "'", "&#39;"},   {'\t', "\t", "\t"},
      {'\n', "\n", "\n"},      {'\r', "\r", "\r"},     {'\0', "", ""},
      {'\x01', "", ""},        {'\x08', "", ""},       {'\x0b', "", ""},
      {'\x0c', "", ""},        {'\x1b', "", ""},       {'\x1f', "", ""},
      {'\x7f', "\x7f", "\x7f"}, {' ', " ", " "},
  };
  for (const auto& c : special) {
    const std::string in(1, c.byte);
    EXPECT_EQ(escaped_html(in, HtmlEscapeScope::TextOnly), c.text_only) << "byte " << int(c.byte);
    EXPECT_EQ(escaped_html(in), c.attributes) << "byte " << int(c.byte);
  }
  // Every other byte is copied: the printable ASCII ones and each byte of UTF-8.
  for (int b = 0x20; b < 0x100; ++b) {
    const char c = static_cast<char>(b);
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') continue;
    EXPECT_EQ(escaped_html(std::string(1, c)), std::string(1, c)) << "byte " << b;
  }
  // Every control byte below the blank but tab, line feed and carriage return goes.
  for (int b = 0; b < 0x20; ++b) {
    const char c = static_cast<char>(b);
    const bool kept = c == '\t' || c == '\n' || c == '\r';
    EXPECT_EQ(escaped_html(std::string(1, c)).size(), kept ? 1u : 0u) << "byte " << b;
  }
}

TEST(HtmlEscape, OrdinaryTextIsUnchangedAndEntitiesAreEscapedAgain) {
  EXPECT_EQ(escaped_html("Run report \xc2\xb7 caf\xc3\xa9 \xe2\x9c\x93"), "Run report \xc2\xb7 caf\xc3\xa9 \xe2\x9c\x93");
  EXPECT_EQ(escaped_html("a<b>&\"c'\xc3\xa9&amp;"), "a&lt;b&gt;&amp;&quot;c&#39;\xc3\xa9&amp;amp;");
  EXPECT_EQ(escaped_html("<b>a & \"b\"</b>", HtmlEscapeScope::TextOnly), "&lt;b&gt;a &amp; \"b\"&lt;/b&gt;");
  EXPECT_EQ(escaped_html("line\x01one\r\nline\x1ftwo"), "lineone\r\nlinetwo");
  EXPECT_EQ(escaped_html(""), "");
  std::string out = "kept ";
  append_escaped_html(out, "x<y");
  EXPECT_EQ(out, "kept x&lt;y");
}

}  // namespace
}  // namespace corvanite
