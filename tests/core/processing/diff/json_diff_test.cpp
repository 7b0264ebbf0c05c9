// Ignore paths (their language, errors and removal), key sorting, the structural walk
// with its paths and previews, and the pretty text, checked as tables and against jq and
// Python's lower-casing.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/processing/diff/compact_json.h"
#include "core/processing/diff/ignore_path.h"
#include "core/processing/diff/json_structural_diff.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

//! The shared corpus of real-world inputs beside the source tree.
std::filesystem::path corpus_dir() { return std::filesystem::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus"; }

// For text that must parse: the value is moved out right after the check, so the refusal tests
// call CompactJson::parse themselves. A failure names the text and the parser's error.
CompactJson parse(std::string_view text) {
  auto doc = CompactJson::parse(text);
  EXPECT_TRUE(doc.has_value()) << text << ": " << (doc ? "" : doc.error());
  return std::move(*doc);
}

// Writes the value from its root without spaces, so one string comparison covers content and
// member order together.
std::string compact(const CompactJson& doc) {
  std::string out;
  doc.write_compact(doc.root(), out);
  return out;
}

// Collects the command's standard output until the pipe ends. The exit status is dropped and a
// pipe that fails to open gives an empty string, so callers see a failed tool as missing or
// different text.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

// Runs each entry through parse_ignore_path and compares either the full segment list or the exact
// error wording.
TEST(IgnorePathTest, ParsesEntriesAndWordsItsErrors) {
  using K = PathSegmentKind;
  // An empty error marks an entry that must parse; otherwise the segments are left empty and are
  // not compared.
  struct Case {
    std::string entry;
    std::vector<PathSegment> segments;
    std::string error;
  };
  // A bare name, or one behind a dot, starts with a Descendant segment and so applies at any
  // depth, while `$.` ties the path to the root: `Date` gives Descendant then Key "date", `$.Date`
  // gives the Key alone. Keys come out lower-cased. Quotes turn `*` into a plain key instead of a
  // wildcard. An index may have spaces and a plus sign, but 18446744073709551616, which is 2 to
  // the power 64, is one more than 64 unsigned bits hold and is refused.
  const std::vector<Case> cases = {
      {"Date", {{K::Descendant, "", 0}, {K::Key, "date", 0}}, ""},
      {"$.Date", {{K::Key, "date", 0}}, ""},
      {".a.b", {{K::Descendant, "", 0}, {K::Key, "a", 0}, {K::Key, "b", 0}}, ""},
      {"..id", {{K::Descendant, "", 0}, {K::Key, "id", 0}}, ""},
      {"$..id", {{K::Descendant, "", 0}, {K::Key, "id", 0}}, ""},
      {"$[0].data['User Id']", {{K::Index, "", 0}, {K::Key, "data", 0}, {K::Key, "user id", 0}}, ""},
      {"$[ +7 ]", {{K::Index, "", 7}}, ""},
      {"$.items[*]", {{K::Key, "items", 0}, {K::Wildcard, "", 0}}, ""},
      {"$.meta.*", {{K::Key, "meta", 0}, {K::Wildcard, "", 0}}, ""},
      {"$['*']", {{K::Key, "*", 0}}, ""},
      {"$[\"it's\"]", {{K::Key, "it's", 0}}, ""},
      {"$.a b .c", {{K::Key, "a b", 0}, {K::Key, "c", 0}}, ""},
      {"$.ÄRGER", {{K::Key, "ärger", 0}}, ""},
      {"$", {}, "the path must name a field"},
      {"$..", {}, "expected a field name after `..`"},
      {"a..", {}, "expected a field name after `..`"},
      {"$.a.", {}, "expected a field name after `.`"},
      {".", {}, "expected a field name"},
      {"$[-1]", {}, "`[-1]` is not an index, `*` or a quoted name"},
      {"[-1]", {}, "`[-1]` is not an index, `*` or a quoted name"},
      {"$[]", {}, "`[]` is not an index, `*` or a quoted name"},
      {"$[+]", {}, "`[+]` is not an index, `*` or a quoted name"},
      {"$[18446744073709551616]", {}, "`[18446744073709551616]` is not an index, `*` or a quoted name"},
      {"$[0", {}, "missing `]`"},
      {"$['a'x]", {}, "missing `]`"},
      {"$['it\\'s']", {}, "missing `]`"},
      {"$['abc", {}, "missing closing quote"},
      {"$a", {}, "unexpected `a` (use `.name` or `[0]`)"},
      {"$é", {}, "unexpected `é` (use `.name` or `[0]`)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto parsed = parse_ignore_path(c.entry);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(parsed->segments, c.segments);
      // The segments are lower-cased, yet the text keeps the user's own spelling.
      EXPECT_EQ(parsed->text, c.entry);
    } else {
      // Stops the test before error() is read from a result that holds a value.
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

// Removes the paths from a parsed body and checks both what is left and how many values each path
// took.
TEST(IgnorePathTest, RemovesWhatThePathNamesAndCountsIt) {
  // The removed counts stand in the order of the paths, one per path, with 0 for a path that
  // matched nothing.
  struct Case {
    std::string json;
    std::vector<std::string> paths;
    std::string expected;
    std::vector<std::uint32_t> removed;
  };
  // In the first row the count is 4: `Date` at the top, `date` and `DATE` inside `a`, and `date`
  // in the object within the array. Containers stay behind when emptied, as `[]` or `{}`. A step
  // that does not fit the value, such as a name on an array, an index on an object or an index
  // past the end, removes nothing and is no error.
  const std::vector<Case> cases = {
      // A bare name removes that member at every depth, in any letter case.
      {R"({"Date":1,"a":{"date":2,"DATE":3,"x":[{"date":4}]}})", {"date"}, R"({"a":{"x":[{}]}})", {4}},
      {R"({"date":1,"a":{"date":2}})", {"$.date"}, R"({"a":{"date":2}})", {1}},
      {R"({"a":[1,2,3]})", {"$.a[1]"}, R"({"a":[1,3]})", {1}},
      {R"({"a":[1,2,3]})", {"$.a[*]"}, R"({"a":[]})", {3}},
      {R"({"m":{"x":1,"y":2},"n":1})", {"$.m.*"}, R"({"m":{},"n":1})", {2}},
      {R"({"a":[1,2]})", {"$.a[5]", "$.b", "$.a.x", "$[0]"}, R"({"a":[1,2]})", {0, 0, 0, 0}},
      // The first path takes the member; the second finds nothing left.
      {R"({"a":1,"b":2})", {"$.a", "a"}, R"({"b":2})", {1, 0}},
      {R"([{"id":1,"v":2},{"id":3}])", {"$[*].id"}, R"([{"v":2},{}])", {2}},
      {R"({"user id":1,"Ärger":2})", {"$['USER ID']", "ärger"}, R"({})", {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::vector<IgnorePath> paths;
    // The result is dereferenced unchecked, so the paths in this table have to be valid entries.
    for (const auto& p : c.paths) paths.push_back(*parse_ignore_path(p));
    const CompactJson original = parse(c.json);
    const NormalizedJson out = normalize_json_body(original, paths, false);
    EXPECT_EQ(compact(out.value), c.expected);
    EXPECT_EQ(out.removed, c.removed);
    EXPECT_EQ(compact(original), compact(parse(c.json)));  // the prepared value stays whole
  }
}

// Uses Python's str.lower() as the reference. The same names go to the script through a file and
// to unicode_lower directly, and the two joined outputs must be equal byte for byte.
TEST(IgnorePathTest, LowerCasingAgreesWithPython) {
  // These are letters where a simple one-to-one mapping falls short: `İ` lowers to `i` plus a
  // combining dot, a `Σ` at the end of a word becomes `ς` and not `σ`, and `𐐀` lies outside the
  // Basic Multilingual Plane.
  const std::vector<std::string> names = {"ÄÖÜ", "İstanbul", "ΣΊΣΥΦΟΣ", "Straße", "ǅungla", "ＡＢＣ", "Ꭰꭰ", "𐐀𐐁", "MiXeD_123"};
  testing::TempDir dir;
  const auto input = dir.path() / "names.txt";
  {
    // The stream lives in its own block so that it is flushed and closed before Python opens the
    // file.
    std::ofstream out(input, std::ios::binary);
    for (const auto& n : names) out << n << '\n';
  }
  // The script strips the line feed before lowering and print puts it back, which is why the loop
  // below adds one line feed per name.
  const std::string script = "import sys\nfor line in open(sys.argv[1], encoding='utf-8'):\n  print(line.rstrip('\\n').lower())\n";
  const auto script_path = dir.path() / "lower.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // when the command starts.
  std::ofstream(script_path) << script;
  const std::string python = run_command("python3 " + script_path.string() + " " + input.string());
  std::string ours;
  for (const auto& n : names) ours += unicode_lower(n) + "\n";
  EXPECT_EQ(ours, python);
}

// Walks two parsed values from their roots and checks the listed changes, in order, together with
// the totals.
TEST(StructuralDiffTest, WalkListsChangesWithPathsAndPreviews) {
  // The counts read added, removed, modified, unchanged; the fifth number is 0 in all rows here.
  struct Case {
    std::string left;
    std::string right;
    std::vector<StructuralChange> changes;
    DiffCounts counts;
  };
  const auto M = DiffKind::Modified;
  const auto A = DiffKind::Added;
  const auto R = DiffKind::Removed;
  // Arrays are compared by position: in `[1,2,3]` against `[1,3]`, index 1 changes from 2 to 3 and
  // index 2 is removed, although the 3 only moved. Objects are matched by name, so a new member
  // order changes nothing, and an equal pair counts once as a whole. Numbers differ when written
  // as 1 and 1.0, but -0 equals 0. A preview writes an array of 8 numbers in full and shortens 9
  // to a count; an object holding another container is shortened too.
  const std::vector<Case> cases = {
      {"[1,2,3]", "[1,3]", {{"$[1]", M, "2", "3"}, {"$[2]", R, "3", std::nullopt}}, {0, 1, 1, 1, 0}},
      {R"({"a":1})", R"({"a":"1"})", {{"$.a", M, "1", "\"1\""}}, {0, 0, 1, 0, 0}},
      {R"({"a":1})", R"({"a":1.0})", {{"$.a", M, "1", "1.0"}}, {0, 0, 1, 0, 0}},
      {R"({"a":1,"b":[]})", R"({"b":[],"a":1})", {}, {0, 0, 0, 1, 0}},
      {R"({"a":{}})", R"({"a":[]})", {{"$.a", M, "{}", "[]"}}, {0, 0, 1, 0, 0}},
      {R"([{"data":{"user id":1}}])", R"([{"data":{"user id":2}}])", {{"$[0].data['user id']", M, "1", "2"}},
       {0, 0, 1, 0, 0}},
      {R"({"it's":1,"*":2,"a.b":3})", R"({})",
       {{"$['it\\'s']", R, "1", std::nullopt}, {"$['*']", R, "2", std::nullopt}, {"$['a.b']", R, "3", std::nullopt}},
       {0, 3, 0, 0, 0}},
      {R"({})", R"({"n":[1,2,3,4,5,6,7,8,9]})", {{"$.n", A, std::nullopt, "[…] 9 items"}}, {1, 0, 0, 0, 0}},
      {R"({})", R"({"n":[1,2,3,4,5,6,7,8]})", {{"$.n", A, std::nullopt, "[1,2,3,4,5,6,7,8]"}}, {1, 0, 0, 0, 0}},
      {R"({})", R"({"o":{"a":[1]}})", {{"$.o", A, std::nullopt, "{…} 1 keys"}}, {1, 0, 0, 0, 0}},
      {R"({})", R"({"o":{"a":1,"b":null}})", {{"$.o", A, std::nullopt, "{\"a\":1,\"b\":null}"}}, {1, 0, 0, 0, 0}},
      {R"({"i":-0})", R"({"i":0})", {}, {0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left + " vs " + c.right);
    const CompactJson l = parse(c.left);
    const CompactJson r = parse(c.right);
    StructuralDiffCollector collector;
    // One string serves the whole walk as its current path. It starts at the root.
    std::string path = "$";
    diff_json_values(l, l.root(), r, r.root(), path, collector);
    // The walk must take off again whatever it appended for a member or an index; a leftover piece
    // would corrupt the paths of the siblings that follow.
    EXPECT_EQ(path, "$");
    EXPECT_EQ(collector.counts, c.counts);
    // Equal sizes are required before the loop indexes both lists.
    ASSERT_EQ(collector.changes.size(), c.changes.size());
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
      EXPECT_EQ(collector.changes[i].path, c.changes[i].path);
      EXPECT_EQ(collector.changes[i].kind, c.changes[i].kind);
      EXPECT_EQ(collector.changes[i].left, c.changes[i].left);
      EXPECT_EQ(collector.changes[i].right, c.changes[i].right);
    }
  }
}

// Covers two limits: the length of one preview and the number of changes kept in the list.
TEST(StructuralDiffTest, PreviewsAreCutTo120CharactersAndListsTo2000) {
  const std::string long_text(200, 'x');
  const CompactJson s = parse("\"" + long_text + "\"");
  const std::string preview = preview_json_value(s, s.root());
  // The JSON text has 202 characters with its quotes. The preview keeps the opening quote and 118
  // letters, and the ellipsis makes 120; the closing quote is lost.
  EXPECT_EQ(preview, "\"" + std::string(118, 'x') + "…");

  std::string left = "{", right = "{";
  // Member i holds i on the left and i + 1 on the right, so all 2500 members differ. The comma
  // goes before each member except the first.
  for (int i = 0; i < 2500; ++i) {
    left += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
    right += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i + 1);
  }
  const CompactJson l = parse(left + "}");
  const CompactJson r = parse(right + "}");
  StructuralDiffCollector collector;
  std::string path = "$";
  diff_json_values(l, l.root(), r, r.root(), path, collector);
  // The list stops at 2000 entries while the count goes on to 2500. The last entry is k1999, so
  // the first changes in walk order are the ones kept.
  EXPECT_EQ(collector.changes.size(), 2000u);
  EXPECT_EQ(collector.counts.modified, 2500u);
  EXPECT_EQ(collector.changes.back().path, "$.k1999");
}

TEST(CompactJsonTest, RefusesBadTextAndDeepNesting) {
  // Among these are a leading zero, a raw control byte inside a string, a byte that is not UTF-8,
  // half a surrogate pair and a second value after the first.
  const std::vector<std::string> bad = {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "\"\\x\"", "\"\x01\"", "\"\xff\"",
                                        "\"\\ud800\"", "[] []", "tru"};
  for (const auto& text : bad) EXPECT_FALSE(CompactJson::parse(text).has_value()) << text;
  EXPECT_TRUE(CompactJson::parse(std::string(128, '[') + std::string(128, ']')).has_value());
  // 128 open brackets still parse; the 129th is refused, and the error's column points at it.
  auto deep = CompactJson::parse(std::string(129, '[') + std::string(129, ']'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
  // A repeated name keeps its first place and its last value.
  EXPECT_EQ(compact(parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
  // Escapes are decoded and the surrogate pair becomes one character, while the line feed is
  // escaped again on output. The largest unsigned and the smallest signed 64-bit integers keep all
  // their digits. 1e400 is beyond the range of a double and is written as null.
  EXPECT_EQ(compact(parse(R"(["\u00e9\ud83d\ude00\n",18446744073709551615,-9223372036854775808,1e400])")),
            "[\"é😀\\n\",18446744073709551615,-9223372036854775808,null]");
}

//! The sorted pretty text has the lines of `jq -S --indent 2 .`, numbers aside: jq
//! rewrites them (1.0 as 1.0, 1e2 as 100), so lines holding numbers are compared by count.
TEST(CompactJsonTest, SortedPrettyTextMatchesJq) {
  if (!std::filesystem::exists(corpus_dir())) GTEST_SKIP() << "no corpus at " << corpus_dir();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus_dir())) {
    if (entry.is_regular_file() && entry.path().extension() == ".json" && entry.file_size() < 2'000'000) {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order; sorting makes the 40 files kept below the same ones on
  // each run over the same corpus.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  if (files.size() > 40) files.resize(40);  // enough shapes; jq starts once per file
  std::size_t compared = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto doc = CompactJson::parse(text);
    // A file our parser refuses is passed over, as is one for which jq prints nothing; both texts
    // are needed for a comparison.
    if (!doc) continue;
    const std::string jq = run_command("jq -S --indent 2 . '" + file.string() + "' 2>/dev/null");
    if (jq.empty()) continue;
    // Must come before the text is made, since `jq -S` sorts the keys of its output.
    doc->sort_keys();
    const std::string ours = pretty_json_text(*doc);
    // Splits without keeping the line feeds, so a text with a final line feed and one without it
    // give the same list.
    auto lines = [](const std::string& s) {
      std::vector<std::string> out;
      std::size_t start = 0;
      while (start < s.size()) {
        auto nl = s.find('\n', start);
        if (nl == std::string::npos) nl = s.size();
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
      }
      return out;
    };
    const auto a = lines(ours);
    const auto b = lines(jq);
    // Besides being a check, this keeps b[i] within range in the loop below.
    ASSERT_EQ(a.size(), b.size()) << file;
    // A number ends its line (before a comma); only what stands before it is compared.
    auto without_number = [](std::string line) {
      if (line.ends_with(',')) line.pop_back();
      // For `  "n": 1.50,` the comma goes first, the last word is then `1.50`, and the line is cut
      // to `  "n": `. A line with no space has npos here, and npos + 1 wraps to 0, so a lone
      // number leaves an empty line.
      const std::size_t space = line.rfind(' ');
      const std::string last = line.substr(space == std::string::npos ? 0 : space + 1);
      if (!last.empty() && (last[0] == '-' || (last[0] >= '0' && last[0] <= '9'))) line.resize(space + 1);
      return line;
    };
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(without_number(a[i]), without_number(b[i])) << file << " line " << i;
    ++compared;
  }
  // Files can be skipped in two places above, so a minimum of four real comparisons is demanded;
  // with a corpus present but no jq, the test fails here.
  EXPECT_GT(compared, 3u);
}

}  // namespace
}  // namespace corvanite
