#include "core/pipeline/script_variables.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/context/send_context.h"
#include "core/storage/environments.h"
#include "core/storage/database.h"
#include "core/storage/settings.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/store_retry.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

constexpr std::size_t kPreviewChars = 60;
constexpr std::string_view kSecretPreview = "\u2022\u2022\u2022\u2022\u2022\u2022";

std::string value_preview(std::string_view value) {
  std::size_t offset = 0;
  for (std::size_t chars = 0; chars < kPreviewChars && offset < value.size(); ++chars) {
    offset += utf8_step(value, offset).length;
  }
  if (offset >= value.size()) return std::string(value);
  return std::string(value.substr(0, offset)) + "\u2026";
}

bool is_keychain_reference(std::string_view stored) { return stored.starts_with("$keychain:"); }

//! Writes this phase's changes (names set to a new value, names removed) into `target`.
void apply_changes(VariablesMap& target, const ScriptVariableMap& given, const ScriptVariableMap& left) {
  for (const auto& [name, value] : left) {
    auto before = given.find(name);
    if (before == given.end() || before->second != value) target[name] = value;
  }
  for (const auto& [name, value] : given) {
    if (!left.contains(name)) target.erase(name);
  }
}

std::optional<std::string> display_failure(std::string_view prefix, const CoreError& error) {
  return std::string(prefix) + error.display();
}

}  // namespace

std::string collection_variables_key(std::string_view collection_id) {
  return "scripting.collection_vars." + std::string(collection_id);
}

bool is_secret_environment_key(const EnvironmentDetail& environment, std::string_view key) {
  return std::any_of(environment.variables.begin(), environment.variables.end(),
                     [&](const EnvironmentVariable& v) { return v.key == key && v.is_secret; });
}

std::vector<ScriptVariableChange> scope_variable_changes(ScriptPhase phase, std::string_view scope,
                                                         const ScriptVariableMap& given, const ScriptVariableMap& left,
                                                         const std::function<bool(std::string_view)>& is_secret) {
  std::vector<ScriptVariableChange> changes;
  for (const auto& [name, value] : left) {
    auto before = given.find(name);
    if (before != given.end() && before->second == value) continue;
    changes.push_back({phase, std::string(scope), name, "set",
                       is_secret(name) ? std::string(kSecretPreview) : value_preview(value)});
  }
  for (const auto& [name, value] : given) {
    if (!left.contains(name)) changes.push_back({phase, std::string(scope), name, "unset", std::nullopt});
  }
  return changes;
}

std::string new_environment_variable_id() {
  return "var-" + uuid_v4_hex().substr(0, 12);
}

std::vector<EnvironmentVariable> apply_environment_changes(const std::vector<EnvironmentVariable>& existing,
                                                           const ScriptVariableMap& given,
                                                           const ScriptVariableMap& left) {
  ScriptVariableMap changed;
  for (const auto& [name, value] : left) {
    auto before = given.find(name);
    if (before == given.end() || before->second != value) changed.emplace(name, value);
  }
  std::set<std::string, std::less<>> removed;
  for (const auto& [name, value] : given) {
    if (!left.contains(name)) removed.insert(name);
  }
  auto has_enabled = [&](std::string_view key) {
    return std::any_of(existing.begin(), existing.end(),
                       [&](const EnvironmentVariable& v) { return v.enabled && v.key == key; });
  };
  std::set<std::string, std::less<>> applied;
  std::vector<EnvironmentVariable> out;
  out.reserve(existing.size() + changed.size());
  for (const auto& variable : existing) {
    if (variable.enabled && removed.contains(variable.key)) continue;
    EnvironmentVariable next = variable;
    if (next.is_secret && is_keychain_reference(next.storage_value)) next.value = next.storage_value;
    auto change = changed.find(next.key);
    if (change != changed.end() && !applied.contains(next.key) && (next.enabled || !has_enabled(next.key))) {
      next.value = change->second;
      next.enabled = true;
      applied.insert(next.key);
    }
    out.push_back(std::move(next));
  }
  for (const auto& [name, value] : changed) {
    if (applied.contains(name)) continue;
    out.push_back({new_environment_variable_id(), name, value, value, false, true, ""});
  }
  return out;
}

boost::asio::awaitable<void> save_script_variables(const SendContext& engine, ScriptPhase phase,
                                                   const ScriptScopes& scopes, const ScriptOutcome& outcome,
                                                   ScriptSendState& send) {
  ScriptReport& report = send.report;
  send.ran = true;
  for (const auto& line : outcome.console) report.console.push_back({phase, line.level, line.message});
  report.tests.insert(report.tests.end(), outcome.tests.begin(), outcome.tests.end());
  if (outcome.next_request_set) report.next_request = NextRequest{outcome.next_request};

  const auto never_secret = [](std::string_view) { return false; };
  std::vector<ScriptVariableChange> changes =
      scope_variable_changes(phase, "local", scopes.local, outcome.vars.local, never_secret);
  send.local = outcome.vars.local;

  std::optional<std::string> save_failure;
  const auto append = [&](std::vector<ScriptVariableChange> more) {
    changes.insert(changes.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  // Each save is tried as every write that may meet the database held by another program
  // (store_retry.h), each try on the blocking pool: no try holds the connection's lock, and
  // every reader with it, for the wait, and the send's lane is free between tries; the send
  // waits for its own saves for at most one busy timeout. Each save re-reads its scope, so a
  // try again applies the phase's changes once.
  const std::shared_ptr<DbHandle>& db = engine.storage.db;
  const HeldWriteTries tries = HeldWriteTries::answered_within(*db);
  boost::asio::thread_pool& pool = blocking_pool(*engine.runtime);
  if (outcome.vars.globals != scopes.globals) {
    append(scope_variable_changes(phase, "globals", scopes.globals, outcome.vars.globals, never_secret));
    auto save = [&] {
      return update_variables_setting(engine.storage, kScriptGlobalsKey, [&](VariablesMap& stored) {
        apply_changes(stored, scopes.globals, outcome.vars.globals);
      });
    };
    auto saving = write_while_held(pool, db, tries, save);
    const auto saved = co_await std::move(saving);
    if (!saved) save_failure = display_failure("Could not save globals: ", saved.error());
  }
  if (scopes.collection && outcome.vars.collection != scopes.collection_variables) {
    append(scope_variable_changes(phase, "collection", scopes.collection_variables, outcome.vars.collection,
                                  never_secret));
    auto save = [&] {
      return update_variables_setting(engine.storage, collection_variables_key(scopes.collection->id),
                                      [&](VariablesMap& stored) {
                                        apply_changes(stored, scopes.collection_variables, outcome.vars.collection);
                                      });
    };
    auto saving = write_while_held(pool, db, tries, save);
    const auto saved = co_await std::move(saving);
    if (!saved) save_failure = display_failure("Could not save collection variables: ", saved.error());
  }
  if (scopes.environment && outcome.vars.environment != scopes.environment_variables) {
    const EnvironmentDetail& environment = *scopes.environment;
    append(scope_variable_changes(phase, "environment", scopes.environment_variables, outcome.vars.environment,
                                  [&](std::string_view key) { return is_secret_environment_key(environment, key); }));
    auto save = [&] {
      return update_environment_variables(engine.storage, environment.id, [&](const EnvironmentDetail& current) {
        return apply_environment_changes(current.variables, scopes.environment_variables, outcome.vars.environment);
      });
    };
    auto saving = write_while_held(pool, db, tries, save);
    const auto saved = co_await std::move(saving);
    if (saved) {
      report.environment_changed = true;
    } else {
      save_failure = display_failure(fmt::format("Could not save environment \"{}\": ", environment.name), saved.error());
    }
  }
  report.variable_changes.insert(report.variable_changes.end(), std::make_move_iterator(changes.begin()),
                                 std::make_move_iterator(changes.end()));

  ScriptPhaseReport phase_report{phase, outcome.duration_ms, std::nullopt, std::nullopt, outcome.timed_out};
  if (outcome.error) {
    phase_report.error = outcome.error->message;
    phase_report.error_line = outcome.error->line;
  } else {
    phase_report.error = std::move(save_failure);
  }
  report.phases.push_back(std::move(phase_report));
}

}  // namespace corvanite
