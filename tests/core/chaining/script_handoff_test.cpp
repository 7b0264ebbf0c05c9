// What a request's scripts are handed and what they hand back: the variables of a phase
// (real settings and environment rows), the request as a script sees it, the response
// summary, and the write-back of a pre-request script's request.

#include <gtest/gtest.h>

#include "core/pipeline/script_handoff.h"
#include "core/engine.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/settings.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

// Puts an enabled and a disabled header, raw text, a url-encoded row, a file row and a text row
// into one tab, so one fixture shows which parts a write-back touches. The ids are fixed, so two
// calls give equal tabs and a test can compare a tab it passed on with a fresh one.
RequestTabState editor_tab() {
  RequestTabState tab = new_request_tab("req-1", "One");
  tab.method = HttpMethod::Get;
  tab.url = "{{base}}/items";
  // Row members run id, key, value, description, enabled. The descriptions differ ("kind", "what")
  // so that a row matched to the wrong old row shows up.
  tab.headers = {{"h-ct", "Content-Type", "application/json", "kind", true},
                 {"h-acc", "Accept", "*/*", "what", false}};
  tab.body_mode = BodyMode::FormData;
  tab.body = "raw";
  tab.url_encoded = {{"u-a", "a", "1", "", true}};
  tab.form_data = {FormDataField{"f-file", "upload", "/tmp/a.png", true, "picture", true},
                   FormDataField{"f-text", "note", "hello", false, "", true}};
  return tab;
}

TEST(ScriptHandoff, TheTabAsAScriptSeesIt) {
  const ScriptRequest request = script_request_from_tab(editor_tab());
  EXPECT_EQ(request.method, "GET");
  // The placeholder reaches the script as typed; variables are not filled in at this step.
  EXPECT_EQ(request.url, "{{base}}/items");
  // The flag turns round on the way: a tab row says enabled, a ScriptKv says disabled.
  // Content-Type, enabled in the tab, arrives with false, and Accept, switched off, with true.
  // Disabled rows are passed on, not dropped.
  EXPECT_EQ(request.headers, (std::vector<ScriptKv>{{"Content-Type", "application/json", false}, {"Accept", "*/*", true}}));
  EXPECT_EQ(request.body_mode, "form_data");
  // A file row crosses as its plain path, without id, description or file flag. The write-back
  // therefore has to recover those three from the tab's old rows.
  EXPECT_EQ(request.formdata, (std::vector<ScriptKv>{{"upload", "/tmp/a.png", false}, {"note", "hello", false}}));
  EXPECT_EQ(request.urlencoded, (std::vector<ScriptKv>{{"a", "1", false}}));
}

TEST(ScriptHandoff, MethodsAScriptMaySet) {
  struct Case {
    std::string method;
    std::optional<HttpMethod> sent;  //!< none: refused
  };
  // Blanks at the ends and letter case are forgiven, so " post " becomes Post. A blank inside is
  // not removed, which is why "G ET" is refused and not read as GET.
  for (const auto& c : {Case{" post ", HttpMethod::Post}, Case{"options", HttpMethod::Options},
                        Case{"TRACE", std::nullopt}, Case{"", std::nullopt}, Case{"G ET", std::nullopt}}) {
    SCOPED_TRACE(c.method);
    RequestTabState tab = editor_tab();
    ScriptRequest request = script_request_from_tab(tab);
    request.method = c.method;
    // The URL changes in each case, also in the refused ones: if the method were judged after the
    // URL had been written, the comparison of the whole tab at the end would fail.
    request.url = "https://changed.example/";
    auto applied = apply_script_request(tab, request);
    if (c.sent) {
      ASSERT_TRUE(applied) << applied.error().message;
      EXPECT_EQ(tab.method, *c.sent);
      EXPECT_EQ(tab.url, "https://changed.example/");
    } else {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().kind, CoreErrorKind::ScriptError);
      // The message quotes the method exactly as the script set it, untrimmed and in its own case,
      // so the user can find it in the script.
      EXPECT_EQ(applied.error().message, "The pre-request script set pm.request.method to '" + c.method +
                                             "', which Corvanite cannot send (use GET, POST, PUT, PATCH, DELETE, HEAD "
                                             "or OPTIONS).");
      EXPECT_EQ(tab, editor_tab());  // nothing applied, the URL included
    }
  }
}

TEST(ScriptHandoff, RowsKeepTheirIdentity) {
  RequestTabState tab = editor_tab();
  ScriptRequest request = script_request_from_tab(tab);
  // Reordered, one renamed only in case, one new; the old Accept row is gone.
  request.headers = {{"accept", "text/html", false}, {"content-type", "text/plain", true}, {"X-New", "1", false}};
  // Old rows are found by key without regard to case, while order, spelling, value and state come
  // from the script. Thus "accept" takes over id "h-acc" and description "what" from Accept, moves
  // to the front, and is now enabled because its disabled flag is false.
  ASSERT_TRUE(apply_script_request(tab, request));
  ASSERT_EQ(tab.headers.size(), 3u);
  EXPECT_EQ(tab.headers[0], (KeyValueRow{"h-acc", "accept", "text/html", "what", true}));
  EXPECT_EQ(tab.headers[1], (KeyValueRow{"h-ct", "content-type", "text/plain", "kind", false}));
  EXPECT_EQ(tab.headers[2].key, "X-New");
  // The id differs from run to run, so only its length can be checked: 32 hex digits and 4
  // hyphens.
  EXPECT_EQ(tab.headers[2].id.size(), 36u);  // a fresh UUID
  EXPECT_EQ(tab.headers[2].description, "");
}

TEST(ScriptHandoff, FormRowsAndBodyMode) {
  struct Case {
    const char* name;
    std::vector<ScriptKv> formdata;
    std::string body_mode;
    std::vector<FormDataField> expected;
    BodyMode mode;
  };
  const RequestTabState original = editor_tab();
  // A row stays a file row only while its path equals the old one. With "/tmp/b.png" the row keeps
  // id and description but is sent as text, so a script cannot name a new file to upload; a change
  // in the neighbouring row has no such effect. A mode name that is not known leaves the tab's
  // mode, here FormData, and is no error.
  const std::vector<Case> cases = {
      {"unchanged keeps the file", script_request_from_tab(original).formdata, "url_encoded", original.form_data,
       BodyMode::UrlEncoded},
      {"a new path becomes text",
       {{"upload", "/tmp/b.png", false}, {"note", "hello", false}},
       "no such mode",
       {FormDataField{"f-file", "upload", "/tmp/b.png", false, "picture", true},
        FormDataField{"f-text", "note", "hello", false, "", true}},
       BodyMode::FormData},
      {"same path, other row changed",
       {{"upload", "/tmp/a.png", false}, {"note", "bye", true}},
       "raw",
       {FormDataField{"f-file", "upload", "/tmp/a.png", true, "picture", true},
        FormDataField{"f-text", "note", "bye", false, "", false}},
       BodyMode::Raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestTabState tab = original;
    ScriptRequest request = script_request_from_tab(tab);
    request.formdata = c.formdata;
    request.body_mode = c.body_mode;
    request.body = "new body";
    ASSERT_TRUE(apply_script_request(tab, request));
    EXPECT_EQ(tab.form_data, c.expected);
    EXPECT_EQ(tab.body_mode, c.mode);
    // The raw text is taken over even when the resulting mode is form data or url-encoded and does
    // not send it.
    EXPECT_EQ(tab.body, "new body");
  }
}

TEST(ScriptHandoff, AFileBodyStaysTheTabs) {
  struct Case {
    const char* name;
    BodyMode tab_mode;
    std::string script_mode;
  };
  // It is enough that one side is binary: then mode and body both stay as the tab had them. The
  // script can neither turn its text into a file to send nor replace the file the tab has chosen.
  for (const auto& c : {Case{"script picks a file", BodyMode::Raw, "binary"},
                        Case{"tab sends a file", BodyMode::Binary, "raw"}}) {
    SCOPED_TRACE(c.name);
    RequestTabState tab = editor_tab();
    tab.body_mode = c.tab_mode;
    tab.body = "tab body";
    ScriptRequest request = script_request_from_tab(tab);
    request.body_mode = c.script_mode;
    request.body = "/etc/passwd";
    request.url = "http://changed.example/";
    // The call still succeeds and the other changes, such as the URL, are applied; only the body
    // part is passed over.
    ASSERT_TRUE(apply_script_request(tab, request));
    EXPECT_EQ(tab.body_mode, c.tab_mode);
    EXPECT_EQ(tab.body, "tab body");
    EXPECT_EQ(tab.url, "http://changed.example/");
  }
}

TEST(ScriptHandoff, InputOfAPhase) {
  ScriptScopes scopes;
  // Only the environment is set and scopes.collection is left empty, which is why the name "Dev"
  // is present below while the collection name is nullopt.
  scopes.environment = EnvironmentDetail{"env-1", "ws-default", "Dev", true, {}, "", std::nullopt, {}};
  scopes.globals = {{"g", "1"}};
  scopes.local = {{"l", "2"}};
  const RequestTabState tab = editor_tab();
  ExecScope scope;
  const ScriptInput plain = build_script_input(ScriptPhase::PreRequest, "code", tab, {}, scopes, scope);
  EXPECT_EQ(plain.code, "code");
  EXPECT_EQ(plain.request_name, "One");
  EXPECT_EQ(plain.request_id, "req-1");
  EXPECT_EQ(plain.environment_name, "Dev");
  EXPECT_EQ(plain.collection_name, std::nullopt);
  EXPECT_EQ(plain.vars.globals, scopes.globals);
  EXPECT_EQ(plain.vars.local, scopes.local);
  // An execution scope without an iteration counts as a single run: index 0 of 1.
  EXPECT_EQ(plain.iteration, 0u);
  EXPECT_EQ(plain.iteration_count, 1u);
  EXPECT_EQ(plain.time_limit_ms, 5000u);
  // 64 MiB, that is 64 * 1024 * 1024 bytes.
  EXPECT_EQ(plain.memory_limit_bytes, 67'108'864u);
  EXPECT_FALSE(plain.response);
  // The pair holds the index first and the count second; swapped, a script would see run 5 of 2.
  scope.iteration = std::pair<std::uint32_t, std::uint32_t>{2, 5};
  const ScriptInput data_run = build_script_input(ScriptPhase::Test, "", tab, {}, scopes, scope);
  EXPECT_EQ(data_run.iteration, 2u);
  EXPECT_EQ(data_run.iteration_count, 5u);
}

TEST(ScriptHandoff, ResponseSummaryAndBodyText) {
  HttpExecutionResult result;
  result.status_code = 201;
  result.status_text = "Created";
  // Microseconds are cut to whole milliseconds, not rounded: 1999 gives 1.
  result.timing.total_us = 1999;
  result.body_size_bytes = 42;
  result.headers = {{"1", "A", "b", "", false}};
  result.cookies_set = {CookieEntry{"sid", "v", "", "/", std::nullopt, false, false}};
  const ScriptResponse summary = script_response_from_execution(result, false);
  EXPECT_EQ(summary.code, 201);
  EXPECT_EQ(summary.status, "Created");
  EXPECT_EQ(summary.response_time_ms, 1u);
  EXPECT_EQ(summary.size_bytes, 42u);
  EXPECT_EQ(summary.headers, (std::vector<ScriptKv>{{"A", "b", true}}));
  // Of the cookie's members the script gets the name and the value; path and flags stay behind.
  EXPECT_EQ(summary.cookies, (std::vector<ScriptCookie>{{"sid", "v"}}));
  EXPECT_FALSE(summary.body_truncated);
  EXPECT_TRUE(script_response_from_execution(result, true).body_truncated);
  // Either source is enough to mark the body as cut: the flag passed by the caller or the one in
  // the result. The checks cover neither, the argument alone and the result alone.
  result.body_truncated = true;
  EXPECT_TRUE(script_response_from_execution(result, false).body_truncated);

  struct Case {
    std::size_t size;
    bool cut;
  };
  // The limit is inclusive: a body of exactly that size passes whole, and one byte more loses just
  // that byte and is reported as cut.
  for (const Case c : {Case{kMaxScriptBodyBytes, false}, Case{kMaxScriptBodyBytes + 1, true}}) {
    SCOPED_TRACE(c.size);
    const auto [text, cut] = script_body_text(std::string(c.size, 'x'));
    EXPECT_EQ(text.size(), kMaxScriptBodyBytes);
    EXPECT_EQ(cut, c.cut);
  }
  // A character cut at the limit becomes U+FFFD.
  std::string split(kMaxScriptBodyBytes - 1, 'x');
  // With limit - 1 letters in front, only the first of these three bytes fits. A lone E2 is not
  // valid UTF-8, so the script gets the replacement character (EF BF BD) and not a broken string.
  split += "\xE2\x82\xAC";
  EXPECT_TRUE(script_body_text(split).first.ends_with("x\xEF\xBF\xBD"));
}

using ScriptScopesOnRows = testing::EngineFixture;

TEST_F(ScriptScopesOnRows, VariablesOfAPhase) {
  // Without an environment or a collection the maps are empty.
  auto bare = load_script_scopes(engine, default_exec_scope(), new_request_tab("t", "T"), {{"l", "1"}});
  ASSERT_TRUE(bare) << bare.error().display();
  EXPECT_FALSE(bare->collection);
  EXPECT_TRUE(bare->collection_variables.empty());
  EXPECT_EQ(bare->local, (ScriptVariableMap{{"l", "1"}}));

  // The map keeps enabled rows with a key that is not blank. "token" stands twice and the later
  // row wins, so "second" is expected; "off" is disabled and the key of v4 is blanks only, so both
  // are missing from the result.
  std::vector<EnvironmentVariable> variables = {
      {"v1", "token", "first", "first", false, true, ""},
      {"v2", "token", "second", "second", false, true, ""},
      {"v3", "off", "x", "x", false, false, ""},
      {"v4", "   ", "blank", "blank", false, true, ""},
      {"v5", "host", "h", "h", false, true, ""},
  };
  ASSERT_TRUE(insert_environment_record(storage(), std::string("env-dev"), "Dev", true, variables, std::nullopt));
  ASSERT_TRUE(write_variables_setting(storage(), kScriptGlobalsKey, {{"g", "global"}}));
  // The setting's key ends in the collection's id, so "col-s" must be the same here, in
  // collection.yaml and in the registration.
  ASSERT_TRUE(write_variables_setting(storage(), "scripting.collection_vars.col-s", {{"c", "coll"}}));
  const auto root = dir.path() / "collections" / "col-s";
  testing::write_file(root / "collection.yaml", "id: col-s\nname: Scripts\n");
  testing::write_file(root / "r.yaml", "id: req-s\nname: S\nurl: 'http://127.0.0.1:9/'\n");
  ASSERT_TRUE(register_collection(*engine.collections, "col-s", "ws-default", "Scripts", root, CollectionFormat::Yaml));
  // Loading the tab from the saved request ties it to its collection. The tab from new_request_tab
  // above has no such tie and gets no collection.
  RequestTabState tab = saved_request_to_tab(find_saved_request(*engine.collections, "req-s").value());
  ExecScope scope;
  // A data row is a list of pairs and may repeat a name; turned into a map, the last pair wins, so
  // "row" becomes "2".
  scope.variables = std::make_shared<const std::vector<std::pair<std::string, std::string>>>(
      std::vector<std::pair<std::string, std::string>>{{"row", "1"}, {"row", "2"}});
  auto scopes = load_script_scopes(engine, scope, tab, {});
  ASSERT_TRUE(scopes) << scopes.error().display();
  ASSERT_TRUE(scopes->environment);
  EXPECT_EQ(scopes->environment->name, "Dev");
  EXPECT_EQ(scopes->environment_variables, (ScriptVariableMap{{"host", "h"}, {"token", "second"}}));
  EXPECT_EQ(scopes->globals, (ScriptVariableMap{{"g", "global"}}));
  ASSERT_TRUE(scopes->collection);
  EXPECT_EQ(scopes->collection->name, "Scripts");
  EXPECT_EQ(scopes->collection_variables, (ScriptVariableMap{{"c", "coll"}}));
  EXPECT_EQ(scopes->data, (ScriptVariableMap{{"row", "2"}}));
  EXPECT_TRUE(scopes->local.empty());

  // An execution scope naming an environment that does not exist fails the load.
  ExecScope missing;
  missing.environment_id = "env-gone";
  // The enabled environment "Dev" is still stored, yet it does not step in for a named environment
  // that cannot be found.
  auto failed = load_script_scopes(engine, missing, tab, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NotFound);
}

}  // namespace
}  // namespace corvanite
