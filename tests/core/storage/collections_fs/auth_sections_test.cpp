// The `auth` section and its scheme sub-sections as request files hold them, in YAML and
// TOML: every form each format allows, the defaults, and the exact failure texts.

#include <gtest/gtest.h>

#include "tests/core/storage/collections_fs/document_cases.h"

namespace corvanite::testing {
namespace {

using namespace doc_cells;

constexpr std::string_view kAuthTypes =
    "one of `inherit`, `none`, `basic`, `bearer`, `api_key`, `digest`, `jwt`, `aws_sigv4`, `oauth2`";

TEST(AuthSectionFiles, TypeAndSubSections) {
  const std::string types(kAuthTypes);
  run_document_cases({
      {"only type basic", "auth: {type: basic}\n", R([](Doc& d) { d.auth.type = AuthType::Basic; }),
       "[auth]\ntype = \"basic\"\n", R([](Doc& d) { d.auth.type = AuthType::Basic; })},
      {"no type: inherit, sub-sections read", "auth: {bearer: {token: t}}\n",
       R([](Doc& d) { d.auth.bearer.token = "t"; }), "[auth.bearer]\ntoken = \"t\"\n",
       R([](Doc& d) { d.auth.bearer.token = "t"; })},
      {"aws is no type", "auth: {type: aws}\n",
       F("auth.type: unknown variant `aws`, expected " + types + " at line 3 column 14 @3:14"),
       "[auth]\ntype = \"aws\"\n", F("unknown variant `aws`, expected " + types + " @4:8")},
      {"Basic with a capital", "auth:\n  type: Basic\n",
       F("auth.type: unknown variant `Basic`, expected " + types + " at line 4 column 9 @4:9"),
       "auth = { type = \"Basic\" }\n", F("unknown variant `Basic`, expected " + types + " @3:17")},
      {"aws_sigv4 keeps its settings under aws", "auth: {type: aws_sigv4, aws: {region: r}}\n", R([](Doc& d) {
         d.auth.type = AuthType::AwsSigV4;
         d.auth.aws.region = "r";
       }),
       "[auth]\ntype = \"aws_sigv4\"\naws.region = \"r\"\n", R([](Doc& d) {
         d.auth.type = AuthType::AwsSigV4;
         d.auth.aws.region = "r";
       })},
      {"an unselected sub-section must read too", "auth: {type: basic, jwt: {algorithm: XX1}}\n",
       F("auth.jwt.algorithm: unknown variant `XX1`, expected one of `HS256`, `HS384`, `HS512`, `RS256`, `RS384`, "
         "`RS512`, `PS256`, `ES256`, `ES384` at line 3 column 38 @3:38"),
       "[auth]\ntype = \"basic\"\njwt = { algorithm = \"XX1\" }\n",
       F("unknown variant `XX1`, expected one of `HS256`, `HS384`, `HS512`, `RS256`, `RS384`, `RS512`, `PS256`, "
         "`ES256`, `ES384` @5:21")},
      {"empty section: the default", "auth:\n", R(), "auth = {}\n", R()},
      {"written null in a request document", "auth: ~\n",
       F("auth: invalid type: unit value, expected struct AuthConfig at line 3 column 7 @3:7"), "auth = 5\n",
       F("invalid type: integer `5`, expected struct AuthConfig @3:8")},
      {"null word and quoted empty text", "auth: null\n",
       F("auth: invalid type: unit value, expected struct AuthConfig at line 3 column 7 @3:7"), "auth = \"\"\n",
       F("invalid type: string \"\", expected struct AuthConfig @3:8")},
      {"type twice", "auth:\n  type: basic\n  type: none\n", F("auth: duplicate field `type` at line 4 column 3 @4:3"),
       "[auth]\ntype = \"basic\"\ntype = \"none\"\n",
       F("Error while parsing key-value pair: cannot redefine existing string 'type' @5:8")},
      {"a misspelt sub-section is skipped", "auth: {type: api_key, api-key: {key: K}}\n",
       R([](Doc& d) { d.auth.type = AuthType::ApiKey; }), "[auth]\ntype = \"api_key\"\n[auth.api-key]\nkey = \"K\"\n",
       R([](Doc& d) { d.auth.type = AuthType::ApiKey; })},
      {"sequence form", "auth: [none]\n",
       F("auth: invalid type: sequence, expected struct AuthConfig at line 3 column 7 @3:7"), "auth = [\"none\"]\n",
       R([](Doc& d) { d.auth.type = AuthType::None; })},
      {"sequence form reaching bearer", "auth: [bearer, {}, {token: t}]\n",
       F("auth: invalid type: sequence, expected struct AuthConfig at line 3 column 7 @3:7"),
       "auth = [\"bearer\", {}, { token = \"t\" }]\n", R([](Doc& d) {
         d.auth.type = AuthType::Bearer;
         d.auth.bearer.token = "t";
       })},
      {"type as a tag or a one-key table", "auth: {type: !digest }\n",
       R([](Doc& d) { d.auth.type = AuthType::Digest; }), "[auth]\ntype = { digest = {} }\n",
       R([](Doc& d) { d.auth.type = AuthType::Digest; })},
      {"date-time in place of the section", "", NA(), "auth = 1979-05-27T07:32:00Z\n", R()},
  });
}

TEST(AuthSectionFiles, BasicBearerApiKeyDigest) {
  const std::string locations = "one of `header`, `query`, `cookie`";
  run_document_cases({
      {"bearer with only a token", "auth: {bearer: {token: t}}\n", R([](Doc& d) { d.auth.bearer.token = "t"; }),
       "[auth.bearer]\ntoken = \"t\"\n", R([](Doc& d) { d.auth.bearer.token = "t"; })},
      {"an empty prefix stays empty", "auth: {bearer: {token: t, prefix: ''}}\n", R([](Doc& d) {
         d.auth.bearer.token = "t";
         d.auth.bearer.prefix = "";
       }),
       "[auth.bearer]\ntoken = \"t\"\nprefix = \"\"\n", R([](Doc& d) {
         d.auth.bearer.token = "t";
         d.auth.bearer.prefix = "";
       })},
      {"bearer by position", "auth: {bearer: [t]}\n",
       F("auth.bearer: invalid type: sequence, expected struct BearerAuth at line 3 column 16 @3:16"),
       "[auth]\nbearer = [\"t\"]\n", R([](Doc& d) { d.auth.bearer.token = "t"; })},
      {"empty bearer forms", "auth:\n  bearer:\n", R(), "[auth]\nbearer = []\n", R()},
      {"empty inline bearer", "auth: {bearer: {}}\n", R(), "[auth]\nbearer = {}\n", R()},
      {"a third bearer element is dropped", "", NA(), "[auth]\nbearer = [\"t\", \"p\", \"x\"]\n", R([](Doc& d) {
         d.auth.bearer.token = "t";
         d.auth.bearer.prefix = "p";
       })},
      {"api key in query", "auth: {api_key: {key: K, value: V, location: query}}\n", R([](Doc& d) {
         d.auth.api_key = {"K", "V", ApiKeyLocation::Query};
       }),
       "[auth]\napi_key = [\"K\", \"V\", \"query\"]\n", R([](Doc& d) {
         d.auth.api_key = {"K", "V", ApiKeyLocation::Query};
       })},
      {"api key of two elements is sent in the header", "auth: {api_key: {key: K, value: V}}\n", R([](Doc& d) {
         d.auth.api_key = {"K", "V", ApiKeyLocation::Header};
       }),
       "[auth]\napi_key = [\"K\", \"V\"]\n", R([](Doc& d) {
         d.auth.api_key = {"K", "V", ApiKeyLocation::Header};
       })},
      {"basic as a written null", "auth: {basic: ~}\n",
       F("auth.basic: invalid type: unit value, expected struct BasicAuth at line 3 column 15 @3:15"),
       "[auth]\nbasic = true\n", F("invalid type: boolean `true`, expected struct BasicAuth @4:9")},
      {"basic as a quoted empty text", "auth: {basic: ''}\n",
       F("auth.basic: invalid type: string \"\", expected struct BasicAuth at line 3 column 15 @3:15"),
       "[auth]\nbasic = \"\"\n", F("invalid type: string \"\", expected struct BasicAuth @4:9")},
      {"location with a capital", "auth: {api_key: {location: Header}}\n",
       F("auth.api_key.location: unknown variant `Header`, expected " + locations + " at line 3 column 28 @3:28"),
       "[auth.api_key]\nlocation = \"Header\"\n", F("unknown variant `Header`, expected " + locations + " @4:12")},
      {"location left empty", "auth:\n  api_key:\n    location:\n",
       F("auth.api_key.location: unknown variant ``, expected " + locations + " at line 5 column 14 @5:14"),
       "[auth.api_key]\nlocation = \"\"\n", F("unknown variant ``, expected " + locations + " @4:12")},
      {"location neither string nor table", "auth: {api_key: {location: [header]}}\n",
       F("auth.api_key.location: invalid type: sequence, expected a YAML tag starting with '!' at line 3 column 28 "
         "@3:28"),
       "[auth.api_key]\nlocation = 1\n", F("wanted string or table @4:12")},
      {"digest ignores an extra key", "auth: {digest: {username: u, realm: r}}\n",
       R([](Doc& d) { d.auth.digest.username = "u"; }), "[auth.digest]\nusername = \"u\"\nrealm = \"r\"\n",
       R([](Doc& d) { d.auth.digest.username = "u"; })},
      {"a keychain reference reads as written", "auth: {basic: {password: '$keychain:abc-1'}}\n",
       R([](Doc& d) { d.auth.basic.password = "$keychain:abc-1"; }), "[auth.basic]\npassword = \"$keychain:abc-1\"\n",
       R([](Doc& d) { d.auth.basic.password = "$keychain:abc-1"; })},
      {"a bare number as password", "auth: {basic: {password: 123}}\n",
       R([](Doc& d) { d.auth.basic.password = "123"; }), "[auth.basic]\npassword = 123\n",
       F("invalid type: integer `123`, expected a string @4:12")},
      {"date-time in place of a sub-section", "", NA(), "[auth]\nbasic = 1979-05-27\n", R()},
      {"username twice", "auth:\n  basic:\n    username: a\n    username: b\n",
       F("auth.basic: duplicate field `username` at line 5 column 5 @5:5"), "", NA()},
  });
}

TEST(AuthSectionFiles, OAuth2) {
  const auto filled = [](Doc& d) {
    auto& o = d.auth.oauth2;
    o.grant_type = OAuth2GrantType::ClientCredentials;
    o.auth_url = "a";
    o.token_url = "t";
    o.client_id = "c";
    o.client_secret = "s";
    o.scope = "sc";
    o.redirect_uri = "r";
    o.use_pkce = false;
    o.pkce_method = PkceMethod::Plain;
    o.username = "u";
    o.password = "p";
    o.audience = "aud";
    o.client_auth = OAuth2ClientAuth::RequestBody;
    o.header_prefix = "Tok";
    o.auto_refresh = false;
  };
  run_document_cases({
      {"empty mapping and inline table", "auth: {oauth2: {}}\n", R(), "auth = { oauth2 = {} }\n", R()},
      {"empty value", "auth:\n  oauth2:\n", R(), "[auth.oauth2]\n", R()},
      {"grant type alone by position", "", NA(), "[auth]\noauth2 = [\"password\"]\n",
       R([](Doc& d) { d.auth.oauth2.grant_type = OAuth2GrantType::Password; })},
      {"sixteen elements: the sixteenth dropped", "", NA(),
       "[auth]\noauth2 = [\"client_credentials\", \"a\", \"t\", \"c\", \"s\", \"sc\", \"r\", false, \"plain\", \"u\", "
       "\"p\", \"aud\", \"request_body\", \"Tok\", false, { any = 1 }]\n",
       R(filled)},
      {"every key by name",
       "auth:\n  oauth2: {grant_type: client_credentials, auth_url: a, token_url: t, client_id: c, client_secret: s,\n"
       "    scope: sc, redirect_uri: r, use_pkce: false, pkce_method: plain, username: u, password: p,\n"
       "    audience: aud, client_auth: request_body, header_prefix: Tok, auto_refresh: false}\n",
       R(filled),
       "[auth.oauth2]\ngrant_type = \"client_credentials\"\nauth_url = \"a\"\ntoken_url = \"t\"\nclient_id = \"c\"\n"
       "client_secret = \"s\"\nscope = \"sc\"\nredirect_uri = \"r\"\nuse_pkce = false\npkce_method = \"plain\"\n"
       "username = \"u\"\npassword = \"p\"\naudience = \"aud\"\nclient_auth = \"request_body\"\n"
       "header_prefix = \"Tok\"\nauto_refresh = false\n",
       R(filled)},
      {"a text where use_pkce stands", "", NA(),
       "[auth]\noauth2 = [\"password\", \"\", \"\", \"\", \"\", \"\", \"\", \"yes\"]\n",
       F("invalid type: string \"yes\", expected a boolean @4:47")},
      {"a sequence", "auth: {oauth2: [password]}\n",
       F("auth.oauth2: invalid type: sequence, expected struct OAuth2Auth at line 3 column 16 @3:16"), "", NA()},
      {"capitalised key skipped", "auth: {oauth2: {Grant_Type: password}}\n", R(),
       "[auth.oauth2]\nGrant_Type = \"password\"\n", R()},
      {"pkce off keeps S256", "auth: {oauth2: {use_pkce: false}}\n", R([](Doc& d) { d.auth.oauth2.use_pkce = false; }),
       "[auth.oauth2]\nuse_pkce = false\n", R([](Doc& d) { d.auth.oauth2.use_pkce = false; })},
      {"empty header prefix", "auth: {oauth2: {header_prefix: ''}}\n",
       R([](Doc& d) { d.auth.oauth2.header_prefix = ""; }), "[auth.oauth2]\nheader_prefix = ''\n",
       R([](Doc& d) { d.auth.oauth2.header_prefix = ""; })},
      {"client secret reference", "auth: {oauth2: {client_secret: $keychain:k}}\n",
       R([](Doc& d) { d.auth.oauth2.client_secret = "$keychain:k"; }),
       "[auth.oauth2]\nclient_secret = \"$keychain:k\"\n",
       R([](Doc& d) { d.auth.oauth2.client_secret = "$keychain:k"; })},
      {"client id as a bare number", "auth: {oauth2: {client_id: 42}}\n",
       R([](Doc& d) { d.auth.oauth2.client_id = "42"; }), "[auth.oauth2]\nclient_id = 42\n",
       F("invalid type: integer `42`, expected a string @4:13")},
      {"date-time for the section", "", NA(), "[auth]\noauth2 = 2024-01-02T03:04:05\n", R()},
  });
}

TEST(AuthSectionFiles, Jwt) {
  const std::string algorithms =
      "one of `HS256`, `HS384`, `HS512`, `RS256`, `RS384`, `RS512`, `PS256`, `ES256`, `ES384`";
  run_document_cases({
      {"empty mapping, empty table", "auth: {jwt: {}}\n", R(), "[auth.jwt]\n", R()},
      {"empty value, empty array", "auth:\n  jwt:\n", R(), "[auth]\njwt = []\n", R()},
      {"two texts by position", "", NA(), "[auth]\njwt = [\"RS256\", \"KEY\"]\n", R([](Doc& d) {
         d.auth.jwt.algorithm = JwtAlgorithm::RS256;
         d.auth.jwt.secret = "KEY";
       })},
      {"eleven elements: the eleventh ignored", "", NA(),
       "[auth]\njwt = [\"ES384\", \"s\", true, \"{}\", \"{\\\"kid\\\":1}\", false, 60, \"query\", \"\", \"tok\", "
       "[[1], {x = 2}]]\n",
       R([](Doc& d) {
         d.auth.jwt = {JwtAlgorithm::ES384, "s", true, "{}", "{\"kid\":1}", false, 60, JwtPlacement::Query, "", "tok"};
       })},
      {"empty prefix, auto_iat off", "auth: {jwt: {header_prefix: \"\", auto_iat: false}}\n", R([](Doc& d) {
         d.auth.jwt.header_prefix = "";
         d.auth.jwt.auto_iat = false;
       }),
       "[auth.jwt]\nheader_prefix = \"\"\nauto_iat = false\n", R([](Doc& d) {
         d.auth.jwt.header_prefix = "";
         d.auth.jwt.auto_iat = false;
       })},
      {"algorithm in lower case", "auth: {jwt: {algorithm: hs256}}\n",
       F("auth.jwt.algorithm: unknown variant `hs256`, expected " + algorithms + " at line 3 column 25 @3:25"),
       "[auth.jwt]\nalgorithm = \"Hs256\"\n", F("unknown variant `Hs256`, expected " + algorithms + " @4:13")},
      {"placement with a capital", "auth: {jwt: {placement: Header}}\n",
       F("auth.jwt.placement: unknown variant `Header`, expected `header` or `query` at line 3 column 25 @3:25"),
       "[auth.jwt]\nplacement = \"Header\"\n", F("unknown variant `Header`, expected `header` or `query` @4:13")},
      {"largest expiry", "auth: {jwt: {expires_in_secs: 4294967295}}\n",
       R([](Doc& d) { d.auth.jwt.expires_in_secs = 4294967295u; }), "[auth.jwt]\nexpires_in_secs = 4294967295\n",
       R([](Doc& d) { d.auth.jwt.expires_in_secs = 4294967295u; })},
      {"expiry past 32 bits", "auth: {jwt: {expires_in_secs: 4294967296}}\n",
       F("auth.jwt.expires_in_secs: invalid value: integer `4294967296`, expected u32 at line 3 column 31 @3:31"),
       "[auth.jwt]\nexpires_in_secs = 4294967296\n", F("invalid value: integer `4294967296`, expected u32 @4:19")},
      {"negative expiry", "auth: {jwt: {expires_in_secs: -1}}\n",
       F("auth.jwt.expires_in_secs: invalid type: integer `-1`, expected u32 at line 3 column 31 @3:31"),
       "[auth.jwt]\nexpires_in_secs = -1\n", F("invalid value: integer `-1`, expected u32 @4:19")},
      {"JOSE header names are no keys", "auth: {jwt: {kid: k1, typ: JWT}}\n", R(),
       "[auth.jwt]\nkid = \"k1\"\ntyp = \"JWT\"\n", R()},
      {"date-time for the section", "", NA(), "[auth]\njwt = 07:32:00\n", R()},
      {"written null", "auth: {jwt: ~}\n",
       F("auth.jwt: invalid type: unit value, expected struct JwtAuth at line 3 column 13 @3:13"),
       "[auth]\njwt = 1.5\n", F("invalid type: floating point `1.5`, expected struct JwtAuth @4:7")},
      {"null word", "auth: {jwt: null}\n",
       F("auth.jwt: invalid type: unit value, expected struct JwtAuth at line 3 column 13 @3:13"),
       "[auth]\njwt = \"x\"\n", F("invalid type: string \"x\", expected struct JwtAuth @4:7")},
      {"quoted empty text", "auth: {jwt: \"\"}\n",
       F("auth.jwt: invalid type: string \"\", expected struct JwtAuth at line 3 column 13 @3:13"),
       "[auth]\njwt = false\n", F("invalid type: boolean `false`, expected struct JwtAuth @4:7")},
      {"sequence", "auth: {jwt: [HS256]}\n",
       F("auth.jwt: invalid type: sequence, expected struct JwtAuth at line 3 column 13 @3:13"), "[auth]\njwt = 3\n",
       F("invalid type: integer `3`, expected struct JwtAuth @4:7")},
      {"payload as a mapping", "auth: {jwt: {payload: {sub: x}}}\n",
       F("auth.jwt.payload: invalid type: map, expected a string at line 3 column 23 @3:23"),
       "[auth.jwt.payload]\nsub = \"x\"\n", F("invalid type: map, expected a string @3:1")},
      {"secret reference", "auth: {jwt: {secret: '$keychain:j'}}\n",
       R([](Doc& d) { d.auth.jwt.secret = "$keychain:j"; }), "[auth.jwt]\nsecret = \"$keychain:j\"\n",
       R([](Doc& d) { d.auth.jwt.secret = "$keychain:j"; })},
      {"key twice", "auth:\n  jwt:\n    secret: a\n    payload: p\n    secret: b\n",
       F("auth.jwt: duplicate field `secret` at line 5 column 5 @5:5"), "", NA()},
  });
}

TEST(AuthSectionFiles, AwsSignatureV4) {
  run_document_cases({
      {"empty forms", "auth: {aws: {}}\n", R(), "[auth]\naws = []\n", R()},
      {"empty value, empty inline table", "auth:\n  aws:\n", R(), "[auth]\naws = {}\n", R()},
      {"keys only, nothing filled in", "auth: {aws: {access_key: AK, secret_key: SK}}\n", R([](Doc& d) {
         d.auth.aws = {"AK", "SK", "", "", ""};
       }),
       "[auth]\naws = [\"AK\", \"SK\"]\n", R([](Doc& d) {
         d.auth.aws = {"AK", "SK", "", "", ""};
       })},
      {"seven strings: five read", "", NA(), "[auth]\naws = [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\"]\n",
       R([](Doc& d) {
         d.auth.aws = {"a", "b", "c", "d", "e"};
       })},
      {"a number in fourth place", "", NA(), "[auth]\naws = [\"a\", \"b\", \"c\", 4]\n",
       F("invalid type: integer `4`, expected a string @4:23")},
      {"a sequence", "auth: {aws: [a, b]}\n",
       F("auth.aws: invalid type: sequence, expected struct AwsSigV4Auth at line 3 column 13 @3:13"), "", NA()},
      {"Region is another key", "auth: {aws: {Region: r}}\n", R(), "[auth.aws]\nRegion = \"r\"\n", R()},
      {"region as a number", "auth: {aws: {region: 5}}\n", R([](Doc& d) { d.auth.aws.region = "5"; }),
       "[auth.aws]\nregion = 5\n", F("invalid type: integer `5`, expected a string @4:10")},
      {"null words are texts", "auth:\n  aws:\n    session_token: null\n    service: ~\n", R([](Doc& d) {
         d.auth.aws.session_token = "null";
         d.auth.aws.service = "~";
       }),
       "", NA()},
      {"empty value is the empty text", "auth:\n  aws:\n    session_token:\n", R(), "", NA()},
      {"references read as written", "auth: {aws: {secret_key: $keychain:s, session_token: $keychain:t}}\n",
       R([](Doc& d) {
         d.auth.aws.secret_key = "$keychain:s";
         d.auth.aws.session_token = "$keychain:t";
       }),
       "[auth.aws]\nsecret_key = \"$keychain:s\"\nsession_token = \"$keychain:t\"\n", R([](Doc& d) {
         d.auth.aws.secret_key = "$keychain:s";
         d.auth.aws.session_token = "$keychain:t";
       })},
      {"region twice", "auth:\n  aws: {region: a, region: a}\n",
       F("auth.aws: duplicate field `region` at line 4 column 8 @4:8"), "", NA()},
      {"date-time for the section", "", NA(), "[auth]\naws = 1979-05-27 07:32:00\n", R()},
  });
}

}  // namespace
}  // namespace corvanite::testing
