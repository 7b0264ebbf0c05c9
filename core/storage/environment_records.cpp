#include "core/storage/environment_records.h"

#include <set>

#include <fmt/core.h>

#include "core/util/json_text.h"

namespace corvanite {

namespace {

using nlohmann::json;

CoreError unreadable(std::string why) { return CoreError{CoreErrorKind::SerializationError, std::move(why)}; }

Result<std::string> text_member(const json& value, const char* name) {
  if (!value.is_string()) return std::unexpected(unreadable(fmt::format("`{}` must be a string", name)));
  return value.get<std::string>();
}

Result<bool> bool_member(const json& value, const char* name) {
  if (!value.is_boolean()) return std::unexpected(unreadable(fmt::format("`{}` must be a boolean", name)));
  return value.get<bool>();
}

Result<PersistedVariableRow> read_row(const json& element) {
  static constexpr const char* kOrder[] = {"id", "key", "value", "is_secret", "enabled", "description"};
  const json* fields[6] = {};
  if (element.is_object()) {
    for (int i = 0; i < 6; ++i) {
      auto it = element.find(kOrder[i]);
      if (it != element.end()) fields[i] = &*it;
    }
    for (int i = 0; i < 5; ++i) {
      if (fields[i] == nullptr) return std::unexpected(unreadable(fmt::format("missing field `{}`", kOrder[i])));
    }
  } else if (element.is_array()) {
    if (element.size() < 5 || element.size() > 6) {
      return std::unexpected(unreadable(fmt::format("a variable row holds 5 or 6 values, not {}", element.size())));
    }
    for (std::size_t i = 0; i < element.size(); ++i) fields[i] = &element[i];
  } else {
    return std::unexpected(unreadable("a variable row must be an object or an array"));
  }
  PersistedVariableRow row;
  row.id = CORV_TRY(text_member(*fields[0], "id"));
  row.key = CORV_TRY(text_member(*fields[1], "key"));
  row.value = CORV_TRY(text_member(*fields[2], "value"));
  row.is_secret = CORV_TRY(bool_member(*fields[3], "is_secret"));
  row.enabled = CORV_TRY(bool_member(*fields[4], "enabled"));
  if (fields[5] != nullptr) row.description = CORV_TRY(text_member(*fields[5], "description"));
  return row;
}

}  // namespace

Result<std::vector<PersistedVariableRow>> read_persisted_variables(std::string_view text) {
  // The tree merges repeated keys, so they are caught while parsing.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated;
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      open_objects.pop_back();
    } else if (event == json::parse_event_t::key && !open_objects.empty()) {
      if (!open_objects.back().insert(parsed.get<std::string>()).second && !repeated) repeated = parsed.get<std::string>();
    }
    return true;
  };
  json document;
  try {
    document = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception& e) {
    return std::unexpected(unreadable(json_error_text(e)));
  }
  if (repeated) return std::unexpected(unreadable(fmt::format("duplicate field `{}`", *repeated)));
  if (!document.is_array()) return std::unexpected(unreadable("the variable list must be a JSON array"));
  std::vector<PersistedVariableRow> rows;
  rows.reserve(document.size());
  for (const auto& element : document) rows.push_back(CORV_TRY(read_row(element)));
  return rows;
}

std::string write_persisted_variables(const std::vector<PersistedVariableRow>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    out.push_back({{"id", row.id},
                   {"key", row.key},
                   {"value", row.value},
                   {"is_secret", row.is_secret},
                   {"enabled", row.enabled},
                   {"description", row.description}});
  }
  return dump_compact(out);
}

nlohmann::ordered_json to_json(const EnvironmentVariable& variable) {
  return {{"id", variable.id},
          {"key", variable.key},
          {"value", variable.value},
          {"storage_value", variable.storage_value},
          {"is_secret", variable.is_secret},
          {"enabled", variable.enabled},
          {"description", variable.description}};
}

nlohmann::ordered_json to_json(const EnvironmentDetail& environment) {
  nlohmann::ordered_json variables = nlohmann::ordered_json::array();
  for (const auto& variable : environment.variables) variables.push_back(to_json(variable));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = environment.id;
  out["workspace_id"] = environment.workspace_id;
  out["name"] = environment.name;
  out["is_active"] = environment.is_active;
  out["variables"] = std::move(variables);
  out["updated_at"] = environment.updated_at;
  out["color"] = environment.color ? nlohmann::ordered_json(*environment.color) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json to_json(const EnvironmentSummary& summary) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = summary.id;
  out["name"] = summary.name;
  out["is_active"] = summary.is_active;
  out["variable_count"] = summary.variable_count;
  out["color"] = summary.color ? nlohmann::ordered_json(*summary.color) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace corvanite
