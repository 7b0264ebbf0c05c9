/*
 * Saves secrets as variables of an active environment, and searches a text for them or their
 * fragments.
 */
#include "tests/support/secret_environment.h"

#include "core/storage/environments.h"

namespace corvanite::testing {

Status activate_secret_environment(const Storage& storage,
                                   const std::vector<std::pair<std::string, std::string>>& secrets) {
  std::vector<EnvironmentVariable> variables;
  for (const auto& [key, value] : secrets) {
    EnvironmentVariable variable;
    variable.id = key;
    variable.key = key;
    variable.value = value;
    variable.is_secret = true;
    variables.push_back(std::move(variable));
  }
  CORV_TRY(insert_environment_record(storage, std::string("env-1"), "Env", true, variables, std::nullopt));
  return {};
}

::testing::AssertionResult holds_no_secret(const std::string& text, const std::vector<std::string>& secrets) {
  // An empty secret is found in any text, so it fails the check.
  for (const std::string& secret : secrets) {
    if (text.find(secret) != std::string::npos) return ::testing::AssertionFailure() << secret << " in " << text;
    // Slides a 12-character window over the secret: 14 characters give windows at 0, 1 and 2. A
    // secret shorter than 12 is only looked for whole.
    for (std::size_t at = 0; at + 12 <= secret.size(); ++at) {
      if (text.find(secret.substr(at, 12)) != std::string::npos) {
        return ::testing::AssertionFailure() << "characters " << at << ".. of " << secret << " in " << text;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace corvanite::testing
