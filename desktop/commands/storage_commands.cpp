/*
 * Builds the command tables for environments, request history and the global network settings. The
 * work is done by core storage functions, which are bound by address with their command name,
 * argument names and help text. Reads are bound as they stand, while writes are wrapped in an
 * adapter that carries a message for the case that the database stays held. Environment and
 * network writes also carry a key that keeps them in call order; history deletes do not.
 */
#include "desktop/commands/storage_commands.h"

#include <cstdint>

#include "core/storage/environment_commands.h"
#include "core/storage/environments.h"
#include "core/storage/global_network_settings.h"
#include "core/storage/history.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

// Gives the clearing the form a command needs: the storage comes from the engine side, so its row
// has no argument names, and the count of removed entries is the answer.
Result<std::uint32_t> clear_history(const Storage& storage) { return clear_history_entries(storage); }

//! Saves of the global network settings land in the order they were called.
constexpr char kGlobalNetworkWrites[] = "network.global";

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kEnvironmentNotSaved[] = "the environment was not saved";
// These messages are named arrays because they are passed as template arguments, which a string
// literal cannot be.
constexpr char kEnvironmentNotDeleted[] = "the environment was not deleted";
constexpr char kHistoryEntryNotDeleted[] = "the history entry was not deleted";
constexpr char kHistoryNotCleared[] = "the history was not cleared";
constexpr char kGlobalNetworkNotSaved[] = "the global network settings were not saved";

}  // namespace

std::vector<CommandRow> environment_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&list_environments>(
      "list_environment_details", {},
      "List all environments with hydrated variables and `$keychain:<secret_id>` storage references."));
  // The five names follow the parameters of insert_environment_record. The key kEnvironmentWrites
  // is shared with the delete below.
  rows.push_back(
      bind_command<writes_in_call_order<&insert_environment_record, kEnvironmentWrites, kEnvironmentNotSaved>>(
          "upsert_environment", {"envId", "name", "isActive", "variables", "color"},
          "Create or update an environment, persisting secret variables in the OS Keychain (`libsecret`) and "
          "`$keychain:<secret_id>` in SQLite.\n"
          "`color` is an optional `#rrggbb` accent shown in the switcher and the workbench."));
  // Because of the shared key, a save followed by a delete of the same environment lands in that
  // order; with separate keys the late save could bring the environment back.
  rows.push_back(bind_command<writes_in_call_order<&delete_environment, kEnvironmentWrites, kEnvironmentNotDeleted>>(
      "delete_environment", {"envId"},
      "Delete an environment by ID and remove its associated secrets from the OS Keychain."));
  rows.push_back(bind_command<&inspect_environment_secret>(
      "inspect_environment_secret", {"envId", "varKey"},
      "Inspect a secret variable in both raw SQLite/YAML (`$keychain:<secret_id>`) and Windows Credential Manager "
      "(`libsecret`)."));
  // The command name differs from the function name here; callers depend on the text, so renaming
  // the function must leave it alone.
  rows.push_back(bind_command<&read_environment_variables_json>(
      "get_raw_environment_sqlite_json", {"envId"},
      "Read the raw `variables_json` column stored in SQLite for an environment to verify zero plaintext secrets on "
      "disk."));
  return rows;
}

std::vector<CommandRow> history_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&search_history>(
      "search_history", {"query", "limit"},
      "Full-text search (`FTS5`) over `history_fts` indexing URL, method, status, headers, and response text "
      "snippets."));
  // Uses the adapter without an order key, so nothing here fixes which of two overlapping history
  // deletes runs first.
  rows.push_back(bind_command<writes_on_blocking_pool<&delete_history_entry, kHistoryEntryNotDeleted>>(
      "delete_history_entry", {"entryId"},
      "Delete one history entry (and its offloaded response file). `false` when it no longer existed."));
  rows.push_back(bind_command<writes_on_blocking_pool<&clear_history, kHistoryNotCleared>>(
      "clear_history", {}, "Delete all request history. Returns the number of entries removed."));
  return rows;
}

std::vector<CommandRow> network_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&load_global_network_settings>(
      "get_global_network_settings", {},
      "Global network settings (used when no request / folder / collection overrides them)."));
  // Each save replaces the settings under one key, so of two quick saves, A and then B, B is the
  // one that stays.
  rows.push_back(
      bind_command<writes_in_call_order<&set_global_network_settings, kGlobalNetworkWrites, kGlobalNetworkNotSaved>>(
          "set_global_network_settings", {"network"},
          "Save the global network settings (a client-cert passphrase goes to the OS keychain)."));
  return rows;
}

}  // namespace corvanite::desktop
