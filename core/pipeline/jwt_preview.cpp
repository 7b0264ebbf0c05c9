#include "core/pipeline/jwt_preview.h"

#include "core/auth/jwt/jwt_builder.h"
#include "core/engine.h"
#include "core/pipeline/prepare.h"
#include "core/storage/variable_scopes.h"
#include "core/util/time_format.h"

namespace corvanite::pipeline {

Result<JwtInspection> preview_jwt(const CoreEngine& engine, AuthConfig auth) {
  auth.type = AuthType::Jwt;
  RequestTabState tab = new_request_tab("jwt-preview", "jwt");
  tab.auth = std::move(auth);
  // Only the `jwt.secret` slot is read, as for a send: a stale secret of another scheme
  // must not fail the preview.
  EffectiveAuth effective = CORV_TRY(resolve_effective_auth(engine, std::move(tab)));
  tab = std::move(effective.tab);

  ChainValues chain_values = resolve_stored_chain_values(engine.storage, tab);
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
