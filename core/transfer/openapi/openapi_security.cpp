#include "core/transfer/openapi/openapi_security.h"

#include <array>
#include <utility>

#include <fmt/core.h>

#include "core/importers/common/import_blocks.h"
#include "core/transfer/import_values.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

using mock_chaos::OpenapiDocument;
using mock_chaos::resolve_openapi_ref;
using reader::Value;

struct FlowChoice {
  const Value* flow;
  OAuth2GrantType grant;
};

FlowChoice pick_oauth2_flow(const OpenapiDocument& document, const Value& scheme) {
  static constexpr std::array<std::pair<std::string_view, OAuth2GrantType>, 4> kFlows{{
      {"authorizationCode", OAuth2GrantType::AuthorizationCode},
      {"clientCredentials", OAuth2GrantType::ClientCredentials},
      {"password", OAuth2GrantType::Password},
      {"implicit", OAuth2GrantType::Implicit},
  }};
  if (const Value* flows = scheme.find("flows"); flows && flows->is_object()) {
    for (const auto& [key, grant] : kFlows) {
      if (const Value* flow = document.member(*flows, key)) return {flow, grant};
    }
  }
  const std::string flow = json_get_str(scheme, "flow");
  OAuth2GrantType grant = OAuth2GrantType::AuthorizationCode;
  if (flow == "password") grant = OAuth2GrantType::Password;
  if (flow == "implicit") grant = OAuth2GrantType::Implicit;
  if (flow == "application") grant = OAuth2GrantType::ClientCredentials;
  return {&scheme, grant};
}

}  // namespace

bool ImportVariables::add(Variable variable) {
  if (!keys_.insert(variable.key).second) return false;
  list_.push_back(std::move(variable));
  return true;
}

std::string join_json_texts(const std::vector<Value>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += importers::imported_value_text(&values[i]);
  }
  return out;
}

void add_scheme_variable(ImportVariables& variables, std::string_view scheme, std::string_view key, bool secret) {
  if (variables.contains(key)) return;
  variables.add(Variable{std::string(key), "", secret, true, fmt::format("Used by the {} security scheme", scheme)});
}

std::optional<AuthConfig> openapi_security_to_auth(const OpenapiDocument& document, const Value& security,
                                                   ImportVariables& variables, std::vector<std::string>& warnings) {
  if (!security.is_array() || security.items.empty()) return std::nullopt;
  const Value& requirement = security.items.front();
  if (!requirement.is_object() || requirement.members.empty()) return std::nullopt;
  const std::string& name = requirement.members.front().key;
  const Value& scopes = requirement.members.front().value;

  const Value* schemes = document.at_pointer("/components/securitySchemes");
  if (!schemes && document.root().is_object()) schemes = document.root().find("securityDefinitions");
  if (!schemes || !schemes->is_object()) return std::nullopt;
  const Value* listed = document.member(*schemes, name);
  if (!listed) return std::nullopt;

  const Value& scheme = resolve_openapi_ref(document, *listed);
  AuthConfig auth = default_auth_config();
  const std::string type = json_get_str(scheme, "type");
  const std::string http_scheme = ascii_lower(json_get_str(scheme, "scheme"));
  const auto unsupported = [&] {
    warnings.push_back(fmt::format("Security scheme {} ({}) is not supported.", name, type));
    return std::nullopt;
  };
  const auto account = [&](AuthType as, std::string& username, std::string& password) {
    auth.type = as;
    username = "{{username}}";
    password = "{{password}}";
    add_scheme_variable(variables, name, "username", false);
    add_scheme_variable(variables, name, "password", true);
  };

  if (!scheme.is_object()) return unsupported();
  if (type == "http") {
    if (http_scheme == "basic") {
      account(AuthType::Basic, auth.basic.username, auth.basic.password);
    } else if (http_scheme == "digest") {
      account(AuthType::Digest, auth.digest.username, auth.digest.password);
    } else if (http_scheme == "bearer") {
      auth.type = AuthType::Bearer;
      auth.bearer.token = "{{bearerToken}}";
      add_scheme_variable(variables, name, "bearerToken", true);
    } else {
      return unsupported();
    }
  } else if (type == "basic") {
    account(AuthType::Basic, auth.basic.username, auth.basic.password);
  } else if (type == "apiKey") {
    auth.type = AuthType::ApiKey;
    auth.api_key.key = json_get_str(scheme, "name");
    auth.api_key.value = "{{apiKey}}";
    const std::string in = json_get_str(scheme, "in");
    auth.api_key.location = in == "cookie"  ? ApiKeyLocation::Cookie
                            : in == "query" ? ApiKeyLocation::Query
                                            : ApiKeyLocation::Header;
    add_scheme_variable(variables, name, "apiKey", true);
  } else if (type == "oauth2") {
    const FlowChoice choice = pick_oauth2_flow(document, scheme);
    auth.type = AuthType::OAuth2;
    auth.oauth2.grant_type = choice.grant;
    auth.oauth2.auth_url = json_get_str(*choice.flow, "authorizationUrl");
    auth.oauth2.token_url = json_get_str(*choice.flow, "tokenUrl");
    auth.oauth2.client_id = "{{clientId}}";
    auth.oauth2.client_secret = "{{clientSecret}}";
    if (scopes.is_array()) auth.oauth2.scope = join_json_texts(scopes.items);
    add_scheme_variable(variables, name, "clientId", false);
    add_scheme_variable(variables, name, "clientSecret", true);
  } else if (type == "openIdConnect") {
    warnings.push_back(fmt::format(
        "Security scheme {} (OpenID Connect): set up OAuth 2.0 by hand from its discovery URL.", name));
    return std::nullopt;
  } else {
    return unsupported();
  }
  return auth;
}

}  // namespace corvanite::transfer
