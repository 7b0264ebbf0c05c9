// Server-Sent Events read from pieces cut anywhere: line ends, fields, dispatch rules,
// byte counts, the byte-order mark and the buffer limits.

#include <gtest/gtest.h>

#include "core/http/streaming/sse_parser.h"

namespace corvanite {
namespace {

std::vector<SseEvent> parse_whole(std::string_view body, bool final = true) {
  SseParser parser;
  std::vector<SseEvent> out;
  parser.feed(body, final, out);
  return out;
}

//! The same body fed in two pieces split at `at`.
std::vector<SseEvent> parse_split(std::string_view body, std::size_t at, bool final = true) {
  SseParser parser;
  std::vector<SseEvent> out;
  parser.feed(body.substr(0, at), false, out);
  parser.feed(body.substr(at), false, out);
  if (final) parser.feed({}, true, out);
  return out;
}

struct Expected {
  std::string event;
  std::string data;
  std::optional<std::string> id;
  std::optional<std::uint32_t> retry;
  std::uint64_t bytes;
};

void expect_events(const std::vector<SseEvent>& got, const std::vector<Expected>& want, const std::string& label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].event, want[i].event) << label << " #" << i;
    EXPECT_EQ(got[i].data, want[i].data) << label << " #" << i;
    EXPECT_EQ(got[i].id, want[i].id) << label << " #" << i;
    EXPECT_EQ(got[i].retry, want[i].retry) << label << " #" << i;
    EXPECT_EQ(got[i].bytes, want[i].bytes) << label << " #" << i;
  }
}

TEST(SseParser, FieldAndDispatchRules) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<Expected> events;
  };
  const std::vector<Case> cases = {
      {"two data lines join with LF", "data: a\ndata: b\n\n", {{"message", "a\nb", {}, {}, 17}}},
      {"no space after colon", "data:x\n\n", {{"message", "x", {}, {}, 8}}},
      {"two spaces keep one", "data:  x\n\n", {{"message", " x", {}, {}, 10}}},
      {"lone data name gives empty data", "data\n\n", {{"message", "", {}, {}, 6}}},
      {"event without data dispatches nothing; bytes join the next",
       "event: ping\n\ndata: 1\n\n",
       {{"message", "1", {}, {}, 22}}},
      {"comment bytes join the next event", ": hi\ndata: 1\n\n", {{"message", "1", {}, {}, 14}}},
      {"named event", "event: price\ndata: 5\n\n", {{"price", "5", {}, {}, 22}}},
      {"id stays until it changes",
       "id: 7\ndata: a\n\ndata: b\n\nid: 8\ndata: c\n\n",
       {{"message", "a", "7", {}, 15}, {"message", "b", "7", {}, 9}, {"message", "c", "8", {}, 15}}},
      {"empty id clears it", "id: 7\ndata: a\n\nid:\ndata: b\n\n",
       {{"message", "a", "7", {}, 15}, {"message", "b", {}, {}, 13}}},
      {"id with NUL is ignored", std::string("id: 7\ndata: a\n\nid: x\0y\ndata: b\n\n", 32),
       {{"message", "a", "7", {}, 15}, {"message", "b", "7", {}, 17}}},
      {"retry on that event only", "retry: 3000\ndata: a\n\ndata: b\n\n",
       {{"message", "a", {}, 3000u, 21}, {"message", "b", {}, {}, 9}}},
      {"retry with a letter is ignored", "retry: 3s\ndata: a\n\n", {{"message", "a", {}, {}, 19}}},
      {"retry too large gives none", "retry: 3000\nretry: 99999999999\ndata: a\n\n", {{"message", "a", {}, {}, 40}}},
      {"retry in a block without data waits for the next event", "retry: 5\n\ndata: a\n\n",
       {{"message", "a", {}, 5u, 19}}},
      {"unknown fields and case-different names are ignored", "Data: x\nfoo: y\ndata: z\n\n",
       {{"message", "z", {}, {}, 24}}},
      {"CRLF line ends", "data: a\r\n\r\n", {{"message", "a", {}, {}, 10}}},
      {"CR line ends", "data: a\r\rdata: b\r\r", {{"message", "a", {}, {}, 9}, {"message", "b", {}, {}, 9}}},
      {"invalid UTF-8 replaced", "data: \xff\n\n", {{"message", "\xEF\xBF\xBD", {}, {}, 9}}},
      {"BOM skipped and counted", "\xEF\xBB\xBF" "data: a\n\n", {{"message", "a", {}, {}, 12}}},
      {"a second BOM is data", "\xEF\xBB\xBF\xEF\xBB\xBF" "data: a\n\n", {}},
  };
  for (const auto& c : cases) expect_events(parse_whole(c.body), c.events, c.name);
}

TEST(SseParser, LastEventWithoutBlankLineOnlyAtANormalEnd) {
  expect_events(parse_whole("data: a\n\ndata: b", true), {{"message", "a", {}, {}, 9}, {"message", "b", {}, {}, 7}},
                "final");
  expect_events(parse_whole("data: a\n\ndata: b", false), {{"message", "a", {}, {}, 9}}, "cut");
}

TEST(SseParser, SplitAtEveryByteGivesTheSameEvents) {
  const std::vector<std::string> bodies = {
      "\xEF\xBB\xBF" ": c\r\nid: 1\r\nevent: x\r\ndata: {\"a\":1}\r\n\r\nretry: 10\rdata: two\r\rdata: \xC3\xA9\n\n",
      "data: a\r\n\r\ndata: b\n\ndata: c\r\r",
      "\xEF\xBB" "data: x\n\n",
  };
  for (const auto& body : bodies) {
    const auto whole = parse_whole(body);
    for (std::size_t at = 0; at <= body.size(); ++at) {
      const auto split = parse_split(body, at);
      ASSERT_EQ(split.size(), whole.size()) << "split at " << at;
      for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(split[i].data, whole[i].data) << "split at " << at;
        EXPECT_EQ(split[i].event, whole[i].event) << "split at " << at;
        EXPECT_EQ(split[i].id, whole[i].id) << "split at " << at;
        EXPECT_EQ(split[i].retry, whole[i].retry) << "split at " << at;
        EXPECT_EQ(split[i].bytes, whole[i].bytes) << "split at " << at;
      }
    }
  }
}

TEST(SseParser, CrAtTheEndOfOnePieceAndLfAtTheStartOfTheNextEndOneLine) {
  SseParser parser;
  std::vector<SseEvent> out;
  parser.feed("data: a\r", false, out);
  parser.feed("\ndata: b\r", false, out);
  parser.feed("\n\r", false, out);
  parser.feed("\n", false, out);
  expect_events(out, {{"message", "a\nb", {}, {}, 19}}, "cr lf split");
}

TEST(SseParser, BomPrefixThatIsNotABomIsKept) {
  // EF BB followed by something else: ordinary bytes of the first line.
  const auto events = parse_split("\xEF\xBB" "X\ndata: a\n\n", 1);
  expect_events(events, {{"message", "a", {}, {}, 13}}, "bom prefix");
}

TEST(SseParser, OverlongLineIsCutInto16MiBPieces) {
  const std::string line = "data: " + std::string(kMaxStreamLineBytes, 'x');
  SseParser parser;
  std::vector<SseEvent> out;
  parser.feed(line, false, out);
  parser.feed("\n\n", false, out);
  // The first 16 MiB form one "data" field; the remaining bytes ("xxxxxx") are a field
  // name of their own and ignored.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data.size(), kMaxStreamLineBytes - 6);
}

}  // namespace
}  // namespace corvanite
