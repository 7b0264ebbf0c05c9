#include "core/commands/jwt_preview.h"

#include "core/auth/jwt/jwt_builder.h"
#include "core/context/send_context.h"
#include "core/pipeline/inheritance.h"
#include "core/pipeline/prepare.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"
#include "core/storage/secret_vault.h"
#include "core/storage/variable_scopes.h"
#include "core/util/time_format.h"

namespace corvanite::pipeline {

namespace {

//! The tab the preview renders as: the request tab itself, so that its chained values are
//! read from its own collection and its secret as its own; a tab of the folder's or the
//! collection's otherwise.
RequestTabState preview_tab(const JwtPreviewScope& scope) {
  RequestTabState tab = new_request_tab(scope.request_id.value_or("jwt-preview"), "jwt");
  tab.collection_id = scope.collection_id;
  return tab;
}

//! The owner whose `jwt.secret` entry the preview may read, as the send of the scope reads
//! it. The preview sends nothing, but it still reads nothing that is not a `jwt.secret`
//! auth entry of that owner (no environment secret, no token, no other slot).
SecretOwner preview_owner(const SendContext& engine, const JwtPreviewScope& scope, const RequestTabState& tab) {
  if (scope.request_id) {
    if (!engine.collections) return SecretOwner::request(scope.collection_id.value_or(""), *scope.request_id);
    return tab_secret_owner(*share_collection_list(*engine.collections), tab);
  }
  if (scope.collection_id && scope.folder_path) {
    if (engine.collections) {
      if (auto collection = find_collection(*engine.collections, *scope.collection_id)) {
        return folder_secret_owner(*collection, *scope.folder_path);
      }
    }
    return SecretOwner::folder(*scope.collection_id, *scope.folder_path);
  }
  if (scope.collection_id) return SecretOwner::collection(*scope.collection_id);
  return SecretOwner::request({}, tab.id);
}

}  // namespace

Result<JwtInspection> preview_jwt(const SendContext& engine, AuthConfig auth, const JwtPreviewScope& scope) {
  auth.type = AuthType::Jwt;
  // Only the `jwt.secret` slot counts: the other schemes' secrets are no part of the
  // preview, and a stale one must not fail it.
  for (std::string* field : auth_secret_fields(auth)) {
    if (field != &auth.jwt.secret) field->clear();
  }
  RequestTabState tab = preview_tab(scope);
  const SecretOwner owner = preview_owner(engine, scope, tab);
  CORV_TRY(resolve_auth_secret_slots(engine.storage.vault, auth, owner, selected_auth_secret_slots(AuthType::Jwt)));
  tab.auth = std::move(auth);

  ChainValues chain_values = resolve_stored_chain_values(engine.storage, engine.collections.get(), tab);
  const VariableScope layers = CORV_TRY(load_variable_scopes(engine.storage, default_exec_scope()));
  TemplateContext context = build_template_context(layers, std::move(chain_values));
  std::vector<std::string> unresolved;
  resolve_request_templates(tab, context, unresolved);

  const std::int64_t now = unix_seconds_now();
  const JwtAuth& jwt = tab.auth.jwt;
  const std::string token = CORV_TRY(build_jwt(jwt, now));
  const bool hmac = jwt.algorithm == JwtAlgorithm::HS256 || jwt.algorithm == JwtAlgorithm::HS384 ||
                    jwt.algorithm == JwtAlgorithm::HS512;
  return decode_jwt(token, hmac ? std::optional<std::string>(jwt.secret) : std::nullopt, jwt.secret_base64, now);
}

}  // namespace corvanite::pipeline
