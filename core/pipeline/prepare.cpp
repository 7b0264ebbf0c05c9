#include "core/pipeline/prepare.h"

#include <fmt/format.h>

#include "core/engine.h"
#include "core/auth/auth_apply.h"
#include "core/processing/body_toggles/request_toggles.h"
#include "core/storage/environments.h"
#include "core/storage/global_network_settings.h"
#include "core/storage/secret_vault.h"
#include "core/storage/variable_scopes.h"

namespace corvanite::pipeline {

namespace {

struct SecretSlot {
  std::string_view name;
  std::string* value;
};

//! The secret slots of the selected scheme only.
std::vector<SecretSlot> selected_secret_slots(AuthConfig& auth) {
  switch (auth.type) {
    case AuthType::Basic: return {{"basic.password", &auth.basic.password}};
    case AuthType::Bearer: return {{"bearer.token", &auth.bearer.token}};
    case AuthType::ApiKey: return {{"api_key.value", &auth.api_key.value}};
    case AuthType::Digest: return {{"digest.password", &auth.digest.password}};
    case AuthType::Jwt: return {{"jwt.secret", &auth.jwt.secret}};
    case AuthType::AwsSigV4: return {{"aws.secret_key", &auth.aws.secret_key}, {"aws.session_token", &auth.aws.session_token}};
    case AuthType::OAuth2:
      return {{"oauth2.client_secret", &auth.oauth2.client_secret}, {"oauth2.password", &auth.oauth2.password}};
    case AuthType::Inherit:
    case AuthType::None: return {};
  }
  return {};
}

Status resolve_selected_auth_secrets(const SecretVault& vault, AuthConfig& auth, std::vector<std::string>& resolved) {
  for (const SecretSlot& slot : selected_secret_slots(auth)) {
    if (!is_secret_reference(*slot.value)) continue;
    auto secret = get_secret(vault, std::string_view(*slot.value).substr(kKeychainPrefix.size()));
    if (!secret) {
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("Auth field '{}' is stored in the OS keychain but could not be read ({}). Enter it "
                                    "again and save.",
                                    slot.name, secret.error().display()));
    }
    *slot.value = std::move(*secret);
    if (!slot.value->empty()) resolved.push_back(*slot.value);
  }
  return {};
}

bool has_forbidden_byte(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

//! The variables of one send: globals and environment of the scope, the collection's
//! script variables, the runner's variables, then the caller's rows.
Result<VariableScope> build_variable_scope(const CoreEngine& engine, const ExecScope& scope, const RequestTabState& tab,
                                           std::vector<std::pair<std::string, std::string>> extra) {
  VariableScope layers = CORV_TRY(load_variable_scopes(engine.storage, scope));
  if (tab.collection_id && !tab.collection_id->empty()) {
    layers.collection = collect_variables(CORV_TRY(read_collection_variables(engine.storage, *tab.collection_id)));
  }
  if (scope.variables) layers.execution_scope = *scope.variables;
  layers.caller = std::move(extra);
  layers.json_variables = scope.json_variables;
  return layers;
}

//! Secret environment variables' values, for the history mask. A failed read only loses
//! the extra masking of values that the scope could not have read either.
void collect_environment_secrets(const CoreEngine& engine, const ExecScope& scope, std::vector<std::string>& out) {
  auto environment = get_environment(engine.storage, scope);
  if (!environment || !*environment) return;
  for (const auto& variable : (*environment)->variables) {
    if (variable.is_secret && variable.enabled && !variable.value.empty()) out.push_back(variable.value);
  }
}

}  // namespace

Status check_request_head_text(const RequestTabState& tab) {
  if (has_forbidden_byte(tab.url)) {
    return make_error(CoreErrorKind::InvalidConfig,
                      "The URL contains a line break or NUL character after its variables were filled in");
  }
  for (const auto& row : tab.headers) {
    if (!row.enabled) continue;
    if (has_forbidden_byte(row.key) || has_forbidden_byte(row.value)) {
      std::string name = row.key;
      for (char& c : name) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
      }
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("Header '{}' contains a line break or NUL character after its variables were "
                                    "filled in",
                                    name));
    }
  }
  return {};
}

Result<EffectiveAuth> resolve_effective_auth(const CoreEngine& engine, RequestTabState tab) {
  EffectiveAuth out;
  if (tab.auth.type != AuthType::Inherit) {
    out.source = "Request";
  } else {
    // A tab belongs to no collection, so there is no folder or collection to inherit
    // from: inheriting gives no authentication.
    tab.auth = default_auth_config();
    tab.auth.type = AuthType::None;
    out.source = "None";
  }
  CORV_TRY(resolve_selected_auth_secrets(engine.storage.vault, tab.auth, out.keychain_values));
  out.tab = std::move(tab);
  return out;
}

ChainValues resolve_stored_chain_values(const Storage& /*storage*/, const RequestTabState& /*tab*/) {
  // No value is extracted from stored responses: every `$chain(...)` reference stays
  // unresolved and the send reports it as such.
  return {};
}

void resolve_request_templates(RequestTabState& tab, TemplateContext& context, std::vector<std::string>& unresolved) {
  tab.url = resolve_template(context, tab.url, unresolved);
  resolve_row_templates(tab.headers, context, unresolved);
  resolve_row_templates(tab.url_encoded, context, unresolved);
  resolve_row_templates(tab.form_data, context, unresolved);
  tab.body = resolve_template(context, tab.body, unresolved);
  tab.graphql_variables = resolve_template(context, tab.graphql_variables, unresolved);
  for (std::string* field : auth_template_fields(tab.auth)) *field = resolve_template(context, *field, unresolved);
}

Result<PreparedRequest> finalize_request(const CoreEngine& engine, const ExecScope& scope, RequestTabState tab,
                                         ChainValues chain_values, std::string auth_source, FinalizeOptions options) {
  PreparedRequest prepared;
  // Effective network settings: the tab's own, else the global ones.
  NetworkSettings network;
  if (!tab.network_inherit) {
    network = tab.network;
    prepared.network_source = "Request";
  } else {
    network = CORV_TRY(load_global_network_settings(engine.storage));
    prepared.network_source = "Global";
  }
  // Variable scope.
  VariableScope layers = CORV_TRY(build_variable_scope(engine, scope, tab, std::move(options.extra_variables)));
  // The copy that is sent.
  tab.network = std::move(network);
  tab.network_inherit = false;
  // Unticked body and GraphQL-variable paths go before templates: the editor computes the
  // paths on the text as written, so a template key still matches, and a value that
  // resolves to commas, brackets or quotes cannot shift the scan.
  CORV_TRY(strip_request_body_toggles(tab));
  // Templates.
  TemplateContext context = build_template_context(layers, std::move(chain_values));
  resolve_request_templates(tab, context, prepared.unresolved_variables);
  prepared.template_warnings = std::move(context.warnings);
  // Authentication: when it cannot be applied and a warning is allowed, the request goes
  // without it.
  std::vector<std::string> auth_notes;
  AuthPlacement placement;
  RequestTabState before_auth = tab;
  if (auto applied = apply_request_auth(engine, tab, auth_notes, placement); !applied) {
    CoreError problem = std::move(applied).error();
    if (!options.allow_auth_warning) {
      if (problem.kind == CoreErrorKind::InvalidConfig) problem.kind = CoreErrorKind::AuthError;
      return std::unexpected(std::move(problem));
    }
    prepared.auth_warning = problem.display();
    tab = std::move(before_auth);
    auth_notes.clear();
    placement = {};
  }
  CORV_TRY(check_request_head_text(tab));
  // Assemble what the send and its report need.
  prepared.auth_scheme = std::string(auth_scheme_name(tab.auth.type));
  prepared.auth_source = std::move(auth_source);
  prepared.auth_notes = std::move(options.auth_notes);
  for (auto& note : auth_notes) prepared.auth_notes.push_back(std::move(note));
  prepared.secret_values = std::move(options.keychain_values);
  collect_environment_secrets(engine, scope, prepared.secret_values);
  for (auto& value : placement.values) prepared.secret_values.push_back(std::move(value));
  prepared.auth_header_names = std::move(placement.header_names);
  prepared.auth_query_params = std::move(placement.query_params);
  prepared.tab = std::move(tab);
  return prepared;
}

Result<PreparedRequest> prepare_request(const CoreEngine& engine, RequestTabState tab) {
  EffectiveAuth effective = CORV_TRY(resolve_effective_auth(engine, std::move(tab)));
  ChainValues chain_values = resolve_stored_chain_values(engine.storage, effective.tab);
  FinalizeOptions options;
  options.allow_auth_warning = true;
  options.keychain_values = std::move(effective.keychain_values);
  return finalize_request(engine, default_exec_scope(), std::move(effective.tab), std::move(chain_values),
                          std::move(effective.source), std::move(options));
}

}  // namespace corvanite::pipeline
