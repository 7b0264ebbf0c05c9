#pragma once
// Environments and their variables as the store reads, saves and returns them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

struct EnvironmentVariable {
  std::string id;
  std::string key;            //!< as given, untrimmed
  std::string value;          //!< the usable value (a secret resolved from the keychain)
  //! The stored text: for a secret "$keychain:env:<env id>:<trimmed key>#<revision>", the
  //! key the one it was written under (a rename keeps the slot where the value does not read).
  std::string storage_value;
  bool is_secret = false;
  bool enabled = true;
  std::string description;
};

struct EnvironmentDetail {
  std::string id;
  std::string workspace_id;
  std::string name;
  bool is_active = false;
  std::vector<EnvironmentVariable> variables;
  std::string updated_at;
  std::optional<std::string> color;
  //! Ids of the secret variables whose value this keychain could not give (their `value`
  //! reads empty, their `storage_value` still names the slot). Passed back with an empty
  //! value, such a variable keeps its slot when saved.
  std::vector<std::string> unreadable_secrets;
};

struct EnvironmentSummary {
  std::string id;
  std::string name;
  bool is_active = false;
  std::uint32_t variable_count = 0;
  std::optional<std::string> color;
};

//! One element of the stored variables_json array; `value` holds the reference for a secret.
struct PersistedVariableRow {
  std::string id;
  std::string key;
  std::string value;
  bool is_secret = false;
  bool enabled = true;
  std::string description;
};

//! Reads a stored variables_json text: an array whose elements are objects (id, key, value,
//! is_secret, enabled required; description optional; other members skipped) or arrays of
//! five or six values in that order. Anything else fails the whole text.
Result<std::vector<PersistedVariableRow>> read_persisted_variables(std::string_view text);
//! Compact array of {"id","key","value","is_secret","enabled","description"}; "[]" when empty.
std::string write_persisted_variables(const std::vector<PersistedVariableRow>& rows);

//! What a send says when a secret variable it used could not be read from this keychain
//! and went out empty: "The secret variable '<name>' could not be read from the OS
//! keychain; it was sent empty." Every sender says it in these words.
std::string unreadable_secret_warning(std::string_view name);
//! Whether a send's warning is one unreadable_secret_warning made: what a runner keeps of
//! a send's warnings in its stored record (the others may quote a server's URL).
bool is_unreadable_secret_warning(std::string_view warning);

CORV_DECLARE_RECORD(EnvironmentVariable);
CORV_DECLARE_RECORD(EnvironmentDetail);
CORV_DECLARE_RECORD(EnvironmentSummary);
CORV_DECLARE_RECORD(PersistedVariableRow);

//! A variable as a command argument: all seven members required.
CORV_DEFINE_READERS(EnvironmentVariable, environment_variable)

inline nlohmann::ordered_json to_json(const EnvironmentVariable& v) { return reader::to_json(v); }
inline nlohmann::ordered_json to_json(const EnvironmentDetail& v) { return reader::to_json(v); }
inline nlohmann::ordered_json to_json(const EnvironmentSummary& v) { return reader::to_json(v); }

}  // namespace corvanite
