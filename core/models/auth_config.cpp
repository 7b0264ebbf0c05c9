/*
 * Describes each authentication record as a static table of fields, from which its JSON reading
 * and writing are driven. The seven scheme records have plain tables; the table of `AuthConfig`
 * nests them and attaches to each section a test that leaves it out of the output while it holds
 * its defaults. The lookups at the end search the same tables and the enum name lists, so row
 * order decides both the order of the written members and the positions the lookups return.
 */
#include "core/models/auth_config.h"

#include "core/models/auth_section_defaults.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

// The returned reference stays valid for the whole run because the spec is static. The pattern is
// the same for every record below: a row table, a spec that refers to it, and the codecs made from
// that description.
const reader::RecordSpec<BasicAuth>& describe_record(reader::tag<BasicAuth>) {
  // Static storage is needed here, since the constexpr spec refers to this array instead of
  // holding the rows itself. The array takes its length from the rows, so a new row needs no count
  // changed here.
  static constexpr std::array kFields{
      CORV_FIELD(BasicAuth, username, Presence::MayBeAbsent),
      CORV_FIELD(BasicAuth, password, Presence::MayBeAbsent,
          "Secret: persisted as `$keychain:<id>`."),
  };
  static constexpr reader::RecordSpec<BasicAuth> kSpec{"BasicAuth", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(BasicAuth)

const reader::RecordSpec<BearerAuth>& describe_record(reader::tag<BearerAuth>) {
  // An absent prefix leaves the member's default `Bearer`, while a prefix given as an empty text
  // stays empty. The two mean different things and must not be merged.
  static constexpr std::array kFields{
      CORV_FIELD(BearerAuth, token, Presence::MayBeAbsent,
          "Secret: persisted as `$keychain:<id>` (unless it is only a `{{variable}}`)."),
      CORV_FIELD(BearerAuth, prefix, Presence::MayBeAbsent,
          "Word before the token in `Authorization` (default `Bearer`)."),
  };
  static constexpr reader::RecordSpec<BearerAuth> kSpec{"BearerAuth", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(BearerAuth)

const reader::RecordSpec<ApiKeyAuth>& describe_record(reader::tag<ApiKeyAuth>) {
  static constexpr std::array kFields{
      CORV_FIELD(ApiKeyAuth, key, Presence::MayBeAbsent,
          "Header / query parameter / cookie name, e.g. `X-API-Key`."),
      CORV_FIELD(ApiKeyAuth, value, Presence::MayBeAbsent,
          "Secret: persisted as `$keychain:<id>`."),
      CORV_FIELD(ApiKeyAuth, location, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<ApiKeyAuth> kSpec{"ApiKeyAuth", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ApiKeyAuth)

const reader::RecordSpec<DigestAuth>& describe_record(reader::tag<DigestAuth>) {
  // The same two members as in the basic section, but a record of its own: the two schemes keep
  // separate credentials, and switching between them carries nothing over.
  static constexpr std::array kFields{
      CORV_FIELD(DigestAuth, username, Presence::MayBeAbsent),
      CORV_FIELD(DigestAuth, password, Presence::MayBeAbsent,
          "Secret: persisted as `$keychain:<id>`."),
  };
  static constexpr reader::RecordSpec<DigestAuth> kSpec{"DigestAuth", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DigestAuth)

const reader::RecordSpec<JwtAuth>& describe_record(reader::tag<JwtAuth>) {
  // The claims and the extra header fields are text members, not nested JSON, so text that is not
  // yet valid JSON, or that holds `{{variables}}`, can be stored as typed. The defaults named in
  // the descriptions apply at different times: `header_prefix` starts out as `Bearer`, while
  // `query_param` stays empty in the record and stands for `token` only when sending.
  static constexpr std::array kFields{
      CORV_FIELD(JwtAuth, algorithm, Presence::MayBeAbsent),
      CORV_FIELD(JwtAuth, secret, Presence::MayBeAbsent,
          "HMAC secret, or a PEM private key for RS / PS / ES. Secret: persisted as "
          "`$keychain:<id>`."),
      CORV_FIELD(JwtAuth, secret_base64, Presence::MayBeAbsent,
          "The HMAC secret is base64 (decode it before signing)."),
      CORV_FIELD(JwtAuth, payload, Presence::MayBeAbsent,
          "Claims as JSON (`{{variables}}` allowed)."),
      CORV_FIELD(JwtAuth, extra_headers, Presence::MayBeAbsent,
          "Extra JOSE header fields as JSON, e.g. `{\"kid\": \"key-1\"}`."),
      CORV_FIELD(JwtAuth, auto_iat, Presence::MayBeAbsent,
          "Add `iat` (now) when the payload has none."),
      CORV_FIELD(JwtAuth, expires_in_secs, Presence::MayBeAbsent,
          "Add `exp = now + expires_in_secs` when the payload has none (`0` = never)."),
      CORV_FIELD(JwtAuth, placement, Presence::MayBeAbsent),
      CORV_FIELD(JwtAuth, header_prefix, Presence::MayBeAbsent,
          "`Authorization: <prefix> <jwt>` (default `Bearer`)."),
      CORV_FIELD(JwtAuth, query_param, Presence::MayBeAbsent,
          "Query parameter name when `placement` is `query` (default `token`)."),
  };
  static constexpr reader::RecordSpec<JwtAuth> kSpec{"JwtAuth", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(JwtAuth)

const reader::RecordSpec<AwsSigV4Auth>& describe_record(reader::tag<AwsSigV4Auth>) {
  static constexpr std::array kFields{
      CORV_FIELD(AwsSigV4Auth, access_key, Presence::MayBeAbsent),
      CORV_FIELD(AwsSigV4Auth, secret_key, Presence::MayBeAbsent,
          "Secret: persisted as `$keychain:<id>`."),
      CORV_FIELD(AwsSigV4Auth, session_token, Presence::MayBeAbsent,
          "Optional STS session token. Secret: persisted as `$keychain:<id>`."),
      CORV_FIELD(AwsSigV4Auth, region, Presence::MayBeAbsent,
          "e.g. `us-east-1`."),
      CORV_FIELD(AwsSigV4Auth, service, Presence::MayBeAbsent,
          "e.g. `s3`, `execute-api`, `dynamodb`, `sts`."),
  };
  static constexpr reader::RecordSpec<AwsSigV4Auth> kSpec{"AwsSigV4Auth", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(AwsSigV4Auth)

const reader::RecordSpec<OAuth2Auth>& describe_record(reader::tag<OAuth2Auth>) {
  using O = OAuth2Auth;
  // The fifteen rows are numbered from 0 by `oauth2_auth_field_index`: `scope` is 5 and
  // `auto_refresh` is 14. A row added or moved shifts these positions, and the result for an
  // unknown key, 15, grows with the table.
  static constexpr std::array kFields{
      CORV_FIELD(O, grant_type, Presence::MayBeAbsent),
      CORV_FIELD(O, auth_url, Presence::MayBeAbsent,
 "Authorization endpoint (authorization code / implicit)."),
      CORV_FIELD(O, token_url, Presence::MayBeAbsent,
"Token endpoint (every grant except implicit)."),
      CORV_FIELD(O, client_id, Presence::MayBeAbsent),
      CORV_FIELD(O, client_secret, Presence::MayBeAbsent,
          "Secret: persisted as `$keychain:<id>`."),
      CORV_FIELD(O, scope, Presence::MayBeAbsent,
    "Space separated scopes."),
      CORV_FIELD(O, redirect_uri, Presence::MayBeAbsent,
          "An `http` URL on the loopback interface (`127.0.0.1` or `localhost`, with a port and a path): "
          "Corvanite listens there for the browser redirect."),
      CORV_FIELD(O, use_pkce, Presence::MayBeAbsent),
      CORV_FIELD(O, pkce_method, Presence::MayBeAbsent),
      CORV_FIELD(O, username, Presence::MayBeAbsent,
 "Resource owner credentials (password grant)."),
      CORV_FIELD(O, password, Presence::MayBeAbsent,
 "Secret: persisted as `$keychain:<id>`."),
      CORV_FIELD(O, audience, Presence::MayBeAbsent,
 "Optional `audience` parameter (Auth0 and others)."),
      CORV_FIELD(O, client_auth, Presence::MayBeAbsent),
      CORV_FIELD(O, header_prefix, Presence::MayBeAbsent,
          "`Authorization: <prefix> <access_token>` (default `Bearer`)."),
      CORV_FIELD(O, auto_refresh, Presence::MayBeAbsent,
          "Refresh (or re-request for non-interactive grants) expired tokens on Send."),
  };
  static constexpr reader::RecordSpec<OAuth2Auth> kSpec{"OAuth2Auth", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(OAuth2Auth)

namespace {

//! A scheme section: left out of every JSON form while its default test holds.
template <auto M>
constexpr auto section_field(std::string_view name, bool (*is_default)(const AuthConfig&)) {
  // Starts from the ordinary row that is omitted at its default and replaces only its test. The
  // test receives the whole `AuthConfig`, not the section, so each caller picks its own member;
  // `M` and the member tested must therefore be the same.
  auto row = reader::field_omitted_at_default<M>(name);
  row.is_default = is_default;
  return row;
}

}  // namespace

const reader::RecordSpec<AuthConfig>& describe_record(reader::tag<AuthConfig>) {
  using A = AuthConfig;
  // `type` has a plain row and is written even when it is `inherit`; the sections depend on their
  // content alone. With type `bearer` and a username left in `basic`, the basic section is still
  // written, so switching back finds it. A bearer prefix of `bearer` or an empty one also differs
  // from the default and keeps its section. All rows must have one type for the array to deduce
  // it, which is why `section_field` returns the same kind of row as the macro.
  static constexpr std::array kFields{
      CORV_FIELD(A, type, Presence::MayBeAbsent),
      section_field<&A::basic>("basic", [](const A& a) { return basic_auth_is_default(a.basic); }),
      section_field<&A::bearer>("bearer", [](const A& a) { return bearer_auth_is_default(a.bearer); }),
      section_field<&A::api_key>("api_key", [](const A& a) { return api_key_auth_is_default(a.api_key); }),
      section_field<&A::digest>("digest", [](const A& a) { return digest_auth_is_default(a.digest); }),
      section_field<&A::jwt>("jwt", [](const A& a) { return jwt_auth_is_default(a.jwt); }),
      section_field<&A::aws>("aws", [](const A& a) { return aws_sigv4_auth_eq(a.aws, AwsSigV4Auth{}); }),
      section_field<&A::oauth2>("oauth2", [](const A& a) { return oauth2_auth_is_default(a.oauth2); }),
  };
  static constexpr reader::RecordSpec<AuthConfig> kSpec{"AuthConfig", kFields,
                                                         "Authentication of a request, folder or collection."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(AuthConfig)

std::size_t match_auth_config_field(std::string_view key) {
  // Positions follow the rows above: `type` is 0, `aws` is 6 and `oauth2` is 7. The scheme name
  // `aws_sigv4` is not a key of this record, so it gives 8 like any unknown key.
  return reader::field_position(describe_record(reader::tag<AuthConfig>{}), key);
}

std::size_t oauth2_auth_field_index(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<OAuth2Auth>{}), key);
}

// Takes the names of `kAuthTypeNames`, where the AWS scheme is `aws_sigv4`, not the section key
// `aws`. An unknown name comes back as an error in the `Result`, with no fallback to `inherit`.
Result<AuthType> match_auth_type_variant(std::string_view name) { return reader::variant_of<AuthType>(name); }

Result<OAuth2GrantType> match_oauth2_grant_type_variant(std::string_view name) {
  return reader::variant_of<OAuth2GrantType>(name);
}

}  // namespace corvanite
