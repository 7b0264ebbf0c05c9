// JSON from outside read with its nesting bounded: what the bounded parse takes, what it
// calls too deep and what not JSON, held to nlohmann's own parse for everything it takes;
// and the two depth counts, of a text and of a value.

#include <gtest/gtest.h>

#include <string>

#include "core/util/json_depth.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;

std::string arrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }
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
    ASSERT_EQ(bounded.has_value(), !c.fault.has_value());
    if (c.fault) {
      EXPECT_EQ(bounded.error(), *c.fault);
      continue;
    }
    EXPECT_EQ(bounded->dump(), json::parse(c.text).dump());
    EXPECT_EQ(parse_json_bounded<nlohmann::json>(c.text)->dump(), nlohmann::json::parse(c.text).dump());
  }
  EXPECT_EQ(parse_json_bounded<json>("[[1]]", 1).error(), JsonTextFault::TooDeep);
  EXPECT_EQ(parse_json_bounded<json>(R"("x")", 0)->get<std::string>(), "x");
}

TEST(JsonDepth, NestingCountsOfTextsAndValues) {
  struct Case {
    std::string text;
    std::size_t nesting;
  };
  const Case cases[] = {
      {"1", 0},
      {"[]", 1},
      {R"({"a":[1,{"b":[]}],"c":{}})", 4},
      {R"(["]]]", "\"[[[[", "\\"])", 1},
      {arrays(300), 300},
      {objects(300), 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json_text_nesting(c.text), c.nesting);
    EXPECT_EQ(json_value_nesting(json::parse(c.text)), c.nesting);
  }
  // A closer without its opener counts for nothing; openers without closers count.
  EXPECT_EQ(json_text_nesting("]]][["), 2u);
}

}  // namespace
}  // namespace corvanite
