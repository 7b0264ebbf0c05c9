// JSONPath filters on views: the raw walk, the streamed prefix, the new views' ids, and
// equality with evaluating the whole path on the parsed document.

#include "core/jsonpath/evaluate.h"
#include "core/jsonpath/parser.h"
#include "core/jsonpath/value_text.h"
#include "core/processing/large_body/json_walk.h"
#include "core/processing/large_body/jsonpath_filter.h"
#include "core/reader/json_parser.h"
#include "tests/core/processing/large_body/view_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::build_view;
using testing::read_file;

//! The compact texts that walking `path` over `text` selects.
std::vector<std::string> walk(std::string_view text, std::string_view path) {
  auto q = jsonpath::parse_query(path);
  EXPECT_TRUE(q) << path;
  std::vector<JsonSpan> spans;
  // The root value's span runs from 0 to the offset just past it. Spans are half open, so `end -
  // start` is the length of a match.
  auto end = skip_json_value(text, 0);
  EXPECT_TRUE(end);
  // The walk yields only offsets into `text`. The texts are copied out afterwards, so they show
  // the matches byte for byte as they stand in the source.
  auto walked = walk_json_path(text, q->segments, JsonSpan{0, *end}, spans);
  EXPECT_TRUE(walked) << walked.error().message;
  std::vector<std::string> out;
  for (auto s : spans) out.emplace_back(text.substr(s.start, s.end - s.start));
  return out;
}

TEST(JsonWalkTest, SelectorsOverRawText) {
  using V = std::vector<std::string>;
  // Of two members with the same name the last one wins, and only one match is given.
  EXPECT_EQ(walk(R"({"a":1,"a":2})", "$.a"), V{"1"});
  EXPECT_EQ(walk(R"({"\u0061":1})", "$.a"), V{"1"});
  EXPECT_EQ(walk("[1,2,3]", "$[-1]"), V{"3"});
  EXPECT_EQ(walk("[1,2,3]", "$[5]"), V{});
  // A negative index counts from the end: -4 + 3 is -1, still before the first element. That
  // selects nothing and is not an error.
  EXPECT_EQ(walk("[1,2,3]", "$[-4]"), V{});
  // The extra parentheses keep the macro from taking the commas inside the braces as separators
  // between its arguments.
  EXPECT_EQ(walk("[1,2,3]", "$[::-1]"), (V{"3", "2", "1"}));
  EXPECT_EQ(walk("[1,2,3]", "$[1:]"), (V{"2", "3"}));
  EXPECT_EQ(walk("[1,2,3]", "$[-2:]"), (V{"2", "3"}));
  // A step of zero selects nothing; it must not loop for ever.
  EXPECT_EQ(walk("[1,2,3]", "$[::0]"), V{});
  // The outer `a` comes before the one inside it, so a parent is listed ahead of its descendants.
  EXPECT_EQ(walk(R"({"a":{"a":1}})", "$..a"), (V{R"({"a":1})", "1"}));
  EXPECT_EQ(walk(R"("s")", "$.*"), V{});
  EXPECT_EQ(walk("{}", "$.*"), V{});
  EXPECT_EQ(walk("[ ]", "$.*"), V{});
  // The `]` inside the string must not close the array, and the spaces around tokens must not
  // shift the element count.
  EXPECT_EQ(walk(R"({"a": [ "x" , {"b" : "]"} ]})", "$.a[1].b"), V{R"("]")"});
  auto q = jsonpath::parse_query("$[*]");
  std::vector<JsonSpan> spans;
  const std::string_view cut = "[1,";
  auto r = walk_json_path(cut, q->segments, JsonSpan{0, cut.size()}, spans);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Unexpected end of JSON");
  // The one closing bracket ends the inner array, so the text runs out with the outer one still
  // open.
  auto unbalanced = skip_json_value("[[1]", 0);
  ASSERT_FALSE(unbalanced);
  EXPECT_EQ(unbalanced.error().message, "Unbalanced JSON");
}

// The output and the counter carry over from call to call, so the second document's first match
// gets a comma before it. Two documents with two matches each give 4. The closing bracket is left
// to the caller.
TEST(JsonWalkTest, SubtreeMatchesAppendCompactValues) {
  auto q = jsonpath::parse_query("$[*]");
  std::string out = "[";
  std::uint32_t counter = 0;
  for (const char* m : {"[1, {\"a\" : 2}]", "[\"x\", null]"}) {
    auto v = reader::parse_json_value(m);
    append_subtree_matches(*v, q->segments, out, counter);
  }
  EXPECT_EQ(out, R"([1,{"a":2},"x",null)");
  EXPECT_EQ(counter, 4u);
}

class JsonPathFilterTest : public ::testing::Test {
 protected:
  // Declared before the store, whose initializer uses its path. Members are destroyed in reverse
  // order, so the store goes before the folder does.
  testing::TempDir tmp;
  ResponseViewStore store = open_view_store(tmp.path() / "views");

  std::shared_ptr<const ResponseView> open(std::string_view body, std::string_view id = "abc",
                                           std::string_view type = "application/json") {
    return register_response_view(store, build_view(store.folder, body, type, id));
  }
  Result<JsonPathViewResult> filter(std::string_view id, std::string_view expr) {
    return filter_view_jsonpath(store, get_response_view(store, id).value(), expr);
  }
  //! The new view's text, compacted.
  std::string result_text(const JsonPathViewResult& r) {
    // The view's file is laid out over several lines. Parsing it and printing it compactly lets
    // the expected texts ignore the layout.
    auto view = get_response_view(store, r.view.view_id).value();
    auto value = reader::parse_json_value(read_file(view->file->path()));
    EXPECT_TRUE(value);
    return jsonpath::compact_json(*value);
  }
};

// The bicycle alone has a color, `limit` sits at the root for a filter to refer to, and one name
// begins with `$` so that it can be mistaken for a root reference.
constexpr std::string_view kStore = R"({"store":{"book":[
  {"title":"A","price":8.95,"tags":["x"]},{"title":"B","price":12.99},{"title":"C","price":8.99,"isbn":"1"}],
  "bicycle":{"color":"red","price":19.95}},"limit":10,"$odd":{"v":1}})";

TEST_F(JsonPathFilterTest, ResultsIdsAndStreaming) {
  open(kStore);
  struct Case {
    std::string expr;
    std::string result;
    bool streamed;
  };
  // A filter that looks only at the current item can be streamed, while one that reads `$.limit`
  // cannot. Prices 8.95 and 8.99 are below 10 and 12.99 is not, hence A and C.
  // `$.store.*[?@.color]` tests the books and the bicycle's own members, none of which has a
  // color; `$.store[?@.color]` tests the bicycle itself.
  const Case cases[] = {
      {"store.book[*].title", R"(["A","B","C"])", true},
      {"  $.store.book[*].title  ", R"(["A","B","C"])", true},
      {"[\"limit\"]", "[10]", true},
      {"$", "", false},
      {"$.store.book[?@.price < 10].title", R"(["A","C"])", true},
      {"$.store.book[?@.price < $.limit].title", R"(["A","C"])", false},
      {"$['$odd'].v", "[1]", false},
      {"$.nothing", "[]", true},
      {"$..price", "[8.95,12.99,8.99,19.95]", true},
      {"$.store.*[?@.color]", R"([])", true},
      {"$.store[?@.color].price", "[19.95]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    auto r = filter("abc", c.expr);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->streamed, c.streamed);
    // The result of `$` is the whole document in an array, so it is compared with the source and
    // not with the table's text.
    if (c.expr == "$") {
      EXPECT_EQ(r->match_count, 1u);
      auto whole = reader::parse_json_value(kStore);
      EXPECT_EQ(result_text(*r), "[" + jsonpath::compact_json(*whole) + "]");
      continue;
    }
    EXPECT_EQ(result_text(*r), c.result);
    // The same as evaluating the whole path on the parsed document.
    auto doc = reader::parse_json_value(kStore);
    // Some cases lack the leading `$` or have spaces around them, so the expression is normalized
    // before it is parsed here.
    auto q = jsonpath::parse_query(normalize_jsonpath_expr(c.expr));
    std::string whole = "[";
    for (const auto* v : jsonpath::evaluate(*q, *doc)) whole += (whole.size() > 1 ? "," : "") + jsonpath::compact_json(*v);
    EXPECT_EQ(result_text(*r), whole + "]");
  }
  auto empty = filter("abc", "$.nothing");
  EXPECT_EQ(empty->match_count, 0u);
  EXPECT_EQ(empty->view.line_count, 1u);
}

// Filtering a filtered view still counts under the original id: the filter on abc~jp1 gives
// abc~jp3, not a name with two suffixes.
TEST_F(JsonPathFilterTest, ViewIdsCountFromTheBase) {
  open(R"({"a":[1,2]})");
  EXPECT_EQ(filter("abc", "a")->view.view_id, "abc~jp1");
  EXPECT_EQ(filter("abc", "a[0]")->view.view_id, "abc~jp2");
  const auto third = filter("abc~jp1", "[0]");
  EXPECT_EQ(third->view.view_id, "abc~jp3");
  EXPECT_EQ(third->view.kind, ViewKind::Json);
}

TEST_F(JsonPathFilterTest, Refusals) {
  open("plain", "text-view", "text/plain");
  open("{not json", "bad-json");
  open(R"({"a":1})");
  struct Case {
    std::string id, expr, message;
    CoreErrorKind kind;
  };
  // The value of `a` is an array nested 200 levels deep, too deep for the parser once a filter
  // needs the subtree as a value.
  std::string deep = "{\"a\":";
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  deep += "}";
  open(deep, "deep");
  // An empty expression is reported in its normalized form, `$.`. The body of bad-json is declared
  // as JSON but does not parse, so its view is refused just like plain text.
  const Case cases[] = {
      {"text-view", "$", "JSONPath filtering needs a JSON response body", CoreErrorKind::InvalidConfig},
      {"bad-json", "$", "JSONPath filtering needs a JSON response body", CoreErrorKind::InvalidConfig},
      {"abc", "", "Invalid JSONPath '$.': ", CoreErrorKind::InvalidConfig},
      {"abc", "$[", "Invalid JSONPath '$[': ", CoreErrorKind::InvalidConfig},
      {"deep", "$.a[?@]", "JSONPath subtree parse failed: ", CoreErrorKind::Internal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.expr);
    auto r = filter(c.id, c.expr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    // Only the start of the message is compared, since the parser's own detail follows the colon.
    EXPECT_EQ(r.error().message.substr(0, c.message.size()), c.message);
  }
  // The deep value is copied when the whole path is walked.
  auto copied = filter("deep", "$.a");
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_TRUE(copied->streamed);
}

TEST_F(JsonPathFilterTest, StreamedFilterEqualsWholeEvaluationOnGeneratedRecords) {
  std::string body = R"({"meta":{"n":300},"records":[)";
  // 997 shares no factor with 1000, so the 300 ids are all different and out of order: 0, 997, 994
  // and so on. Every third record, from the first on, has no tags, and scores run from 0.5 to 6.5.
  for (int i = 0; i < 300; ++i) {
    body += (i ? "," : "") + std::string(R"({"record_id":)") + std::to_string(i * 997 % 1000) + R"(,"email":"u)" +
            std::to_string(i) + R"(@example.com","tags":[)" + (i % 3 ? R"("a","b")" : "") + R"(],"score":)" +
            std::to_string(i % 7) + ".5}";
  }
  body += "]}";
  open(body, "gen");
  auto doc = reader::parse_json_value(body);
  // `[1:50:7]` takes records 1, 8, 15, 22, 29, 36 and 43. The last path starts from records 297 to
  // 299, and 297 has no tags, so two remain.
  for (const char* expr : {"$.records[?@.record_id > 500].email", "$.records[?count(@.tags[*]) == 2].record_id",
                           "$.records[?match(@.email, 'u1.*')].score", "$.records[1:50:7].email",
                           "$..email", "$.records[?@.score >= 3.5 && !@.missing]", "$.records[-3:][?@.tags[0]]"}) {
    SCOPED_TRACE(expr);
    auto r = filter("gen", expr);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->streamed);
    std::string whole = "[";
    for (const auto* v : jsonpath::evaluate(*jsonpath::parse_query(expr), *doc))
      whole += (whole.size() > 1 ? "," : "") + jsonpath::compact_json(*v);
    EXPECT_EQ(result_text(*r), whole + "]");
  }
}

}  // namespace
}  // namespace corvanite
