// An `include` export made on a keychain where a secret environment variable does not
// read: the variable is named in the warnings and left out of every format, never
// written as an empty value that would import as the secret's value.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/transfer/export/export_build.h"
#include "core/transfer/export/export_secrets.h"
#include "tests/support/two_keychains.h"

namespace corvanite::transfer {
namespace {

using corvanite::testing::TwoKeychains;

constexpr std::string_view kWarning =
    "Env: 1 secret variable could not be read from the OS keychain and was left out of the export: 'sd'.";

TEST_F(TwoKeychains, AnIncludeExportWhereASecretDoesNotReadNamesItAndLeavesItOut) {
  save_on_a();
  open(b);
  struct Case {
    ExportFormat format;
    SecretMode secrets;
    bool warned;
  };
  const Case cases[] = {
      {ExportFormat::Corvanite, SecretMode::Include, true}, {ExportFormat::Postman, SecretMode::Include, true},
      {ExportFormat::Insomnia, SecretMode::Include, true},  {ExportFormat::Bruno, SecretMode::Include, true},
      // The mode blanks or drops every secret anyway: nothing more to tell.
      {ExportFormat::Corvanite, SecretMode::Placeholder, false}, {ExportFormat::Postman, SecretMode::Omit, false},
  };
  for (const Case& c : cases) {
    const auto name = fmt::format("format {} mode {}", static_cast<int>(c.format), static_cast<int>(c.secrets));
    auto built = build_export_files(engine, {c.format, {}, {"env-1"}, c.secrets});
    ASSERT_TRUE(built) << name << ": " << built.error().display();
    EXPECT_EQ(std::ranges::count(built->warnings, std::string(kWarning)), c.warned ? 1 : 0)
        << name << ": " << ::testing::PrintToString(built->warnings);
    EXPECT_EQ(built->secrets_in_plain_text, 0u) << name;
    ASSERT_EQ(built->environments.size(), 1u) << name;
    const auto& variables = built->environments.front().variables;
    const bool sd_written = std::ranges::find(variables, "sd", &Variable::key) != variables.end();
    EXPECT_EQ(sd_written, c.secrets == SecretMode::Placeholder) << name;
    EXPECT_NE(std::ranges::find(variables, "p", &Variable::key), variables.end()) << name;
    for (const auto& file : built->files) {
      if (!sd_written) {
        EXPECT_EQ(file.content.find("\"sd\""), std::string::npos) << name << " " << file.name;
      }
    }
  }

  // On the keychain that holds it, the same export carries it and counts it.
  open(a);
  auto built = build_export_files(engine, {ExportFormat::Postman, {}, {"env-1"}, SecretMode::Include});
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_TRUE(built->warnings.empty()) << ::testing::PrintToString(built->warnings);
  EXPECT_EQ(built->secrets_in_plain_text, 1u);
  EXPECT_NE(built->files.back().content.find("s3cret-value"), std::string::npos);
}

TEST(UnreadableVariablesWarning, CountsAndNamesEach) {
  EXPECT_EQ(unreadable_variables_warning("Prod", {"a", "b"}),
            "Prod: 2 secret variables could not be read from the OS keychain and were left out of the export: 'a', 'b'.");
}

}  // namespace
}  // namespace corvanite::transfer
