// Views against independent tools: JSON views have the lines of `jq --indent 2 .`
// (up to the number and string tokens jq rewrites) and parse to the body's value; XML
// views parse with python's xml.etree to the body's tree.

#include <cstdio>
#include <random>

#include "core/jsonpath/evaluate.h"
#include "core/jsonpath/parser.h"
#include "core/processing/large_body/json_walk.h"
#include "core/processing/large_body/view_store.h"
#include "core/reader/json_parser.h"
#include "tests/core/processing/large_body/view_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Returns the wait status from pclose, not the plain exit code, so the callers only test it for
// zero, which means a normal exit with code 0. A pipe that can't be opened gives -1, which those
// tests also take as a failure.
int run_status(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[65536];
  // The output is read to its end even when out is null. Closing the pipe early could end a
  // command that still writes, and its status would then no longer be its own.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
    if (out) out->append(buf, n);
  return ::pclose(pipe);
}

// Splits at LF and keeps empty pieces, so a text with n line feeds gives n + 1 lines: "a\n" gives
// "a" and "", and an empty text gives one empty line.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    const auto lf = s.find('\n', pos);
    out.push_back(s.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos));
    if (lf == std::string::npos) break;
    pos = lf + 1;
  }
  return out;
}

//! The line with every string token replaced by S and every number by N.
std::string skeleton(const std::string& line) {
  // Only punctuation, spaces and literals such as true survive, so lines are compared by layout
  // alone. For example, the line "k0": -0.0, becomes S: N, with its indentation kept.
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '"') {
      // A backslash skips the character after it, so an escaped quote doesn't end the token. In a
      // token cut off after a backslash j can pass the end of the line; both loops test against
      // size(), so nothing is read there.
      std::size_t j = i + 1;
      while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2 : 1;
      out += 'S';
      i = j + 1;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i + 1;
      while (j < line.size() && std::string_view("0123456789.eE+-").find(line[j]) != std::string_view::npos) ++j;
      out += 'N';
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

//! Compares a body's view with jq's; empty when they agree.
std::string compare_with_jq(const fs::path& dir, const std::string& body, const std::string& name) {
  // The checks run from coarse to fine: the kind of view, the number of lines, the layout of each
  // line, then the parsed values. The first failure is returned as text, so a caller's EXPECT_EQ
  // with "" prints the reason.
  const ResponseView view = testing::build_view(dir, body, "application/json", name);
  if (view.info.kind != ViewKind::Json) return "not a JSON view: " + (view.info.notes.empty() ? "" : view.info.notes[0]);
  const std::string ours = read_file(view.file->path());
  const fs::path input = dir / (name + ".json");
  std::ofstream(input, std::ios::binary) << body;
  std::string theirs;
  if (run_status("jq --indent 2 . '" + input.string() + "'", &theirs) != 0) return "jq refused it";
  // jq ends its output with a line feed. Left in place, split_lines would make one more empty line
  // of it and the line counts would differ.
  if (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
  const auto a = split_lines(ours), b = split_lines(theirs);
  if (a.size() != b.size()) return "line counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && skeleton(a[i]) != skeleton(b[i])) return "line " + std::to_string(i) + ": " + a[i] + " | " + b[i];
  }
  auto parsed_view = reader::parse_json_value(ours);
  // The body is parsed without a leading byte order mark, which is three bytes in UTF-8. The
  // view's text is parsed as it stands.
  auto parsed_body = reader::parse_json_value(body.starts_with("\xEF\xBB\xBF") ? body.substr(3) : body);
  if (!parsed_view || !parsed_body) return "does not parse";
  if (!jsonpath::values_equal(*parsed_view, *parsed_body)) return "the view's value differs from the body's";
  return "";
}

//! A random document: nesting, empty containers, escapes, non-ASCII text, numbers of
//! every form.
std::string random_json(std::mt19937& rng, int depth) {
  // Past depth 4 only kinds 0 to 3 are drawn, which don't recurse, so the recursion ends at depth
  // 5 at the latest. With up to four children at each level the documents stay small.
  const int kind = std::uniform_int_distribution<int>(0, depth > 4 ? 3 : 6)(rng);
  static const char* strings[] = {R"("plain")", R"("esc \" \\ \/ \n \u00e9 \ud83d\ude00")", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"",
                                  R"("{[,:]}")", R"("")"};
  static const char* numbers[] = {"0", "-12", "3.25", "1e5", "-0.0", "12345678901234567890", "1.5E-7", "100.0"};
  switch (kind) {
    // The upper bounds here and in the next case are the last indexes of the two tables, 4 for
    // five strings and 7 for eight numbers. They must change along with the tables.
    case 0: return strings[std::uniform_int_distribution<int>(0, 4)(rng)];
    case 1: return numbers[std::uniform_int_distribution<int>(0, 7)(rng)];
    case 2: return std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? "null" : "true";
    // The white space inside these empty containers, like the tabs, spaces and CRLF added in the
    // cases below, is there for the formatter to drop: the view's lines must match jq's whatever
    // the spacing of the input.
    case 3: return std::uniform_int_distribution<int>(0, 1)(rng) ? "[ ]" : "{\n}";
    case 4:
    case 5: {
      std::string out = "{";
      const int n = std::uniform_int_distribution<int>(1, 4)(rng);
      // Keys are numbered within their object, k0 to k3, so none occurs twice. jq keeps one value
      // for a repeated key, which would make the line counts differ.
      for (int i = 0; i < n; ++i)
        out += (i ? " , " : "") + std::string("\"k") + std::to_string(i) + "\"\t:" + random_json(rng, depth + 1);
      return out + "}";
    }
    default: {
      std::string out = "[\r\n";
      const int n = std::uniform_int_distribution<int>(1, 4)(rng);
      for (int i = 0; i < n; ++i) out += (i ? "," : "") + random_json(rng, depth + 1);
      return out + "]";
    }
  }
}

TEST(ResponseViewOracleTest, JsonViewsHaveTheLinesOfJq) {
  if (run_status("command -v jq >/dev/null") != 0) GTEST_SKIP() << "jq is not installed";
  testing::TempDir tmp;
  int checked = 0;
  for (const auto& entry : fs::directory_iterator("/work/shared/corpus/har")) {
    const std::string text = read_file(entry.path());
    auto har = reader::parse_json_value(text);
    if (!har) continue;
    // Each corpus file is checked whole, then each response body inside it that is a JSON text.
    // Bodies without any bracket, such as a bare number, are left out.
    std::vector<std::string> bodies = {text};
    if (const auto* log = har->find("log"); log && log->find("entries")) {
      for (const auto& e : log->find("entries")->items) {
        const auto* response = e.find("response");
        const auto* content = response ? response->find("content") : nullptr;
        const auto* body = content ? content->find("text") : nullptr;
        if (body && body->is_string() && reader::parse_json_value(body->text) &&
            (body->text.find('{') != std::string::npos || body->text.find('[') != std::string::npos))
          bodies.push_back(body->text);
      }
    }
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      // checked runs on across the corpus files, so each body gets view and input names of its own
      // in the shared folder. It also feeds the count tested at the end.
      const std::string name = "h" + std::to_string(checked++);
      SCOPED_TRACE(entry.path().filename().string() + " body " + std::to_string(i));
      EXPECT_EQ(compare_with_jq(tmp.path(), bodies[i], name), "");
    }
  }
  // The fixed seed makes a run repeat the same documents with the same standard library, and the
  // trace prints the body that failed.
  std::mt19937 rng(4242);
  for (int i = 0; i < 60; ++i) {
    const std::string body = random_json(rng, 0);
    SCOPED_TRACE(body);
    EXPECT_EQ(compare_with_jq(tmp.path(), body, "g" + std::to_string(i)), "");
  }
  // The random documents don't count here. Without this line a corpus with few readable bodies
  // would let the test pass with little compared.
  EXPECT_GT(checked, 20);
}

TEST(ResponseViewOracleTest, XmlViewsParseToTheBodysTree) {
  if (run_status("command -v python3 >/dev/null") != 0) GTEST_SKIP();
  testing::TempDir tmp;
  const std::string bodies[] = {
      "<?xml version=\"1.0\"?><a><b>x</b></a>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE note [<!ENTITY w \"world\">]>\n<!-- c -->"
      "<note id='1' x=\"a>b\"><to>  Tove  </to><?pi data?><![CDATA[ <raw> & ]]><empty/><e a=\"1\" /><t>a &amp; b &#233;</t>"
      "<deep><deeper><deepest>caf\xC3\xA9</deepest></deeper></deep>tail text</note>",
      "\xEF\xBB\xBF<r>\n  <i>1</i>\n  <i>2</i>\n</r>",
  };
  const std::string oracle = (fs::path(CORVANITE_SOURCE_DIR) / "tests/core/processing/large_body/xml_tree_oracle.py").string();
  int n = 0;
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    // The view takes its name from n before n is raised two lines below, so view and original
    // share a number: x0 goes with x0.xml.
    const ResponseView view = testing::build_view(tmp.path(), body, "application/xml", "x" + std::to_string(n));
    ASSERT_EQ(view.info.kind, ViewKind::Xml) << (view.info.notes.empty() ? "" : view.info.notes[0]);
    const fs::path original = tmp.path() / ("x" + std::to_string(n++) + ".xml");
    std::ofstream(original, std::ios::binary) << body;
    std::string out;
    EXPECT_EQ(run_status("python3 '" + oracle + "' '" + original.string() + "' '" + view.file->path().string() + "' 2>&1", &out), 0)
        << out << read_file(view.file->path());
  }
  // The four-line example, and folds of every element that spans lines.
  const ResponseView example = testing::build_view(tmp.path(), bodies[0], "", "example");
  EXPECT_EQ(read_file(example.file->path()), "<?xml version=\"1.0\"?>\n<a>\n  <b>x</b>\n</a>");
  EXPECT_EQ(example.folds, (std::vector<ViewFold>{{1, 3}}));
}

TEST(ResponseViewOracleTest, HostileTextsNeverCrash) {
  testing::TempDir tmp;
  const std::string texts[] = {
      std::string(1'000'000, '['),
      R"({"a":1,"b":[true,{ }],"c":{}})",
      "<?xml version=\"1.0\"?><a><b>x</b></a>",
      R"(["a\"b\\",",{"])",
  };
  int n = 0;
  for (const auto& text : texts) {
    // Short texts are cut at every length from empty to whole. The million brackets are cut in
    // steps of 99,991, which gives 11 lengths from 0 to 999,910 and keeps the test quick.
    for (std::size_t cut = 0; cut <= text.size(); cut += text.size() > 1000 ? 99'991 : 1) {
      const std::string part = text.substr(0, cut);
      for (const char* type : {"application/json", "application/xml", ""}) {
        // Seven names are used in turn, so views are also built under names that earlier ones had.
        // Malformed or cut input must still give a view; an error counts as a failure here.
        auto view = format_view_text(tmp.path(), "h" + std::to_string(n++ % 7), part, type);
        ASSERT_TRUE(view) << view.error().message << " cut " << cut << " " << type;
      }
    }
  }
  // Valid but a million deep: its pretty text would be terabytes, so the raw text is shown.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  auto deep_view = format_view_text(tmp.path(), "deep", deep, "application/json");
  ASSERT_TRUE(deep_view) << deep_view.error().message;
  EXPECT_EQ(deep_view->info.kind, ViewKind::Text);
  EXPECT_EQ(deep_view->info.notes, std::vector<std::string>{"Nested too deeply to show formatted; showing the raw text."});
  EXPECT_EQ(deep_view->info.byte_size, deep.size());
  EXPECT_EQ(deep_view->info.line_count, 1u);
  // The text has no line feed, so its only line starts at byte 0.
  EXPECT_EQ(deep_view->line_index, std::vector<std::uint64_t>{0});
  EXPECT_TRUE(deep_view->folds.empty());
  // The raw walk and the query parser on a million `[`.
  const std::string brackets(1'000'000, '[');
  auto skipped = skip_json_value(brackets, 0);
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message, "Unbalanced JSON");
  // Both queries nest a million deep. They must come back as parse failures; running out of stack
  // would end the whole test program.
  EXPECT_FALSE(jsonpath::parse_query("$" + brackets));
  EXPECT_FALSE(jsonpath::parse_query("$[?" + brackets));
}

}  // namespace
}  // namespace corvanite
