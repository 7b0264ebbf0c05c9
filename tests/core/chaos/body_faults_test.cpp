// What the faults do to answers: bodies cut and garbled (on real files and on the small
// cases at the edges, over many seeds), the injected error answers, and the two
// renderings of what chaos did.

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/chaos/body_faults.h"
#include "core/chaos/chaos_action.h"
#include "core/chaos/injected_error.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

// The seeds run from 1 to this number in the loops below, so each run draws from the same set and
// a failing seed can be tried again.
constexpr std::uint64_t kSeeds = 200;

// Goes out from the source directory compiled into the test, so the result does not depend on
// where the test is started.
std::string repo_file(const std::string& path) {
  return testing::read_file_bytes(std::filesystem::path(CORVANITE_SOURCE_DIR) / path);
}

//! A JSON array with exactly `n` structure characters.
std::string json_with_structure(std::size_t n) {
  // The two brackets count as two and each "0," adds one comma: n = 4 gives "[0,0,0]". n has to be
  // 2 or more, since smaller values still give "[0]". The test is i + 2 < n because n - 2 would
  // wrap round for an unsigned n below 2.
  std::string out = "[";
  for (std::size_t i = 0; i + 2 < n; ++i) out += "0,";
  return out + "0]";
}

TEST(ChaosBodyFaults, TruncationKeepsALeadingPartOfTenToNinetyPercent) {
  struct Case {
    std::string_view name;
    std::string body;
    std::size_t least;  //!< bytes kept, both ends included
    std::size_t most;
  };
  const std::string package_lock = repo_file("ui/package-lock.json");
  // Makes sure the file was found and is long enough for the percentages to mean something; an
  // empty string would pass the loop without testing much.
  ASSERT_GT(package_lock.size(), 10000u);
  // The short bodies are the edges. Ten percent of two bytes rounds down to 0, yet one byte must
  // remain, while a single byte is cut to nothing. For the real file both bounds are rounded down
  // by the integer division.
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"one byte", "x", 0, 0},
      {"two bytes", "ab", 1, 1},
      {"a thousand bytes", std::string(1000, 'z'), 100, 900},
      {"a real JSON file", package_lock, package_lock.size() / 10, package_lock.size() * 9 / 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One slot more than the largest length, so that seen[900] is a valid index.
    std::vector<bool> seen(c.most + 1, false);
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
      SeededChaosRandom random(seed);
      const std::string kept = truncate_body(c.body, random);
      ASSERT_GE(kept.size(), c.least);
      ASSERT_LE(kept.size(), c.most);
      // What is left must be the front of the body, unchanged; a right length alone would not show
      // that.
      ASSERT_EQ(kept, c.body.substr(0, kept.size()));
      if (c.body.size() == 1000) {
        EXPECT_EQ(kept.size() % 10, 0u);  // a whole percentage of 1,000 bytes
        seen[kept.size()] = true;
      }
    }
    // With 200 draws over the 81 percentages from 10 to 90 it is not certain that both ends turn
    // up, so one of them is enough to show that the range reaches its edge.
    if (c.body.size() == 1000) { EXPECT_TRUE(seen[100] || seen[900]); }
  }
}

//! The offsets where the two bodies of equal length differ.
std::vector<std::size_t> differences(const std::string& a, const std::string& b) {
  // Walks the length of a and reads b at the same places, so b must not be shorter. The offsets
  // come out in rising order.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) out.push_back(i);
  return out;
}

TEST(ChaosBodyFaults, CorruptionGarblesStructureOfJsonAndBytesOfTheRest) {
  struct Case {
    std::string_view name;
    std::string body;
    bool as_json;  //!< the damage is `#` over structure characters
    std::uint32_t least;
    std::uint32_t most;
  };
  const std::string gpl = testing::read_file_bytes("/usr/share/common-licenses/GPL-3").substr(0, 20000);
  // Stops the test if the system has no such file or a shorter one, because the count of exactly
  // 64 below is tied to this length.
  ASSERT_EQ(gpl.size(), 20000u);
  const std::string package_lock = repo_file("ui/package-lock.json");
  // The first character after white space decides how a body is treated: `{` behind blanks and
  // line ends still counts as JSON, while "hello" and blanks alone do not. The number of damaged
  // places grows with the body but stays within limits: "[1,2]" has three structure characters and
  // loses one, and 2,000 of them lose 32 at most.
  const Case cases[] = {
      {"[1,2]", "[1,2]", true, 1, 1},
      {"2,000 structure characters", json_with_structure(2000), true, 1, 32},
      {"a small real JSON file", repo_file("ui/package.json"), true, 1, 32},
      {"a large real JSON file", package_lock, true, 1, 32},
      {"white space before {", " \t\r\n{\"a:b\":[1,2]}", true, 1, 1},
      {"five letters", "hello", false, 1, 1},
      {"white space only", "   ", false, 1, 1},
      {"20,000 bytes of a real text", gpl, false, 64, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken from the undamaged body, since a `#` over a bracket would no longer be found. The list
    // is in rising order, as the binary search below requires.
    const auto offsets = json_structure_offsets(c.body);
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
      SeededChaosRandom random(seed);
      const CorruptedBody damaged = corrupt_body(c.body, random);
      // Has to come before differences(), which relies on equal lengths.
      ASSERT_EQ(damaged.body.size(), c.body.size());
      ASSERT_GE(damaged.count, c.least);
      ASSERT_LE(damaged.count, c.most);
      const auto changed = differences(c.body, damaged.body);
      if (c.as_json) {
        // Each hit on JSON shows: `#` is never a structure character, so the count is exact only
        // if no place is hit twice.
        ASSERT_EQ(changed.size(), damaged.count);
        for (std::size_t at : changed) {
          ASSERT_EQ(damaged.body[at], '#');
          ASSERT_TRUE(std::binary_search(offsets.begin(), offsets.end(), at)) << at;
        }
      } else {
        // Here fewer changes than the count are allowed, because a random replacement can happen
        // to equal the byte it replaces.
        ASSERT_LE(changed.size(), damaged.count);
        for (std::size_t at : changed) {
          // 33 to 126 are the visible ASCII characters without the blank, so the damage adds no
          // control characters.
          ASSERT_GE(damaged.body[at], 33);
          ASSERT_LE(damaged.body[at], 126);
        }
      }
    }
  }
  SeededChaosRandom random(1);
  const CorruptedBody empty = corrupt_body("", random);
  // An empty body has nothing to overwrite and gets one `#` instead, the one case here where the
  // length grows. apply_body_fault skips empty bodies, as its own test below shows.
  EXPECT_EQ(empty.body, "#");
  EXPECT_EQ(empty.count, 1u);
}

TEST(ChaosBodyFaults, DamagedRealJsonNoLongerParses) {
  testing::TempDir dir;
  const std::string body = repo_file("ui/package.json");
  // Both faults draw from this one generator in turn, so swapping the two calls would change the
  // damage.
  SeededChaosRandom random(5);
  const std::string cut = truncate_body(body, random);
  const std::string garbled = corrupt_body(body, random).body;
  for (const auto& [name, text] : {std::pair{"cut.json", cut}, std::pair{"garbled.json", garbled}}) {
    const auto path = dir / name;
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before Python reads it.
    std::ofstream(path, std::ios::binary) << text;
    // A separate parser judges the text. ValueError is the base of Python's JSON and UTF-8
    // decoding errors, so both print "broken"; if Python itself does not start, the output differs
    // and the check fails.
    EXPECT_EQ(testing::shell_output("python3 -c 'import json, sys\ntry:\n  json.load(open(sys.argv[1]))\n  "
                                    "print(\"parses\")\nexcept ValueError:\n  print(\"broken\")' " +
                                    testing::shell_quote(path.string())),
              "broken\n")
        << name;
  }
  // The counterpart: the undamaged file has to parse, or "broken" above would say nothing about
  // the faults.
  const auto path = dir / "whole.json";
  std::ofstream(path, std::ios::binary) << body;
  EXPECT_EQ(testing::shell_output("python3 -c 'import json, sys; json.load(open(sys.argv[1])); print(\"parses\")' " +
                                  testing::shell_quote(path.string())),
            "parses\n");
}

TEST(ChaosBodyFaults, AnAnswerWithoutABodySkipsTheFault) {
  struct Case {
    std::string_view name;
    CorruptMode mode;
    std::string body;
    bool head;
    ChaosAction action;
    std::string after;
  };
  // Both modes report the same fault name, "corruption", when they are skipped.
  const ChaosAction skipped = ChaosSkippedAction{"corruption", "the response has no body"};
  // A HEAD request is skipped even though a body is present, and that body stays as it was. One
  // byte cut to nothing is a truncation from 1 to 0, not a skip.
  const Case cases[] = {
      {"an empty body", CorruptMode::Truncate, "", false, skipped, ""},
      {"an empty body to garble", CorruptMode::Corrupt, "", false, skipped, ""},
      {"a HEAD request", CorruptMode::Corrupt, "{\"a\":1}", true, skipped, "{\"a\":1}"},
      {"one byte cut", CorruptMode::Truncate, "x", false, ChaosTruncateAction{1, 0}, ""},
      {"two bytes cut", CorruptMode::Truncate, "ab", false, ChaosTruncateAction{2, 1}, "a"},
      {"[1,2] garbled", CorruptMode::Corrupt, "[1,2]", false, ChaosCorruptAction{1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = c.body;
    SeededChaosRandom random(3);
    EXPECT_EQ(apply_body_fault(c.mode, body, c.head, random), c.action);
    // Which of the three structure characters of "[1,2]" is hit depends on the seed, so the test
    // counts one `#` and leaves the `after` member unused.
    if (std::holds_alternative<ChaosCorruptAction>(c.action)) {
      EXPECT_EQ(body.size(), c.body.size());
      EXPECT_EQ(std::count(body.begin(), body.end(), '#'), 1);
    } else {
      EXPECT_EQ(body, c.after);
    }
  }
}

TEST(ChaosJsonText, StructureOffsetsLeaveStringsOut) {
  // The colon at offset 3 lies inside the string and is left out; the one at 6, after the closing
  // quote, counts.
  EXPECT_EQ(json_structure_offsets(R"({"a:b":[1,2]})"), (std::vector<std::size_t>{0, 6, 7, 9, 11, 12}));
  // The escaped quote at offset 4 does not end the string, so the brace at 5 is still text.
  EXPECT_EQ(json_structure_offsets(R"({"x\"}":1})"), (std::vector<std::size_t>{0, 7, 9}));
  // Two backslashes are one escaped backslash, so the quote at offset 4 does end the string and
  // the comma at 5 counts.
  EXPECT_EQ(json_structure_offsets(R"(["\\",{}])"), (std::vector<std::size_t>{0, 5, 6, 7, 8}));
  EXPECT_EQ(json_structure_offsets(""), std::vector<std::size_t>{});
  // The scan does not check that the text is JSON; it reports these characters in plain prose too.
  EXPECT_EQ(json_structure_offsets("no json, here: []"), (std::vector<std::size_t>{7, 13, 15, 16}));
}

TEST(ChaosJsonText, PrettyTextPutsOneMemberOnALine) {
  EXPECT_EQ(pretty_json_text(R"({"a":[1,2],"b":{}})"), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
  // An empty container stays on one line, and blanks inside it are dropped.
  EXPECT_EQ(pretty_json_text("[ ]"), "[]");
  // Strings and numbers are copied character by character: -1.50e3 keeps its zero and exponent,
  // where reading and printing the number again could change it.
  EXPECT_EQ(pretty_json_text(R"({"s":"a, b: {c}","n":-1.50e3,"t":true})"),
            "{\n  \"s\": \"a, b: {c}\",\n  \"n\": -1.50e3,\n  \"t\": true\n}");
  EXPECT_EQ(pretty_json_text(" { \"e\" : \"\\\" ,\" } "), "{\n  \"e\": \"\\\" ,\"\n}");
}

TEST(ChaosInjectedError, BodiesAndHeadersOfTheInjectedAnswer) {
  struct Case {
    std::uint16_t status;
    std::string_view body;
    std::vector<ChaosHeaderPair> headers;
  };
  const std::vector<ChaosHeaderPair> json_only{{"Content-Type", "application/json"}};
  // Among these codes only 503 and 429 carry Retry-After, with 5 and 1. Codes without a known
  // phrase, even 99 and 1000 outside the HTTP range, still get a complete body with "Error" as the
  // reason.
  const Case cases[] = {
      {503,
       R"json({"error":"Service Unavailable","status":503,"chaos":true,"message":"Injected by Corvanite Chaos Mode (503 Service Unavailable)"})json",
       {{"Content-Type", "application/json"}, {"Retry-After", "5"}}},
      {429,
       R"json({"error":"Too Many Requests","status":429,"chaos":true,"message":"Injected by Corvanite Chaos Mode (429 Too Many Requests)"})json",
       {{"Content-Type", "application/json"}, {"Retry-After", "1"}}},
      {599, R"json({"error":"Error","status":599,"chaos":true,"message":"Injected by Corvanite Chaos Mode (599 Error)"})json",
       json_only},
      {418,
       R"json({"error":"I'm a teapot","status":418,"chaos":true,"message":"Injected by Corvanite Chaos Mode (418 I'm a teapot)"})json",
       json_only},
      {1000, R"json({"error":"Error","status":1000,"chaos":true,"message":"Injected by Corvanite Chaos Mode (1000 Error)"})json",
       json_only},
      {99, R"json({"error":"Error","status":99,"chaos":true,"message":"Injected by Corvanite Chaos Mode (99 Error)"})json",
       json_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(injected_error_body(c.status), c.body);
    EXPECT_EQ(injected_error_headers(c.status), c.headers);
  }
  // Every code the policy admits has the standard phrase or "Error".
  const std::map<std::uint16_t, std::string_view> some{{400, "Bad Request"}, {425, "Too Early"},
                                                      {451, "Unavailable For Legal Reasons"},
                                                      {500, "Internal Server Error"}, {508, "Loop Detected"},
                                                      {511, "Network Authentication Required"}, {430, "Error"},
                                                      {509, "Error"}};
  // 430 and 509 lie between codes that have a phrase, so the lookup goes by the single code and
  // not by its range.
  for (const auto& [status, phrase] : some) EXPECT_EQ(injected_error_reason(status), phrase) << status;
}

TEST(ChaosActions, HeaderTokensAndWords) {
  struct Case {
    std::vector<ChaosAction> actions;
    std::string_view header;
    std::string_view words;
  };
  // A skipped fault appears in the words but not in the header, and leaves no empty place between
  // the separators there. The truncation token gives the bytes kept, 700, and not the bytes
  // removed.
  const Case cases[] = {
      {{}, "", ""},
      {{ChaosLatencyAction{812}, ChaosErrorAction{503}}, "latency-812ms; error-503", "latency +812 ms, HTTP 503"},
      {{ChaosSkippedAction{"corruption", "the response has no body"}}, "",
       "corruption skipped (the response has no body)"},
      {{ChaosTruncateAction{2048, 700}}, "truncated-700b", "body cut to 700 of 2048 bytes"},
      {{ChaosResetAction{}}, "reset", "connection reset"},
      {{ChaosHangAction{15000}}, "hang-15000ms", "connection held 15000 ms, then reset"},
      {{ChaosLatencyAction{5}, ChaosSkippedAction{"corruption", "streamed"}, ChaosCorruptAction{3}},
       "latency-5ms; corrupted-3b", "latency +5 ms, corruption skipped (streamed), 3 body bytes corrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header));
    EXPECT_EQ(chaos_header_value(c.actions), c.header);
    EXPECT_EQ(describe_chaos_actions(c.actions), c.words);
  }
}

TEST(ChaosActions, EachActionIsAnObjectTaggedByKind) {
  const std::vector<ChaosAction> actions{ChaosLatencyAction{812}, ChaosErrorAction{503},  ChaosResetAction{},
                                         ChaosHangAction{100},    ChaosTruncateAction{2048, 700}, ChaosCorruptAction{3},
                                         ChaosSkippedAction{"corruption", "no body"}};
  const std::string text = reader::to_json_text(actions);
  // The members stand beside the tag in the same object, and an action without members, such as
  // reset, consists of its tag alone.
  EXPECT_EQ(text,
            R"([{"kind":"latency","ms":812},{"kind":"error","status":503},{"kind":"reset"},{"kind":"hang","ms":100},)"
            R"({"kind":"truncate","original":2048,"kept":700},{"kind":"corrupt","bytes":3},)"
            R"({"kind":"skipped","fault":"corruption","reason":"no body"}])");
  auto read = reader::read_json_text<std::vector<ChaosAction>>(text, reader::ReadMode::Command);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, actions);
  struct Refusal {
    std::string_view json;
    std::string_view message;
  };
  // An empty message means that the action is accepted.
  const Refusal refusals[] = {
      {R"({"ms":3})", "missing field `kind`"},
      {R"({"ms":3,"kind":"latency"})", ""},  // the tag may stand anywhere
      {R"({"kind":"slow"})", "unknown variant `slow`, expected one of `latency`, `error`, `reset`, `hang`, "
                             "`truncate`, `corrupt`, `skipped`"},
      {R"({"kind":"hang"})", "missing field `ms`"},
      {R"({"kind":4})", "invalid type: integer `4`, expected variant identifier"},
      {R"("reset")", "invalid type: string \"reset\", expected internally tagged enum ChaosAction"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.json));
    auto value = reader::parse_for_mode(r.json, reader::ReadMode::Command);
    // Each text, the bare string included, is well-formed JSON, so a refusal comes from reading it
    // as an action and not from the parser.
    ASSERT_TRUE(value.has_value());
    auto action = reader::read_as<ChaosAction>(*value, reader::ReadMode::Command);
    EXPECT_EQ(action ? std::string() : action.error().message, r.message);
  }
}

}  // namespace
}  // namespace corvanite
