#pragma once
// The variables of one send, in layers of rising precedence.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/storage/settings.h"
#include "core/storage/storage.h"

namespace corvanite {

using VariablePairs = std::vector<std::pair<std::string, std::string>>;

struct VariableScope {
  VariablePairs globals;          //!< settings "scripting.globals", in name order
  VariablePairs environment;      //!< enabled variables with a non-blank key of the environment in effect
  VariablePairs collection;       //!< settings "scripting.collection_vars.<collection id>"
  VariablePairs execution_scope;  //!< the runner's variables
  VariablePairs caller;           //!< variables the caller of the send passes in
  std::shared_ptr<const std::map<std::string, nlohmann::ordered_json>> json_variables;
  //! The trimmed keys of `environment` whose values are secrets (the last enabled variable
  //! of that key is a secret one with a value): what a send puts from them is masked in
  //! what it stores.
  std::set<std::string> environment_secret_names;
  //! The trimmed keys of `environment` whose values are secrets the keychain could not
  //! read (the last enabled variable of that key): they stand in the layer as empty texts.
  std::set<std::string> environment_unreadable_secret_names;
};

//! Globals and the environment in effect; the other layers empty.
Result<VariableScope> load_variable_scopes(const Storage& storage, const ExecScope& scope);

//! The collection's script variables; empty when none are stored.
Result<VariablesMap> read_collection_variables(const Storage& storage, std::string_view collection_id);

//! The map's pairs in name order.
VariablePairs collect_variables(const VariablesMap& variables);

//! The merge that templates see: layers lowest first, names trimmed, blank names skipped,
//! a later pair replacing an earlier one of the same name.
std::map<std::string, std::string> merge_variable_layers(const VariableScope& scope);

//! The merged names whose values are the environment's secrets: its secret names that no
//! higher layer (collection, runner, caller) gives a value of its own.
std::set<std::string> merged_secret_names(const VariableScope& scope);

//! The merged names whose (empty) values are environment secrets the keychain could not
//! read: its unreadable names that no higher layer gives a value of its own.
std::set<std::string> merged_unreadable_secret_names(const VariableScope& scope);

}  // namespace corvanite
