#include "core/commands/jwt_preview.h"

#include "core/auth/jwt/jwt_builder.h"
#include "core/context/send_context.h"
#include "core/pipeline/prepare.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/secret_vault.h"
#include "core/storage/variable_scopes.h"
#include "core/util/time_format.h"

namespace corvanite::pipeline {

namespace {

//! The owner whose `jwt.secret` entry a reference names: the editor previews the auth
//! of a request, a folder or a collection alike, and the command is given the section
//! alone. The preview sends nothing, but it still reads nothing that is not a
//! `jwt.secret` auth entry (no environment secret, no token, no other slot).
SecretOwner owner_named_by(std::string_view secret) {
  const SecretOwner nobody = SecretOwner::request({}, "jwt-preview");
  if (!is_secret_reference(secret)) return nobody;
  std::string_view id = secret.substr(kKeychainPrefix.size());
  constexpr std::string_view kRequest = "auth:req:";
  constexpr std::string_view kFolder = "auth:folder:";
  constexpr std::string_view kCollection = "auth:collection:";
  constexpr std::string_view kSlot = ":jwt.secret";
  if (!id.ends_with(kSlot)) return nobody;
  id.remove_suffix(kSlot.size());
  if (id.starts_with(kRequest)) return SecretOwner::request({}, std::string(id.substr(kRequest.size())));
  if (id.starts_with(kFolder)) {
    const std::string_view rest = id.substr(kFolder.size());
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return nobody;
    return SecretOwner::folder(std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1)));
  }
  if (id.starts_with(kCollection)) return SecretOwner::collection(std::string(id.substr(kCollection.size())));
  return nobody;
}

}  // namespace

Result<JwtInspection> preview_jwt(const SendContext& engine, AuthConfig auth) {
  auth.type = AuthType::Jwt;
  // Only the `jwt.secret` slot counts: the other schemes' secrets are no part of the
  // preview, and a stale one must not fail it.
  for (std::string* field : auth_secret_fields(auth)) {
    if (field != &auth.jwt.secret) field->clear();
  }
  const SecretOwner owner = owner_named_by(auth.jwt.secret);
  CORV_TRY(resolve_auth_secret_slots(engine.storage.vault, auth, owner, selected_auth_secret_slots(AuthType::Jwt)));
  RequestTabState tab = new_request_tab("jwt-preview", "jwt");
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
