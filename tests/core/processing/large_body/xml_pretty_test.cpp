// The XML pretty printer: markup items on lines of their own, texts kept on their
// element's line, everything but the white space around markup copied as it came.

#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/processing/large_body/pretty_bound.h"
#include "core/processing/large_body/view_store.h"
#include "core/processing/large_body/xml_pretty.h"

namespace corvanite {
namespace {

TEST(XmlPrettyPrintTest, LayoutOfEveryKindOfItem) {
  struct Case {
    std::string input;
    std::string output;
  };
  // Elements left open are no error: "<a><b>" is laid out as far as it goes. An empty pair such as
  // <a></a> still takes two lines, while <e/> takes one. A leading byte order mark is dropped.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a><b>x</b></a>", "<?xml version=\"1.0\"?>\n<a>\n  <b>x</b>\n</a>"},
      {"<a>\n    <b>  two  words </b>\n</a>", "<a>\n  <b>two  words</b>\n</a>"},
      {"<r><!-- a  comment --><![CDATA[ <x> ]]><?pi  data ?><e/></r>",
       "<r>\n  <!-- a  comment -->\n  <![CDATA[ <x> ]]>\n  <?pi  data ?>\n  <e/>\n</r>"},
      {"<!DOCTYPE r [<!ENTITY e \"v\">]><r a='1' b=\"&amp;\">&e; &#233;</r>",
       "<!DOCTYPE r [<!ENTITY e \"v\">]>\n<r a='1' b=\"&amp;\">&e; &#233;</r>"},
      {"<a><b>", "<a>\n  <b>"},
      {"<a></a>", "<a>\n</a>"},
      {"\xEF\xBB\xBF<a x=\"1>2\"/>", "<a x=\"1>2\"/>"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto out = pretty_print_xml(c.input, max_pretty_bytes(c.input.size()));
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, c.output);
  }
  for (const char* bad : {"<a></b>", "</a>", "<a><!-- x", "<a b=\"1></a>", "<a>\x01</a>", "<a>\xFF</a>", "< a/>"}) {
    SCOPED_TRACE(bad);
    // The bound of 1 MiB is far above what these short inputs could need, so the size limit can't
    // be the reason for the stop.
    auto out = pretty_print_xml(bad, 1 << 20);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().stop, XmlPrettyStop::Malformed);
  }
}

TEST(XmlPrettyPrintTest, FoldsOfThePrettyText) {
  EXPECT_EQ(find_xml_folds("<?xml?>\n<a>\n  <b>x</b>\n  <c>\n    <d/>\n  </c>\n</a>"),
            (std::vector<ViewFold>{{1, 6}, {3, 5}}));
  // A closing tag with nothing open is passed over, and <c>, which is not closed, gives no fold.
  EXPECT_EQ(find_xml_folds("<a>\n</a>\n</b>\n<c>"), (std::vector<ViewFold>{{0, 1}}));
  EXPECT_TRUE(find_xml_folds("").empty());
}

//! `<a>` nested `depth` deep around a text.
std::string nested(std::size_t depth) {
  std::string out;
  // Each level takes seven bytes, three for <a> and four for </a>, and the text adds one.
  out.reserve(7 * depth + 1);
  for (std::size_t i = 0; i < depth; ++i) out += "<a>";
  out += "x";
  for (std::size_t i = 0; i < depth; ++i) out += "</a>";
  return out;
}

TEST(XmlPrettyPrintTest, ElementsDeeperThanTheLimitAndTextsPastTheBoundStop) {
  struct Case {
    std::size_t depth;
    std::uint64_t max_bytes;
    std::optional<XmlPrettyStop> stop;  //!< none: formatted
  };
  const std::size_t limit = kXmlMaxPrettyDepth;
  // At the limit of 256 the pretty text is about 132 KB, mostly indentation, so it fits in 1 MiB
  // but not in 1000 bytes. One level more stops on depth although there is room.
  const Case cases[] = {
      {10, 1 << 20, std::nullopt},
      {limit, 1 << 20, std::nullopt},
      {limit + 1, 1 << 20, XmlPrettyStop::TooDeep},
      {30'000, 1 << 20, XmlPrettyStop::TooDeep},
      {1'000'000, 1 << 20, XmlPrettyStop::TooDeep},
      {limit, 1000, XmlPrettyStop::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string body = nested(c.depth);
    auto out = pretty_print_xml(body, c.max_bytes);
    if (!c.stop) {
      // The innermost element opens and closes on one line, so depth 10 gives 10 opening and 9
      // closing lines, with 18 line feeds between them.
      ASSERT_TRUE(out) << out.error().message;
      // Each open element takes one line, its text stays on the innermost one.
      EXPECT_EQ(std::count(out->begin(), out->end(), '\n'), static_cast<std::ptrdiff_t>(2 * c.depth - 2));
      EXPECT_NE(out->find("\n" + std::string(2 * (c.depth - 1), ' ') + "<a>x</a>"), std::string::npos);
      continue;
    }
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().stop, *c.stop);
  }
  auto deep = pretty_print_xml(nested(limit + 1), 1 << 20);
  ASSERT_FALSE(deep);
  // The message gives the offset of the tag that went too deep: 256 tags of three bytes stand
  // before it, 256 * 3 = 768.
  EXPECT_EQ(deep.error().message, "an element nested more than 256 deep at byte 768");
  // An empty element or a comment at the limit opens nothing.
  const std::string at_limit = nested(limit).insert(3 * limit, "<e/><!-- c -->");
  // The additions go in right after the last opening tag, at byte 768, so they are children of the
  // deepest element allowed.
  EXPECT_TRUE(pretty_print_xml(at_limit, 1 << 20));
}

TEST(XmlPrettyPrintTest, FoldsFoundPieceByPieceEqualTheWholeText) {
  const std::string texts[] = {
      "<?xml?>\n<a>\n  <b>x</b>\n  <c>\n    <d/>\n  </c>\n</a>",
      "<a>\n</a>\n</b>\n<c>",
      "  <\n<\n  </ \n<a /  >\n<a x=\"/\">\n<!d>\n<?p?>\n<a>t</a>\n</a>\n\f<b\r\n</b>\n\n",
      "text first\n<a>\n  <b>multi\nline</b>\n</a>",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::vector<ViewFold> whole = find_xml_folds(text);
    // Pieces of one to three bytes split tags, "</" and line ends at many places, so the scanner
    // must carry its state from one feed to the next. Each size needs a new scanner, and finish
    // comes after the last piece.
    for (std::size_t piece = 1; piece <= 3; ++piece) {
      XmlFoldScanner scanner;
      for (std::size_t at = 0; at < text.size(); at += piece) scanner.feed(std::string_view(text).substr(at, piece));
      EXPECT_EQ(scanner.finish(), whole) << piece;
    }
  }
  // Comparing pieces with the whole can't show an error that both share, so the folds of the
  // oddest text are also given outright. In {4, 8} the declaration, the instruction and the
  // one-line <a>t</a> inside add no fold.
  EXPECT_EQ(find_xml_folds(texts[2]), (std::vector<ViewFold>{{1, 2}, {4, 8}, {9, 10}}));
}

}  // namespace
}  // namespace corvanite
