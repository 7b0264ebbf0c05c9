#pragma once
// What a send keeps of its script phases: the report being built and the local variables
// carried from the pre-request to the test phase; and the saving of the variables a phase
// changed (globals and collection variables in the settings store, the environment
// through the environments store, secrets through the keychain).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/pipeline/script_handoff.h"
#include "core/pipeline/send_database_wait.h"
#include "core/scripting/script_outcome.h"
#include "core/http/script_report.h"
#include "core/storage/environment_records.h"

namespace corvanite {

struct SendContext;

//! The script state of one send, created empty before its first phase.
struct ScriptSendState {
  ScriptReport report;
  ScriptVariableMap local;
  bool ran = false;  //!< an outcome was merged: the result carries the report
  //! The send's wait for a held database, which its saves share with its other writes.
  std::shared_ptr<SendDatabaseWait> database_wait = std::make_shared<SendDatabaseWait>();
};

//! "scripting.collection_vars." followed by the collection's id.
std::string collection_variables_key(std::string_view collection_id);

//! True when a variable of `environment` with that key, enabled or not, is secret.
bool is_secret_environment_key(const EnvironmentDetail& environment, std::string_view key);

//! The changes of one scope: "set" for each name of `left` that `given` lacks or has with
//! another value (in name order), then "unset" for each name of `given` that `left` lacks.
//! A set's preview is six bullets for a secret name, else the first 60 characters of the
//! value and "…" when it is longer.
std::vector<ScriptVariableChange> scope_variable_changes(ScriptPhase phase, std::string_view scope,
                                                         const ScriptVariableMap& given, const ScriptVariableMap& left,
                                                         const std::function<bool(std::string_view)>& is_secret);

//! "var-" and 12 random lower-case hex digits: the id of a variable a script added.
std::string new_environment_variable_id();

//! The environment's variables with one phase's changes: enabled variables of a removed
//! name are dropped; each changed name goes to its first enabled variable (or its first
//! disabled one when none is enabled), which becomes enabled; names no variable took are
//! appended in name order as new plain variables. Secrets keep their keychain reference
//! unless they take a new value.
std::vector<EnvironmentVariable> apply_environment_changes(const std::vector<EnvironmentVariable>& existing,
                                                           const ScriptVariableMap& given,
                                                           const ScriptVariableMap& left);

//! Merges one phase's outcome into `send` (console, tests, next request, local variables,
//! changes, phase report) and saves the scopes the phase changed. Each save re-reads its
//! scope and applies only this phase's changes, so that other sends' changes stay. The
//! saves are tried together, as one write, within what is left of the send's wait for a
//! held database (send.database_wait): the phase waits one busy timeout at most for all of
//! them. Never fails: the failed saves are the phase's error, one line each in the order
//! globals, collection, environment, unless the script has an error of its own. Each
//! argument must outlive the wait (await it at once).
boost::asio::awaitable<void> save_script_variables(const SendContext& engine, ScriptPhase phase,
                                                   const ScriptScopes& scopes, const ScriptOutcome& outcome,
                                                   ScriptSendState& send);

}  // namespace corvanite
