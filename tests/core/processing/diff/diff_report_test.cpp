// The comparison of two sides as a whole: headers with globs, suggestions, timing rows,
// body modes and their notes in order, the report's JSON form, and the readers of the
// options and sources with their exact texts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/processing/diff/diff_responses.h"
#include "core/processing/diff/diff_rows.h"
#include "core/processing/diff/diff_source.h"
#include "core/processing/diff/prepare_body.h"
#include "core/reader/json_parser.h"

namespace corvanite {
namespace {

// Exercises the diff code on values built in memory, with no engine or storage behind it. Several
// tests go through compare(), which prepares both bodies, so settling whether each counts as JSON,
// text, XML or binary, and passes them with the two sides to diff_responses for a report and the
// texts to show. Others call a single stage directly: body preparation, header rows, timing rows,
// the serializer or the readers of options and sources. The tests share no state and can run in
// any order, and many of them walk a table of cases and pin messages word for word.
KeyValueRow header(std::string key, std::string value, bool enabled = true) {
  KeyValueRow row;
  row.key = std::move(key);
  row.value = std::move(value);
  row.enabled = enabled;
  return row;
}

// The defaults describe a successful JSON response, so a test names just what it varies. The body
// sits behind a shared pointer to a constant string, which lets a DiffSide be copied into a case
// table without copying a body of several megabytes.
DiffSide side(std::string body, std::vector<KeyValueRow> headers = {}, std::string content_type = "application/json",
              std::uint16_t status = 200) {
  DiffSide s;
  s.summary.label = "side";
  s.summary.status_code = status;
  s.summary.content_type = std::move(content_type);
  s.headers = std::move(headers);
  s.body = std::make_shared<const std::string>(std::move(body));
  return s;
}

// Preparation takes its content type from the summary, not from the header list, so a Content-Type
// header passed to side() has no say in the body mode. The names "Left" and "Right" come back as
// prefixes of the notes, as in "Left: not valid JSON".
DiffResult compare(const DiffSide& l, const DiffSide& r, const DiffOptions& options = {}) {
  const auto lp = prepare_diff_body("Left", *l.body, l.summary.content_type);
  const auto rp = prepare_diff_body("Right", *r.body, r.summary.content_type);
  return diff_responses(l, r, lp, rp, options);
}

TEST(DiffReportTest, PreparesEachBodyByItsBytesAndType) {
  // Xml is a kind of this test alone: the prepared body holds text in both cases and tells them
  // apart by is_xml.
  enum class Kind { Json, Text, Xml, Binary };
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    Kind kind;
    // No value means that no note may appear. The value "XML" is a marker, not a text to match: it
    // selects the looser check of prefix and suffix further down.
    std::optional<std::string> note;
  };
  // The two bytes of the last character fall at offsets 8191 and 8192, so a check of the first
  // 8192 bytes sees a lead byte without its continuation. That must not turn the body into a
  // binary one.
  std::string cut_utf8(8'191, 'a');
  cut_utf8 += "é";  // its second byte lies past the first 8192
  // Two quotes and kMaxDiffJsonBytes - 2 letters give a valid JSON string of exactly the limit.
  // The later case adds a space, which JSON allows after a value, so size alone decides between
  // the two outcomes.
  const std::string exact = "\"" + std::string(kMaxDiffJsonBytes - 2, 'j') + "\"";
  // A depth of 2 gives <a><a></a></a>. The markup is well formed at any depth, so a refusal can
  // come from the nesting alone; a depth of 1,000,000 makes 7 MB of tags, which must end in the
  // same note as 1,000.
  auto nested_xml = [](std::size_t depth) {
    std::string xml;
    for (std::size_t i = 0; i < depth; ++i) xml += "<a>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</a>";
    return xml;
  };
  // 1 MiB whose layout indents each of its 262,144 leaves by 400 bytes: past the printer's
  // bound of 16 times the body and 64 MiB.
  auto wide_xml = [] {
    // The 200 open elements add 1,400 bytes, while the leaves take 4 bytes each. Indented, the
    // leaves alone need 262,144 * 400 = 104,857,600 bytes, against 67,108,864 in 64 MiB.
    std::string xml;
    for (int i = 0; i < 200; ++i) xml += "<a>";
    for (int i = 0; i < 262'144; ++i) xml += "<b/>";
    for (int i = 0; i < 200; ++i) xml += "</a>";
    return xml;
  };
  // Bytes outrank the declared type: a NUL makes a body binary even under a JSON type, and a
  // leading brace makes it JSON with no type at all. A failed parse is noted when the type claimed
  // JSON, as for "nope", but stays silent for "[not json" under a plain type, where the bracket
  // was just a hint. The NUL case passes its length of 7, since a plain literal would end at the
  // NUL.
  const std::vector<Case> cases = {
      {"empty", "", "application/json", Kind::Text, std::nullopt},
      {"NUL with a JSON type", std::string("{\"a\":\0}", 7), "application/json", Kind::Binary, std::nullopt},
      {"invalid UTF-8", "ab\xff", "text/plain", Kind::Binary, std::nullopt},
      {"UTF-8 cut at the window", cut_utf8, "text/plain", Kind::Text, std::nullopt},
      {"bracket, plain type, not JSON", "[not json", "TEXT/PLAIN", Kind::Text, std::nullopt},
      {"JSON type, not JSON", "nope", "Application/JSON; charset=utf-8", Kind::Text,
       "L: not valid JSON (syntax error; expected a value at line 1 column 1); compared as text."},
      {"JSON by its first byte", " \n{\"a\":1}", "", Kind::Json, std::nullopt},
      {"XML by its declaration", "  <?xml version=\"1.0\"?><a/>", "text/plain", Kind::Xml, std::nullopt},
      {"XML type, bad markup", "<a></b>", "application/xml", Kind::Text, "XML"},
      {"XML nested 10 deep", nested_xml(10), "application/xml", Kind::Xml, std::nullopt},
      {"XML nested 1,000 deep", nested_xml(1'000), "application/xml", Kind::Text,
       "L: XML nested too deeply to format; compared as text."},
      {"XML nested 1,000,000 deep", nested_xml(1'000'000), "text/xml", Kind::Text,
       "L: XML nested too deeply to format; compared as text."},
      {"XML laid out past its size bound", wide_xml(), "application/xml", Kind::Text,
       "L: XML too large to format; compared as text."},
      {"JSON of exactly 64 MiB", exact, "application/json", Kind::Json, std::nullopt},
      {"JSON of 64 MiB and one byte", exact + " ", "application/json", Kind::Text,
       "L: JSON over 64 MB is compared as text (no key sorting or ignored paths)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedDiffBody p = prepare_diff_body("L", c.body, c.content_type);
    switch (c.kind) {
      case Kind::Json: EXPECT_TRUE(p.is_json()); break;
      case Kind::Binary: EXPECT_TRUE(p.is_binary()); break;
      case Kind::Text:
      case Kind::Xml: {
        // get_if yields null when the body holds another alternative, so a wrong kind ends the
        // test at the assertion instead of throwing from std::get.
        const auto* text = std::get_if<PreparedText>(&p.body);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->is_xml, c.kind == Kind::Xml);
      }
    }
    // The parser's own reason stands between the parentheses, so this case pins the words around
    // it and leaves the reason open.
    if (c.note == std::optional<std::string>("XML")) {
      ASSERT_TRUE(p.note.has_value());
      EXPECT_TRUE(p.note->starts_with("L: XML could not be formatted (")) << *p.note;
      EXPECT_TRUE(p.note->ends_with("); compared as text.")) << *p.note;
    } else {
      EXPECT_EQ(p.note, c.note);
    }
  }
  // With no content type the NUL byte alone makes this binary. The digest is kept as text: 32
  // bytes of SHA-256 are 64 hexadecimal digits.
  const auto binary = prepare_diff_body("L", std::string("\0\1", 2), "");
  EXPECT_EQ(std::get<PreparedBinary>(binary.body).size, 2u);
  EXPECT_EQ(std::get<PreparedBinary>(binary.body).sha256.size(), 64u);
}

TEST(DiffReportTest, HeaderRowsJoinValuesAndHonourGlobs) {
  DiffCounts counts;
  std::vector<HeaderDiffRow> rows;
  // Names are trimmed and grouped without regard to case, and the first spelling met is the one
  // shown. The disabled row and the row with a blank name drop out, which leaves four rows, in
  // name order rather than input order. The glob is trimmed too, and its capital X matches
  // x-empty.
  diff_header_rows({header("Set-Cookie", "a"), header("Set-Cookie", "b"), header("Content-Type", "x"),
                    header(" X-Empty ", ""), header("x-empty", "x"), header("Off", "1", false), header("  ", "v")},
                   {header("set-cookie", "a"), header("content-type", "x"), header("X-New", "1")},
                   {"  X-*  "}, rows, counts);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "Content-Type");
  EXPECT_EQ(rows[0].kind, DiffKind::Unchanged);
  EXPECT_EQ(rows[1].name, "Set-Cookie");
  // Repeated headers become one value with a line feed between the parts, so losing one of two
  // cookies shows as a modified row and not as a removed one.
  EXPECT_EQ(rows[1].left, "a\nb");
  EXPECT_EQ(rows[1].right, "a");
  EXPECT_EQ(rows[1].kind, DiffKind::Modified);
  EXPECT_EQ(rows[2].name, "X-Empty");
  EXPECT_EQ(rows[2].left, "x");  // an empty first value leaves no leading line feed
  // An absent header is a missing value, which is distinct from a header that is present and
  // empty.
  EXPECT_EQ(rows[2].right, std::nullopt);
  EXPECT_TRUE(rows[2].ignored);
  EXPECT_EQ(rows[3].name, "X-New");
  EXPECT_EQ(rows[3].left, std::nullopt);
  // An ignored row keeps the kind it would have had, but it is counted as ignored and not as
  // added.
  EXPECT_EQ(rows[3].kind, DiffKind::Added);
  // The counts run added, removed, modified, unchanged, ignored. Content-Type is the unchanged
  // row, Set-Cookie the modified one, and the two X- rows are ignored.
  EXPECT_EQ(counts, (DiffCounts{0, 0, 1, 1, 2}));

  struct Glob {
    std::string glob, name;
    bool matches;
  };
  // A glob has to cover the whole name: "ax-b" fails "x-*" because of its first letter, and "aXbY"
  // fails "a*b*c" because no c ends it. A star may stand for nothing, as in "x-". The dot,
  // parentheses and plus are literal, so no pattern syntax other than the star applies.
  for (const auto& g : std::vector<Glob>{{"x-*", "x-trace", true}, {"x-*", "x-", true}, {"x-*", "ax-b", false},
                                         {"*", "anything", true}, {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
                                         {"a.c", "abc", false}, {"(x)+", "xx", false}, {"date", "date", true}}) {
    EXPECT_EQ(header_glob_matches(g.glob, g.name), g.matches) << g.glob << " " << g.name;
  }
}

TEST(DiffReportTest, DateIgnoredInAnyCaseKeepsTheReportIdentical) {
  const auto l = side(R"({"a":1})", {header("Date", "Mon"), header("Server", "x")});
  const auto r = side(R"({"a":1})", {header("date", "Tue"), header("Server", "x"), header("X-Extra", "1")});
  DiffOptions options;
  options.ignore_headers = {"DATE", "x-*"};
  // Server is the one unchanged header; Date and X-Extra count as ignored. Neither a changed nor
  // an added header stops the report from being identical once a glob covers it.
  const auto result = compare(l, r, options);
  EXPECT_TRUE(result.report.identical);
  EXPECT_EQ(result.report.header_counts, (DiffCounts{0, 0, 0, 1, 2}));
  EXPECT_TRUE(result.report.suggested_ignore_headers.empty());
  const auto plain = compare(l, r);
  EXPECT_FALSE(plain.report.identical);
  // Without globs the Date is suggested in the left side's spelling. X-Extra differs as well but
  // is not proposed.
  EXPECT_EQ(plain.report.suggested_ignore_headers, (std::vector<std::string>{"Date"}));
}

TEST(DiffReportTest, SuggestsPerRequestFields) {
  std::string left = R"({"meta":{"timestamp":1},"items":[{"updatedAt":"a","format":"x"}],"list":[)";
  std::string right = R"({"meta":{"timestamp":2},"items":[{"updatedAt":"b","format":"y"}],"list":[)";
  // The left ids run from 0 to 9 and the right ones from 1 to 10, so all ten pairs differ.
  for (int i = 0; i < 10; ++i) {
    left += std::string(i ? "," : "") + R"({"t":{"requestId":)" + std::to_string(i) + "}}";
    right += std::string(i ? "," : "") + R"({"t":{"requestId":)" + std::to_string(i + 1) + "}}";
  }
  left += "]}";
  right += "]}";
  const auto result = compare(side(left), side(right));
  // A field outside any array is suggested by its full path, while one inside an array element is
  // suggested by its bare name, even when the array has a single element, as items does. That is
  // how ten changed requestId values come down to one suggestion.
  EXPECT_EQ(result.report.suggested_ignore_paths,
            (std::vector<std::string>{"$.meta.timestamp", "updatedAt", "format", "requestId"}));
  DiffOptions options;
  // An ignore path given as a bare name is trimmed and matched without regard to case, so it
  // removes the updatedAt suggestion and leaves the others in their order.
  options.ignore_paths = {" UPDATEDAT "};
  const auto again = compare(side(left), side(right), options);
  EXPECT_EQ(again.report.suggested_ignore_paths, (std::vector<std::string>{"$.meta.timestamp", "format", "requestId"}));

  // Ten separate objects give ten distinct paths, $.o0.timestamp to $.o9.timestamp, which cannot
  // merge as array fields do. The list stops at eight.
  std::string many_l = "{", many_r = "{";
  for (int i = 0; i < 10; ++i) {
    many_l += std::string(i ? "," : "") + "\"o" + std::to_string(i) + "\":{\"timestamp\":1}";
    many_r += std::string(i ? "," : "") + "\"o" + std::to_string(i) + "\":{\"timestamp\":2}";
  }
  EXPECT_EQ(compare(side(many_l + "}"), side(many_r + "}")).report.suggested_ignore_paths.size(), 8u);
}

TEST(DiffReportTest, TimingRowsFollowTheWaterfalls) {
  auto l = side("a", {}, "text/plain");
  auto r = side("a", {}, "text/plain");
  l.summary.total_us = 10;
  r.summary.total_us = 20;
  // Neither side has a waterfall yet, so the total is all there is to compare.
  auto rows = diff_timing_rows(l.summary, r.summary);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].phase, "Total");
  EXPECT_EQ(rows[0].left_us, 10u);
  TimingWaterfall w;
  w.auth_us = 5;
  l.summary.timing = w;
  // One waterfall is enough to bring in the phase rows for both sides.
  rows = diff_timing_rows(l.summary, r.summary);
  std::vector<std::string> phases;
  for (const auto& row : rows) phases.push_back(row.phase);
  EXPECT_EQ(phases, (std::vector<std::string>{"DNS lookup", "TCP connect", "TLS handshake", "Request sent",
                                              "Waiting (TTFB)", "Content download", "Auth round-trips", "Total"}));
  // The left phase was recorded as zero, whereas the right side has no waterfall and so no value.
  // The totals come from the summaries, which is why the last row still has a right value.
  EXPECT_EQ(rows[0].left_us, 0u);
  EXPECT_EQ(rows[0].right_us, std::nullopt);
  EXPECT_EQ(rows.back().right_us, 20u);
}

TEST(DiffReportTest, BodyModesAndTheOrderOfNotes) {
  struct Case {
    DiffSide left, right;
    std::vector<std::string> paths;
    BodyDiffMode mode;
    bool identical;
    std::vector<std::string> notes;
    std::vector<std::string> errors;
  };
  const std::string bin1 = std::string("\x89PNG\0\x01", 6);
  // Lines of 13 bytes are added until the text holds at least 4,200,000 bytes, just over 4 MiB
  // (4,194,304).
  std::string huge_lines;
  while (huge_lines.size() < 4'200'000) huge_lines += "line of text\n";
  // Member order makes no difference to JSON even with sort_keys off. One binary side is enough
  // for binary mode. In the "{bad" case the note on the body comes before the one on ignore paths,
  // and a malformed path is reported apart from the notes, even though paths have no effect on
  // text.
  const std::vector<Case> cases = {
      {side(R"({"a":1,"b":2})"), side(R"({"b":2,"a":1})"), {}, BodyDiffMode::Json, true, {}, {}},
      {side(bin1, {}, "image/png"), side(bin1, {}, "image/png"), {}, BodyDiffMode::Binary, true,
       {"Binary bodies (6 vs 6 bytes) are compared by SHA-256: identical."}, {}},
      {side(bin1, {}, "image/png"), side("text", {}, "text/plain"), {}, BodyDiffMode::Binary, false,
       {"One body is binary and the other is text; only sizes are compared."}, {}},
      {side("{bad", {}, "application/json"), side(R"({"a":1})"), {"a", "$[-1]"}, BodyDiffMode::Text, false,
       {"Left: not valid JSON (syntax error; expected a member name at line 1 column 2); compared as text.",
        "Ignore paths apply to JSON bodies only."},
       {"$[-1]: `[-1]` is not an index, `*` or a quoted name"}},
      {side("<?xml version=\"1.0\"?><a><b>1</b></a>", {}, "text/plain"), side("<a><b>2</b></a>", {}, "application/xml"),
       {}, BodyDiffMode::Xml, false, {}, {}},
      {side("<a><b>", {}, "application/xml"), side(huge_lines, {}, "text/plain"), {}, BodyDiffMode::Text, false,
       {}, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    DiffOptions options;
    options.ignore_paths = c.paths;
    const auto result = compare(c.left, c.right, options);
    const BodyDiff& body = result.report.body;
    EXPECT_EQ(body.mode, c.mode);
    EXPECT_EQ(body.identical, c.identical);
    if (i + 1 < cases.size()) {
      EXPECT_EQ(body.notes, c.notes);
    }
    EXPECT_EQ(body.ignore_path_errors, c.errors);
    EXPECT_EQ(body.fields.has_value(), c.mode == BodyDiffMode::Json);
    if (c.mode == BodyDiffMode::Binary) {
      // Binary bodies offer no text to display, also when the other side is readable text.
      EXPECT_TRUE(result.left_text.empty());
      EXPECT_TRUE(result.right_text.empty());
    }
  }
  // The right body is cut too: the note stands once, after the body notes.
  const auto last = compare(cases.back().left, cases.back().right);
  ASSERT_EQ(last.report.body.notes.size(), 1u);
  EXPECT_EQ(last.report.body.notes[0], "The text view shows the first 4 MB of each body.");
}

TEST(DiffReportTest, JsonModeFillsFieldsAndUnmatchedPaths) {
  DiffOptions options;
  // These are four different fates: a path that matches, a blank one that is skipped without a
  // word, a valid one that finds nothing, and one that is refused because it names the root.
  options.ignore_paths = {"$.trace", "  ", "$.nothing", "$"};
  const auto result = compare(side(R"({"trace":1,"a":[1,2,3]})"), side(R"({"trace":2,"a":[1,3]})"), options);
  const BodyDiff& body = result.report.body;
  ASSERT_TRUE(body.fields.has_value());
  // Array elements are paired by position: 1 equals 1, 2 became 3, and the third element was
  // removed. The final 2 is the ignored count, for a trace field present on both sides.
  EXPECT_EQ(*body.fields, (DiffCounts{0, 1, 1, 1, 2}));
  EXPECT_EQ(body.changes_total, 2u);
  EXPECT_EQ(body.unmatched_ignore_paths, (std::vector<std::string>{"$.nothing"}));
  EXPECT_EQ(body.ignore_path_errors, (std::vector<std::string>{"$: the path must name a field"}));
  // The ignored field is left out of the displayed text as well, so the text view agrees with the
  // field counts.
  EXPECT_EQ(result.left_text, "{\n  \"a\": [\n    1,\n    2,\n    3\n  ]\n}\n");
  EXPECT_EQ(result.report.options.ignore_paths[1], "  ");  // echoed as given
}

TEST(DiffReportTest, ReportJsonFormWritesEveryKey) {
  ResponseDiffReport report;
  report.diff_id = "diff-x";
  // The value is 2^53 + 1. Passing through a double would turn it into 9007199254740992.
  report.left.body_size_bytes = 9'007'199'254'740'993ull;  // above 2^53: exact digits
  report.body.mode = BodyDiffMode::Binary;
  const std::string text = serialize_response_diff_report(report);
  // The first 60 characters pin the order of the leading keys, not just their presence.
  EXPECT_EQ(text.substr(0, 60), R"({"diff_id":"diff-x","revision":0,"left":{"label":"","source_)");
  EXPECT_NE(text.find(R"("body_size_bytes":9007199254740993,)"), std::string::npos);
  EXPECT_NE(text.find(R"("timing":null,"started_at":"","environment_name":null})"), std::string::npos);
  EXPECT_NE(text.find(R"("fields":null,"changes":[],"changes_total":0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("options":{"sort_keys":false,"ignore_paths":[],"ignore_headers":[]})"), std::string::npos);
  // This proves compact output because none of the report's strings contains a space.
  EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST(DiffReportTest, OptionsAndSourceReadersWordTheirFailures) {
  struct Case {
    std::string json;
    std::string error;  // empty: read
  };
  auto read_options = [](const std::string& json) -> std::string {
    // Repeated keys have to survive parsing, or the deserializer would have no second ignore_paths
    // to report as a duplicate.
    auto v = reader::parse_json_value(json, reader::RepeatedKeys::Keep);
    if (!v) return v.error().message;
    auto o = deserialize_diff_options(*v);
    return o ? std::string() : o.error().message;
  };
  // Options may be an object or an array taken by position. Missing fields fall back to defaults,
  // unknown object keys are passed over, and an array may be shorter than three items but not
  // longer.
  for (const auto& c : std::vector<Case>{
           {"{}", ""},
           {"[]", ""},
           {"[true]", ""},
           {R"({"sort_keys":true,"other":[1]})", ""},
           {"null", "invalid type: null, expected struct DiffOptions"},
           {R"({"sort_keys":"yes"})", "invalid type: string \"yes\", expected a boolean"},
           {R"({"ignore_paths":[1]})", "invalid type: integer `1`, expected a string"},
           {R"({"ignore_paths":[],"ignore_paths":[]})", "duplicate field `ignore_paths`"},
           {"[true,[],[],1]", "invalid length 4, expected fewer elements in array"},
       }) {
    EXPECT_EQ(read_options(c.json), c.error) << c.json;
  }
  auto v = reader::parse_json_value("[true]").value();
  EXPECT_TRUE(deserialize_diff_options(v)->sort_keys);

  auto read_source = [](const std::string& json) -> std::string {
    auto v = reader::parse_json_value(json, reader::RepeatedKeys::Keep);
    auto s = read_diff_source(*v);
    return s ? std::string() : s.error().message;
  };
  // In an object, kind may stand anywhere and selects which id key is required: a proxy source
  // with entry_id still lacks its exchange_id. In an array the kind comes first and is not
  // counted, so ["execution","e"] has length 1 where 2 are needed. Labels may be empty or blank,
  // but not absent.
  for (const auto& c : std::vector<Case>{
           {R"({"label":"","execution_id":"e","kind":"execution","x":1})", ""},
           {R"({"kind":"history","entry_id":"h","label":" "})", ""},
           {R"(["history","h","l"])", ""},
           {"5", "invalid type: integer `5`, expected internally tagged enum DiffSource"},
           {R"({"label":"x"})", "missing field `kind`"},
           {R"({"kind":"proxy","exchange_id":"px-1","label":"#1 GET /a"})", ""},
           {R"(["proxy","px-1",""])", ""},
           {R"({"kind":"other"})", "unknown variant `other`, expected one of `execution`, `history`, `proxy`"},
           {R"({"kind":"proxy","entry_id":"h","label":"x"})", "missing field `exchange_id`"},
           {R"({"kind":"history","label":"x"})", "missing field `entry_id`"},
           {R"({"kind":"execution","execution_id":"e"})", "missing field `label`"},
           {R"({"kind":"execution","execution_id":"e","label":"a","label":"b"})", "duplicate field `label`"},
           {R"({"kind":"execution","execution_id":1,"label":"a"})", "invalid type: integer `1`, expected a string"},
           {R"(["execution","e"])", "invalid length 1, expected struct variant DiffSource::Execution with 2 elements"},
           {R"(["history"])", "invalid length 0, expected struct variant DiffSource::History with 2 elements"},
           {R"(["proxy","px-1"])", "invalid length 1, expected struct variant DiffSource::Proxy with 2 elements"},
       }) {
    EXPECT_EQ(read_source(c.json), c.error) << c.json;
  }
  // All kinds store their id in the same member, whatever its JSON key was.
  auto h = read_diff_source(reader::parse_json_value(R"(["history","h","l"])").value());
  EXPECT_EQ(*h, (DiffSource{DiffSourceKind::History, "h", "l"}));
  auto p = read_diff_source(reader::parse_json_value(R"({"kind":"proxy","exchange_id":"px-1","label":"A"})").value());
  EXPECT_EQ(*p, (DiffSource{DiffSourceKind::Proxy, "px-1", "A"}));
}

}  // namespace
}  // namespace corvanite
