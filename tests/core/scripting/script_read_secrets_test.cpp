// A pre-request script that puts a secret it read into the request, through a real script
// host, against a loopback server that echoes the request: the history row masks that
// secret where the script put it whole (a header, a query parameter, the body), a long one
// wherever it is stored, the server's echo included; a script that reads no secret
// changes nothing stored.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/pipeline/chain_run.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/history.h"
#include "core/util/text.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/data_folder_scan.h"
#include "tests/support/poll_until.h"
#include "tests/support/stored_history.h"
#include "tests/support/secret_environment.h"
#include "tests/support/written_secrets.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;
using testing::WrittenSecret;

const std::string kApiKey = "4f2a9c1e7b3d5a6c8e0f1a2b";  // 24 hex digits

class SecretsAScriptRead : public testing::StoredHistoryFixture {
 protected:
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  Result<HttpExecutionResult> send(RequestTabState tab) {
    return testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
  }
  std::string chain_body() {
    return query_text("SELECT CAST(body AS TEXT) FROM chain_responses WHERE request_id = 'req-saved'");
  }

  //! Every history row's URL, request headers and request body, a row a line, oldest first.
  std::string stored_requests() {
    return query_text(
        "SELECT group_concat(url || ' ' || request_headers_json || ' ' || request_body, char(10)) "
        "FROM (SELECT * FROM history_entries ORDER BY rowid)");
  }
};

TEST_F(SecretsAScriptRead, AreMaskedWhereTheScriptPutThem) {
  ASSERT_TRUE(testing::activate_secret_environment(storage(),
                                                  {{"apiKey", kApiKey}, {"sdark", "dark"}, {"ks", "ab/c?d&e"}}));
  struct Case {
    const char* name;
    std::string script;
    std::string sent;          //!< in the request the server read
    std::string url_end;       //!< of the stored URL
    std::string header;        //!< a stored header row, as JSON text ("" for none)
    std::string stored_body;   //!< the stored request body
  };
  const std::vector<Case> cases{
      {"a header from pm.environment.get",
       "pm.request.headers.add({key: 'X-Api-Key', value: pm.environment.get('apiKey')});",
       "x-api-key: " + kApiKey,
       "/q?t=dark",
       R"("key":"X-Api-Key","value":"********")",
       R"({"t":"dark"})"},
      {"a query parameter from pm.variables.get",
       "pm.request.addQueryParams('k=' + pm.variables.get('sdark'));",
       "GET /q?t=dark&k=dark HTTP/1.1",
       "/q?t=dark&k=********",
       "",
       R"({"t":"dark"})"},
      {"the body through replaceIn",
       "pm.request.body.raw = JSON.stringify({pw: pm.variables.replaceIn('{{sdark}}'), t: 'dark'});",
       R"({"pw":"dark","t":"dark"})",
       "/q?t=dark",
       "",
       R"({"pw":"********","t":"dark"})"},
      {"a secret holding / ? & appended to the URL, masked whole",
       "pm.request.url += '&k=' + pm.environment.get('ks');",
       "GET /q?t=dark&k=ab/c?d&e HTTP/1.1",
       "/q?t=dark&k=********",
       "",
       R"({"t":"dark"})"},
      {"a header name from pm.environment.get",
       "pm.request.headers.add({key: pm.environment.get('sdark'), value: '1'});",
       "dark: 1",
       "/q?t=dark",
       R"("key":"********","value":"1")",
       R"({"t":"dark"})"},
      {"a short secret inside a longer header name stays: it cannot be told from the name",
       "pm.request.headers.add({key: 'X-' + pm.environment.get('sdark'), value: '1'});",
       "x-dark: 1",
       "/q?t=dark",
       R"("key":"X-dark","value":"1")",
       R"({"t":"dark"})"},
      {"a header from the older environment object",
       "pm.request.headers.add({key: 'X-Old', value: environment.sdark});",
       "x-old: dark",
       "/q?t=dark",
       R"("key":"X-Old","value":"********")",
       R"({"t":"dark"})"},
      {"a script that reads no secret changes nothing",
       "pm.request.headers.add({key: 'X-Theme', value: 'dark'}); pm.request.addQueryParams('k=dark');",
       "x-theme: dark",
       "/q?t=dark&k=dark",
       R"("key":"X-Theme","value":"dark")",
       R"({"t":"dark"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(ServerMode::Echo);
    RequestTabState tab = new_request_tab("tab-script", "Script");
    tab.url = fmt::format("http://127.0.0.1:{}/q?t=dark", server.port());
    tab.body_mode = BodyMode::Raw;
    tab.body = R"({"t":"dark"})";
    tab.pre_request_script = c.script;
    auto result = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_NE(server.requests()[0].find(c.sent), std::string::npos) << server.requests()[0];

    EXPECT_TRUE(newest("url").ends_with(c.url_end)) << newest("url");
    if (!c.header.empty()) {
      EXPECT_NE(newest("request_headers_json").find(c.header), std::string::npos) << newest("request_headers_json");
    }
    EXPECT_EQ(newest("request_body"), c.stored_body);
    EXPECT_EQ(newest_body().find(kApiKey), std::string::npos);
    EXPECT_EQ(*result->body, server.requests()[0]) << "the reply keeps what was answered";
  }
  EXPECT_EQ(database_files().find(kApiKey), std::string::npos);
}


const std::string kLongKey = "k0a9z8y7x6w5v4u3t2s1r0q9p8";  // 26 bytes
const std::string kShort = "zq4mv";

// The requests a script sends with pm.sendRequest, in either phase, are the script's writing
// throughout: each secret it read before sending is masked where it stands whole in their
// history rows (the URL and its search index, a header name and value, a url-encoded key and
// value), a short one too; the server saw them all.
TEST_F(SecretsAScriptRead, AreMaskedInTheRequestsTheScriptSent) {
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"apiKey", kLongKey}, {"sshort", kShort}}));
  LoopbackServer server(ServerMode::Respond,
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  const std::string base = fmt::format("http://127.0.0.1:{}", server.port());
  const std::string script = fmt::format(R"js(
const key = pm.environment.get('apiKey');
const short = pm.environment.get('sshort');
await pm.sendRequest({{
  url: '{}/token?k=' + short + '&id=' + key,
  method: 'POST',
  header: {{'X-Key': key, [short]: 'on'}},
  body: {{mode: 'urlencoded', urlencoded: [
    {{key: 'client_secret', value: short}}, {{key: short, value: 'v'}}, {{key: 'grant', value: key}}]}}
}});
)js",
                                         base);
  long long rows = query_int("SELECT count(*) FROM history_entries");
  for (const bool test_phase : {false, true}) {
    SCOPED_TRACE(test_phase ? "the test script" : "the pre-request script");
    const std::size_t seen = server.requests().size();
    RequestTabState tab = new_request_tab("tab-script-send", "Script send");
    tab.url = base + "/main";
    (test_phase ? tab.test_script : tab.pre_request_script) = script;
    auto result = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_TRUE(server.wait_for_requests(seen + 2));
    const std::vector<std::string> requests = server.requests();
    const auto token = std::find_if(requests.begin() + static_cast<std::ptrdiff_t>(seen), requests.end(),
                                    [](const std::string& r) { return r.starts_with("POST /token"); });
    ASSERT_NE(token, requests.end());
    EXPECT_NE(token->find("client_secret=" + kShort + "&" + kShort + "=v&grant=" + kLongKey), std::string::npos)
        << *token;

    // The script's send and the request itself.
    rows += 2;
    ASSERT_TRUE(testing::poll_until([&] { return query_int("SELECT count(*) FROM history_entries") == rows; }))
        << query_int("SELECT count(*) FROM history_entries") << "\n" << stored_requests();
    const std::string stored = stored_requests();
    EXPECT_NE(stored.find("/token?k=********&id=********"), std::string::npos) << stored;
    EXPECT_NE(stored.find(R"("key":"X-Key","value":"********")"), std::string::npos) << stored;
    EXPECT_NE(stored.find(R"("key":"********","value":"on")"), std::string::npos) << stored;
    EXPECT_NE(stored.find("client_secret=********&********=v&grant=********"), std::string::npos) << stored;
    EXPECT_EQ(stored.find(kShort), std::string::npos) << stored;
    EXPECT_EQ(stored.find(kLongKey), std::string::npos) << stored;
    ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
    const std::string indexed = query_text("SELECT group_concat(url, ' ') FROM history_fts");
    EXPECT_NE(indexed.find("/token?k=********&id=********"), std::string::npos) << indexed;
    EXPECT_EQ(indexed.find(kShort), std::string::npos) << indexed;
  }
  EXPECT_EQ(database_files().find(kLongKey), std::string::npos);
}

// A secret the pre-request script copied into a variable of any scope it writes, and that
// a template of the request then placed, is masked where the template put it, a short
// one too, and so is a secret inside a longer value the script set; the same word the user
// typed stays. The test script's own send of that variable masks it too.
TEST_F(SecretsAScriptRead, AreMaskedWhereATemplatePlacesAVariableTheScriptSetFromOne) {
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"sshort", kShort}}));
  LoopbackServer server(ServerMode::Echo);
  const std::string base = fmt::format("http://127.0.0.1:{}", server.port());
  RequestTabState tab = new_request_tab("tab-script-vars", "Script variables");
  tab.url = base + "/v?a={{tok}}&b={{etok}}&c={{gtok}}&w=zq";
  tab.headers = {{"h1", "X-Tok", "{{tok}}", "", true}, {"h2", "X-Typed", "zq", "", true}};
  tab.body_mode = BodyMode::Raw;
  tab.body = R"({"t":"{{tok}}"})";
  tab.pre_request_script = R"js(
const s = pm.environment.get('sshort');
pm.variables.set('tok', s);
pm.environment.set('etok', 'pre-' + s);
pm.globals.set('gtok', s);
)js";
  tab.test_script = fmt::format("await pm.sendRequest('{}/later?t=' + pm.variables.get('tok'));", base);
  auto result = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_TRUE(server.wait_for_requests(2));
  EXPECT_NE(server.requests()[0].find(fmt::format("GET /v?a={0}&b=pre-{0}&c={0}&w=zq HTTP/1.1", kShort)),
            std::string::npos)
      << server.requests()[0];
  EXPECT_NE(server.requests()[1].find(fmt::format("GET /later?t={} HTTP/1.1", kShort)), std::string::npos)
      << server.requests()[1];

  const std::string stored = stored_requests();
  EXPECT_NE(stored.find("/v?a=********&b=pre-********&c=********&w=zq "), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("key":"X-Tok","value":"********")"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("key":"X-Typed","value":"zq")"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"( {"t":"********"})"), std::string::npos) << stored;
  EXPECT_NE(stored.find("/later?t=******** "), std::string::npos) << stored;
  EXPECT_EQ(stored.find(kShort), std::string::npos) << stored;
}

// A secret a script writes is stored in none of the forms it wrote it in: two secrets of 24
// bytes (one holding "+", "/" and "=", one a quote, a backslash and a space), read by a
// pre-request script and written into the URL with encodeURIComponent (upper- and
// lower-case hex) and with encodeURI, into headers as they are and with escape, into a form
// body (its space as "+") and a JSON body with JSON.stringify, once and twice over, and
// into the token fetches of pm.sendRequest in either phase, are in no
// table, column, full-text index or file of the data folder, in any form: the history rows,
// the latest response (the server's echo of each request), the body files. The server saw
// each form as the script wrote it.
TEST_F(SecretsAScriptRead, AreInNoFormTheyWereWrittenInAnywhereInTheDataFolder) {
  add_saved_request();
  const WrittenSecret a = testing::base64_secret();
  const WrittenSecret b = testing::quoted_secret();
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{a.variable, a.value}, {b.variable, b.value}}));
  LoopbackServer server(ServerMode::Echo);
  const std::string base = fmt::format("http://127.0.0.1:{}", server.port());
  const std::string read = fmt::format(
      "const a = pm.environment.get('{}'); const b = pm.environment.get('{}');\n"
      "const low = s => encodeURIComponent(s).replace(/%[0-9A-F]{{2}}/g, m => m.toLowerCase());\n"
      "const form = s => encodeURIComponent(s).replace(/%20/g, '+');\n",
      a.variable, b.variable);
  const std::string token_fetches = fmt::format(
      "await pm.sendRequest({{url: '{0}/token?k=' + encodeURIComponent(a), method: 'POST',"
      " body: {{mode: 'raw', raw: JSON.stringify({{client_secret: b}})}}}});\n"
      "await pm.sendRequest({{url: '{0}/token', method: 'POST', body: {{mode: 'urlencoded', urlencoded: ["
      "{{key: 'client_secret', value: b}}, {{key: 'a', value: low(a)}}]}}}});\n",
      base);
  struct Case {
    const char* name;
    std::string pre_request;
    std::string test;
    std::string sent;        //!< in one of the requests the server read
    std::string stored_url;  //!< the stored URL's path and query
    std::size_t sends = 1;
  };
  const std::vector<Case> cases{
      {"the URL, with encodeURIComponent", "pm.request.url = '" + base + "/q?a=' + encodeURIComponent(a) + '&b=' + encodeURIComponent(b);",
       "", "GET /q?a=" + a.forms[1] + "&b=" + b.forms[1] + " HTTP/1.1", "/q?a=********&b=********"},
      {"query parameters in lower-case hex", "pm.request.addQueryParams('a=' + low(a)); pm.request.addQueryParams('b=' + low(b));",
       "", "GET /s?t=1&a=" + a.forms[2] + "&b=" + b.forms[2] + " HTTP/1.1", "/s?t=1&a=********&b=********"},
      {"headers, encoded and JSON", "pm.request.headers.add({key: 'X-A', value: encodeURIComponent(a)});"
       " pm.request.headers.add({key: 'X-B', value: JSON.stringify(b)});",
       "", "x-b: \"" + b.forms[6] + "\"", "/s?t=1"},
      {"a form body, its space as +", "pm.request.body.raw = 'client_secret=' + form(b) + '&a=' + encodeURIComponent(a);", "",
       "client_secret=" + b.forms[3] + "&a=" + a.forms[1], "/s?t=1"},
      {"a JSON body", "pm.request.body.raw = JSON.stringify({client_secret: b, a});", "",
       R"({"client_secret":")" + b.forms[6] + R"(","a":")" + a.value + R"("})", "/s?t=1"},
      {"the URL, with encodeURI", "pm.request.url = '" + base + "/e?a=' + encodeURI(a) + '&b=' + encodeURI(b);", "",
       "GET /e?a=" + a.value + "&b=" + b.forms[8] + " HTTP/1.1", "/e?a=********&b=********"},
      {"headers, with escape", "pm.request.headers.add({key: 'X-A', value: escape(a)});"
       " pm.request.headers.add({key: 'X-B', value: escape(b)});",
       "", "x-b: " + b.forms[9], "/s?t=1"},
      {"a JSON body holding a JSON text", "pm.request.body.raw = JSON.stringify({inner: JSON.stringify({s: b, a})});",
       "", b.forms[7], "/s?t=1"},
      {"token fetches in the pre-request script", token_fetches, "", "client_secret=" + b.forms[3], "/s?t=1", 3},
      {"token fetches in the test script", "", token_fetches, "POST /token?k=" + a.forms[1] + " HTTP/1.1", "/s?t=1", 3},
  };
  // The default workspace's sample entries are there before the first send.
  const long long rows = query_int("SELECT count(*) FROM history_entries");
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestTabState tab = saved_tab(base + "/s?t=1");
    tab.body_mode = BodyMode::Raw;
    tab.body = R"({"t":1})";
    if (!c.pre_request.empty()) tab.pre_request_script = read + c.pre_request;
    if (!c.test.empty()) tab.test_script = read + c.test;
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_TRUE(result->scripts);
    for (const ScriptPhaseReport& phase : result->scripts->phases) EXPECT_FALSE(phase.error) << *phase.error;
    seen += c.sends;
    ASSERT_TRUE(server.wait_for_requests(seen));
    const std::vector<std::string> requests = server.requests();
    EXPECT_TRUE(std::any_of(requests.end() - static_cast<std::ptrdiff_t>(c.sends), requests.end(),
                            [&](const std::string& r) { return r.find(c.sent) != std::string::npos; }))
        << c.sent << "\n" << requests.back();
    EXPECT_EQ(result->stored_url, base + c.stored_url);
    // The latest response is the server's echo of the request, masked where it quotes
    // what the script wrote into it.
    if (c.sends == 1) {
      EXPECT_NE(chain_body().find("********"), std::string::npos) << chain_body();
    }
  }
  ASSERT_TRUE(testing::poll_until(
      [&] { return query_int("SELECT count(*) FROM history_entries") == rows + static_cast<long long>(seen); }))
      << stored_requests();
  ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
  EXPECT_NE(chain_body().find("GET /s?t=1 HTTP/1.1"), std::string::npos) << "the echo is stored";
  EXPECT_TRUE(testing::data_folder_holds_none(dir.path(), testing::every_form({a, b})));
}


// A short secret a script read is masked where it stands whole in the URL it wrote, and
// nowhere else: "limit=10" stays whole beside a masked "x=1", "mode=darker" beside a
// masked "m=dark", a pair written in front of the old URL's tail is masked, and so is a
// path segment that a redirect carries to the server's URL.
TEST_F(SecretsAScriptRead, AShortOneIsMaskedWhereItStandsWholeAndNowhereElse) {
  const std::string skey = "q7zk2lm9xw";  // 10 bytes
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"one", "1"}, {"sdark", "dark"}, {"skey", skey}}));
  LoopbackServer landing(ServerMode::Respond,
                         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  const std::string landing_url = fmt::format("http://127.0.0.1:{}", landing.port());
  // Redirects every request to the same path and query on the landing server.
  LoopbackServer redirect([&landing_url](const std::string& request) {
    const std::size_t start = request.find(' ') + 1;
    const std::string target = request.substr(start, request.find(' ', start) - start);
    return "HTTP/1.1 302 Found\r\nLocation: " + landing_url + target + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  });
  const std::string base = fmt::format("http://127.0.0.1:{}", redirect.port());
  struct Case {
    const char* name;
    std::string url;     //!< the request's URL, on the redirecting server
    std::string script;  //!< given `base` and the secrets `one`, `dark`, `key`
    std::string stored;  //!< the stored URL's path and query, on the landing server
  };
  const std::vector<Case> cases{
      {"limit=10 whole, x=1 masked", "/q", "pm.request.url = base + '/q?page=1&limit=10&x=' + one;",
       "/q?page=********&limit=10&x=********"},
      {"mode=darker whole, m=dark masked", "/q", "pm.request.url = base + '/q?mode=darker&m=' + dark;",
       "/q?mode=darker&m=********"},
      {"a pair written in front of the old URL's tail", "/q?theme=dark",
       "pm.request.url = base + '/q?theme=light&x=' + dark;", "/q?theme=light&x=********"},
      {"a path segment the redirect carries", "/q", "pm.request.url = base + '/v1/' + key + '/items';",
       "/v1/********/items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t seen = landing.requests().size();
    RequestTabState tab = new_request_tab("tab-short", "Short");
    tab.url = base + c.url;
    tab.pre_request_script = fmt::format(
        "const base = '{}'; const one = pm.environment.get('one'); const dark = pm.environment.get('sdark');"
        " const key = pm.environment.get('skey');\n{}",
        base, c.script);
    auto result = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), tab, {}));
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_EQ(result->status_code, 200);
    ASSERT_TRUE(landing.wait_for_requests(seen + 1));
    EXPECT_EQ(result->final_url.find("********"), std::string::npos) << "the reply keeps the server's URL";
    EXPECT_EQ(result->stored_url, landing_url + c.stored);
    EXPECT_EQ(newest("url"), landing_url + c.stored);
  }
  ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
  EXPECT_EQ(query_text("SELECT url FROM history_fts ORDER BY rowid DESC LIMIT 1"), landing_url + "/v1/********/items");
  EXPECT_TRUE(testing::data_folder_holds_none(dir.path(), {skey}));
}

}  // namespace
}  // namespace corvanite
