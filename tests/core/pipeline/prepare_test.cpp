/*
 * Checks how a request tab is turned into the request that goes out, by two roads: prepare_request
 * on its own, and resolve_effective_auth followed by finalize_request, which finalize_for_send
 * chains. The second road is the stricter one, as it refuses an incomplete auth setup that the
 * first only warns about. Tests put global variables, secrets and environments into the fixture's
 * storage before the call, since values are looked up there while the tab is resolved. The later
 * tests cover unticked body paths, which are cut from the text before templates are filled in.
 */
#include <gtest/gtest.h>

#include "core/pipeline/prepare.h"
#include "core/storage/environments.h"
#include "core/storage/secret_vault.h"
#include "core/storage/settings.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/secret_environment.h"

namespace corvanite::pipeline {
namespace {

using corvanite::testing::EngineFixture;

class Prepare : public EngineFixture {
 protected:
  void set_globals(VariablesMap globals) {
    // The setting is written as a whole, so a test passes every global it needs in one call.
    ASSERT_TRUE(write_variables_setting(storage(), "scripting.globals", globals));
  }
  Result<PreparedRequest> finalize_for_send(RequestTabState tab) {
    // Auth comes first because it swaps keychain markers for the stored secrets; finalize_request
    // then works on a tab that holds the real values. A secret that cannot be read ends the chain
    // here with its own error.
    auto effective = resolve_effective_auth(engine, std::move(tab));
    if (!effective) return std::unexpected(effective.error());
    FinalizeOptions options;
    // The secrets that were read travel along in the options, so that finalize_request can list
    // them among the values to mask even though the tab no longer shows where they came from.
    options.keychain_values = effective->keychain_values;
    return finalize_request(engine, default_exec_scope(), std::move(effective->tab), {}, effective->source,
                            std::move(options));
  }
};

TEST_F(Prepare, MissingKeychainSecretOfTheSelectedSchemeFails) {
  RequestTabState tab = new_request_tab("t", "T");
  tab.auth.type = AuthType::Bearer;
  // The marker is "$keychain:" followed by the vault key, so this one points to
  // auth:req:t:bearer.token, the key under which the secret is stored further down.
  tab.auth.bearer.token = "$keychain:auth:req:t:bearer.token";
  auto effective = resolve_effective_auth(engine, tab);
  ASSERT_FALSE(effective);
  EXPECT_EQ(effective.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_TRUE(effective.error().message.starts_with("Auth field 'bearer.token' is stored in the OS keychain but could "
                                                    "not be read (Not found: "))
      << effective.error().message;
  EXPECT_TRUE(effective.error().message.ends_with("). Enter it again and save."));
  // prepare_request fails here as well: an unreadable secret is not softened into a warning the
  // way an empty token is.
  EXPECT_FALSE(prepare_request(engine, tab));

  // A stale secret of a scheme not in use does not fail; the selected one is read.
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:t:bearer.token", "real-token"));
  tab.auth.basic.password = "$keychain:auth:req:t:basic.password";  // its own slot, never stored
  auto resolved = resolve_effective_auth(engine, tab);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved->tab.auth.bearer.token, "real-token");
  // The unused scheme keeps its marker untouched, and keychain_values lists just the token that
  // was read.
  EXPECT_EQ(resolved->tab.auth.basic.password, "$keychain:auth:req:t:basic.password");
  EXPECT_EQ(resolved->keychain_values, std::vector<std::string>{"real-token"});
  EXPECT_EQ(resolved->source, "Request");
}

TEST_F(Prepare, InheritingTabOutsideAnyCollectionGetsGlobalNetworkAndNoAuth) {
  RequestTabState tab = new_request_tab("t", "T");
  tab.network_inherit = true;
  // An odd value that must not survive: with network_inherit on, the tab's own settings are
  // ignored. The check below asks only that the timeout differs from 1234, so it does not depend
  // on what the global default is.
  tab.network.timeout_ms = 1234;
  auto prepared = prepare_request(engine, tab);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(prepared->network_source, "Global");
  EXPECT_EQ(prepared->auth_source, "None");
  EXPECT_EQ(prepared->auth_scheme, "No Auth");
  EXPECT_EQ(prepared->tab.auth.type, AuthType::None);
  // The inherited settings have been copied into the prepared tab, so the flag is cleared and
  // nothing inherits a second time.
  EXPECT_FALSE(prepared->tab.network_inherit);
  EXPECT_NE(prepared->tab.network.timeout_ms, 1234u);

  tab.network_inherit = false;
  auto own = prepare_request(engine, tab);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->network_source, "Request");
  EXPECT_EQ(own->tab.network.timeout_ms, 1234u);
}

// Names without a value are reported once each, in the order URL, headers, body. {{first}} stands
// in both the URL and the body but is listed once, ahead of second and third. The disabled header
// and the params row keep their templates, and neither off nor param is reported.
TEST_F(Prepare, TemplatesResolveInOrderAndDisabledRowsStay) {
  set_globals({{"host", "example.test"}, {"k", "K"}});
  RequestTabState tab = new_request_tab("t", "T");
  tab.url = "http://{{host}}/{{first}}";
  tab.headers = {{"a", "X-{{k}}", "{{second}}", "", true}, {"b", "X-Off", "{{off}}", "", false}};
  tab.body = "{{third}} {{first}}";
  tab.params = {{"p", "q", "{{param}}", "", true}};
  auto prepared = prepare_request(engine, tab);
  ASSERT_TRUE(prepared);
  // A known variable is filled in even when its neighbour is not; the unknown one stays in the
  // text with its braces.
  EXPECT_EQ(prepared->tab.url, "http://example.test/{{first}}");
  EXPECT_EQ(prepared->tab.headers[0].key, "X-K");
  EXPECT_EQ(prepared->tab.headers[1].value, "{{off}}");
  EXPECT_EQ(prepared->tab.params[0].value, "{{param}}");
  EXPECT_EQ(prepared->unresolved_variables, (std::vector<std::string>{"first", "second", "third"}));
}

// The same empty token has two outcomes. prepare_request succeeds, adds no header and puts the
// problem in auth_warning; the send road fails with an AuthError. The warning also carries the
// prefix "Invalid configuration: ", which the error message leaves out.
TEST_F(Prepare, AuthProblemIsAWarningOnlyForPrepareRequest) {
  RequestTabState tab = new_request_tab("t", "T");
  tab.auth.type = AuthType::Bearer;
  auto prepared = prepare_request(engine, tab);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->auth_warning, "Invalid configuration: Bearer Token is selected but the token is empty");
  EXPECT_TRUE(prepared->tab.headers.empty());
  EXPECT_EQ(prepared->auth_scheme, "Bearer Token");

  auto sent = finalize_for_send(tab);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, CoreErrorKind::AuthError);
  EXPECT_EQ(sent.error().message, "Bearer Token is selected but the token is empty");
}

TEST_F(Prepare, LineBreaksFromResolvedValuesFailTheSend) {
  // A line break in a header value would end that header and start another, so the check has to
  // look at values after templates are filled in. The second global needs its length of 3 given,
  // as a string built from the literal alone would stop at the zero byte.
  set_globals({{"evil", "x\r\nX-Injected: 1"}, {"nul", std::string("a\0b", 3)}});
  struct Case {
    std::string url;
    KeyValueRow header;
    std::string fragment;
  };
  // Header names, header values and the URL are all checked. In the second case the name itself
  // holds the break, and the message shows a space for each of the two control characters, hence
  // the two spaces in 'X-x  X-Injected: 1'.
  for (const Case& c : {Case{"http://h/", {"1", "X-Val", "{{evil}}", "", true}, "Header 'X-Val'"},
                        Case{"http://h/", {"1", "X-{{evil}}", "v", "", true}, "Header 'X-x  X-Injected: 1'"},
                        Case{"http://h/", {"1", "X-Nul", "{{nul}}", "", true}, "Header 'X-Nul'"},
                        Case{"http://h/{{evil}}", {"1", "X-Ok", "v", "", true}, "The URL"}}) {
    RequestTabState tab = new_request_tab("t", "T");
    tab.url = c.url;
    tab.headers = {c.header};
    auto prepared = finalize_for_send(tab);
    ASSERT_FALSE(prepared) << c.fragment;
    EXPECT_EQ(prepared.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_TRUE(prepared.error().message.starts_with(c.fragment)) << prepared.error().message;
  }
  // A disabled row is not sent and does not count.
  RequestTabState tab = new_request_tab("t", "T");
  // With the row disabled the same value is harmless to the request, so the send must succeed.
  tab.url = "http://h/";
  tab.headers = {{"1", "X-Val", "{{evil}}", "", false}};
  EXPECT_TRUE(finalize_for_send(tab));
}

TEST_F(Prepare, SecretsAndPlacedCredentialsAreListedForMasking) {
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:t:api_key.value", "api-secret-value"));
  RequestTabState tab = new_request_tab("t", "T");
  tab.url = "http://h/p";
  tab.auth.type = AuthType::ApiKey;
  tab.auth.api_key = {"api_key", "$keychain:auth:req:t:api_key.value", ApiKeyLocation::Query};
  auto prepared = finalize_for_send(tab);
  ASSERT_TRUE(prepared) << prepared.error().message;
  // The URL had no query, so the key is added after a '?'. The secret is now part of the URL,
  // which is why it must also appear in secret_values.
  EXPECT_EQ(prepared->tab.url, "http://h/p?api_key=api-secret-value");
  EXPECT_NE(std::find(prepared->secret_values.begin(), prepared->secret_values.end(), "api-secret-value"),
            prepared->secret_values.end());
  // The note names the parameter but not its value, so it can be shown without giving the secret
  // away.
  EXPECT_EQ(prepared->auth_notes, std::vector<std::string>{"Query parameter 'api_key' added"});
}

// The secrets a send knows are those it used: a secret variable its templates resolved,
// not the environment's other secrets. Where they went in the URL, the header, URL-encoded
// and form rows, the body and the GraphQL variables comes with them.
TEST_F(Prepare, OnlyTheSecretsTheTemplatesUsedAreKnownWithWhereTheyWent) {
  // Both variables are secrets, but no template uses theme. The header value "dark" below is typed
  // by hand, so it must not make that secret known.
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"pw", "admin"}, {"theme", "dark"}}));
  RequestTabState tab = new_request_tab("t", "T");
  tab.url = "http://h/p?pw={{pw}}";
  tab.headers = {{"1", "X-Theme", "dark", "", true}, {"2", "X-Pw", "{{pw}}", "", true}};
  tab.body_mode = BodyMode::Raw;
  // The first "admin" is plain text that happens to equal the secret. Only the place filled by the
  // template counts, which is offset 22 in the finished body; the typed one at offset 9 is not
  // recorded.
  tab.body = R"({"user":"admin","pw":"{{pw}}"})";
  tab.url_encoded = {{"u1", "user", "admin", "", true}, {"u2", "pw", "{{pw}}", "", true}};
  tab.form_data = {{"f1", "pw", "x-{{pw}}", false, "", true}};
  tab.graphql_variables = R"({"pw": "{{pw}}"})";
  auto prepared = finalize_for_send(tab);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(prepared->secret_values, std::vector<std::string>{"admin"});
  EXPECT_EQ(prepared->placed_secrets.url, (PlacedSecrets{{14, "admin"}}));
  // There is one entry per row, empty where a row holds no secret, so an index here matches the
  // same index in the tab's rows.
  ASSERT_EQ(prepared->placed_secrets.headers.size(), 2u);
  EXPECT_TRUE(prepared->placed_secrets.headers[0].value.empty());
  EXPECT_EQ(prepared->placed_secrets.headers[1].value, (PlacedSecrets{{0, "admin"}}));
  EXPECT_EQ(prepared->placed_secrets.body, (PlacedSecrets{{22, "admin"}}));
  EXPECT_EQ(prepared->placed_secrets.url_bytes, prepared->tab.url.size());
  ASSERT_EQ(prepared->placed_secrets.url_encoded.size(), 2u);
  EXPECT_TRUE(prepared->placed_secrets.url_encoded[0].value.empty());
  EXPECT_EQ(prepared->placed_secrets.url_encoded[1].value, (PlacedSecrets{{0, "admin"}}));
  ASSERT_EQ(prepared->placed_secrets.form_data.size(), 1u);
  // The value is "x-{{pw}}", so the secret begins after two typed characters. Form rows and
  // GraphQL variables are tracked even though the body mode is Raw.
  EXPECT_EQ(prepared->placed_secrets.form_data[0].value, (PlacedSecrets{{2, "admin"}}));
  EXPECT_EQ(prepared->placed_secrets.graphql_variables, (PlacedSecrets{{8, "admin"}}));
}

}  // namespace
}  // namespace corvanite::pipeline

namespace corvanite::pipeline {
namespace {

class PrepareBodyToggles : public testing::EngineFixture {};

TEST_F(PrepareBodyToggles, UntickedPathsLeaveTheSentBodyInItsOwnFormat) {
  struct Case {
    BodyMode mode;
    RawBodyLanguage language;
    std::string body;
    std::vector<std::string> paths;
    std::string sent;
  };
  // Each path is removed together with what holds it in place: the JSON case also loses the comma
  // before "debug". XML and HTML paths number equal siblings from 1, so li[2] is the second item,
  // which ends at </ul> as it has no closing tag. In the last case "a" lacks the leading slash and
  // the other path is empty, so neither counts and the body is not parsed.
  const Case cases[] = {
      {BodyMode::Raw, RawBodyLanguage::Json, R"({"a": 1, "debug": true})", {"/debug"}, R"({"a": 1})"},
      {BodyMode::Raw, RawBodyLanguage::Xml, "<a><b>1</b><c>2</c></a>", {"/a[1]/c[1]"}, "<a><b>1</b></a>"},
      {BodyMode::Raw, RawBodyLanguage::Html, "<ul><li>a<li>b</ul>", {"/ul[1]/li[2]"}, "<ul><li>a</ul>"},
      {BodyMode::Raw, RawBodyLanguage::Yaml, "a: 1\nb: 2\n", {"/a"}, "b: 2\n"},
      // A text or script body, and a body that is not raw, are sent as written.
      {BodyMode::Raw, RawBodyLanguage::Text, "<a><b>1</b><c>2</c></a>", {"/a[1]/c[1]"}, "<a><b>1</b><c>2</c></a>"},
      {BodyMode::Raw, RawBodyLanguage::Javascript, R"({"a": 1})", {"/a"}, R"({"a": 1})"},
      {BodyMode::Graphql, RawBodyLanguage::Json, R"({"a": 1})", {"/a"}, R"({"a": 1})"},
      // No path takes part: a broken body goes out unchecked.
      {BodyMode::Raw, RawBodyLanguage::Json, R"({"a": hello world})", {"a", ""}, R"({"a": hello world})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    RequestTabState tab = new_request_tab("t", "T");
    tab.body_mode = c.mode;
    tab.raw_language = c.language;
    tab.body = c.body;
    tab.disabled_json_paths = c.paths;
    auto prepared = prepare_request(engine, tab);
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->tab.body, c.sent);
    EXPECT_EQ(prepared->tab.disabled_json_paths, c.paths);  // kept in the tab
  }
}

TEST_F(PrepareBodyToggles, PathsMatchTheTextAsWrittenBeforeTemplates) {
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.globals",
                                      VariablesMap{{"list", "1, 2"}, {"field", "name"}, {"q", "\"x"}}));
  RequestTabState tab = new_request_tab("t", "T");
  tab.body_mode = BodyMode::Raw;
  tab.raw_language = RawBodyLanguage::Json;
  // A value that resolves to commas or a quote must not shift the scan, and a template
  // key is matched by the path the editor shows for it.
  tab.body = R"({"a": [{{list}}], "q": "{{q}}", {{field}}: 1, "b": 2})";
  // Both keys go while the text still holds its templates, leaving the a and q entries, and only
  // then are the values filled in. After filling in, the first key would read "name" and the path
  // /{{field}} would no longer match.
  tab.disabled_json_paths = {"/{{field}}", "/b"};
  auto prepared = prepare_request(engine, tab);
  ASSERT_TRUE(prepared) << prepared.error().message;
  // The quote from q goes in as it is, without escaping. A scan of this finished text would have
  // failed on it, so the result also shows that the scan came first.
  EXPECT_EQ(prepared->tab.body, R"({"a": [1, 2], "q": ""x"})");
}

TEST_F(PrepareBodyToggles, UnreadableJsonWithAPathFailsTheSend) {
  RequestTabState tab = new_request_tab("t", "T");
  tab.body_mode = BodyMode::Raw;
  tab.body = R"({"a": hello world})";
  // One real path is enough to make the body be parsed; the same text passes unchecked in the
  // table above, where no path counts. The scan accepts the bare word hello as a value and stops
  // at world, which starts in column 13.
  tab.disabled_json_paths = {"/a"};
  auto prepared = prepare_request(engine, tab);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(),
            (CoreError{CoreErrorKind::InvalidConfig,
                       "The JSON body is not valid JSON (line 1, column 13: expected ',' or '}'), so unticked keys "
                       "cannot be removed. Fix the JSON or re-tick every key."}));
}

TEST_F(PrepareBodyToggles, GraphqlVariablesAreStrippedAsJsonWhateverTheMode) {
  RequestTabState tab = new_request_tab("t", "T");
  // The mode is None on purpose: the variables have their own list of paths, separate from the
  // body's, and it applies whether or not a GraphQL body is selected.
  tab.body_mode = BodyMode::None;
  tab.graphql_variables = R"({"id": 1, "debug": true})";
  tab.disabled_variable_paths = {"/debug"};
  auto prepared = prepare_request(engine, tab);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(prepared->tab.graphql_variables, R"({"id": 1})");

  // The value is missing, so the error points at the closing brace in column 8. The path from the
  // first half is still set, and that is what makes the text be parsed.
  tab.graphql_variables = R"({"id": })";
  auto broken = prepare_request(engine, tab);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(broken.error().message,
            "The GraphQL variables is not valid JSON (line 1, column 8: expected a value), so unticked keys cannot be "
            "removed. Fix the JSON or re-tick every key.");

  // Without unticked variable paths the variables are not checked at all.
  tab.disabled_variable_paths.clear();
  auto unchecked = prepare_request(engine, tab);
  ASSERT_TRUE(unchecked) << unchecked.error().message;
  EXPECT_EQ(unchecked->tab.graphql_variables, R"({"id": })");
}

}  // namespace
}  // namespace corvanite::pipeline
