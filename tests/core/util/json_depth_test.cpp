// JSON from outside read with its nesting bounded: what the bounded parse takes, what it
// calls too deep and what not JSON, held to nlohmann's own parse for everything it takes;
// and the two depth counts, of a text and of a value.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/util/json_depth.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;

// The count is the nesting: arrays(2) is "[[]]". With 0 the text is empty, which is not JSON.
std::string arrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }
// objects(2) is {"a":{"a":1}}. The innermost 1 is a scalar and adds no level, so n is the nesting
// here too.
std::string objects(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += R"({"a":)";
  text += "1";
  return text + std::string(n, '}');
}

TEST(JsonDepth, TheBoundedParseTakesWhatNlohmannTakesUpToTheBound) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<JsonTextFault> fault;  // none: parsed
  };
  // Too deep is said of text that is otherwise well formed. The 100,000 openers without closers
  // and the 200 brackets around an x pass the bound as well, yet count as not JSON, so reaching
  // the bound must not settle the answer before the rest is read.
  const Case cases[] = {
      {"a scalar", " 5 ", std::nullopt},
      {"a text with brackets in it", R"("[[[{{{")", std::nullopt},
      {"repeated keys, the last wins", R"({"a":1,"a":2})", std::nullopt},
      {"arrays at the bound", arrays(kMaxJsonNesting), std::nullopt},
      {"objects at the bound", objects(kMaxJsonNesting), std::nullopt},
      {"arrays one past it", arrays(kMaxJsonNesting + 1), JsonTextFault::TooDeep},
      {"objects one past it", objects(kMaxJsonNesting + 1), JsonTextFault::TooDeep},
      {"arrays 100,000 deep", arrays(100'000), JsonTextFault::TooDeep},
      {"objects 100,000 deep", objects(100'000), JsonTextFault::TooDeep},
      {"openers only, 100,000 of them", std::string(100'000, '['), JsonTextFault::NotJson},
      {"deep, then a fault past the bound", std::string(200, '[') + "x" + std::string(200, ']'),
       JsonTextFault::NotJson},
      {"not JSON", "{bad", JsonTextFault::NotJson},
      {"text after the value", "[1] 2", JsonTextFault::NotJson},
      {"empty", "", JsonTextFault::NotJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bounded = parse_json_bounded<json>(c.text);
    // Stops the test on a mismatch, since below error() is read only where there is no value, and
    // the value only where there is one.
    ASSERT_EQ(bounded.has_value(), !c.fault.has_value());
    if (c.fault) {
      EXPECT_EQ(bounded.error(), *c.fault);
      continue;
    }
    // The dump of an ordered_json shows the order of keys as well as the values. The next line
    // takes the same text through the template's other type, nlohmann::json, which sorts its keys.
    EXPECT_EQ(bounded->dump(), json::parse(c.text).dump());
    EXPECT_EQ(parse_json_bounded<nlohmann::json>(c.text)->dump(), nlohmann::json::parse(c.text).dump());
  }
  // The second argument replaces the default bound: [[1]] nests 2 levels and fails at 1, while a
  // bare string nests none and passes even at 0.
  EXPECT_EQ(parse_json_bounded<json>("[[1]]", 1).error(), JsonTextFault::TooDeep);
  EXPECT_EQ(parse_json_bounded<json>(R"("x")", 0)->get<std::string>(), "x");
}

TEST(JsonDepth, AnObjectsMembersAreReadEachWithinTheBound) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> members;  //!< the kept members as one object; none: no object
    std::vector<std::string> too_deep = {};
  };
  // A member over the bound costs its own key, not the whole read. For a repeated key the last
  // value decides: in {"a":1,"b":2,"a":<200 deep>} the earlier 1 does not come back, "a" is listed
  // as too deep and "b" is kept. Text that is broken or no object gives nothing at all, however
  // deep it goes.
  const Case cases[] = {
      {"members of every kind", R"( {"a":1,"b":[true,null],"c":{"d":"x"},"e":1.5} )",
       R"({"a":1,"b":[true,null],"c":{"d":"x"},"e":1.5})"},
      {"an empty object", "{}", "{}"},
      {"a member at the bound", R"({"a":)" + arrays(kMaxJsonNesting) + "}", R"({"a":)" + arrays(kMaxJsonNesting) + "}"},
      {"a member one past it", R"({"a":)" + arrays(kMaxJsonNesting + 1) + R"(,"b":2})", R"({"b":2})", {"a"}},
      {"a member 100,000 deep among others", R"({"a":1,"deep":)" + objects(100'000) + R"(,"b":"x"})",
       R"({"a":1,"b":"x"})", {"deep"}},
      {"repeated keys: the first place, the last value", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {"a repeated key whose last value is too deep", R"({"a":1,"b":2,"a":)" + arrays(200) + "}", R"({"b":2})",
       {"a"}},
      {"an array", "[1]", std::nullopt},
      {"a scalar", "1", std::nullopt},
      {"an array 100,000 deep", arrays(100'000), std::nullopt},
      {"a deep member that never ends", R"({"a":)" + std::string(100'000, '['), std::nullopt},
      {"text after the object", R"({"a":1} 2)", std::nullopt},
      {"not JSON", R"({"a":)", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = parse_json_object_members_bounded(c.text);
    ASSERT_EQ(read.has_value(), c.members.has_value());
    if (!read) continue;
    // Built as an ordered_json, so the comparison also holds the order in which the members came
    // back.
    json kept = json::object();
    for (const auto& [key, value] : read->members) kept[key] = value;
    EXPECT_EQ(kept.dump(), *c.members);
    EXPECT_EQ(read->too_deep, c.too_deep);
  }
  // The bound counts below the object: a member of [[1]] nests 2 levels.
  EXPECT_EQ(parse_json_object_members_bounded(R"({"a":[[1]],"b":[1]})", 1)->too_deep, std::vector<std::string>{"a"});
}

TEST(JsonDepth, NestingCountsOfTextsAndValues) {
  struct Case {
    std::string text;
    std::size_t nesting;
  };
  // The deepest path counts, not the sum. In the third row the outer object is 1, the array 2, the
  // object in it 3 and its empty array 4, while "c" reaches only 2. The fourth row is one array of
  // strings: brackets inside quotes count for nothing, and an escaped quote must not end its
  // string.
  const Case cases[] = {
      {"1", 0},
      {"[]", 1},
      {R"({"a":[1,{"b":[]}],"c":{}})", 4},
      {R"(["]]]", "\"[[[[", "\\"])", 1},
      {arrays(300), 300},
      {objects(300), 300},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters go into the trace, as the generated texts run to hundreds.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json_text_nesting(c.text), c.nesting);
    EXPECT_EQ(json_value_nesting(json::parse(c.text)), c.nesting);
  }
  // A closer without its opener counts for nothing; openers without closers count.
  EXPECT_EQ(json_text_nesting("]]][["), 2u);
}

}  // namespace
}  // namespace corvanite
