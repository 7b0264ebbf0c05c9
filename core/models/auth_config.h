#pragma once
// Authentication of a request, folder or collection: the scheme in use and one section per
// scheme. Every section stays in the record whatever `type` says, so switching schemes
// loses nothing. Secret fields hold plain text as read (normally a `$keychain:<id>`
// reference); nothing here resolves them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! The default header prefix of the bearer, JWT and OAuth 2.0 sections.
inline std::string default_bearer_prefix() { return "Bearer"; }

//! Which authentication scheme applies.
enum class AuthType : std::uint8_t { Inherit, None, Basic, Bearer, ApiKey, Digest, Jwt, AwsSigV4, OAuth2 };
inline constexpr std::array<std::string_view, 9> kAuthTypeNames{
    "inherit", "none", "basic", "bearer", "api_key", "digest", "jwt", "aws_sigv4", "oauth2"};
inline constexpr std::array<std::string_view, 9> kAuthTypeDocs{
    "Use the nearest folder / collection auth (\"Inherit auth from parent\").", "", "", "", "", "", "", "", ""};
constexpr reader::EnumSpec describe_enum(reader::tag<AuthType>) {
  return {"AuthType", kAuthTypeNames, "Which authentication scheme applies.", kAuthTypeDocs};
}

//! Where an API key is sent.
enum class ApiKeyLocation : std::uint8_t { Header, Query, Cookie };
inline constexpr std::array<std::string_view, 3> kApiKeyLocationNames{"header", "query", "cookie"};
constexpr reader::EnumSpec describe_enum(reader::tag<ApiKeyLocation>) {
  return {"ApiKeyLocation", kApiKeyLocationNames, "Where an API key is sent."};
}

//! JWT signing algorithm.
enum class JwtAlgorithm : std::uint8_t { HS256, HS384, HS512, RS256, RS384, RS512, PS256, ES256, ES384 };
inline constexpr std::array<std::string_view, 9> kJwtAlgorithmNames{
    "HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "PS256", "ES256", "ES384"};
constexpr reader::EnumSpec describe_enum(reader::tag<JwtAlgorithm>) {
  return {"JwtAlgorithm", kJwtAlgorithmNames, "JWT signing algorithm."};
}

//! Where a generated JWT is sent.
enum class JwtPlacement : std::uint8_t { Header, Query };
inline constexpr std::array<std::string_view, 2> kJwtPlacementNames{"header", "query"};
constexpr reader::EnumSpec describe_enum(reader::tag<JwtPlacement>) {
  return {"JwtPlacement", kJwtPlacementNames, "Where a generated JWT is sent."};
}

enum class OAuth2GrantType : std::uint8_t { AuthorizationCode, ClientCredentials, Password, Implicit };
inline constexpr std::array<std::string_view, 4> kOAuth2GrantTypeNames{"authorization_code", "client_credentials",
                                                                       "password", "implicit"};
constexpr reader::EnumSpec describe_enum(reader::tag<OAuth2GrantType>) {
  return {"OAuth2GrantType", kOAuth2GrantTypeNames, "OAuth 2.0 grant type."};
}

//! How the client authenticates to the token endpoint.
enum class OAuth2ClientAuth : std::uint8_t { BasicHeader, RequestBody };
inline constexpr std::array<std::string_view, 2> kOAuth2ClientAuthNames{"basic_header", "request_body"};
inline constexpr std::array<std::string_view, 2> kOAuth2ClientAuthDocs{
    "`Authorization: Basic base64(client_id:client_secret)`.", "`client_id` / `client_secret` in the form body."};
constexpr reader::EnumSpec describe_enum(reader::tag<OAuth2ClientAuth>) {
  return {"OAuth2ClientAuth", kOAuth2ClientAuthNames, "How the client authenticates to the token endpoint.",
          kOAuth2ClientAuthDocs};
}

enum class PkceMethod : std::uint8_t { S256, Plain };
inline constexpr std::array<std::string_view, 2> kPkceMethodNames{"S256", "plain"};
constexpr reader::EnumSpec describe_enum(reader::tag<PkceMethod>) {
  return {"PkceMethod", kPkceMethodNames, "PKCE code challenge method."};
}

struct BasicAuth {
  std::string username;
  std::string password;  //!< secret slot `basic.password`
  bool operator==(const BasicAuth&) const = default;
};

struct BearerAuth {
  std::string token;  //!< secret slot `bearer.token`, unless only a `{{variable}}` reference
  //! Word before the token in `Authorization` (default `Bearer`); an empty prefix stays empty.
  std::string prefix = default_bearer_prefix();
  bool operator==(const BearerAuth&) const = default;
};

struct ApiKeyAuth {
  std::string key;    //!< Header / query parameter / cookie name, e.g. `X-API-Key`.
  std::string value;  //!< secret slot `api_key.value`
  ApiKeyLocation location = ApiKeyLocation::Header;
  bool operator==(const ApiKeyAuth&) const = default;
};

struct DigestAuth {
  std::string username;
  std::string password;  //!< secret slot `digest.password`
  bool operator==(const DigestAuth&) const = default;
};

struct JwtAuth {
  JwtAlgorithm algorithm = JwtAlgorithm::HS256;
  std::string secret;  //!< HMAC secret or PEM private key; a secret field
  bool secret_base64 = false;
  std::string payload;        //!< the claims as JSON text, kept unparsed
  std::string extra_headers;  //!< extra JOSE header fields as JSON text, kept unparsed
  bool auto_iat = true;
  std::uint32_t expires_in_secs = 0;  //!< `exp` = now + this many seconds; 0 = never
  JwtPlacement placement = JwtPlacement::Header;
  std::string header_prefix = default_bearer_prefix();
  std::string query_param;  //!< empty stands for `token` when sending; kept empty here
  bool operator==(const JwtAuth&) const = default;
};

struct AwsSigV4Auth {
  std::string access_key;
  std::string secret_key;     //!< a secret field
  std::string session_token;  //!< optional STS session token (empty = none); a secret field
  std::string region;         //!< e.g. `us-east-1`
  std::string service;        //!< e.g. `s3`, `execute-api`
  bool operator==(const AwsSigV4Auth&) const = default;
};

struct OAuth2Auth {
  OAuth2GrantType grant_type = OAuth2GrantType::AuthorizationCode;
  std::string auth_url;
  std::string token_url;
  std::string client_id;
  std::string client_secret;  //!< a secret field
  std::string scope;          //!< space-separated
  std::string redirect_uri;   //!< loopback URL; empty: the sign-in flow's own default
  bool use_pkce = true;
  PkceMethod pkce_method = PkceMethod::S256;
  std::string username;
  std::string password;  //!< a secret field
  std::string audience;
  OAuth2ClientAuth client_auth = OAuth2ClientAuth::BasicHeader;
  std::string header_prefix = default_bearer_prefix();
  bool auto_refresh = true;
  bool operator==(const OAuth2Auth&) const = default;
};

//! Authentication of a request, folder or collection. The `aws_sigv4` scheme keeps its
//! section under the key `aws`.
struct AuthConfig {
  AuthType type = AuthType::Inherit;
  BasicAuth basic;
  BearerAuth bearer;
  ApiKeyAuth api_key;
  DigestAuth digest;
  JwtAuth jwt;
  AwsSigV4Auth aws;
  OAuth2Auth oauth2;
  bool operator==(const AuthConfig&) const = default;
};

//! Type `inherit` and every section at its defaults; what `{}` and `[]` read as.
inline AuthConfig default_auth_config() { return AuthConfig{}; }

CORV_DECLARE_RECORD(BasicAuth);
CORV_DECLARE_RECORD(BearerAuth);
CORV_DECLARE_RECORD(ApiKeyAuth);
CORV_DECLARE_RECORD(DigestAuth);
CORV_DECLARE_RECORD(JwtAuth);
CORV_DECLARE_RECORD(AwsSigV4Auth);
CORV_DECLARE_RECORD(OAuth2Auth);
CORV_DECLARE_RECORD(AuthConfig);

CORV_DEFINE_READERS(AuthConfig, auth_config)
CORV_DEFINE_READERS(AuthType, auth_type)
CORV_DEFINE_READERS(BasicAuth, basic_auth)
CORV_DEFINE_READERS(BearerAuth, bearer_auth)
CORV_DEFINE_READERS(ApiKeyAuth, api_key_auth)
CORV_DEFINE_READERS(ApiKeyLocation, api_key_location)
CORV_DEFINE_READERS(DigestAuth, digest_auth)
CORV_DEFINE_READERS(JwtAuth, jwt_auth)
CORV_DEFINE_READERS(AwsSigV4Auth, aws_sigv4_auth)
CORV_DEFINE_READERS(OAuth2Auth, oauth2_auth)

std::size_t match_auth_config_field(std::string_view key);  //!< 8 for an unknown key
std::size_t oauth2_auth_field_index(std::string_view key);  //!< 15 for an unknown key
Result<AuthType> match_auth_type_variant(std::string_view name);
Result<OAuth2GrantType> match_oauth2_grant_type_variant(std::string_view name);

}  // namespace corvanite
