/*
 * Checks how the authentication record and its sections are read from JSON, matched by name and
 * written back. Tables of texts go through expect_cases, where an empty message stands for a
 * successful read and any other is the exact error text. Single reads through read_ok then look at
 * the members that a table row cannot show, chiefly the defaults that fill what the text leaves
 * out. The last tests turn to the writers and feed their output back to the reader, so a default
 * changed on one side alone shows up as a record that no longer compares equal.
 */
#include <gtest/gtest.h>

#include "core/models/auth_config.h"
#include "core/util/json_text.h"
#include "tests/core/reader/read_case.h"

namespace corvanite {
namespace {

using testing::expect_cases;
using testing::read_ok;
using reader::ReadMode;

// The full form of the default record, used as input only: the writer itself gives just
// `{"type":"inherit"}` for it. A default changed in the record has to be changed here too, or the
// comparison in the first test fails.
constexpr const char* kDefaultAuthJson =
    R"({"type":"inherit","basic":{"username":"","password":""},"bearer":{"token":"","prefix":"Bearer"},)"
    R"("api_key":{"key":"","value":"","location":"header"},"digest":{"username":"","password":""},)"
    R"("jwt":{"algorithm":"HS256","secret":"","secret_base64":false,"payload":"","extra_headers":"",)"
    R"("auto_iat":true,"expires_in_secs":0,"placement":"header","header_prefix":"Bearer","query_param":""},)"
    R"("aws":{"access_key":"","secret_key":"","session_token":"","region":"","service":""},)"
    R"("oauth2":{"grant_type":"authorization_code","auth_url":"","token_url":"","client_id":"",)"
    R"("client_secret":"","scope":"","redirect_uri":"","use_pkce":true,"pkce_method":"S256","username":"",)"
    R"("password":"","audience":"","client_auth":"basic_header","header_prefix":"Bearer","auto_refresh":true}})";

// Tail of the unknown-variant message for `type`. The names stand in a fixed order that is part of
// the compared text, so adding or moving a variant means editing this list.
constexpr const char* kAuthTypes =
    "expected one of `inherit`, `none`, `basic`, `bearer`, `api_key`, `digest`, `jwt`, `aws_sigv4`, `oauth2`";

TEST(AuthConfig, EmptyFormsAreTheDefaultRecord) {
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    // Three ways to give nothing beyond the default: no members, no elements, and an array that
    // stops after the type. Missing members and missing trailing elements are both filled with
    // defaults.
    for (const char* text : {"{}", "[]", R"(["inherit"])"}) {
      auto a = read_ok<AuthConfig>(text, mode);
      EXPECT_EQ(a, default_auth_config()) << text;
      EXPECT_EQ(dump_compact(reader::to_json(a)), R"({"type":"inherit"})");
    }
  }
  // The whole form, every section written, reads as the same record.
  EXPECT_EQ(read_ok<AuthConfig>(kDefaultAuthJson), default_auth_config());
  EXPECT_EQ(default_bearer_prefix(), "Bearer");
}

TEST(AuthConfig, RecordEdgeCasesInBothModes) {
  // The type is called `aws_sigv4` while its section is called `aws`, so `{"type": "aws"}` is
  // refused. A section is read and checked even when `type` does not select it: with type none,
  // the integer 5 in `digest` still fails the record. Unknown keys are skipped along with whatever
  // they hold.
  expect_cases<AuthConfig>({
      {R"({"type": "aws"})", std::string("unknown variant `aws`, ") + kAuthTypes},
      {R"({"type": "Basic"})", std::string("unknown variant `Basic`, ") + kAuthTypes},
      {R"({"type": "aws_sigv4"})", ""},
      {R"({"type": {"digest": null}})", ""},
      {R"({"kind": "basic", "basic": {"user": "a"}, "extra": [1, {}]})", ""},
      {R"({"type": "none", "digest": {"username": 5}})", "invalid type: integer `5`, expected a string"},
      {R"(["bearer"])", ""},
      {R"(["none", {}, {}, {}, {}, {}, {}, {}])", ""},
  });
  // The one-key object form with `{}` as its content stands outside the table because the modes
  // disagree on it: Stored accepts it and Command refuses it. No mode is passed here, so the check
  // relies on the default mode of read_ok being one that accepts it.
  EXPECT_EQ(read_ok<AuthConfig>(R"({"type": {"digest": {}}})").type, AuthType::Digest);
  EXPECT_EQ(read_ok<AuthConfig>(R"(["bearer"])").type, AuthType::Bearer);
  // Selecting a type fills in nothing: the chosen section and the others keep their defaults until
  // the text names them.
  auto basic = read_ok<AuthConfig>(R"({"type": "basic"})");
  EXPECT_EQ(basic.type, AuthType::Basic);
  EXPECT_EQ(basic.basic, BasicAuth{});
  EXPECT_EQ(basic.oauth2, OAuth2Auth{});
  auto oauth = read_ok<AuthConfig>(R"({"type": "oauth2", "oauth2": {}})", ReadMode::Command);
  EXPECT_EQ(oauth.type, AuthType::OAuth2);
  EXPECT_EQ(oauth.oauth2.header_prefix, "Bearer");
}

TEST(AuthConfig, SimpleSectionsInBothModes) {
  // Elements are checked from left to right before the length is judged. In `["u", 5, "more"]` the
  // integer at the second place is reported, and the surplus third element is never mentioned.
  expect_cases<AuthConfig>({
      {R"({"bearer": {"token": "t"}})", ""},
      {R"({"bearer": ["t"]})", ""},
      {R"({"api_key": {"location": "body"}})", "unknown variant `body`, expected one of `header`, `query`, `cookie`"},
      {R"({"api_key": {"location": "Query"}})", "unknown variant `Query`, expected one of `header`, `query`, `cookie`"},
      {R"({"api_key": ["X-Key", "v", "cookie"]})", ""},
      {R"({"basic": ["u", 5, "more"]})", "invalid type: integer `5`, expected a string"},
      {R"({"api_key": [1]})", "invalid type: integer `1`, expected a string"},
  });
  // An absent prefix becomes "Bearer", while a prefix given as an empty string stays empty. The
  // reader must keep the two apart, or a user could not ask for a token without a prefix.
  auto bearer = read_ok<AuthConfig>(R"({"bearer": ["t"]})").bearer;
  EXPECT_EQ(bearer.token, "t");
  EXPECT_EQ(bearer.prefix, "Bearer");
  EXPECT_EQ(read_ok<AuthConfig>(R"({"bearer": {"prefix": ""}})").bearer.prefix, "");
  EXPECT_EQ(read_ok<AuthConfig>(R"({"api_key": {"key": "X-API-Key"}})").api_key.location, ApiKeyLocation::Header);
  EXPECT_EQ(read_ok<AuthConfig>(R"({"api_key": {"key": "X", "location": "query"}})", ReadMode::Command).api_key,
            (ApiKeyAuth{"X", "", ApiKeyLocation::Query}));
  EXPECT_EQ(read_ok<AuthConfig>(R"({"api_key": ["X-Key", "v", "cookie"]})").api_key.location, ApiKeyLocation::Cookie);
  // The reader keeps a `$keychain:` reference as plain text and does not resolve it.
  EXPECT_EQ(read_ok<AuthConfig>(R"({"basic": {"password": "$keychain:auth:req:1:basic.password"}})").basic.password,
            "$keychain:auth:req:1:basic.password");
}

TEST(JwtAuth, EdgeCasesInBothModes) {
  constexpr const char* kAlgorithms =
      "expected one of `HS256`, `HS384`, `HS512`, `RS256`, `RS384`, `RS512`, `PS256`, `ES256`, `ES384`";
  // 4294967295 is the largest value that fits in 32 bits, and it must read. `payload` is a string
  // that holds text, so an object written in its place is a type error. `typ` and `kid` are not
  // members of the record and are skipped, whatever their values.
  expect_cases<JwtAuth>({
      {R"({"expires_in_secs": 4294967295})", ""},
      {R"({"algorithm": "hs256"})", std::string("unknown variant `hs256`, ") + kAlgorithms},
      {R"({"algorithm": {"RS256": null}})", ""},
      {R"({"placement": "body"})", "unknown variant `body`, expected `header` or `query`"},
      {R"({"payload": {"sub": 1}})", "invalid type: map, expected a string"},
      {R"({"typ": [1, 2], "kid": {}})", ""},
  });
  auto d = read_ok<JwtAuth>("[]");
  EXPECT_EQ(d, JwtAuth{});
  EXPECT_TRUE(d.auto_iat);
  EXPECT_EQ(d.header_prefix, "Bearer");
  EXPECT_FALSE(read_ok<JwtAuth>(R"({"auto_iat": false})").auto_iat);
  EXPECT_EQ(read_ok<JwtAuth>(R"({"header_prefix": ""})").header_prefix, "");
  EXPECT_EQ(read_ok<JwtAuth>(R"({"algorithm": {"RS256": {}}})").algorithm, JwtAlgorithm::RS256);
  // Three elements fill algorithm, secret and secret_base64 by position. The array ends there, so
  // auto_iat keeps its default of true.
  auto three = read_ok<JwtAuth>(R"(["ES256", "pem", true])");
  EXPECT_EQ(three.algorithm, JwtAlgorithm::ES256);
  EXPECT_EQ(three.secret, "pem");
  EXPECT_TRUE(three.secret_base64);
  EXPECT_TRUE(three.auto_iat);
  EXPECT_EQ(read_ok<JwtAuth>(R"({"expires_in_secs": 7200})", ReadMode::Command).expires_in_secs, 7200u);
}

TEST(AwsSigV4Auth, EdgeCasesInBothModes) {
  expect_cases<AwsSigV4Auth>({
      {R"({})", ""},
      {R"(["a", "b", "c", "d", "e"])", ""},
  });
  EXPECT_EQ(read_ok<AwsSigV4Auth>(R"(["a", "b", "c", "d", "e"])"), (AwsSigV4Auth{"a", "b", "c", "d", "e"}));
}

TEST(OAuth2Auth, EdgeCasesInBothModes) {
  // The value of an unknown key is skipped but must still be valid JSON. In the row with `[}}` the
  // opening bracket is at column 21 and the brace at column 22 cannot begin a value, which gives
  // the position in the message. With two choices the message reads "expected `a` or `b`", and
  // with more it reads "expected one of".
  expect_cases<OAuth2Auth>({
      {R"({"grant_type": "password"})", ""},
      {R"({"grant_type": {"password": null}})", ""},
      {R"({"grant_type": "refresh_token"})",
       "unknown variant `refresh_token`, expected one of `authorization_code`, `client_credentials`, `password`, `implicit`"},
      {R"({"pkce_method": "s256"})", "unknown variant `s256`, expected `S256` or `plain`"},
      {R"({"pkce_method": "PLAIN"})", "unknown variant `PLAIN`, expected `S256` or `plain`"},
      {R"({"client_auth": "query"})", "unknown variant `query`, expected `basic_header` or `request_body`"},
      {R"({"header_prefix": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"unknown": {"bad": [}})", "expected value at line 1 column 22"},
      {R"({"unknown": [1, "x"]})", ""},
  });
  EXPECT_EQ(read_ok<OAuth2Auth>("{}"), OAuth2Auth{});
  EXPECT_EQ(read_ok<OAuth2Auth>("[]"), OAuth2Auth{});
  // Thirteen of the fifteen members by position, ending at client_auth. The two left over,
  // header_prefix and auto_refresh, must come out as their defaults.
  auto thirteen = read_ok<OAuth2Auth>(
      R"(["client_credentials", "a", "t", "c", "s", "sc", "r", false, "plain", "u", "p", "aud", "request_body"])");
  EXPECT_EQ(thirteen.grant_type, OAuth2GrantType::ClientCredentials);
  EXPECT_FALSE(thirteen.use_pkce);
  EXPECT_EQ(thirteen.pkce_method, PkceMethod::Plain);
  EXPECT_EQ(thirteen.client_auth, OAuth2ClientAuth::RequestBody);
  EXPECT_EQ(thirteen.header_prefix, "Bearer");
  EXPECT_TRUE(thirteen.auto_refresh);
  EXPECT_EQ(read_ok<OAuth2Auth>(R"({"grant_type": {"password": {}}})").grant_type, OAuth2GrantType::Password);
  EXPECT_EQ(read_ok<OAuth2Auth>(R"({"header_prefix": ""})", ReadMode::Command).header_prefix, "");
  EXPECT_EQ(read_ok<OAuth2Auth>(R"({"client_secret": "$keychain:oauth2:x:client_secret"})").client_secret,
            "$keychain:oauth2:x:client_secret");
}

TEST(AuthConfig, Matchers) {
  // The matchers return a member's position, counted from zero, and the member count when the name
  // is unknown. AuthConfig has eight members, so `aws` gives 6 while `aws_sigv4` and the wrongly
  // cased `Type` both give 8; OAuth2Auth has fifteen, so an empty name gives 15.
  EXPECT_EQ(match_auth_config_field("aws"), 6u);
  EXPECT_EQ(match_auth_config_field("aws_sigv4"), 8u);
  EXPECT_EQ(match_auth_config_field("Type"), 8u);
  EXPECT_EQ(oauth2_auth_field_index("auto_refresh"), 14u);
  EXPECT_EQ(oauth2_auth_field_index(""), 15u);
  EXPECT_EQ(match_auth_type_variant("aws_sigv4"), AuthType::AwsSigV4);
  EXPECT_EQ(match_auth_type_variant("aws").error().message, std::string("unknown variant `aws`, ") + kAuthTypes);
  EXPECT_EQ(match_oauth2_grant_type_variant("implicit"), OAuth2GrantType::Implicit);
}

// The writers leave out every section that holds its defaults, whatever `type` says, and
// write a section that differs in one member whole. Both writers (tree and text) agree.
TEST(AuthConfig, SectionsAtTheirDefaultsAreLeftOut) {
  // An empty `json` means that the exact text is not compared. Such a case only has to contain an
  // `oauth2` section and survive the round trip.
  struct Case {
    std::string what;
    AuthConfig auth;
    std::string json;
  };
  std::vector<Case> cases;
  AuthConfig bearer;
  bearer.type = AuthType::Bearer;
  cases.push_back({"bearer with the default prefix and no token", bearer, R"({"type":"bearer"})"});
  // Credentials typed for one type outlive a switch to another: the basic section is written
  // although the type is none.
  AuthConfig switched;
  switched.type = AuthType::None;
  switched.basic.username = "ann";
  cases.push_back({"switched from basic to none", switched,
                   R"({"type":"none","basic":{"username":"ann","password":""}})"});
  AuthConfig jwt;
  jwt.jwt.auto_iat = false;
  cases.push_back({"jwt differing only in auto_iat", jwt,
                   R"({"type":"inherit","jwt":{"algorithm":"HS256","secret":"","secret_base64":false,"payload":"",)"
                   R"("extra_headers":"","auto_iat":false,"expires_in_secs":0,"placement":"header",)"
                   R"("header_prefix":"Bearer","query_param":""}})"});
  AuthConfig oauth;
  oauth.oauth2.auto_refresh = false;
  cases.push_back({"oauth2 differing only in auto_refresh", oauth,
                   R"({"type":"inherit","oauth2":{"grant_type":"authorization_code","auth_url":"","token_url":"",)"
                   R"("client_id":"","client_secret":"","scope":"","redirect_uri":"","use_pkce":true,)"
                   R"("pkce_method":"S256","username":"","password":"","audience":"","client_auth":"basic_header",)"
                   R"("header_prefix":"Bearer","auto_refresh":false}})"});
  // The comparison with the default is case-sensitive: "bearer" differs from "Bearer", so the
  // section has to be written.
  AuthConfig prefix;
  prefix.oauth2.header_prefix = "bearer";
  cases.push_back({"oauth2 prefix in lower case", prefix, ""});
  AuthConfig cookie;
  cookie.api_key.location = ApiKeyLocation::Cookie;
  cases.push_back({"api key in a cookie, no key or value", cookie,
                   R"({"type":"inherit","api_key":{"key":"","value":"","location":"cookie"}})"});
  AuthConfig aws;
  aws.type = AuthType::AwsSigV4;
  aws.aws.region = "us-east-1";
  cases.push_back({"signature v4 under `aws`", aws,
                   R"({"type":"aws_sigv4","aws":{"access_key":"","secret_key":"","session_token":"",)"
                   R"("region":"us-east-1","service":""}})"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tree = dump_compact(reader::to_json(c.auth));
    if (!c.json.empty()) { EXPECT_EQ(tree, c.json); }
    else EXPECT_NE(tree.find(R"("oauth2":{)"), std::string::npos) << tree;
    EXPECT_EQ(reader::to_json_text(c.auth), tree);
    // Sections left out by the writer come back as defaults, which is what makes leaving them out
    // lossless.
    EXPECT_EQ(read_ok<AuthConfig>(tree), c.auth);
  }
}

TEST(AuthConfig, WrittenThenReadGivesAnEqualRecord) {
  AuthConfig a;
  a.type = AuthType::Jwt;
  a.jwt.algorithm = JwtAlgorithm::PS256;
  a.jwt.expires_in_secs = 3600;
  a.jwt.placement = JwtPlacement::Query;
  a.api_key.location = ApiKeyLocation::Cookie;
  a.oauth2.pkce_method = PkceMethod::Plain;
  // An empty prefix differs from the default "Bearer", so it must be written; if it were dropped
  // as empty, it would come back as "Bearer".
  a.bearer.prefix = "";
  std::string text = dump_compact(reader::to_json(a));
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) EXPECT_EQ(read_ok<AuthConfig>(text, mode), a);
  // A copy shares no state with its source: changing a nested section of the copy leaves the first
  // record as it was.
  AuthConfig copy = a;
  copy.jwt.secret = "changed";
  EXPECT_EQ(a.jwt.secret, "");
}

}  // namespace
}  // namespace corvanite
