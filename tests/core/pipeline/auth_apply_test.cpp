/*
 * Runs apply_request_auth on request tabs built in memory and checks the rows, the URL, the notes
 * and the placement record it leaves, without sending anything. tab_with makes a tab with one auth
 * type, a test fills in that type's fields, and apply passes a copy through the call and gathers
 * the results. Because the caller's tab stays as it was, a test can change a field and apply again
 * without the rows of the earlier run. Refusals are checked by kind or by exact message.
 */
#include <gtest/gtest.h>

#include "core/pipeline/auth_apply.h"
#include "core/auth/jwt/jwt_inspection.h"
#include "core/pipeline/prepare.h"
#include "tests/support/engine_fixture.h"

namespace corvanite::pipeline {
namespace {

using corvanite::testing::EngineFixture;

class AuthApply : public EngineFixture {
 protected:
  struct Applied {
    RequestTabState tab;
    std::vector<std::string> notes;
    AuthPlacement placement;
    Status status;
  };
  // The tab is moved into the result after the call whether or not it succeeded, so a test can
  // also look at what a refused call left in it.
  Applied apply(RequestTabState tab) {
    Applied out;
    out.status = apply_request_auth(engine, tab, out.notes, out.placement);
    out.tab = std::move(tab);
    return out;
  }
  static RequestTabState tab_with(AuthType type, std::string url = "http://h/p") {
    RequestTabState tab = new_request_tab("t1", "T");
    tab.url = std::move(url);
    tab.auth.type = type;
    return tab;
  }
};

TEST_F(AuthApply, BasicIsNotTrimmedAndBuildsTheHeader) {
  auto tab = tab_with(AuthType::Basic);
  tab.auth.basic.username = " ";
  auto applied = apply(tab);
  ASSERT_TRUE(applied.status);
  ASSERT_EQ(applied.tab.headers.size(), 1u);
  // The one-space username and the empty password join to " :", which is "IDo=" in base64; a
  // trimmed username would give ":" and "Og==".
  EXPECT_EQ(applied.tab.headers[0], (KeyValueRow{"auth-authorization", "Authorization", "Basic IDo=", "Added by Auth", true}));
  EXPECT_EQ(applied.notes, std::vector<std::string>{"'Authorization' header added"});

  tab.auth.basic.username.clear();
  auto empty = apply(tab);
  ASSERT_FALSE(empty.status);
  EXPECT_EQ(empty.status.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(empty.status.error().message, "Basic Auth is selected but the username and password are empty");
}

TEST_F(AuthApply, BearerPrefixesAndTheUsersHeaderWins) {
  struct Case {
    std::string prefix;
    std::string expected;
  };
  // The token " tok " and the prefix are both trimmed: "  Token  " gives "Token tok", while an
  // empty prefix gives the bare token with no space before it.
  for (const Case& c : {Case{"", "tok"}, Case{"  Token  ", "Token tok"}, Case{"Bearer", "Bearer tok"}}) {
    auto tab = tab_with(AuthType::Bearer);
    tab.auth.bearer.token = " tok ";
    tab.auth.bearer.prefix = c.prefix;
    auto applied = apply(tab);
    ASSERT_TRUE(applied.status);
    EXPECT_EQ(applied.tab.headers.back().value, c.expected) << c.prefix;
  }
  auto tab = tab_with(AuthType::Bearer);
  tab.auth.bearer.token = "tok";
  // The lower-case name must still match "Authorization", as header names ignore case. The user's
  // row then stays the only one, and a note says why.
  tab.headers.push_back({"h1", "authorization", "mine", "", true});
  auto applied = apply(tab);
  ASSERT_TRUE(applied.status);
  ASSERT_EQ(applied.tab.headers.size(), 1u);
  EXPECT_EQ(applied.tab.headers[0].value, "mine");
  EXPECT_EQ(applied.notes, std::vector<std::string>{
                               "The Headers tab already sets 'Authorization', so it was sent instead of the Auth tab value."});
  // A disabled row does not count.
  tab.headers[0].enabled = false;
  EXPECT_EQ(apply(tab).tab.headers.size(), 2u);

  tab.auth.bearer.token = "  ";
  auto blank = apply(tab);
  ASSERT_FALSE(blank.status);
  EXPECT_EQ(blank.status.error().message, "Bearer Token is selected but the token is empty");
}

TEST_F(AuthApply, QueryParametersAreFormEncodedBeforeTheFragment) {
  struct Case {
    std::string url, name, value, expected;
  };
  // The pair goes before "#". "/p?x=1" needs "&", "/p?" and "/p?a=1&" need no separator, and "/p&"
  // has no query yet, so it gets "?". A space becomes "+", "/" becomes %2F, "~" becomes %7E, and é
  // becomes its two UTF-8 bytes, %C3%A9. An empty value still keeps its "=".
  for (const Case& c : {Case{"/p?x=1#top", "k", "v", "/p?x=1&k=v#top"}, Case{"/p?", "k", "v", "/p?k=v"},
                        Case{"/p", "my key", "a b", "/p?my+key=a+b"}, Case{"/p&", "a/b", "*-._~", "/p&?a%2Fb=*-._%7E"},
                        Case{"/p?a=1&", "k", "é", "/p?a=1&k=%C3%A9"}, Case{"/p#", "k", "", "/p?k=#"}}) {
    EXPECT_EQ(append_query_param(c.url, c.name, c.value), c.expected) << c.url;
  }
  auto tab = tab_with(AuthType::ApiKey, "/p?x=1#top");
  tab.auth.api_key = {" my key ", "s3cret", ApiKeyLocation::Query};
  auto applied = apply(tab);
  ASSERT_TRUE(applied.status);
  EXPECT_EQ(applied.tab.url, "/p?x=1&my+key=s3cret#top");
  EXPECT_EQ(applied.notes, std::vector<std::string>{"Query parameter 'my key' added"});
  EXPECT_EQ(applied.placement.values, std::vector<std::string>{"s3cret"});
}

TEST_F(AuthApply, ApiKeyCookieExtendsTheUsersCookieRow) {
  struct Case {
    std::optional<std::string> existing;
    std::string expected;
  };
  // "a=1; " loses its trailing space and semicolon before "; k=v" is joined on. In "a=1;\t;" only
  // the last semicolon goes, since the tab stops the trimming. A blank row counts as empty, so no
  // separator comes first.
  for (const Case& c : {Case{"a=1; ", "a=1; k=v"}, Case{"  ", "k=v"}, Case{"a=1;\t;", "a=1;\t; k=v"},
                        Case{std::nullopt, "k=v"}}) {
    auto tab = tab_with(AuthType::ApiKey);
    tab.auth.api_key = {"k", "v", ApiKeyLocation::Cookie};
    if (c.existing) tab.headers.push_back({"c", "Cookie", *c.existing, "", true});
    auto applied = apply(tab);
    ASSERT_TRUE(applied.status);
    ASSERT_EQ(applied.tab.headers.size(), 1u);
    EXPECT_EQ(applied.tab.headers[0].value, c.expected);
    // An existing row is extended in place and keeps its id; a new row gets the id "auth-cookie".
    EXPECT_EQ(applied.tab.headers[0].id, c.existing ? "c" : "auth-cookie");
    EXPECT_EQ(applied.notes, std::vector<std::string>{"Cookie 'k' added"});
  }
}

TEST_F(AuthApply, NoneAndInheritPlaceNothing) {
  for (AuthType type : {AuthType::None, AuthType::Inherit}) {
    auto applied = apply(tab_with(type));
    EXPECT_TRUE(applied.status);
    EXPECT_TRUE(applied.notes.empty());
    EXPECT_TRUE(applied.tab.headers.empty());
  }
}

TEST_F(AuthApply, DigestAndSignatureV4LeaveThePreparedRequestAlone) {
  // The engine answers the challenge and signs while it sends.
  for (AuthType type : {AuthType::Digest, AuthType::AwsSigV4}) {
    auto tab = tab_with(type);
    tab.url = "https://example.test/a?b=1";
    // Both sets of credentials are filled in, so the unchanged request cannot be put down to
    // missing settings.
    tab.auth.digest = {"user", "pass"};
    tab.auth.aws = {"AKID", "secret", "token", "us-east-1", "s3"};
    auto applied = apply(tab);
    ASSERT_TRUE(applied.status) << applied.status.error().message;
    EXPECT_TRUE(applied.tab.headers.empty());
    EXPECT_EQ(applied.tab.url, tab.url);
    EXPECT_TRUE(applied.notes.empty());
  }
}

TEST_F(AuthApply, JwtIsSignedNowAndPlacedInTheHeaderOrTheQuery) {
  auto tab = tab_with(AuthType::Jwt, "http://h/p?x=1#top");
  tab.auth.jwt.secret = "jwt-secret";
  tab.auth.jwt.placement = JwtPlacement::Query;
  // A blank parameter name falls back to "token", as the note and the URL below show.
  tab.auth.jwt.query_param = "  ";
  auto queried = apply(tab);
  ASSERT_TRUE(queried.status) << queried.status.error().message;
  EXPECT_EQ(queried.notes, (std::vector<std::string>{"JWT added as query parameter 'token'", "JWT signed with HS256"}));
  ASSERT_EQ(queried.placement.values.size(), 1u);
  const std::string token = queried.placement.values[0];
  // The raw token can be compared with the URL because a JWT holds only base64url characters and
  // dots, which form encoding leaves alone.
  EXPECT_EQ(queried.tab.url, "http://h/p?x=1&token=" + token + "#top");
  EXPECT_EQ(queried.placement.query_params, std::vector<std::string>{"token=" + token});
  EXPECT_TRUE(queried.tab.headers.empty());
  const JwtInspection decoded = decode_jwt(token, "jwt-secret", false);
  EXPECT_EQ(decoded.signature_valid, true);
  EXPECT_TRUE(decoded.issued_at);

  tab.auth.jwt.placement = JwtPlacement::Header;
  tab.auth.jwt.header_prefix = " JWT ";
  tab.auth.jwt.algorithm = JwtAlgorithm::HS512;
  auto headed = apply(tab);
  ASSERT_TRUE(headed.status) << headed.status.error().message;
  EXPECT_EQ(headed.notes, (std::vector<std::string>{"'Authorization' header added", "JWT signed with HS512"}));
  ASSERT_EQ(headed.tab.headers.size(), 1u);
  // The prefix " JWT " is trimmed and one space follows it. A JWT starts with a JSON object, and
  // its first two characters, {", always encode to "ey".
  EXPECT_EQ(headed.tab.headers[0].value.rfind("JWT ey", 0), 0u) << headed.tab.headers[0].value;
  EXPECT_EQ(headed.tab.url, "http://h/p?x=1#top");
  EXPECT_EQ(headed.placement.header_names, std::vector<std::string>{"Authorization"});

  // The user's own Authorization row wins; the token is still signed and reported.
  tab.headers = {{"h1", " authorization ", "Basic x", "", true}};
  auto overridden = apply(tab);
  ASSERT_TRUE(overridden.status);
  EXPECT_EQ(overridden.tab.headers, tab.headers);
  EXPECT_EQ(overridden.notes,
            (std::vector<std::string>{
                "The Headers tab already sets 'Authorization', so it was sent instead of the Auth tab value.",
                "JWT signed with HS512"}));
}

TEST_F(AuthApply, JwtThatCannotBeSignedIsTheProblemAndChangesNothing) {
  auto tab = tab_with(AuthType::Jwt);
  // The secret is left empty. With the query placement, a token placed before the refusal would
  // show up in the URL checked below.
  tab.auth.jwt.placement = JwtPlacement::Query;
  auto applied = apply(tab);
  ASSERT_FALSE(applied.status);
  EXPECT_EQ(applied.status.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(applied.status.error().message, "JWT: enter the signing secret");
  EXPECT_EQ(applied.tab.url, "http://h/p");
  EXPECT_TRUE(applied.notes.empty());
}

}  // namespace
}  // namespace corvanite::pipeline
