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
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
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
};

TEST_F(SecretsAScriptRead, AreMaskedWhereTheScriptPutThem) {
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"apiKey", kApiKey}, {"sdark", "dark"}}));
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

}  // namespace
}  // namespace corvanite
