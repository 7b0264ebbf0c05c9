/*
 * Deletes an environment and answers the ones left, and inspects one secret variable by setting
 * its stored text beside what the keychain gives for its slot. The inspection reads the raw
 * variables_json, not the resolved list, so the placeholder stays visible. The database lock is
 * already released when it asks the vault.
 */
#include "core/storage/environment_commands.h"

#include <array>

#include <fmt/core.h>

#include "core/reader/record_table.h"
#include "core/storage/environments.h"
#include "core/storage/secret_slots.h"

namespace corvanite {

const reader::RecordSpec<SecretInspectionReport>& describe_record(reader::tag<SecretInspectionReport>) {
  static constexpr std::array kFields{
      CORV_FIELD(SecretInspectionReport, secret_id, reader::Presence::Required),
      CORV_FIELD(SecretInspectionReport, raw_sqlite_or_yaml_value, reader::Presence::Required),
      CORV_FIELD(SecretInspectionReport, resolved_keychain_value, reader::Presence::Required),
      CORV_FIELD(SecretInspectionReport, stored_in_os_keychain, reader::Presence::Required),
      CORV_FIELD(SecretInspectionReport, keychain_service, reader::Presence::Required),
  };
  static constexpr reader::RecordSpec<SecretInspectionReport> kSpec{
      "SecretInspectionReport", kFields,
      "Diagnostic inspection of a secret variable showing both the raw SQLite/YAML placeholder and OS Keychain value."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(SecretInspectionReport)

Result<std::vector<EnvironmentDetail>> delete_environment(const Storage& storage, std::string_view env_id) {
  // An id without a row is no error: the delete matches nothing and the list comes back unchanged.
  CORV_TRY(remove_environment(storage, env_id));
  return list_environments(storage);
}

Result<SecretInspectionReport> inspect_environment_secret(const Storage& storage, std::string_view env_id,
                                                          std::string_view var_key) {
  const auto text = CORV_TRY(read_environment_variables_json(storage, env_id));
  auto rows = read_persisted_variables(text);
  const PersistedVariableRow* row = nullptr;
  if (rows) {
    for (const auto& candidate : *rows) {
      // The match is exact and the first duplicate wins. A key stored as " TOKEN " is found only
      // with its spaces, although its slot uses the trimmed key.
      if (candidate.key == var_key) {
        row = &candidate;
        break;
      }
    }
  }
  // A variable list that cannot be read ends here too, with the same error as a missing key.
  if (row == nullptr) return make_error(CoreErrorKind::NotFound, fmt::format("Variable '{}' not found", var_key));

  const SecretVault& vault = storage.vault;
  SecretInspectionReport report;
  // The slot the row names (a save's revision slot, or the one a renamed variable kept)
  // when it is one of the environment's own, else the variable's base slot.
  report.secret_id = env_secret_id(env_id, var_key);
  if (is_secret_reference(row->value)) {
    const std::string named(std::string_view(row->value).substr(kKeychainPrefix.size()));
    const std::string own_prefix = env_secret_id(env_id, "");
    // For environment dev, "env:dev:TOKEN#r1" passes (16 characters against a prefix of 8);
    // "env:prod:TOKEN" or a bare "env:dev:" leaves the base slot.
    if (named.starts_with(own_prefix) && named.size() > own_prefix.size()) report.secret_id = named;
  }
  report.raw_sqlite_or_yaml_value = row->value;
  report.keychain_service = vault.service;
  bool found = false;
  if (vault.store) {
    if (auto direct = read_keychain_entry(vault, report.secret_id)) {
      report.resolved_keychain_value = std::move(*direct);
      // Set only when the store itself answered. A value from the fallback below leaves it false,
      // and a secret found in neither place reports an empty value.
      report.stored_in_os_keychain = true;
      found = true;
    }
  }
  if (!found) {
    // The vault can still answer from the values it holds for this run.
    if (auto cached = get_secret(vault, report.secret_id)) report.resolved_keychain_value = std::move(*cached);
  }
  return report;
}

}  // namespace corvanite
