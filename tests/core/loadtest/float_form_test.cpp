// The float form of the load-test records: fixed notation for decimal exponents -5 to 15
// (a whole value keeps ".0"), an exponent with its sign outside, null for what is not
// finite; python3's json.loads reads every text back to the same double.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/loadtest/config.h"
#include "core/reader/json_writer.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

std::string load_float_text(double x) {
  reader::JsonWriter w(kLoadDoubleForm);
  w.number(x);
  return w.take();
}

TEST(LoadFloatForm, FixedInsideItsRangeExponentWithSignOutside) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases{
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1000000000000000.0, "1000000000000000.0"},
      {999999999999999.9, "999999999999999.9"},
      {1e16, "1e+16"},
      {1.25e20, "1.25e+20"},
      {123.456, "123.456"},
      {1500.0, "1500.0"},
      {250.0, "250.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-3.33, "-3.33"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    EXPECT_EQ(load_float_text(c.value), c.text) << c.text;
    texts.push_back(load_float_text(c.value));
  }
  // python3 reads each finite text back to the same double (its repr is the shortest form).
  std::string list = "[" + fmt::format("{}", fmt::join(texts, ",")) + "]";
  const auto reprs = nlohmann::json::parse(testing::shell_output(
      "/usr/bin/python3 -c " +
      testing::shell_quote("import json,sys; print(json.dumps([None if v is None else repr(v) for v in json.loads(sys.argv[1])]))") +
      " " + testing::shell_quote(list)));
  ASSERT_EQ(reprs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (!std::isfinite(cases[i].value)) {
      EXPECT_TRUE(reprs[i].is_null()) << cases[i].text;
      continue;
    }
    const double back = std::strtod(reprs[i].get<std::string>().c_str(), nullptr);
    EXPECT_EQ(back, cases[i].value) << cases[i].text;
    EXPECT_EQ(std::signbit(back), std::signbit(cases[i].value)) << cases[i].text;
  }
}

TEST(LoadFloatForm, TheOtherFormsKeepTheirOwnExponents) {
  reader::JsonWriter decimal(reader::DoubleForm::Decimal), flows(reader::DoubleForm::ShortestWithPoint);
  decimal.number(1e-5);
  flows.number(1e16);
  EXPECT_EQ(decimal.str(), "1e-05");
  EXPECT_EQ(flows.str(), "1e16");
}

}  // namespace
}  // namespace corvanite
