#pragma once
// What the environment commands do beyond one call of the environments store: deleting
// (answers the environments that remain) and inspecting a secret against the keychain.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/storage/environment_records.h"
#include "core/storage/storage.h"

namespace corvanite {

struct SecretInspectionReport {
  std::string secret_id;
  std::string raw_sqlite_or_yaml_value;
  std::string resolved_keychain_value;
  bool stored_in_os_keychain = false;
  std::string keychain_service;
};

CORV_DECLARE_RECORD(SecretInspectionReport);
inline nlohmann::ordered_json to_json(const SecretInspectionReport& report) { return reader::to_json(report); }

//! The environments that remain.
Result<std::vector<EnvironmentDetail>> delete_environment(const Storage& storage, std::string_view env_id);
//! The stored text of one variable beside what the keychain holds for its slot.
Result<SecretInspectionReport> inspect_environment_secret(const Storage& storage, std::string_view env_id,
                                                          std::string_view var_key);

}  // namespace corvanite
