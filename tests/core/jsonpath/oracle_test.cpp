// Our evaluator against the reference implementation (jsonpath-rfc9535 under node) on
// real documents from the shared corpus, with fixed queries and random ones built from
// each document's own member names and string values.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/jsonpath/evaluate.h"
#include "core/jsonpath/parser.h"
#include "core/jsonpath/value_text.h"
#include "core/reader/json_parser.h"
#include "tests/support/temp_dir.h"

namespace corvanite::jsonpath {
namespace {

namespace fs = std::filesystem;

// Compares our JSONPath results with those of a node script, and checks the parser alone in two
// smaller tests. The comparison first gathers documents and queries, writes them all to one cases
// file, runs the script once, and then walks its answers in step with the parsed documents. Query
// `q` of document `d` must keep the same place on both sides, so the containers are filled
// together and never reordered afterwards. Where node, the package or the corpus decides the
// outcome, our evaluator is judged only against what the script printed.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Returns what the command wrote to standard output, or an empty string when the pipe cannot be
// opened. Each read appends exactly the `n` bytes received, so zero bytes in the output are kept.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// Walks the whole document and adds to both sets, so the caller passes them in empty. Only strings
// under 40 bytes are taken, which keeps the generated queries short; member names have no such
// limit.
void collect_names(const reader::Value& v, std::set<std::string>& keys, std::set<std::string>& strings) {
  if (v.is_object()) {
    for (const auto& m : v.members) {
      keys.insert(m.key);
      collect_names(m.value, keys, strings);
    }
  } else if (v.is_array()) {
    for (const auto& item : v.items) collect_names(item, keys, strings);
  } else if (v.is_string() && v.text.size() < 40) {
    strings.insert(v.text);
  }
}

// Goes through the JSON writer so that quotes, backslashes and control characters in a name are
// escaped; put between plain quotes, such a name would end the selector early.
std::string quoted(const std::string& s) {
  reader::Value v = reader::Value::of_string(s);
  return compact_json(v);
}

//! Random queries over the document's own names: member chains, wildcards, indexes,
//! slices, descendants and filters with comparisons and the five functions.
std::vector<std::string> random_queries(const reader::Value& doc, std::mt19937& rng, int count) {
  // The sets drop duplicates and sort, so a given random index picks the same name on every run
  // over the same document.
  std::set<std::string> key_set, string_set;
  collect_names(doc, key_set, string_set);
  const std::vector<std::string> keys(key_set.begin(), key_set.end());
  const std::vector<std::string> strings(string_set.begin(), string_set.end());
  auto pick = [&](const std::vector<std::string>& from) {
    // An empty list must not reach the distribution, as `size() - 1` would wrap round to the
    // largest size_t. The stand-by name `x` still gives a query that parses.
    return from.empty() ? std::string("x") : from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  auto name = [&] { return "[" + quoted(pick(keys)) + "]"; };
  auto filter = [&]() -> std::string {
    switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
      case 0: return "?@" + name();
      case 1: return "?@" + name() + " == " + quoted(pick(strings));
      case 2: return "?length(@) > 2";
      case 3: return "?count(@.*) >= 2 && !@" + name();
      case 4: return "?match(@" + name() + ", 'a.*')";
      case 5: return "?search(@, " + quoted(pick(strings).substr(0, 3)) + ")";
      case 6: return "?@" + name() + " < 3 || @" + name() + " >= 'm'";
      default: return "?value(@..*) != null";
    }
  };
  std::vector<std::string> out;
  for (int q = 0; q < count; ++q) {
    std::string text = "$";
    const int segments = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int s = 0; s < segments; ++s) {
      // Cases 0 and 1 share a branch, so a plain member step comes up in 2 of 9 draws and each
      // other kind in 1 of 9. Draws of 0, 5 and 2, for example, give `$["log"][1:3][*]` when `log`
      // is the name picked.
      switch (std::uniform_int_distribution<int>(0, 8)(rng)) {
        case 0:
        case 1: text += name(); break;
        case 2: text += "[*]"; break;
        case 3: text += ".." + name(); break;
        case 4: text += "[" + std::to_string(std::uniform_int_distribution<int>(-3, 3)(rng)) + "]"; break;
        case 5: text += "[1:3]"; break;
        case 6: text += "[::-1]"; break;
        case 7: text += "[" + filter() + "]"; break;
        default: text += "[" + quoted(pick(keys)) + "," + quoted(pick(keys)) + "]"; break;
      }
    }
    out.push_back(text);
  }
  return out;
}

TEST(JsonPathOracleTest, CorpusDocumentsAgreeWithTheReference) {
  const fs::path root(CORVANITE_SOURCE_DIR);
  if (!fs::exists(root / "ui/node_modules/jsonpath-rfc9535")) GTEST_SKIP() << "run npm install in ui/";
  std::vector<fs::path> documents;
  for (const char* dir : {"/work/shared/corpus/har", "/work/shared/corpus/openapi"}) {
    std::error_code ec;
    // With the error code passed, a directory that cannot be opened gives an empty loop instead of
    // an exception, and the test can then skip.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const auto ext = e.path().extension();
      if ((ext == ".har" || ext == ".json") && fs::file_size(e.path()) < 600'000) documents.push_back(e.path());
    }
  }
  // Directory order is unspecified, and one generator serves all documents in turn, so without
  // sorting the fixed seed would not give each document the same queries again.
  std::sort(documents.begin(), documents.end());
  if (documents.empty()) GTEST_SKIP() << "no corpus documents";

  const std::vector<std::string> fixed = {
      "$", "$.*", "$..*", "$.log.entries[*].request.method", "$..url", "$.log.entries[-1:]",
      "$..headers[?@.name == 'Content-Type'].value", "$..[?length(@) == 0]", "$.paths.*.*.responses[*]",
      "$..[?@.required]", "$..*[0,1]", "$.log.entries[?count(@.request.headers[*]) > 3].startedDateTime"};
  std::mt19937 rng(20240917);
  nlohmann::json cases = nlohmann::json::array();
  std::vector<reader::Value> docs;
  std::vector<std::vector<std::string>> queries;
  for (const auto& path : documents) {
    auto doc = reader::parse_json_value(read_text(path));
    // A document our reader refuses is left out of `cases`, `docs` and `queries` alike, which
    // keeps the script's answers aligned with the last two.
    if (!doc) continue;
    auto qs = fixed;
    for (auto& q : random_queries(*doc, rng, 40)) qs.push_back(std::move(q));
    // Copies `qs`, so it has to come before the move into `queries` below.
    cases.push_back({{"document", path.string()}, {"queries", qs}});
    docs.push_back(std::move(*doc));
    queries.push_back(std::move(qs));
  }
  testing::TempDir tmp;
  const fs::path input = tmp.path() / "cases.json";
  // The temporary stream closes at the end of this statement, so the file is complete before node
  // opens it.
  std::ofstream(input) << cases.dump();
  const std::string script = (root / "tests/core/jsonpath/jsonpath_oracle.mjs").string();
  auto expected = reader::parse_json_value(run_command("node '" + script + "' '" + input.string() + "'"));
  ASSERT_TRUE(expected) << expected.error().message;
  ASSERT_EQ(expected->items.size(), docs.size());

  std::size_t compared = 0;
  for (std::size_t d = 0; d < docs.size(); ++d) {
    for (std::size_t q = 0; q < queries[d].size(); ++q) {
      SCOPED_TRACE(documents[d].filename().string() + " " + queries[d][q]);
      const reader::Value& want = expected->items[d].items[q];
      auto parsed = parse_query(queries[d][q]);
      // The script answers a query with an array of nodes, or with an object holding `invalid`
      // when it refused the query. Refusals are not counted in `compared`.
      if (want.is_object()) {
        EXPECT_FALSE(parsed) << "the reference refused it: " << want.find("invalid")->text;
        continue;
      }
      ASSERT_TRUE(parsed) << parsed.error().message;
      const NodeList got = evaluate(*parsed, docs[d]);
      bool same = got.size() == want.items.size();
      if (queries[d][q].find("..") == std::string::npos) {
        for (std::size_t i = 0; same && i < got.size(); ++i) same = values_equal(*got[i], want.items[i]);
      } else {
        // RFC 9535 leaves the order of descendants open beyond "parents before children";
        // ours is pre-order (the streamed walk's order), the reference's is not.
        std::multiset<std::string> ours, theirs;
        // Multisets keep duplicates, so a node selected twice must also appear twice in the
        // reference.
        for (const auto* v : got) ours.insert(compact_json(*v));
        for (const auto& v : want.items) theirs.insert(compact_json(v));
        same = ours == theirs;
      }
      std::string got_text;
      if (!same)
        for (std::size_t i = 0; i < got.size() && i < 5; ++i) got_text += compact_json(*got[i]).substr(0, 200) + "\n";
      EXPECT_TRUE(same) << got.size() << " nodes, the reference " << want.items.size() << "\n" << got_text;
      ++compared;
    }
  }
  // Each document brings 12 fixed and 40 random queries, 52 in all, so at least ten documents are
  // needed to pass 500.
  EXPECT_GT(compared, 500u);
}

TEST(JsonPathParserTest, SegmentsAndSelectorsAreVisible) {
  // Five segments: `.store`, `..book`, the bracket with four selectors, `['a b']` and `.*`. A
  // bracket counts as one segment however many selectors it holds.
  auto q = parse_query("$.store..book[0, -1, 1:3:2, ?@.price < 10]['a b'].*");
  ASSERT_TRUE(q) << q.error().message;
  ASSERT_EQ(q->segments.size(), 5u);
  EXPECT_FALSE(q->segments[0].descendant);
  EXPECT_EQ(q->segments[0].selectors[0].name, "store");
  EXPECT_TRUE(q->segments[1].descendant);
  EXPECT_EQ(q->segments[1].selectors[0].kind, SelectorKind::Name);
  const auto& list = q->segments[2].selectors;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].index, 0);
  EXPECT_EQ(list[1].index, -1);
  EXPECT_EQ(list[2].kind, SelectorKind::Slice);
  EXPECT_EQ(list[2].start, 1);
  EXPECT_EQ(list[2].end, 3);
  EXPECT_EQ(list[2].step, 2);
  EXPECT_EQ(list[3].kind, SelectorKind::Filter);
  EXPECT_EQ(q->segments[3].selectors[0].name, "a b");
  EXPECT_EQ(q->segments[4].selectors[0].kind, SelectorKind::Wildcard);
}

TEST(JsonPathParserTest, RefusesWhatIsNotAQuery) {
  // 9007199254740992 is 2^53, one more than the largest index allowed. `$['\'']x` has a valid
  // selector and then a stray letter, `\'` is no escape inside double quotes, and the lone byte
  // 0x80 is not valid UTF-8.
  for (const char* text : {"", "$.", " $", "$ ", "$[", "$[01]", "$[-0]", "$[9007199254740992]", "$[?@.a == 1 == 2]",
                           "$[?length(@.*) == 1]", "$[?count(1) == 1]", "$[?foo(@)]", "$[?1]", "$['\\'']x",
                           "$[\"\\'\"]", "$.a\x80"}) {
    EXPECT_FALSE(parse_query(text)) << text;
  }
  // Deeply nested filters are refused, never a stack overflow.
  std::string deep = "$[?";
  for (int i = 0; i < 100000; ++i) deep += "(";
  EXPECT_FALSE(parse_query(deep));
}

}  // namespace
}  // namespace corvanite::jsonpath
