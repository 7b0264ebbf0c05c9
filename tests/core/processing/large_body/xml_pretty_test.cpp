// The XML pretty printer: markup items on lines of their own, texts kept on their
// element's line, everything but the white space around markup copied as it came.

#include <gtest/gtest.h>

#include "core/processing/large_body/view_store.h"
#include "core/processing/large_body/xml_pretty.h"

namespace corvanite {
namespace {

TEST(XmlPrettyPrintTest, LayoutOfEveryKindOfItem) {
  struct Case {
    std::string input;
    std::string output;
  };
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
    auto out = pretty_print_xml(c.input);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, c.output);
  }
  for (const char* bad : {"<a></b>", "</a>", "<a><!-- x", "<a b=\"1></a>", "<a>\x01</a>", "<a>\xFF</a>", "< a/>"}) {
    SCOPED_TRACE(bad);
    auto out = pretty_print_xml(bad);
    EXPECT_FALSE(out);
  }
}

TEST(XmlPrettyPrintTest, FoldsOfThePrettyText) {
  EXPECT_EQ(find_xml_folds("<?xml?>\n<a>\n  <b>x</b>\n  <c>\n    <d/>\n  </c>\n</a>"),
            (std::vector<ViewFold>{{1, 6}, {3, 5}}));
  EXPECT_EQ(find_xml_folds("<a>\n</a>\n</b>\n<c>"), (std::vector<ViewFold>{{0, 1}}));
  EXPECT_TRUE(find_xml_folds("").empty());
}

}  // namespace
}  // namespace corvanite
