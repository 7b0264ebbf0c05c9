/*
 * Describes the environment records in static field tables, reads and writes the stored variable
 * list, and makes and recognises the warning about a secret sent empty. A stored row has a single
 * value, plain text or a keychain reference, while EnvironmentVariable carries the resolved value
 * beside that stored text. Both directions of the stored list go through the PersistedVariableRow
 * table, so a change there touches rows already in the database.
 */
#include "core/storage/environment_records.h"

#include <array>

#include "core/reader/record_table.h"
#include "core/util/json_text.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<EnvironmentVariable>& describe_record(reader::tag<EnvironmentVariable>) {
  // A save needs value and storage_value together: an empty value beside a storage_value naming a
  // slot this keychain cannot read keeps that slot, while an empty value for a readable secret
  // replaces it.
  static constexpr std::array kFields{
      CORV_FIELD(EnvironmentVariable, id, Presence::Required),
      CORV_FIELD(EnvironmentVariable, key, Presence::Required),
      field<&EnvironmentVariable::value>(
          "value", Presence::Required, "Resolved value (fetched from OS Keychain when `is_secret` is true)."),
      field<&EnvironmentVariable::storage_value>(
          "storage_value", Presence::Required,
          "Raw persisted representation in SQLite/YAML (`$keychain:<secret_id>` when `is_secret` is true)."),
      CORV_FIELD(EnvironmentVariable, is_secret, Presence::Required),
      CORV_FIELD(EnvironmentVariable, enabled, Presence::Required),
      CORV_FIELD(EnvironmentVariable, description, Presence::Required),
  };
  static constexpr reader::RecordSpec<EnvironmentVariable> kSpec{
      "EnvironmentVariable", kFields,
      "A single environment variable, supporting OS Keychain (`$keychain:<secret_id>`) secret storage."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(EnvironmentVariable)

const reader::RecordSpec<EnvironmentDetail>& describe_record(reader::tag<EnvironmentDetail>) {
  static constexpr std::array kFields{
      CORV_FIELD(EnvironmentDetail, id, Presence::Required),
      CORV_FIELD(EnvironmentDetail, workspace_id, Presence::Required),
      CORV_FIELD(EnvironmentDetail, name, Presence::Required),
      CORV_FIELD(EnvironmentDetail, is_active, Presence::Required),
      CORV_FIELD(EnvironmentDetail, variables, Presence::Required),
      CORV_FIELD(EnvironmentDetail, updated_at, Presence::Required),
      CORV_FIELD(EnvironmentDetail, color),
      CORV_FIELD_ABSENT_AT_DEFAULT(
          EnvironmentDetail, unreadable_secrets,
          "Ids of the secret variables whose value could not be read from this OS keychain (their `value` is "
          "empty); left out when every secret read."),
  };
  static constexpr reader::RecordSpec<EnvironmentDetail> kSpec{
      "EnvironmentDetail", kFields,
      "Full environment record including variables and keychain references."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(EnvironmentDetail)

const reader::RecordSpec<EnvironmentSummary>& describe_record(reader::tag<EnvironmentSummary>) {
  // variable_count includes disabled variables and is 0 when the stored list cannot be read. The
  // color can also be the short form: "#ABC" is stored as "#abc".
  static constexpr std::array kFields{
      CORV_FIELD(EnvironmentSummary, id, Presence::Required),
      CORV_FIELD(EnvironmentSummary, name, Presence::Required),
      CORV_FIELD(EnvironmentSummary, is_active, Presence::Required),
      CORV_FIELD(EnvironmentSummary, variable_count, Presence::Required),
      field<&EnvironmentSummary::color>(
          "color", Presence::Defaulted,
          "Hex color (`#rrggbb`) shown in the switcher and as the workbench accent strip."),
  };
  static constexpr reader::RecordSpec<EnvironmentSummary> kSpec{
      "EnvironmentSummary", kFields,
      "Summary of a workspace environment (e.g., Local, Staging, Production)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(EnvironmentSummary)

// The stored row: description may be absent (older rows), everything else must be there.
const reader::RecordSpec<PersistedVariableRow>& describe_record(reader::tag<PersistedVariableRow>) {
  // Keep this order, with description last: a row may also be stored as an array read by position,
  // and one of five values stops before description.
  static constexpr std::array kFields{
      CORV_FIELD(PersistedVariableRow, id, Presence::Required),
      CORV_FIELD(PersistedVariableRow, key, Presence::Required),
      CORV_FIELD(PersistedVariableRow, value, Presence::Required),
      CORV_FIELD(PersistedVariableRow, is_secret, Presence::Required),
      CORV_FIELD(PersistedVariableRow, enabled, Presence::Required),
      CORV_FIELD(PersistedVariableRow, description),
  };
  static constexpr reader::RecordSpec<PersistedVariableRow> kSpec{"PersistedVariableRow", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(PersistedVariableRow)

Result<std::vector<PersistedVariableRow>> read_persisted_variables(std::string_view text) {
  // One bad element fails the whole text. The environment list then shows no variables, and a save
  // or delete finds no old slots to retire, so a new required field would hide the variables of
  // existing rows.
  return reader::read_json_text<std::vector<PersistedVariableRow>>(text, reader::ReadMode::Stored);
}

// Writes each value as it stands, whatever is_secret says. The caller must already have put the
// keychain reference in place of a secret's text, as save_environment_held does.
std::string write_persisted_variables(const std::vector<PersistedVariableRow>& rows) {
  return dump_compact(reader::to_json(rows));
}

namespace {
// The maker and the check below share these two halves, so they change together; a text made with
// earlier wording would no longer match.
constexpr std::string_view kUnreadableSecretStart = "The secret variable '";
constexpr std::string_view kUnreadableSecretEnd = "' could not be read from the OS keychain; it was sent empty.";
}  // namespace

std::string unreadable_secret_warning(std::string_view name) {
  std::string text(kUnreadableSecretStart);
  text += name;
  text += kUnreadableSecretEnd;
  return text;
}

bool is_unreadable_secret_warning(std::string_view warning) {
  // The size test keeps the two halves from overlapping and asks for a name of at least one
  // character. The halves take 21 and 60 characters, so a warning for TOKEN has 86 and passes,
  // while one with an empty name has exactly 81 and does not. The name itself is not checked.
  return warning.size() > kUnreadableSecretStart.size() + kUnreadableSecretEnd.size() &&
         warning.starts_with(kUnreadableSecretStart) && warning.ends_with(kUnreadableSecretEnd);
}

}  // namespace corvanite
