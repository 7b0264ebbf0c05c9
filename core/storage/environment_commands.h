#pragma once
// What the environment commands do, over the environments store and the keychain.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/engine_health.h"
#include "core/storage/environment_records.h"

namespace corvanite {

struct SecretInspectionReport {
  std::string secret_id;
  std::string raw_sqlite_or_yaml_value;
  std::string resolved_keychain_value;
  bool stored_in_os_keychain = false;
  std::string keychain_service;
};

const reader::RecordSpec<SecretInspectionReport>& describe_record(reader::tag<SecretInspectionReport>);
inline nlohmann::ordered_json to_json(const SecretInspectionReport& report) { return reader::to_json(report); }

Result<std::vector<EnvironmentDetail>> list_environment_details(const CoreEngine& engine);
Result<EnvironmentDetail> upsert_environment(const CoreEngine& engine, const std::optional<std::string>& env_id,
                                             const std::string& name, bool is_active,
                                             const std::vector<EnvironmentVariable>& variables,
                                             const std::optional<std::string>& color);
//! The environments that remain.
Result<std::vector<EnvironmentDetail>> delete_environment(const CoreEngine& engine, const std::string& env_id);
Result<EngineHealthReport> set_active_environment(const CoreEngine& engine, const std::string& env_id);
Result<std::string> get_raw_environment_sqlite_json(const CoreEngine& engine, const std::string& env_id);
//! The stored text of one variable beside what the keychain holds for its slot.
Result<SecretInspectionReport> inspect_environment_secret(const CoreEngine& engine, const std::string& env_id,
                                                          const std::string& var_key);

}  // namespace corvanite
