/*
 * Builds the variable layers of a send from storage, then flattens them into the one map that
 * templates see. Loading fills the globals and environment layers and notes which environment
 * names are secret or unreadable; the name queries later drop those that a higher layer overrides.
 * Names are compared trimmed throughout, so that both sides agree on what counts as the same name.
 */
#include "core/storage/variable_scopes.h"

#include "core/storage/environments.h"
#include "core/util/text.h"

namespace corvanite {

VariablePairs collect_variables(const VariablesMap& variables) {
  return VariablePairs(variables.begin(), variables.end());
}

Result<VariableScope> load_variable_scopes(const Storage& storage, const ExecScope& scope) {
  VariableScope layers;
  // The environment is read first, so its error wins when both would fail.
  auto environment = CORV_TRY(get_environment(storage, scope));
  if (environment) {
    // Views into `environment`, which outlives this set.
    const std::set<std::string_view> unreadable(environment->unreadable_secrets.begin(),
                                                environment->unreadable_secrets.end());
    for (const auto& variable : environment->variables) {
      const std::string_view key = trim_unicode_whitespace(variable.key);
      if (!variable.enabled || key.empty()) continue;
      // The key goes in as stored, untrimmed; merge_variable_layers trims it, while the name sets
      // below hold trimmed keys.
      layers.environment.emplace_back(variable.key, variable.value);
      // A later variable of the same key wins, secret or not.
      if (variable.is_secret && !variable.value.empty()) {
        layers.environment_secret_names.emplace(key);
      } else {
        // The sets follow the value that wins the merge: a secret "TOKEN" followed by a plain "
        // TOKEN " leaves TOKEN out, since the plain value is the one sent.
        layers.environment_secret_names.erase(std::string(key));
      }
      // An empty secret counts as unreadable only when its id is listed; one that is merely empty
      // lands in neither set.
      if (variable.is_secret && variable.value.empty() && unreadable.contains(variable.id)) {
        layers.environment_unreadable_secret_names.emplace(key);
      } else {
        layers.environment_unreadable_secret_names.erase(std::string(key));
      }
    }
  }
  auto globals = CORV_TRY(read_variables_setting(storage, "scripting.globals"));
  if (globals) layers.globals = collect_variables(*globals);
  return layers;
}

Result<VariablesMap> read_collection_variables(const Storage& storage, std::string_view collection_id) {
  auto stored = CORV_TRY(read_variables_setting(storage, "scripting.collection_vars." + std::string(collection_id)));
  return stored ? std::move(*stored) : VariablesMap{};
}

std::map<std::string, std::string> merge_variable_layers(const VariableScope& scope) {
  std::map<std::string, std::string> merged;
  // Lowest precedence first, because each insert overwrites: a name in both globals and caller
  // ends with the caller's value.
  for (const VariablePairs* layer :
       {&scope.globals, &scope.environment, &scope.collection, &scope.execution_scope, &scope.caller}) {
    for (const auto& [name, value] : *layer) {
      std::string_view trimmed = trim_unicode_whitespace(name);
      if (trimmed.empty()) continue;
      merged.insert_or_assign(std::string(trimmed), value);
    }
  }
  return merged;
}

namespace {

//! `names` without those that a layer above the environment gives a value of its own.
std::set<std::string> unshadowed_environment_names(const VariableScope& scope, std::set<std::string> names) {
  if (names.empty()) return names;
  // Globals are not looked at: they lie below the environment, so they cannot replace its values.
  for (const VariablePairs* layer : {&scope.collection, &scope.execution_scope, &scope.caller}) {
    for (const auto& pair : *layer) {
      const std::string_view trimmed = trim_unicode_whitespace(pair.first);
      // An empty value shadows too, as it also replaces the environment's value in the merge.
      if (!trimmed.empty()) names.erase(std::string(trimmed));
    }
  }
  return names;
}

}  // namespace

std::set<std::string> merged_secret_names(const VariableScope& scope) {
  return unshadowed_environment_names(scope, scope.environment_secret_names);
}

std::set<std::string> merged_unreadable_secret_names(const VariableScope& scope) {
  return unshadowed_environment_names(scope, scope.environment_unreadable_secret_names);
}

}  // namespace corvanite
