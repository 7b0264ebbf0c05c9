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

}  // namespace corvanite::testing
