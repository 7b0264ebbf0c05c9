#pragma once
// The environments store: environments of a workspace with their variables, secrets
// kept in the keychain and referenced from the row.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/storage/environment_records.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kDefaultWorkspaceId = "ws-default";

//! "env:<environment id>:<key trimmed>": the base keychain slot of one secret variable;
//! each save writes its values under a revision of it ("<base>#<revision>").
std::string env_secret_id(std::string_view environment_id, std::string_view key);

//! "#abc"/"#aabbcc" (trimmed, any case) in lower case; anything else is no colour.
std::optional<std::string> normalize_environment_color(std::string_view color);

//! Every environment in insertion order. A variable holding the reference of one of its
//! environment's keychain slots ("env:<environment id>:…": its own key's, or the one it
//! kept through a rename) reads the keychain's value (empty when the keychain has none,
//! and then its id is listed in `unreadable_secrets`); any other text, a reference to
//! another owner's slot included, is an ordinary value.
Result<std::vector<EnvironmentDetail>> list_environments(const Storage& storage);

//! The environment the scope names (NotFound "Environment '<id>' not found" when gone),
//! else the first active one, else none.
Result<std::optional<EnvironmentDetail>> get_environment(const Storage& storage, const ExecScope& scope);

//! One environment by id, or NotFound "Environment '<id>' not found".
Result<EnvironmentDetail> get_environment_for_diff(const Storage& storage, std::string_view id);

//! Creates or replaces an environment as one unit (see secret_slots.h). A secret passed
//! back as listed while the keychain could not read it (empty value, `storage_value` a
//! slot of this environment, still unreadable) keeps that slot, also under a new key (a
//! rename), so a save made on another keychain loses no value; the saved record lists it
//! among `unreadable_secrets`. Saves of one
//! environment run one after another. New secret values go to keychain slots of this
//! save's revision (a keychain that refuses them fails the save before the row is
//! touched); the row naming them is written in one transaction with the deactivation of
//! the workspace's other environments; then the slots the old row used and the new one
//! does not are removed. A failed or interrupted save leaves the old environment whole.
Result<EnvironmentDetail> save_environment(const Storage& storage, std::string_view workspace_id, std::string_view id,
                                           std::string_view name, bool is_active,
                                           const std::vector<EnvironmentVariable>& variables,
                                           const std::optional<std::string>& color);

//! Re-reads environment `id` (secrets resolved) and saves it with the variable list that
//! `change` makes of it, keeping its name, workspace, active flag and colour. No other save
//! of the environment runs in between, so changes made since the caller read it are kept.
Result<EnvironmentDetail> update_environment_variables(
    const Storage& storage, std::string_view id,
    const std::function<std::vector<EnvironmentVariable>(const EnvironmentDetail&)>& change);

//! save_environment in the default workspace. Without a usable id the id is
//! "env-<slug of name>", or the next free "env-<slug>-2", "-3"… so that a new
//! environment never replaces another.
Result<EnvironmentDetail> insert_environment_record(const Storage& storage, const std::optional<std::string>& id,
                                                    std::string_view name, bool is_active,
                                                    const std::vector<EnvironmentVariable>& variables,
                                                    const std::optional<std::string>& color);

//! The stored variables_json text, unparsed; NotFound "Environment '<id>' not found".
Result<std::string> read_environment_variables_json(const Storage& storage, std::string_view id);

Result<std::vector<EnvironmentSummary>> list_environment_summaries(const Storage& storage);

//! Makes `id` the only active environment of the database, in one transaction.
//! NotFound "Environment '<id>' was not found" changes nothing.
Status activate_environment(const Storage& storage, std::string_view id);

//! Removes the row, then the keychain entries of its secret variables.
Status remove_environment(const Storage& storage, std::string_view id);

}  // namespace corvanite
