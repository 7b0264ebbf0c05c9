#include "core/pipeline/prepare.h"

#include <optional>

#include <fmt/format.h>

#include "core/context/send_context.h"
#include "core/chaining/chain_refs.h"
#include "core/chaining/recorded_responses.h"
#include "core/pipeline/auth_apply.h"
#include "core/pipeline/inheritance.h"
#include "core/processing/body_toggles/request_toggles.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/inherited_network_secrets.h"
#include "core/storage/database.h"
#include "core/storage/environments.h"
#include "core/storage/global_network_settings.h"
#include "core/storage/secret_vault.h"
#include "core/storage/variable_scopes.h"

namespace corvanite::pipeline {

std::shared_ptr<const std::vector<CollectionSummary>> collection_snapshot(const SendContext& engine) {
  if (!engine.collections) return std::make_shared<const std::vector<CollectionSummary>>();
  return share_collection_list(*engine.collections);
}

namespace {

bool has_forbidden_byte(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

Result<VariableScope> build_variable_scope(const SendContext& engine, const ExecScope& scope,
                                           const CollectionSummary* collection,
                                           std::vector<std::pair<std::string, std::string>> extra) {
  VariableScope layers = CORV_TRY(load_variable_scopes(engine.storage, scope));
  if (collection) {
    layers.collection = collect_variables(CORV_TRY(read_collection_variables(engine.storage, collection->id)));
  }
  if (scope.variables) layers.execution_scope = *scope.variables;
  layers.caller = std::move(extra);
  layers.json_variables = scope.json_variables;
  return layers;
}

Result<VariableScope> build_variable_scope(const SendContext& engine, const ExecScope& scope, const RequestTabState& tab,
                                           std::vector<std::pair<std::string, std::string>> extra) {
  const auto collections = collection_snapshot(engine);
  return build_variable_scope(engine, scope, find_tab_collection(*collections, tab), std::move(extra));
}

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

Result<EffectiveAuth> resolve_effective_auth(const SendContext& engine, RequestTabState tab) {
  AuthOrigin origin = CORV_TRY(apply_effective_auth(engine, tab));
  EffectiveAuth out;
  out.tab = std::move(tab);
  out.source = std::move(origin.source);
  out.keychain_values = std::move(origin.keychain_values);
  return out;
}

Result<AuthOrigin> apply_effective_auth(const SendContext& engine, RequestTabState& tab) {
  AuthOrigin out;
  const auto snapshot = collection_snapshot(engine);
  const std::vector<CollectionSummary>& collections = *snapshot;
  SecretOwner owner = tab_secret_owner(collections, tab);
  // The tab's own sections may name only its own secrets (and those it inherits from),
  // whichever scheme it uses now.
  CORV_TRY(check_auth_secret_owner(tab.auth, owner));
  if (tab.auth.type != AuthType::Inherit) {
    out.source = "Request";
  } else if (auto inherited = inherited_auth(collections, tab)) {
    tab.auth = std::move(inherited->value);
    out.source = std::move(inherited->source);
    owner = std::move(inherited->owner);
  } else {
    tab.auth = default_auth_config();
    tab.auth.type = AuthType::None;
    out.source = "None";
  }
  CORV_TRY(resolve_auth_secret_slots(engine.storage.vault, tab.auth, owner, selected_auth_secret_slots(tab.auth.type),
                                     &out.keychain_values));
  return out;
}

ChainValues resolve_stored_chain_values(const Storage& storage, const CollectionStore* collections,
                                        const RequestTabState& tab) {
  ChainValues values;
  auto refs = parse_chain_refs(tab);
  if (!refs) return values;
  const std::optional<std::string> own =
      collections ? tab_collection_id(*share_collection_list(*collections), tab) : tab.collection_id;
  for (const auto& ref : *refs) {
    auto recorded = load_referenced_response(storage, collections, own, ref.request_id);
    if (!recorded || !*recorded) continue;
    if (auto value = extract_chain_value(**recorded, ref.source, ref.path)) values[ref.placeholder] = std::move(*value);
  }
  return values;
}

void resolve_request_templates(RequestTabState& tab, TemplateContext& context, std::vector<std::string>& unresolved,
                               RequestPlacedSecrets* placed) {
  tab.url = resolve_template(context, tab.url, unresolved, placed ? &placed->url : nullptr);
  if (placed) placed->url_bytes = tab.url.size();
  resolve_row_templates(tab.headers, context, unresolved, placed ? &placed->headers : nullptr);
  resolve_row_templates(tab.url_encoded, context, unresolved, placed ? &placed->url_encoded : nullptr);
  resolve_row_templates(tab.form_data, context, unresolved, placed ? &placed->form_data : nullptr);
  tab.body = resolve_template(context, tab.body, unresolved, placed ? &placed->body : nullptr);
  tab.graphql_variables =
      resolve_template(context, tab.graphql_variables, unresolved, placed ? &placed->graphql_variables : nullptr);
  for (std::string* field : auth_template_fields(tab.auth)) *field = resolve_template(context, *field, unresolved);
}

Result<PreparedRequest> finalize_request(const SendContext& engine, const ExecScope& scope, RequestTabState tab,
                                         ChainValues chain_values, std::string auth_source, FinalizeOptions options) {
  PreparedRequest prepared;
  prepared.tab = std::move(tab);
  CORV_TRY(finalize_prepared_request(engine, scope, prepared, std::move(chain_values), std::move(auth_source),
                                     std::move(options)));
  return prepared;
}

Status finalize_prepared_request(const SendContext& engine, const ExecScope& scope, PreparedRequest& prepared,
                                 ChainValues chain_values, std::string auth_source, FinalizeOptions options) {
  // The settings, scopes and environment read below come from the kept reads: one look at
  // other connections' commits serves them all.
  const OneLookAtOtherWrites one_look(engine.storage.db);
  // The tab is made into the copy that is sent where it stands.
  RequestTabState& tab = prepared.tab;
  const auto snapshot = collection_snapshot(engine);
  const std::vector<CollectionSummary>& collections = *snapshot;
  // Effective network settings: the tab's own, else the nearest folder's or the
  // collection's, else the global ones. Their keychain references are read just before
  // the send; here they must name the entries of the level they come from.
  NetworkSettings network;
  SecretOwner network_owner = SecretOwner::global();
  if (!tab.network_inherit) {
    network = tab.network;
    prepared.network_source = "Request";
    network_owner = tab_secret_owner(collections, tab);
    // A custom copy of the inherited settings, saved or not, may name the inherited level's
    // entries where it holds them as that level does, and sends them only where that level
    // connects (inherited_network_secrets.h).
    if (names_network_secret(network)) {
      InheritedNetworkSettings inherited;
      if (auto level = inherited_network(collections, tab)) {
        inherited = {std::move(level->value), std::move(level->owner)};
      } else {
        inherited = {CORV_TRY(load_global_network_settings(engine.storage)), SecretOwner::global()};
      }
      CORV_TRY(check_custom_network_secrets(engine.storage.vault, network, network_owner, inherited));
    }
  } else {
    if (auto inherited = inherited_network(collections, tab)) {
      network = std::move(inherited->value);
      prepared.network_source = std::move(inherited->source);
      network_owner = std::move(inherited->owner);
    } else {
      network = CORV_TRY(load_global_network_settings(engine.storage));
      prepared.network_source = "Global";
    }
    CORV_TRY(check_network_secret_owner(network, network_owner));
  }
  prepared.network_collection_id = network_owner.collection_id;
  // Variable scope.
  VariableScope layers = CORV_TRY(build_variable_scope(engine, scope, find_tab_collection(collections, tab),
                                                       std::move(options.extra_variables)));
  tab.network = std::move(network);
  tab.network_inherit = false;
  // Unticked body and GraphQL-variable paths go before templates: the editor computes the
  // paths on the text as written, so a template key still matches, and a value that
  // resolves to commas, brackets or quotes cannot shift the scan.
  CORV_TRY(strip_request_body_toggles(tab));
  // Templates.
  TemplateContext context = build_template_context(layers, std::move(chain_values));
  context.json_overlay = scope.json_overlay;
  if (!options.script_secret_holders.empty()) {
    context.script_read_secrets = std::move(options.script_read_secrets);
    context.script_secret_holders.insert(options.script_secret_holders.begin(), options.script_secret_holders.end());
  }
  if (scope.resolve_templates) {
    resolve_request_templates(tab, context, prepared.unresolved_variables, &prepared.placed_secrets);
  }
  prepared.template_warnings = std::move(context.warnings);
  // The send goes out with the empty value, as an environment without the secret would;
  // the warning keeps that from passing unnoticed.
  for (const auto& name : context.used_unreadable_secrets) {
    prepared.template_warnings.push_back(unreadable_secret_warning(name));
  }
  // Authentication: when it cannot be applied and a warning is allowed, the request goes
  // without it.
  std::vector<std::string> auth_notes;
  AuthPlacement placement;
  // The tab as it was before, kept only where the request may go without its auth.
  std::optional<RequestTabState> before_auth;
  if (options.allow_auth_warning) before_auth = tab;
  if (auto applied = apply_request_auth(engine, tab, auth_notes, placement, options.oauth2_access_token, auth_source);
      !applied) {
    CoreError problem = std::move(applied).error();
    if (!before_auth) {
      if (problem.kind == CoreErrorKind::InvalidConfig) problem.kind = CoreErrorKind::AuthError;
      return std::unexpected(std::move(problem));
    }
    prepared.auth_warning = problem.display();
    tab = std::move(*before_auth);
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
  // The secret variables that the templates used (not the environment's other secrets).
  for (auto& value : context.used_secrets) prepared.secret_values.push_back(std::move(value));
  for (auto& value : placement.values) prepared.secret_values.push_back(std::move(value));
  prepared.auth_header_names = std::move(placement.header_names);
  prepared.auth_query_params = std::move(placement.query_params);
  return {};
}

Result<PreparedRequest> prepare_request(const SendContext& engine, RequestTabState tab, const ExecScope& scope) {
  EffectiveAuth effective = CORV_TRY(resolve_effective_auth(engine, std::move(tab)));
  ChainValues chain_values = resolve_stored_chain_values(engine.storage, engine.collections.get(), effective.tab);
  FinalizeOptions options;
  options.allow_auth_warning = true;
  options.keychain_values = std::move(effective.keychain_values);
  return finalize_request(engine, scope, std::move(effective.tab), std::move(chain_values),
                          std::move(effective.source), std::move(options));
}

}  // namespace corvanite::pipeline
