#include "core/storage/environments.h"

#include <set>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include "core/storage/record_locks.h"
#include "core/storage/stored_read_cache.h"
#include "core/storage/secret_slots.h"
#include "core/util/slug.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace {

//! A stored row with its variable list read (once, when the row is read: the kept read
//! holds it parsed); an unreadable list reads as no variables.
struct EnvironmentRow {
  std::string id, workspace_id, name;
  bool is_active = false;
  std::vector<PersistedVariableRow> variables;
  std::string updated_at;
  std::optional<std::string> color;
};

CoreError environment_not_found(std::string_view id) {
  return CoreError{CoreErrorKind::NotFound, fmt::format("Environment '{}' not found", id)};
}

using EnvironmentRows = std::vector<EnvironmentRow>;

//! The stored rows as kept between writes of the table: shared, never copied whole.
Result<std::shared_ptr<const EnvironmentRows>> read_environment_rows(const Storage& storage) {
  using Rows = EnvironmentRows;
  return read_through_cache<Rows>(storage, WatchedTable::Environments, "rows",
                                                [](SQLite::Database& db) -> Result<Rows> {
    SQLite::Statement query(db,
                            "SELECT id, workspace_id, name, is_active, variables_json, updated_at, color "
                            "FROM environments ORDER BY rowid ASC");
    Rows rows;
    while (query.executeStep()) {
      EnvironmentRow row;
      row.id = query.getColumn(0).getString();
      row.workspace_id = query.getColumn(1).getString();
      row.name = query.getColumn(2).getString();
      row.is_active = query.getColumn(3).getInt64() != 0;
      row.variables = read_persisted_variables(query.getColumn(4).getString())
                          .value_or(std::vector<PersistedVariableRow>{});
      row.updated_at = query.getColumn(5).getString();
      if (!query.getColumn(6).isNull()) row.color = query.getColumn(6).getString();
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

//! The slot a stored value refers to, when it is one of this environment's own keychain
//! slots: "env:<environment id>:" and a key, bare or with a save's revision. The key need
//! not be the variable's own: a renamed variable keeps the slot it was written under, since
//! a keychain that cannot read the value could not move it.
std::optional<std::string> own_secret_reference(std::string_view environment_id, std::string_view value) {
  if (!is_secret_reference(value)) return std::nullopt;
  const std::string_view slot = value.substr(kKeychainPrefix.size());
  const std::string prefix = env_secret_id(environment_id, "");
  if (!slot.starts_with(prefix) || slot.size() == prefix.size()) return std::nullopt;
  return std::string(slot);
}

std::optional<std::string> own_secret_reference(std::string_view environment_id, const PersistedVariableRow& row) {
  return own_secret_reference(environment_id, row.value);
}

EnvironmentDetail resolve_environment(const Storage& storage, const EnvironmentRow& row, bool& secret_missing) {
  EnvironmentDetail detail{row.id, row.workspace_id, row.name, row.is_active, {}, row.updated_at, row.color, {}};
  detail.variables.reserve(row.variables.size());
  for (const auto& stored : row.variables) {
    EnvironmentVariable variable{stored.id, stored.key, stored.value, stored.value,
                                 stored.is_secret, stored.enabled, stored.description};
    if (auto slot = own_secret_reference(row.id, stored)) {
      auto secret = get_secret(storage.vault, *slot);
      if (!secret) {
        secret_missing = true;
        detail.unreadable_secrets.push_back(stored.id);
      }
      variable.value = secret ? *secret : std::string();
    }
    detail.variables.push_back(std::move(variable));
  }
  return detail;
}

//! The keychain slots of its own that the stored row of environment `id` names (none
//! without a row or with an unreadable variable list). Throws SQLite's exceptions.
std::vector<std::string> stored_secret_slots(SQLite::Database& db, std::string_view id) {
  std::vector<std::string> slots;
  SQLite::Statement previous(db, "SELECT variables_json FROM environments WHERE id = ?1");
  previous.bind(1, std::string(id));
  if (!previous.executeStep()) return slots;
  if (auto old_rows = read_persisted_variables(previous.getColumn(0).getString())) {
    for (const auto& old_row : *old_rows) {
      if (auto slot = own_secret_reference(id, old_row)) slots.push_back(std::move(*slot));
    }
  }
  return slots;
}

//! The slot of a secret variable passed back as it was listed while its value could not
//! be read: an empty value beside a `storage_value` naming one of its own slots, which
//! this keychain still cannot read. A value the user typed (anything not empty) is a new
//! value, and an empty one replaces a secret that reads.
std::optional<std::string> unreadable_slot_passed_back(const Storage& storage, std::string_view environment_id,
                                                       const EnvironmentVariable& variable) {
  if (!variable.value.empty()) return std::nullopt;
  auto slot = own_secret_reference(environment_id, variable.storage_value);
  if (!slot || get_secret(storage.vault, *slot)) return std::nullopt;
  return slot;
}

//! How a variable's value is stored when it keeps a slot of its own: the reference it was
//! given (`value`), or the one it was listed with while this keychain could not read it
//! (`storage_value`, value empty). None: the variable keeps no slot (a secret then gets a
//! new one). The result reads the value as a list would.
std::optional<std::string> kept_secret_slot(const Storage& storage, std::string_view environment_id,
                                            const EnvironmentVariable& variable) {
  if (auto slot = own_secret_reference(environment_id, variable.value)) return slot;
  return unreadable_slot_passed_back(storage, environment_id, variable);
}

bool environment_exists(SQLite::Database& db, std::string_view id) {
  SQLite::Statement query(db, "SELECT 1 FROM environments WHERE id = ?1");
  query.bind(1, std::string(id));
  return query.executeStep();
}

}  // namespace

std::string env_secret_id(std::string_view environment_id, std::string_view key) {
  return fmt::format("env:{}:{}", environment_id, trim_unicode_whitespace(key));
}

std::optional<std::string> normalize_environment_color(std::string_view color) {
  std::string_view trimmed = trim_unicode_whitespace(color);
  if (!trimmed.starts_with('#') || (trimmed.size() != 4 && trimmed.size() != 7)) return std::nullopt;
  std::string out = "#";
  for (char c : trimmed.substr(1)) {
    if (c >= '0' && c <= '9') out += c;
    else if (c >= 'a' && c <= 'f') out += c;
    else if (c >= 'A' && c <= 'F') out += static_cast<char>(c - 'A' + 'a');
    else return std::nullopt;
  }
  return out;
}

Result<std::vector<EnvironmentDetail>> list_environments(const Storage& storage) {
  // The keychain is asked only after the database lock is released. A save that commits
  // in between removes the slots of the rows just read: a secret found missing makes
  // one more pass over the rows as they are now.
  std::vector<EnvironmentDetail> environments;
  for (int pass = 0; pass < 2; ++pass) {
    const auto rows = CORV_TRY(read_environment_rows(storage));
    environments.clear();
    environments.reserve(rows->size());
    bool secret_missing = false;
    for (const auto& row : *rows) environments.push_back(resolve_environment(storage, row, secret_missing));
    if (!secret_missing) break;
  }
  return environments;
}

Result<std::optional<EnvironmentDetail>> get_environment(const Storage& storage, const ExecScope& scope) {
  // Only the chosen environment is resolved (its secrets read from the keychain), with
  // the same second pass as list_environments when a secret is found missing.
  std::optional<EnvironmentDetail> chosen;
  for (int pass = 0; pass < 2; ++pass) {
    const auto rows = CORV_TRY(read_environment_rows(storage));
    const EnvironmentRow* row = nullptr;
    for (const auto& candidate : *rows) {
      if (scope.environment_id ? candidate.id == *scope.environment_id : candidate.is_active) {
        row = &candidate;
        break;
      }
    }
    if (row == nullptr) {
      if (scope.environment_id) return std::unexpected(environment_not_found(*scope.environment_id));
      return std::optional<EnvironmentDetail>{};
    }
    bool secret_missing = false;
    chosen = resolve_environment(storage, *row, secret_missing);
    if (!secret_missing) break;
  }
  return chosen;
}

Result<EnvironmentDetail> get_environment_for_diff(const Storage& storage, std::string_view id) {
  auto environments = CORV_TRY(list_environments(storage));
  for (auto& environment : environments) {
    if (environment.id == id) return std::move(environment);
  }
  return std::unexpected(environment_not_found(id));
}

namespace {

//! save_environment, with the environment's save lock already held.
Result<EnvironmentDetail> save_environment_held(const Storage& storage, std::string_view workspace_id,
                                                std::string_view id, std::string_view name, bool is_active,
                                                const std::vector<EnvironmentVariable>& variables,
                                                const std::optional<std::string>& color) {
  const std::optional<std::string> stored_color = color ? normalize_environment_color(*color) : std::nullopt;
  const std::string trimmed_name(trim_unicode_whitespace(name));
  if (trimmed_name.empty()) return make_error(CoreErrorKind::InvalidConfig, "Environment name cannot be empty");

  // Two secrets with one trimmed key would share one keychain slot and lose a value.
  std::set<std::string> secret_slots;
  for (const auto& variable : variables) {
    if (variable.is_secret && !secret_slots.insert(env_secret_id(id, variable.key)).second) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("Environment '{}' has two secret variables named '{}'. Rename one of them.",
                                    trimmed_name, trim_unicode_whitespace(variable.key)));
    }
  }

  // Each save writes its secrets under slots of its own revision, so the committed row
  // always names values of its own save.
  const std::string revision = new_secret_revision();
  EnvironmentDetail saved{std::string(id), std::string(workspace_id), trimmed_name, is_active, {}, now_rfc3339_utc(),
                          stored_color, {}};
  std::vector<PersistedVariableRow> rows;
  std::vector<PendingSecret> pending;
  std::set<std::string> kept_slots;
  rows.reserve(variables.size());
  for (const auto& variable : variables) {
    EnvironmentVariable result = variable;
    PersistedVariableRow row{variable.id, variable.key, variable.value, variable.is_secret, variable.enabled,
                             variable.description};
    if (auto slot = kept_secret_slot(storage, id, variable)) {
      // The value stays where it is, on the keychain that wrote it, and the row keeps
      // naming it; a keychain that cannot read it lists it as such.
      auto secret = get_secret(storage.vault, *slot);
      result.value = secret ? *secret : std::string();
      if (!secret) saved.unreadable_secrets.push_back(variable.id);
      row.value = secret_reference(*slot);
      kept_slots.insert(*slot);
    } else if (variable.is_secret) {
      const std::string new_slot = revision_secret_id(env_secret_id(id, variable.key), revision);
      pending.push_back({new_slot, variable.value});
      row.value = secret_reference(new_slot);
      kept_slots.insert(new_slot);
    }
    result.storage_value = row.value;
    saved.variables.push_back(std::move(result));
    rows.push_back(std::move(row));
  }
  const std::string variables_json = write_persisted_variables(rows);

  // The new values go to the keychain outside the database lock; until the row below
  // commits, nothing names them and readers keep the old values.
  CORV_TRY(begin_secret_slots(storage, pending));
  std::vector<std::string> retired;
  auto committed = [&]() -> Status {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      auto& db = guard.db();
      WriteTransaction transaction(db);
      for (auto& slot : stored_secret_slots(db, id)) {
        if (!kept_slots.contains(slot)) retired.push_back(std::move(slot));
      }
      if (is_active) {
        SQLite::Statement deactivate(db, "UPDATE environments SET is_active = 0 WHERE workspace_id = ?1");
        deactivate.bind(1, std::string(workspace_id));
        deactivate.exec();
      }
      SQLite::Statement upsert(db,
                               "INSERT INTO environments (id, workspace_id, name, is_active, variables_json, "
                               "updated_at, color) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                               "ON CONFLICT(id) DO UPDATE SET name = excluded.name, is_active = excluded.is_active, "
                               "variables_json = excluded.variables_json, updated_at = excluded.updated_at, "
                               "color = excluded.color");
      upsert.bind(1, std::string(id));
      upsert.bind(2, std::string(workspace_id));
      upsert.bind(3, trimmed_name);
      upsert.bind(4, is_active ? 1 : 0);
      upsert.bind(5, variables_json);
      upsert.bind(6, saved.updated_at);
      if (stored_color) upsert.bind(7, *stored_color);
      else upsert.bind(7);
      upsert.exec();
      settle_secret_slots(db, pending, retired);
      transaction.commit();
      return {};
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }();
  if (!committed) {
    abandon_secret_slots(storage, pending);
    return std::unexpected(std::move(committed).error());
  }
  release_retired_slots(storage, retired);
  return saved;
}

}  // namespace

Result<EnvironmentDetail> save_environment(const Storage& storage, std::string_view workspace_id, std::string_view id,
                                           std::string_view name, bool is_active,
                                           const std::vector<EnvironmentVariable>& variables,
                                           const std::optional<std::string>& color) {
  // Saves of one environment run one after another.
  auto held = record_save_locks().lock("environment:" + std::string(id));
  return save_environment_held(storage, workspace_id, id, name, is_active, variables, color);
}

Result<EnvironmentDetail> update_environment_variables(
    const Storage& storage, std::string_view id,
    const std::function<std::vector<EnvironmentVariable>(const EnvironmentDetail&)>& change) {
  auto held = record_save_locks().lock("environment:" + std::string(id));
  const EnvironmentDetail current = CORV_TRY(get_environment_for_diff(storage, id));
  return save_environment_held(storage, current.workspace_id, current.id, current.name, current.is_active,
                               change(current), current.color);
}

Result<EnvironmentDetail> insert_environment_record(const Storage& storage, const std::optional<std::string>& id,
                                                    std::string_view name, bool is_active,
                                                    const std::vector<EnvironmentVariable>& variables,
                                                    const std::optional<std::string>& color) {
  std::string chosen = id ? std::string(trim_unicode_whitespace(*id)) : std::string();
  if (chosen.empty()) {
    const std::string base = "env-" + slugify(name);
    auto guard = CORV_TRY(lock_db(storage));
    try {
      chosen = base;
      for (int suffix = 2; environment_exists(guard.db(), chosen); ++suffix) chosen = fmt::format("{}-{}", base, suffix);
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  return save_environment(storage, kDefaultWorkspaceId, chosen, name, is_active, variables, color);
}

Result<std::string> read_environment_variables_json(const Storage& storage, std::string_view id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), "SELECT variables_json FROM environments WHERE id = ?1");
    query.bind(1, std::string(id));
    if (!query.executeStep()) return std::unexpected(environment_not_found(id));
    return query.getColumn(0).getString();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<std::vector<EnvironmentSummary>> list_environment_summaries(const Storage& storage) {
  auto environments = CORV_TRY(list_environments(storage));
  std::vector<EnvironmentSummary> summaries;
  summaries.reserve(environments.size());
  for (auto& environment : environments) {
    summaries.push_back({std::move(environment.id), std::move(environment.name), environment.is_active,
                         static_cast<std::uint32_t>(environment.variables.size()), std::move(environment.color)});
  }
  return summaries;
}

Status activate_environment(const Storage& storage, std::string_view id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    auto& db = guard.db();
    if (!environment_exists(db, id)) {
      return make_error(CoreErrorKind::NotFound, fmt::format("Environment '{}' was not found", id));
    }
    WriteTransaction transaction(db);
    db.exec("UPDATE environments SET is_active = 0");
    SQLite::Statement activate(db, "UPDATE environments SET is_active = 1 WHERE id = ?1");
    activate.bind(1, std::string(id));
    activate.exec();
    transaction.commit();
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Status remove_environment(const Storage& storage, std::string_view id) {
  // The row goes first, noting its slots as retired in the same transaction; the
  // keychain entries follow, so no moment leaves a row that names deleted secrets.
  auto held = record_save_locks().lock("environment:" + std::string(id));
  std::vector<std::string> retired;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      auto& db = guard.db();
      WriteTransaction transaction(db);
      retired = stored_secret_slots(db, id);
      SQLite::Statement remove(db, "DELETE FROM environments WHERE id = ?1");
      remove.bind(1, std::string(id));
      remove.exec();
      settle_secret_slots(db, {}, retired);
      transaction.commit();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  release_retired_slots(storage, retired);
  return {};
}

}  // namespace corvanite
