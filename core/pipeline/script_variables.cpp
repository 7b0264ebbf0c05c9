/*
 * Turns what one script phase did to its variables into saved changes and report entries. Changes
 * come from comparing two maps per scope, the one given to the script and the one it left, so a
 * scope is written as a difference and not as a whole. save_script_variables merges the outcome
 * into the send's state, queues a save for each stored scope that differs, and awaits the saves
 * together on the blocking pool. Failures stay in the queued rows until the phase report is built
 * from them.
 */
#include "core/pipeline/script_variables.h"

#include <algorithm>
#include <functional>
#include <optional>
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
// The length is fixed, so the preview does not tell how long the secret is.
constexpr std::string_view kSecretPreview = "\u2022\u2022\u2022\u2022\u2022\u2022";

// Steps over whole UTF-8 characters, so the cut falls between two of them. Sixty ASCII letters
// come back unchanged, as the offset has reached the end; sixty-one come back as the first sixty
// and the ellipsis.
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
  // Names with the same value in both maps are left alone, so a value stored by another send in
  // the meantime survives. With given {a:1, b:2}, left {a:1, c:3} and a target of {a:9, b:2}, the
  // result is {a:9, c:3}.
  for (const auto& [name, value] : left) {
    auto before = given.find(name);
    if (before == given.end() || before->second != value) target[name] = value;
  }
  for (const auto& [name, value] : given) {
    if (!left.contains(name)) target.erase(name);
  }
}

//! One scope a phase changed, and its save.
struct ScopeSave {
  //! What its failure says first ("Could not save globals: ").
  std::string failure_prefix;
  //! One try of the save.
  std::function<Status()> save;
  //! The failure of its last try; none once it is saved.
  std::optional<CoreError> failure = std::nullopt;
  //! Saved, or failed in a way that is not tried again.
  bool done = false;
};

}  // namespace

std::string collection_variables_key(std::string_view collection_id) {
  return "scripting.collection_vars." + std::string(collection_id);
}

bool is_secret_environment_key(const EnvironmentDetail& environment, std::string_view key) {
  // One secret variable among several with the same key is enough to hide the value.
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
  // The same comparison as in apply_changes, but collected first, because the walk below looks
  // names up by key while it keeps the variables in their own order.
  ScriptVariableMap changed;
  for (const auto& [name, value] : left) {
    auto before = given.find(name);
    if (before == given.end() || before->second != value) changed.emplace(name, value);
  }
  std::set<std::string, std::less<>> removed;
  for (const auto& [name, value] : given) {
    if (!left.contains(name)) removed.insert(name);
  }
  // Asks the variables as they were, not the copy being built, so a disabled entry also gives way
  // to an enabled one further down. With A off, then A on, and A changed to 5, the first stays as
  // it is and the second takes 5; with both off, the first takes 5 and is switched on.
  auto has_enabled = [&](std::string_view key) {
    return std::any_of(existing.begin(), existing.end(),
                       [&](const EnvironmentVariable& v) { return v.enabled && v.key == key; });
  };
  // Names that have found their variable; a later one with the same key is then copied without the
  // change.
  std::set<std::string, std::less<>> applied;
  std::vector<EnvironmentVariable> out;
  out.reserve(existing.size() + changed.size());
  for (const auto& variable : existing) {
    if (variable.enabled && removed.contains(variable.key)) continue;
    EnvironmentVariable next = variable;
    // Must come before the change below: the reference goes into value first, so that an unchanged
    // secret is passed on as its reference, while a new value from the script can still overwrite
    // it.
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
  // Replaced as a whole and given no save row: local variables are kept in the send's state alone.
  send.local = outcome.vars.local;

  const auto append = [&](std::vector<ScriptVariableChange> more) {
    changes.insert(changes.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  // One row per scope the phase changed, in the order their changes are reported. Each
  // save re-reads its scope and applies this phase's changes, so a try again applies
  // them once.
  std::vector<ScopeSave> saves;
  if (outcome.vars.globals != scopes.globals) {
    append(scope_variable_changes(phase, "globals", scopes.globals, outcome.vars.globals, never_secret));
    // The save lambdas hold references and run after their block has ended, during the co_await
    // below, so what they use has to belong to the caller's objects and not to a local of the
    // block.
    saves.push_back({"Could not save globals: ", [&] {
                       return update_variables_setting(engine.storage, kScriptGlobalsKey, [&](VariablesMap& stored) {
                         apply_changes(stored, scopes.globals, outcome.vars.globals);
                       });
                     }});
  }
  if (scopes.collection && outcome.vars.collection != scopes.collection_variables) {
    append(scope_variable_changes(phase, "collection", scopes.collection_variables, outcome.vars.collection,
                                  never_secret));
    saves.push_back({"Could not save collection variables: ", [&] {
                       return update_variables_setting(
                           engine.storage, collection_variables_key(scopes.collection->id), [&](VariablesMap& stored) {
                             apply_changes(stored, scopes.collection_variables, outcome.vars.collection);
                           });
                     }});
  }
  std::optional<std::size_t> environment_save;  //!< its row, when the phase changed it
  if (scopes.environment && outcome.vars.environment != scopes.environment_variables) {
    const EnvironmentDetail& environment = *scopes.environment;
    append(scope_variable_changes(phase, "environment", scopes.environment_variables, outcome.vars.environment,
                                  [&](std::string_view key) { return is_secret_environment_key(environment, key); }));
    // An index, taken before the push, because a pointer to a row could dangle when the vector
    // grows. With globals and environment changed but not the collection, it is 1.
    environment_save = saves.size();
    saves.push_back({fmt::format("Could not save environment \"{}\": ", environment.name), [&]() -> Status {
                       CORV_TRY(update_environment_variables(
                           engine.storage, environment.id, [&](const EnvironmentDetail& current) {
                             return apply_environment_changes(current.variables, scopes.environment_variables,
                                                              outcome.vars.environment);
                           }));
                       return {};
                     }});
  }
  if (!saves.empty()) {
    // The saves are tried as one write that may meet the database held by another program
    // (store_retry.h), each try on the blocking pool and without the connection's lock
    // between tries, so that the send's lane is free meanwhile: a try saves every scope not
    // saved yet, and is made again while any of them finds the database held. So the
    // phase waits for a held database once, for what is left of the send's wait.
    const std::shared_ptr<DbHandle>& db = engine.storage.db;
    // Returns an error only when a scope met a held database, since that is what calls for another
    // try; other failures are final and kept in their row. If globals are saved, the collection is
    // held and the environment fails for another reason, the next try runs the collection save
    // alone.
    auto save_unsaved = [&saves]() -> Status {
      Status held;
      for (ScopeSave& scope : saves) {
        if (scope.done) continue;
        Status saved = scope.save();
        if (saved) {
          scope.done = true;
          // Clears the failure an earlier try may have left, which would otherwise be reported for
          // a saved scope.
          scope.failure.reset();
        } else if (is_database_held(saved.error())) {
          scope.failure = database_held_error();
          held = std::unexpected(*scope.failure);
        } else {
          scope.done = true;
          scope.failure = std::move(saved).error();
        }
      }
      return held;
    };
    auto saving = write_while_held(blocking_pool(*engine.runtime), db, send.database_wait->tries(*db), save_unsaved);
    // The result serves just to spend the send's wait, so that its later writes make a single try;
    // the error texts come from the rows.
    if (Status saved = co_await std::move(saving); !saved) send.database_wait->note(saved.error());
  }
  if (environment_save && !saves[*environment_save].failure) report.environment_changed = true;
  // Every scope that was not saved, one line each.
  std::optional<std::string> save_failures;
  for (const ScopeSave& scope : saves) {
    if (!scope.failure) continue;
    if (save_failures) save_failures->push_back('\n');
    else save_failures.emplace();
    save_failures->append(scope.failure_prefix).append(scope.failure->display());
  }
  // These entries tell what the script did, so they are added whether or not the saves succeeded.
  report.variable_changes.insert(report.variable_changes.end(), std::make_move_iterator(changes.begin()),
                                 std::make_move_iterator(changes.end()));

  ScriptPhaseReport phase_report{phase, outcome.duration_ms, std::nullopt, std::nullopt, outcome.timed_out};
  if (outcome.error) {
    phase_report.error = outcome.error->message;
    phase_report.error_line = outcome.error->line;
  } else {
    // With no failed save this is an empty optional, so the phase is reported without an error.
    // error_line stays empty here, as a failed save has no line in the script.
    phase_report.error = std::move(save_failures);
  }
  report.phases.push_back(std::move(phase_report));
}

}  // namespace corvanite
