/*
 * Bodies go through `body_preview_text` with a content type, and the tests read back the text and
 * its flags. Valid JSON is laid out again, other text is passed through, and both are cut at a
 * fixed size.
 */
#include <gtest/gtest.h>

#include "core/http/body_preview.h"

namespace corvanite {
namespace {

TEST(BodyPreviewJson, ReindentsWithoutReserialising) {
  struct Case {
    std::string body, content_type, expected;
  };
  for (const Case& c : {
           Case{R"({"a":1,"b":[],"c":{}})", "application/json", "{\n  \"a\": 1,\n  \"b\": [],\n  \"c\": {}\n}"},
           Case{R"({"n":1.50,"s":"\u00e9 \" x"})", "application/json", "{\n  \"n\": 1.50,\n  \"s\": \"\\u00e9 \\\" x\"\n}"},
           Case{"  [1, 2]", "text/plain", "[\n  1,\n  2\n]"},
           Case{"[ ]", "", "[]"},
           Case{"{ \"k\" : [ { } , 1e5 ] }", "", "{\n  \"k\": [\n    {},\n    1e5\n  ]\n}"},
       }) {
    const auto preview = body_preview_text(c.body, c.content_type);
    EXPECT_TRUE(preview.is_json) << c.body;
    EXPECT_FALSE(preview.truncated);
    EXPECT_EQ(preview.text, c.expected) << c.body;
  }
  const auto invalid = body_preview_text("{\"a\":", "application/json");
  EXPECT_FALSE(invalid.is_json);
  EXPECT_EQ(invalid.text, "{\"a\":");
}

TEST(BodyPreviewJson, DeepNestingNeedsNoStack) {
  // About a million levels would overflow the stack of a recursive parser.
  std::string deep(1 << 20, '[');
  deep += std::string(1 << 20, ']');
  const auto preview = body_preview_text(deep, "application/json");
  EXPECT_TRUE(preview.is_json);
  EXPECT_TRUE(preview.truncated);
  EXPECT_LE(preview.text.size(), kPreviewMaxBytes);
  // The whole body is judged, not just the part shown: the missing ends lie far beyond the cut.
  const auto unclosed = body_preview_text(std::string(1 << 20, '['), "application/json");
  EXPECT_FALSE(unclosed.is_json);
  EXPECT_TRUE(unclosed.truncated);
}

TEST(BodyPreviewText, CapsAndBoundaries) {
  EXPECT_FALSE(body_preview_text(std::string(kPreviewMaxBytes, 'x'), "text/plain").truncated);
  EXPECT_TRUE(body_preview_text(std::string(kPreviewMaxBytes + 1, 'x'), "text/plain").truncated);
  // The two-byte character straddles the cap, so the cut moves back one byte and does not split
  // it.
  std::string split(kPreviewMaxBytes - 1, 'x');
  split += "\xC3\xA9";
  const auto cut = body_preview_text(split, "text/plain");
  EXPECT_EQ(cut.text.size(), kPreviewMaxBytes - 1);
  EXPECT_TRUE(cut.truncated);
  // A NUL past the sniff window is text.
  std::string late(kPreviewBinaryProbeBytes, 'a');
  late += '\0';
  const auto text = body_preview_text(late, "");
  EXPECT_FALSE(text.is_binary);
  EXPECT_EQ(text.text.size(), kPreviewBinaryProbeBytes + 1);
  // Over 16 MiB a JSON body is raw text.
  std::string huge = "[" + std::string(kPreviewJsonMaxBytes, ' ') + "]";
  // The body is valid JSON, so its size alone makes it raw text.
  const auto raw = body_preview_text(huge, "application/json");
  EXPECT_FALSE(raw.is_json);
  EXPECT_TRUE(raw.truncated);
  EXPECT_EQ(raw.text.size(), kPreviewMaxBytes);
}

}  // namespace
}  // namespace corvanite
