// Searching views: literal and regular-expression hits with UTF-16 columns, the hit cap,
// rows across the 8 MiB window edge, and ripgrep as the reference on corpus texts.

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/processing/large_body/view_search.h"
#include "core/processing/large_body/view_store.h"
#include "core/util/utf8.h"
#include "tests/core/processing/large_body/view_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::build_view;

// Lines count from zero, and columns are UTF-16 units with end past the last one. The defaulted
// comparison lets whole lists be compared, so order matters too.
struct Hit {
  std::uint32_t line, start, end;
  bool operator==(const Hit&) const = default;
};

std::vector<Hit> hits_of(const ViewSearchResult& r) {
  std::vector<Hit> out;
  for (const auto& m : r.matches) out.push_back({m.line, m.start, m.end});
  return out;
}

// A failed search is recorded and gives an empty result, so the test goes on. ASSERT_TRUE can't be
// used here, as it returns without a value.
ViewSearchResult search(const ResponseView& view, std::string_view query, bool regex, bool case_sensitive) {
  auto r = search_view_file(view, query, regex, case_sensitive);
  EXPECT_TRUE(r) << r.error().message;
  return r ? *r : ViewSearchResult{};
}

TEST(ResponseViewSearchTest, HitsAndColumns) {
  struct Case {
    std::string text;
    std::string query;
    bool regex;
    bool case_sensitive;
    std::vector<Hit> hits;
  };
  // Hits don't overlap: "aa" in "aaaa" gives 0-2 and 2-4, not 1-3. The empty matches of a* are
  // dropped, a match over a line feed is cut at the end of its first row, and x$ misses "bx"
  // because a CR follows the x. The emoji takes two units, so the x after it starts at column 2.
  const Case cases[] = {
      {"aaaa", "aa", false, true, {{0, 0, 2}, {0, 2, 4}}},
      {"A.B\nAxB", "a.b", false, false, {{0, 0, 3}}},
      {"A.B\nAxB", "a.b", true, false, {{0, 0, 3}, {1, 0, 3}}},
      {"\xF0\x9F\x98\x80x", "x", false, true, {{0, 2, 3}}},
      {"baab", "a*", true, true, {{0, 1, 3}}},
      {"ab\ncd", "b\nc", true, true, {{0, 1, 2}}},
      {"ax\nbx\r\ncx", "x$", true, true, {{0, 1, 2}, {2, 1, 2}}},
      {"one\ntwo\nlast hit", "hit", false, true, {{2, 5, 8}}},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true, false, {{0, 0, 3}}},  // Unicode folding
      {"\xC3\x89t\xC3\xA9", "t", true, false, {{0, 1, 2}}},
  };
  testing::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.query);
    const ResponseView view = build_view(tmp.path(), c.text);
    const auto r = search(view, c.query, c.regex, c.case_sensitive);
    EXPECT_EQ(hits_of(r), c.hits);
    EXPECT_EQ(r.total, c.hits.size());
    EXPECT_FALSE(r.truncated);
  }
  // An ill-formed sequence counts as one U+FFFD; a character past the BMP as two.
  EXPECT_EQ(count_utf16_units("k\xFF\xE2\x82y"), 4u);
  EXPECT_EQ(count_utf16_units("\xF0\x9F\x98\x80\xC3\xA9"), 3u);
  // An empty query is no error: it finds nothing, and its elapsed time is exactly 0, which lets
  // the whole JSON be compared.
  const ResponseView view = build_view(tmp.path(), "text");
  const auto empty = search(view, "", false, true);
  EXPECT_EQ(reader::to_json(empty).dump(), R"({"matches":[],"total":0,"truncated":false,"elapsed_ms":0})");
  auto bad = search_view_file(view, "(", true, true);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(bad.error().message, "Invalid regular expression: missing ): (");
}

TEST(ResponseViewSearchTest, TenThousandHitsAreListedThenCounted) {
  testing::TempDir tmp;
  for (std::uint32_t n : {10'000u, 10'001u}) {
    std::string text;
    for (std::uint32_t i = 0; i < n; ++i) text += "hit\n";
    const ResponseView view = build_view(tmp.path(), text, "", "n" + std::to_string(n));
    const auto r = search(view, "hit", false, true);
    EXPECT_EQ(r.matches.size(), 10'000u);
    EXPECT_EQ(r.total, n);
    EXPECT_EQ(r.truncated, n > 10'000u);
    EXPECT_EQ(r.matches.back().line, 9'999u);
  }
}

TEST(ResponseViewSearchTest, RowsAcrossTheWindowEdge) {
  testing::TempDir tmp;
  // A row that spans the 8 MiB edge, with a hit inside it on both sides of the edge.
  std::string text(kSearchWindowBytes - 100, 'a');
  // The line feed falls 100 bytes before the edge. Row 1 then has its first hit at columns 3 to 9,
  // before the edge, and its second at 3 + 6 + 200 = 209, after it.
  text += "\nxx NEEDLE";
  text += std::string(200, 'b');
  text += "NEEDLE\nend NEEDLE";
  const ResponseView view = build_view(tmp.path(), text);
  EXPECT_EQ(hits_of(search(view, "NEEDLE", false, true)),
            (std::vector<Hit>{{1, 3, 9}, {1, 209, 215}, {2, 4, 10}}));
  EXPECT_EQ(hits_of(search(view, "needle", true, false)).size(), 3u);
  // A row longer than a window keeps counting its columns into the next window.
  std::string huge = "\xF0\x9F\x98\x80";
  huge += std::string(kSearchWindowBytes + 10, 'c');
  huge += "Z";
  const ResponseView long_row = build_view(tmp.path(), huge, "", "long");
  const auto r = search(long_row, "Z", false, true);
  ASSERT_EQ(r.matches.size(), 1u);
  // The emoji is four bytes but two UTF-16 units, so the expected column is two less than the byte
  // offset of Z. A column restarted at the window edge or counted in bytes would fail here.
  EXPECT_EQ(r.matches[0].start, 2u + kSearchWindowBytes + 10);
}

// The exit status is dropped, since rg also exits with a nonzero status when it finds nothing. A
// command that can't be started gives the same empty text as one without output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buf[65536];
  for (std::size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  if (pipe) ::pclose(pipe);
  return out;
}

//! rg --json's matches as (line, UTF-16 start, UTF-16 end), cut at the end of their row.
std::vector<Hit> ripgrep_hits(const std::filesystem::path& file, const std::string& flags, const std::string& pattern) {
  std::vector<Hit> out;
  // Pattern and path stand in single quotes for the shell, so neither may contain one.
  const std::string output = run("rg --json " + flags + " -e '" + pattern + "' '" + file.string() + "'");
  std::size_t pos = 0;
  while (pos < output.size()) {
    const auto nl = output.find('\n', pos);
    const auto line = nlohmann::json::parse(output.substr(pos, nl - pos));
    pos = nl == std::string::npos ? output.size() : nl + 1;
    // rg writes one JSON object per line, and some of them, such as begin, end and summary, carry
    // no hits.
    if (line["type"] != "match") continue;
    const std::string row = line["data"]["lines"]["text"];
    // rg counts lines from 1, the views from 0.
    const std::uint32_t number = line["data"]["line_number"].get<std::uint32_t>() - 1;
    for (const auto& sub : line["data"]["submatches"]) {
      // These are byte offsets within the row. For a row of a two-byte letter and an x, a hit on
      // the x at bytes 2 to 3 becomes columns 1 to 2.
      const std::size_t s = sub["start"], e = sub["end"];
      std::string_view r(row);
      if (!r.empty() && r.back() == '\n') r.remove_suffix(1);
      // With the row's line feed removed, a match that took it in is shortened to the row's end.
      // One that is empty after that is skipped, as in the views' own search.
      const std::size_t cut = std::min(e, r.size());
      if (cut <= s) continue;
      const std::uint32_t start = count_utf16_units(r.substr(0, s));
      out.push_back({number, start, start + count_utf16_units(r.substr(s, cut - s))});
    }
  }
  return out;
}

TEST(ResponseViewSearchTest, AgreesWithRipgrepOnCorpusTexts) {
  if (run("command -v rg").empty()) GTEST_SKIP() << "ripgrep is not installed";
  testing::TempDir tmp;
  // The flags must tell rg the same as the two booleans tell the search: -F where regex is false,
  // -i where case_sensitive is false. Otherwise the two sides look for different things.
  struct Query {
    std::string pattern;
    bool regex;
    bool case_sensitive;
    std::string flags;
  };
  const Query queries[] = {
      {"application/json", false, true, "-F"},   {"Content-Type", false, false, "-F -i"},
      {"\"[a-z]+Id\"", true, true, ""},          {"^\\s+\"name\"", true, true, ""},
      {"http[s]?://[^\"]+", true, false, "-i"},  {"[0-9]{3,}", true, true, ""},
  };
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/work/shared/corpus/har")) {
    const std::string body = testing::read_file(entry.path());
    if (body.size() > 2'000'000 || is_binary_body(body)) continue;
    const ResponseView view = build_view(tmp.path(), body, "", "v" + std::to_string(files++));
    for (const auto& q : queries) {
      SCOPED_TRACE(entry.path().filename().string() + " " + q.pattern);
      const auto ours = search(view, q.pattern, q.regex, q.case_sensitive);
      const auto theirs = ripgrep_hits(view.file->path(), q.flags, q.pattern);
      // The search lists at most 10,000 hits, so rg's list is cut to its first 10,000 before the
      // comparison.
      EXPECT_EQ(hits_of(ours), std::vector<Hit>(theirs.begin(), theirs.begin() + std::min<std::size_t>(theirs.size(), 10'000)));
    }
  }
  // Only files that were searched count, so at least six must get past the size and binary checks.
  EXPECT_GT(files, 5);
}

}  // namespace
}  // namespace corvanite
