#include "core/storage/environment_commands.h"

#include <array>

#include <fmt/core.h>

#include "core/storage/environments.h"
#include "core/storage/secret_slots.h"

namespace corvanite {

const reader::RecordSpec<SecretInspectionReport>& describe_record(reader::tag<SecretInspectionReport>) {
  static constexpr std::array kFields{
      reader::field<&SecretInspectionReport::secret_id>("secret_id", reader::Presence::Required),
      reader::field<&SecretInspectionReport::raw_sqlite_or_yaml_value>("raw_sqlite_or_yaml_value", reader::Presence::Required),
      reader::field<&SecretInspectionReport::resolved_keychain_value>("resolved_keychain_value", reader::Presence::Required),
      reader::field<&SecretInspectionReport::stored_in_os_keychain>("stored_in_os_keychain", reader::Presence::Required),
      reader::field<&SecretInspectionReport::keychain_service>("keychain_service", reader::Presence::Required),
  };
  static constexpr reader::RecordSpec<SecretInspectionReport> kSpec{
      "SecretInspectionReport", kFields,
      "Diagnostic inspection of a secret variable showing both the raw SQLite/YAML placeholder and OS Keychain value."};
  return kSpec;
}

Result<std::vector<EnvironmentDetail>> list_environment_details(const CoreEngine& engine) {
  return list_environments(engine.storage);
}

Result<EnvironmentDetail> upsert_environment(const CoreEngine& engine, const std::optional<std::string>& env_id,
                                             const std::string& name, bool is_active,
                                             const std::vector<EnvironmentVariable>& variables,
                                             const std::optional<std::string>& color) {
  return insert_environment_record(engine.storage, env_id, name, is_active, variables, color);
}

Result<std::vector<EnvironmentDetail>> delete_environment(const CoreEngine& engine, const std::string& env_id) {
  CORV_TRY(remove_environment(engine.storage, env_id));
  return list_environments(engine.storage);
}

Result<EngineHealthReport> set_active_environment(const CoreEngine& engine, const std::string& env_id) {
  CORV_TRY(activate_environment(engine.storage, env_id));
  return build_engine_health_report(engine);
}

Result<std::string> get_raw_environment_sqlite_json(const CoreEngine& engine, const std::string& env_id) {
  return read_environment_variables_json(engine.storage, env_id);
}

Result<SecretInspectionReport> inspect_environment_secret(const CoreEngine& engine, const std::string& env_id,
                                                          const std::string& var_key) {
  const auto text = CORV_TRY(read_environment_variables_json(engine.storage, env_id));
  auto rows = read_persisted_variables(text);
  const PersistedVariableRow* row = nullptr;
  if (rows) {
    for (const auto& candidate : *rows) {
      if (candidate.key == var_key) {
        row = &candidate;
        break;
      }
    }
  }
  if (row == nullptr) return make_error(CoreErrorKind::NotFound, fmt::format("Variable '{}' not found", var_key));

  const SecretVault& vault = engine.storage.vault;
  SecretInspectionReport report;
  // The slot the row names (the save's revision slot), else the variable's base slot.
  report.secret_id = env_secret_id(env_id, var_key);
  if (is_secret_reference(row->value)) {
    const std::string named(std::string_view(row->value).substr(kKeychainPrefix.size()));
    if (is_slot_of(named, report.secret_id)) report.secret_id = named;
  }
  report.raw_sqlite_or_yaml_value = row->value;
  report.keychain_service = vault.service;
  bool found = false;
  if (vault.store) {
    if (auto direct = vault.store->read(vault.service, report.secret_id)) {
      report.resolved_keychain_value = std::move(*direct);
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
