// The interface's dynamic values catalogue against the engine's generator: the same names.

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/processing/dynamic_vars/dynamic_values.h"

namespace corvanite {
namespace {

TEST(DynamicValuesCatalogue, NamesAreTheEnginesSimpleNamesAndForms) {
  std::ifstream in(std::string(CORVANITE_SOURCE_DIR) + "/ui/src/editor/dynamic_values.ts");
  const std::string source(std::istreambuf_iterator<char>(in), {});
  // Captures what stands between `"$` and the closing quote of each `name:` entry, so the dollar
  // sign is not part of the name.
  const std::regex entry(R"re(name: "\$([^"]+)")re");
  std::set<std::string> simple;
  std::set<std::string> forms;
  std::size_t entries = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1].str();
    ++entries;
    // A parenthesis marks a form: for an entry like `randomInt(1, 6)` the set keeps `randomInt`,
    // while the engine is tried with the whole example.
    if (const auto paren = name.find('('); paren != std::string::npos) {
      forms.insert(name.substr(0, paren));
      EXPECT_TRUE(generate_dynamic_variable(name)) << "the example does not generate: " << name;
    } else {
      simple.insert(name);
      EXPECT_TRUE(generate_simple_dynamic_variable(name)) << "not a simple name of the engine: " << name;
    }
  }
  // 137 simple names and 11 forms add up to the 148 entries, so no name is listed twice.
  EXPECT_EQ(entries, 148u);
  EXPECT_EQ(simple.size(), 137u);
  EXPECT_EQ(simple.size(), simple_dynamic_variable_count());
  EXPECT_EQ(forms.size(), 11u);
}

}  // namespace
}  // namespace corvanite
