// A pre-request script that puts a secret it read into the request, through a real script
// host, against a loopback server that echoes the request: the history row masks that
// secret where the script put it (a header, a query parameter, the body), a long one
// wherever it is stored, the server's echo included; a script that reads no secret
// changes nothing stored.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/pipeline/chain_run.h"
#include "core/storage/history.h"
#include "core/util/text.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/poll_until.h"
#include "tests/support/stored_history.h"
#include "tests/support/secret_environment.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;

const std::string kApiKey = "4f2a9c1e7b3d5a6c8e0f1a2b";  // 24 hex digits

class SecretsAScriptRead : public testing::StoredHistoryFixture {
 protected:
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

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
       "pm.request.headers.add({key: 'X-' + pm.environment.get('sdark'), value: '1'});",
       "x-dark: 1",
       "/q?t=dark",
       R"("key":"X-********","value":"1")",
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
// throughout: each secret it read before sending is masked whole wherever it stands in their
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
  header: {{'X-Key': key, ['X-' + short]: 'on'}},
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
    EXPECT_NE(stored.find(R"("key":"X-********","value":"on")"), std::string::npos) << stored;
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

}  // namespace
}  // namespace corvanite
