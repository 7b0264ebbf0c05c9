/*
 * Turns a request tab and its variables into a script's input, and carries the script's edits back
 * onto the tab. On the way in, load_script_scopes gathers the variable layers, a
 * script_request_from function describes the request, and build_script_input packs both with the
 * run limits. On the way back, apply_script_request writes the edited request into the tab. The
 * secret functions work out what may now carry a secret the script read by comparing the state
 * before and after it, so a caller needs a copy of the tab from before the edits. No state is kept
 * between calls.
 */
#include "core/pipeline/script_handoff.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/context/send_context.h"
#include "core/pipeline/inheritance.h"
#include "core/reader/value.h"
#include "core/storage/environments.h"
#include "core/storage/settings.h"
#include "core/storage/variable_scopes.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

template <class Row>
std::vector<ScriptKv> script_rows(const std::vector<Row>& rows) {
  std::vector<ScriptKv> out;
  out.reserve(rows.size());
  // Disabled rows are handed over too; the flag is turned round because the third field says
  // disabled where the row says enabled.
  for (const auto& row : rows) out.push_back({row.key, row.value, !row.enabled});
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

std::string ascii_upper_copy(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

//! Header and URL-encoded rows: an old row matches by exact key at the same position,
//! else the first old row whose key folds to the same ASCII text.
std::vector<KeyValueRow> rebuild_rows(const std::vector<KeyValueRow>& old, const std::vector<ScriptKv>& rows) {
  std::vector<KeyValueRow> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScriptKv& row = rows[i];
    const KeyValueRow* match = nullptr;
    // Position is tried first so that repeated keys keep their own ids: of two Set-Cookie rows,
    // the second would otherwise take the id and description of the first.
    if (i < old.size() && old[i].key == row.key) {
      match = &old[i];
    } else {
      // Reached when rows were added, removed or recased: with old rows A, B and A deleted, B now
      // stands at 0 and is found at its old place 1.
      auto it = std::find_if(old.begin(), old.end(), [&](const KeyValueRow& o) { return ascii_iequal(o.key, row.key); });
      if (it != old.end()) match = &*it;
    }
    KeyValueRow next;
    next.id = match ? match->id : uuid_v4();
    next.description = match ? match->description : std::string();
    next.key = row.key;
    next.value = row.value;
    next.enabled = !row.disabled;
    out.push_back(std::move(next));
  }
  return out;
}

//! Form rows: matched by exact key (position first); a row stays a file only when its
//! match was a file with the same path.
std::vector<FormDataField> rebuild_form_rows(const std::vector<FormDataField>& old, const std::vector<ScriptKv>& rows) {
  std::vector<FormDataField> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScriptKv& row = rows[i];
    const FormDataField* match = nullptr;
    if (i < old.size() && old[i].key == row.key) {
      match = &old[i];
    } else {
      auto it = std::find_if(old.begin(), old.end(), [&](const FormDataField& o) { return o.key == row.key; });
      if (it != old.end()) match = &*it;
    }
    FormDataField next;
    next.id = match ? match->id : uuid_v4();
    next.description = match ? match->description : std::string();
    next.key = row.key;
    next.value = row.value;
    // A script sees a file row only as a key and a path. A changed path makes the row plain text,
    // so a script cannot pick another file to upload: "/tmp/a" edited to "/tmp/b" is sent as the
    // text "/tmp/b".
    next.is_file = match && match->is_file && match->value == row.value;
    next.enabled = !row.disabled;
    out.push_back(std::move(next));
  }
  return out;
}

//! For each row of `after`: whether no row of `before` has its id, key and value.
template <class Row>
std::vector<bool> rows_written(const std::vector<Row>& before, const std::vector<Row>& after) {
  std::vector<bool> written;
  written.reserve(after.size());
  for (const Row& row : after) {
    // Position and the enabled flag are not compared, so moving or switching off a row does not
    // count as writing it. The result runs parallel to the rows after the change.
    written.push_back(std::none_of(before.begin(), before.end(), [&](const Row& old) {
      return old.id == row.id && old.key == row.key && old.value == row.value;
    }));
  }
  return written;
}

//! How much of a text a change kept: its common prefix with the text before, and then
//! its common suffix in what is left.
struct KeptEnds {
  std::size_t front = 0;
  std::size_t back = 0;
};
// Example: "a=1&b=2" changed to "a=1&x=9&b=2" keeps 4 bytes in front and 3 at the back, which
// leaves the 4 bytes "x=9&" as written.
KeptEnds kept_ends(std::string_view before, std::string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  KeptEnds kept;
  while (kept.front < shorter && before[kept.front] == after[kept.front]) ++kept.front;
  // The suffix may use only what the prefix left over. For "aa" changed to "aaa" the prefix takes
  // 2, so the suffix stays 0 and one byte counts as written; without the bound the two ends would
  // overlap and add up to more than the text.
  while (kept.back < shorter - kept.front &&
         before[before.size() - 1 - kept.back] == after[after.size() - 1 - kept.back]) {
    ++kept.back;
  }
  return kept;
}

}  // namespace

ScriptSecretValues script_secret_values(const ScriptScopes& scopes) {
  ScriptSecretValues values;
  if (!scopes.environment) return values;
  // The value a script sees under a key is the last enabled variable's (load_script_scopes).
  std::map<std::string_view, const EnvironmentVariable*> last;
  for (const auto& variable : scopes.environment->variables) {
    if (!variable.enabled || trim_unicode_whitespace(variable.key).empty()) continue;
    // A later variable replaces an earlier one even when only the earlier is secret: a secret KEY
    // followed by a plain KEY gives no entry, since the script sees the plain value.
    last[variable.key] = &variable;
  }
  for (const auto& [key, variable] : last) {
    // Empty values are left out because an empty text is found in every string, which would make
    // every changed variable look like a holder of a secret.
    if (variable->is_secret && !variable->value.empty()) values.emplace(std::string(key), variable->value);
  }
  return values;
}

// Names that are no secret are skipped, and a value shared by two names is listed once, in the
// order of first reading.
std::vector<std::string> script_read_secret_values(const ScriptSecretValues& secrets,
                                                   const std::vector<std::string>& environment_read) {
  std::vector<std::string> values;
  for (const std::string& name : environment_read) {
    const auto it = secrets.find(name);
    if (it == secrets.end()) continue;
    if (std::find(values.begin(), values.end(), it->second) == values.end()) values.push_back(it->second);
  }
  return values;
}

std::vector<std::string> script_read_secret_values(const ScriptScopes& scopes,
                                                   const std::vector<std::string>& environment_read) {
  if (!scopes.environment || environment_read.empty()) return {};
  return script_read_secret_values(script_secret_values(scopes), environment_read);
}

// Finds the variables the script added or changed whose new value contains a read secret anywhere
// in it: with the secret "abc", setting token to "Bearer abc" lists token.
std::vector<std::string> variables_holding_read_secrets(const ScriptScopes& given, const ScriptVars& left,
                                                        const std::vector<std::string>& read) {
  std::vector<std::string> names;
  if (read.empty()) return names;
  const auto holds_one = [&](const std::string& value) {
    return std::any_of(read.begin(), read.end(), [&](const std::string& secret) {
      return value.find(secret) != std::string::npos;
    });
  };
  // Each pair must join the same layer before and after the script, or unchanged variables would
  // look changed.
  const std::pair<const ScriptVariableMap*, const ScriptVariableMap*> scopes[] = {
      {&given.local, &left.local},
      {&given.globals, &left.globals},
      {&given.collection_variables, &left.collection},
      {&given.environment_variables, &left.environment},
  };
  for (const auto& [before, after] : scopes) {
    for (const auto& [name, value] : *after) {
      const auto old = before->find(name);
      // A value that was already there was not put there by the script, even if it contains the
      // secret.
      if (old != before->end() && old->second == value) continue;
      if (!holds_one(value)) continue;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

ScriptReadSecrets script_read_secrets(std::vector<std::string> values, const RequestTabState& before,
                                      const RequestTabState& after) {
  ScriptReadSecrets secrets;
  // With no secret read, nothing is marked, however much the script changed.
  if (values.empty()) return secrets;
  secrets.values = std::move(values);
  if (after.url != before.url) {
    const KeptEnds kept = kept_ends(before.url, after.url);
    secrets.url_written = after.url;
    secrets.url_kept_front = kept.front;
    secrets.url_kept_back = kept.back;
  }
  secrets.headers = rows_written(before.headers, after.headers);
  secrets.body = after.body != before.body;
  if (secrets.body) {
    const KeptEnds kept = kept_ends(before.body, after.body);
    // The length fixes the written range, which runs from the kept front to the length less the
    // kept back.
    secrets.body_bytes = after.body.size();
    secrets.body_kept_front = kept.front;
    secrets.body_kept_back = kept.back;
  }
  secrets.url_encoded = rows_written(before.url_encoded, after.url_encoded);
  secrets.form_data = rows_written(before.form_data, after.form_data);
  return secrets;
}

ScriptReadSecrets script_sent_request_secrets(std::vector<std::string> values, const RequestTabState& sent) {
  // With a default tab as the state before, whatever differs from it counts as written by the
  // script.
  return script_read_secrets(std::move(values), RequestTabState{}, sent);
}

Result<ScriptScopes> load_script_scopes(const SendContext& engine, const ExecScope& scope, const RequestTabState& tab,
                                        const ScriptVariableMap& local) {
  ScriptScopes scopes;
  scopes.environment = CORV_TRY(get_environment(engine.storage, scope));
  if (engine.collections) scopes.collection = pipeline::find_tab_collection(*engine.collections, tab);
  if (auto globals = CORV_TRY(read_variables_setting(engine.storage, kScriptGlobalsKey))) {
    scopes.globals = std::move(*globals);
  }
  if (scopes.environment) {
    for (const auto& variable : scopes.environment->variables) {
      // The skipping and the last-one-wins order must match script_secret_values, or a value the
      // script saw could be missing from the secrets.
      if (!variable.enabled || trim_unicode_whitespace(variable.key).empty()) continue;
      scopes.environment_variables[variable.key] = variable.value;
    }
  }
  if (scopes.collection) {
    scopes.collection_variables = CORV_TRY(read_collection_variables(engine.storage, scopes.collection->id));
  }
  if (scope.variables) {
    for (const auto& [name, value] : *scope.variables) scopes.data[name] = value;
  }
  scopes.local = local;
  return scopes;
}

ScriptRequest script_request_from_tab(const RequestTabState& tab) {
  ScriptRequest request;
  // The enum value is the index into the name table, so both must keep the same order;
  // apply_script_request relies on it in the other direction.
  request.method = std::string(kHttpMethodNames[static_cast<std::size_t>(tab.method)]);
  request.url = tab.url;
  request.headers = script_rows(tab.headers);
  request.body_mode = std::string(kBodyModeNames[static_cast<std::size_t>(tab.body_mode)]);
  request.body = tab.body;
  request.urlencoded = script_rows(tab.url_encoded);
  request.formdata = script_rows(tab.form_data);
  return request;
}

// The tab gives only the name and id here; the request comes separately because after a send it
// describes what was executed.
ScriptInput build_script_input(ScriptPhase phase, std::string code, const RequestTabState& tab, ScriptRequest request,
                               const ScriptScopes& scopes, const ExecScope& scope) {
  ScriptInput input;
  input.code = std::move(code);
  input.phase = phase;
  input.request = std::move(request);
  input.request_name = tab.name;
  input.request_id = tab.id;
  if (scope.iteration) {
    input.iteration = scope.iteration->first;
    input.iteration_count = scope.iteration->second;
  }
  if (scopes.environment) input.environment_name = scopes.environment->name;
  if (scopes.collection) input.collection_name = scopes.collection->name;
  input.vars = {scopes.globals, scopes.environment_variables, scopes.collection_variables, scopes.data, scopes.local};
  input.time_limit_ms = kSendScriptTimeLimitMs;
  input.memory_limit_bytes = kSendScriptMemoryLimitBytes;
  return input;
}

// Method, URL and headers are taken from the result, while the body and its rows still come from
// the prepared tab.
ScriptRequest script_request_from_execution(const RequestTabState& prepared, const HttpExecutionResult& result) {
  ScriptRequest request = script_request_from_tab(prepared);
  request.method = result.method;
  request.url = result.final_url;
  request.headers = script_rows(result.request_headers);
  return request;
}

// The body text is not filled in here; script_body_text makes it, together with a flag that tells
// whether it was cut.
ScriptResponse script_response_from_execution(const HttpExecutionResult& result, bool body_cut) {
  ScriptResponse response;
  response.code = result.status_code;
  response.status = result.status_text;
  response.headers = script_rows(result.headers);
  for (const auto& cookie : result.cookies_set) response.cookies.push_back({cookie.name, cookie.value});
  response.response_time_ms = result.timing.total_us / 1000;
  response.size_bytes = result.body_size_bytes;
  response.body_truncated = body_cut || result.body_truncated;
  return response;
}

std::pair<std::string, bool> script_body_text(std::string_view body) {
  // A body of exactly the limit is passed whole.
  const bool cut = body.size() > kMaxScriptBodyBytes;
  // Cut on the bytes before decoding, so no more than the limit is ever decoded.
  return {utf8_lossy(cut ? body.substr(0, kMaxScriptBodyBytes) : body), cut};
}

Status apply_script_request(RequestTabState& tab, const ScriptRequest& request) {
  // Case and surrounding blanks are forgiven: " post " becomes POST. The check comes before any
  // write, so a refused method leaves the tab unchanged.
  const std::string method = ascii_upper_copy(trim_unicode_whitespace(request.method));
  const auto known = std::find(kHttpMethodNames.begin(), kHttpMethodNames.end(), method);
  if (method.empty() || known == kHttpMethodNames.end()) {
    return make_error(CoreErrorKind::ScriptError,
                      fmt::format("The pre-request script set pm.request.method to '{}', which Corvanite cannot send "
                                  "(use GET, POST, PUT, PATCH, DELETE, HEAD or OPTIONS).",
                                  request.method));
  }
  // Taken before the tab changes, as the form rows the script was shown; if they come back equal,
  // the tab's form rows are left as they stand.
  const std::vector<ScriptKv> shown_form = script_request_from_tab(tab).formdata;
  tab.method = static_cast<HttpMethod>(known - kHttpMethodNames.begin());
  tab.url = request.url;
  tab.headers = rebuild_rows(tab.headers, request.headers);
  const auto mode = body_mode_from_json(reader::Value::of_string(request.body_mode));
  // A script can neither leave nor enter binary mode, and in both cases the body stays too. An
  // unknown mode name keeps the current mode but still takes the new body.
  if (tab.body_mode != BodyMode::Binary && !(mode && *mode == BodyMode::Binary)) {
    if (mode) tab.body_mode = *mode;
    tab.body = request.body;
  }
  tab.url_encoded = rebuild_rows(tab.url_encoded, request.urlencoded);
  if (request.formdata != shown_form) tab.form_data = rebuild_form_rows(tab.form_data, request.formdata);
  return {};
}

}  // namespace corvanite
