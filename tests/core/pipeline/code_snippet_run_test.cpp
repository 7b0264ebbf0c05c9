// Code snippets run with `sh`: each command reaches a python3 capture peer on loopback with
// the same method, target, user headers and body as the engine's own send; against the
// built-in test server, and over h2c against nghttpd.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/code_snippet/code_snippet.h"
#include "core/code_snippet/curl_command.h"
#include "core/pipeline/chain_run.h"
#include "core/pipeline/execute.h"
#include "core/processing/dynamic_vars/dynamic_values.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::pipeline {
namespace {

using corvanite::testing::EngineFixture;
using corvanite::testing::PeerProcess;
using Json = nlohmann::json;

//! Records every request in a normal form (multipart part by part, url-encoded bodies as
//! decoded pairs); GET /__captured answers the records so far and forgets them. /redirect
//! answers 302 to /final. Binds port 0 and writes the port to the file named first.
constexpr const char* kCapturePeer = R"PY(
import base64, email.parser, email.policy, http.server, json, sys, threading, urllib.parse
records = []
lock = threading.Lock()
def normal_body(content_type, body):
    mime = content_type.split(";")[0].strip().lower()
    if mime == "multipart/form-data":
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
        return [{"name": p.get_param("name", header="content-disposition"), "filename": p.get_filename(),
                 "content": p.get_payload(decode=True).decode("utf-8", "replace")} for p in message.iter_parts()]
    if mime == "application/x-www-form-urlencoded":
        return urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)
    return body.decode("utf-8", "replace")
class Capture(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def handle_any(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if self.command == "GET" and self.path == "/__captured":
            with lock:
                data = json.dumps(records).encode()
                records.clear()
            return self.answer(200, data)
        content_type = self.headers.get("Content-Type") or ""
        with lock:
            records.append({"method": self.command, "target": self.path,
                            "headers": {k.lower(): v for k, v in self.headers.items()},
                            "content_type": content_type.split(";")[0].strip().lower(),
                            "body": normal_body(content_type, body)})
        if self.path.startswith("/redirect"):
            return self.answer(302, b"", {"Location": "/final"})
        self.answer(200, b"captured")
    def answer(self, status, data, extra={}):
        self.send_response(status)
        for k, v in extra.items(): self.send_header(k, v)
        self.send_header("Content-Length", str(len(data) if data else 8 if self.command == "HEAD" else 0))
        self.end_headers()
        if self.command != "HEAD": self.wfile.write(data)
    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = handle_any
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Capture)
with open(sys.argv[1], "w") as f: f.write(str(server.server_address[1]))
server.serve_forever()
)PY";

// A status of -1 means that the shell did not exit by itself, for instance because a signal ended
// it.
struct ShellRun {
  int status = -1;
  std::string out;
  std::string err;
};

//! Runs the script with `sh` to its end (curl's own --max-time bounds it).
ShellRun run_sh(const std::filesystem::path& dir, const std::string& script) {
  // The script, out and err files have fixed names in dir, so each run overwrites those of the run
  // before. Their contents are therefore read into the result before returning.
  const auto file = dir / "snippet.sh";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before sh opens it.
  std::ofstream(file) << script << "\n";
  const int raw = std::system(fmt::format("sh '{}' > '{}' 2> '{}'", file.string(), (dir / "out").string(),
                                          (dir / "err").string())
                                  .c_str());
  // A file that cannot be opened reads as an empty string.
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // WEXITSTATUS has a meaning only when WIFEXITED is true, hence the test before it.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
}

// Tests that use the capture peer call start_capture_peer first, because tab_to and captured build
// their URLs from port_. The send goes through the engine and run_sh runs the snippet; captured
// then tells what either of them delivered.
class SnippetRun : public EngineFixture {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests below can take both programs
    // for granted.
    if (testing::find_program("curl").empty() || testing::find_program("python3").empty()) {
      GTEST_SKIP() << "curl or python3 is not installed (scripts/install-deps installs them)";
    }
  }

  void start_capture_peer() {
    std::ofstream(dir / "capture.py") << kCapturePeer;
    const auto port_file = dir / "capture.port";
    peer_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{testing::find_program("python3"), (dir / "capture.py").string(), port_file.string()},
        (dir / "capture.log").string());
    // The peer writes this file only after its socket is bound and listening, so once the port can
    // be read, a connection can be made.
    port_ = corvanite::testing::wait_for_port_file(port_file);
    ASSERT_NE(port_, 0) << "the capture peer did not start";
  }

  // Reading also empties the peer's list, and the reading request itself is not recorded. Each
  // call therefore gives just the requests since the call before, which is how the engine's and
  // curl's are kept apart.
  Json captured() {
    const ShellRun run = run_sh(dir.path(), fmt::format("curl -s http://127.0.0.1:{}/__captured", port_));
    EXPECT_EQ(run.status, 0) << run.err;
    return Json::parse(run.out);
  }

  Result<HttpExecutionResult> send(RequestTabState tab) {
    return corvanite::testing::run_sync(*engine.runtime,
                                        run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
  }

  RequestTabState tab_to(const std::string& target) {
    RequestTabState tab = new_request_tab("t", "Snippet");
    tab.url = fmt::format("http://127.0.0.1:{}{}", port_, target);
    // With no auth and no cookie jar, a case starts without credentials or stored cookies; what it
    // wants to test it sets itself.
    tab.auth.type = AuthType::None;
    tab.network.timeout_ms = 10000;
    tab.network.use_cookie_jar = false;
    return tab;
  }

  // Held as a member so that the peer process outlives start_capture_peer and serves the whole
  // test.
  std::unique_ptr<PeerProcess> peer_;
  std::uint16_t port_ = 0;
};

//! What a record must share with the engine's: everything but the headers that each
//! client adds of its own accord; `user_headers` (lower case) are compared.
Json comparable(const Json& record, const std::vector<std::string>& user_headers) {
  Json out = {{"method", record["method"]}, {"target", record["target"]},
              {"content_type", record["content_type"]}, {"body", record["body"]}};
  // A header missing on both sides compares equal as "(absent)", while one sent by a single client
  // shows as a difference. Names must be lower case because the peer stores them so.
  for (const auto& name : user_headers) out["headers"][name] = record["headers"].value(name, "(absent)");
  return out;
}

// edit changes a fresh tab from tab_to. target is what the last request of the case must have
// asked for, so it catches an engine and a snippet that agree on the wrong URL.
struct RunCase {
  std::string name;
  std::function<void(RequestTabState&)> edit;
  std::string target = "/a%20b/%C3%A9?q=1";
  std::vector<std::string> user_headers = {};
};

TEST_F(SnippetRun, EachCommandSendsWhatSendSends) {
  start_capture_peer();
  // Holds what a shell would act on inside weak quoting: both kinds of quotes, two forms of
  // command substitution and a backslash before the end of the text, plus multi-byte UTF-8.
  const std::string tricky = "it's \"quoted\" $(echo hi) `echo ho` back\\slash \xC3\xA9 \xE2\x9C\x93 end\\";
  // The space in the name makes the path itself need quoting in the command.
  const auto file = dir / "up load.txt";
  std::ofstream(file) << "file body " << tricky;
  const auto binary = dir / "data.bin";
  // The explicit length of 6 keeps the leading zero byte, at which a plain C string would end. The
  // peer decodes bodies with replacement, so the byte FF is compared as a replacement character on
  // both sides.
  std::ofstream(binary, std::ios::binary) << std::string("\x00\x01\xFFraw", 6);
  auto raw = [](RequestTabState& t, HttpMethod m, std::string body, RawBodyLanguage language) {
    t.method = m;
    t.body_mode = BodyMode::Raw;
    t.body = std::move(body);
    t.raw_language = language;
  };
  // Cases that name no target expect the URL of tab_to unchanged. In the one with the URL as
  // typed, the text is added after "?q=1", so it all belongs to the query, second "?" included:
  // the spaces become %20 and ü becomes %C3%BC.
  const RunCase cases[] = {
      {"raw JSON with shell-hostile text",
       [&](auto& t) {
         raw(t, HttpMethod::Post, "{\"v\": \"" + tricky + "\"}", RawBodyLanguage::Json);
         // X-Off is disabled yet listed among the compared headers, so a snippet that sent it
         // would differ from an engine that did not.
         t.headers = {{"", "X-Tricky", tricky, "", true}, {"", "X-Off", "no", "", false}};
       },
       "/a%20b/%C3%A9?q=1", {"x-tricky", "x-off"}},
      {"the URL as typed with a space and UTF-8", [](auto& t) { t.url += "/sp ace/\xC3\xBC?x=a b"; },
       "/a%20b/%C3%A9?q=1/sp%20ace/%C3%BC?x=a%20b"},
      {"GET with a body", [&](auto& t) { raw(t, HttpMethod::Get, tricky, RawBodyLanguage::Text); }},
      {"DELETE with a body", [&](auto& t) { raw(t, HttpMethod::Delete, "<x/>", RawBodyLanguage::Xml); }},
      {"DELETE without a body", [](auto& t) { t.method = HttpMethod::Delete; }},
      {"HEAD", [](auto& t) { t.method = HttpMethod::Head; }},
      {"OPTIONS", [](auto& t) { t.method = HttpMethod::Options; }},
      {"multipart form, part by part",
       [&](auto& t) {
         t.method = HttpMethod::Post;
         t.body_mode = BodyMode::FormData;
         // The disabled row and the empty one test opposite things: a row that is switched off and
         // a row that is on but has no text. Parts are compared by name, file name and content,
         // since each client picks its own boundary.
         t.form_data = {{"1", "text", tricky, false, "", true},
                        {"2", "upload", file.string(), true, "", true},
                        {"3", "off", "x", false, "", false},
                        {"4", "empty", "", false, "", true}};
       }},
      {"url-encoded form",
       [&](auto& t) {
         t.method = HttpMethod::Patch;
         t.body_mode = BodyMode::UrlEncoded;
         // curl's own form options give "@" and "=" a meaning: "a@b" could be read as a field
         // taken from the file b. These names must arrive as plain text, as must the "&" inside a
         // value.
         t.url_encoded = {{"", "a@b", "x y&z=1", "", true},
                          {"", "k=v \xC3\xBC", tricky, "", true},
                          {"", "@file", "", "", true},
                          {"", "off", "1", "", false}};
       }},
      {"binary file",
       [&](auto& t) {
         t.method = HttpMethod::Put;
         t.body_mode = BodyMode::Binary;
         // In this mode the body holds the path of the file, and the file's bytes are what gets
         // sent.
         t.body = binary.string();
       }},
      {"GraphQL body mode with unticked variables",
       [&](auto& t) {
         t.method = HttpMethod::Post;
         t.body_mode = BodyMode::Graphql;
         t.body = "query Q($id: ID!) { item(id: $id) { name } } # it's";
         // "secret" is unticked through its path below. The engine and the snippet have to build
         // the same body from these variables, and the é must come through both.
         t.graphql_variables = "{\"id\": \"" + std::string("\xC3\xA9") + "\", \"secret\": \"no\"}";
         t.disabled_variable_paths = {"/secret"};
         t.graphql.operation_name = "Q";
       }},
      {"Basic auth",
       [](auto& t) {
         // The quote, the non-ASCII letter and the "$(x)" end up inside the base64 value, so a
         // slip in quoting or encoding changes the compared header.
         t.auth.type = AuthType::Basic;
         t.auth.basic.username = "us'er";
         t.auth.basic.password = "p\xC3\xA4ss $(x)";
       },
       "/a%20b/%C3%A9?q=1", {"authorization"}},
      {"Bearer auth",
       [](auto& t) {
         t.auth.type = AuthType::Bearer;
         t.auth.bearer.token = "tok'en`x`";
       },
       "/a%20b/%C3%A9?q=1", {"authorization"}},
      {"API key in a header",
       [](auto& t) {
         t.auth.type = AuthType::ApiKey;
         t.auth.api_key.key = "X-Api-Key";
         t.auth.api_key.value = "k $HOME";
       },
       "/a%20b/%C3%A9?q=1", {"x-api-key"}},
      {"API key in the query",
       [](auto& t) {
         t.auth.type = AuthType::ApiKey;
         t.auth.api_key.key = "api key";
         // Unencoded, the "&" would start another parameter. The target expected is
         // "api+key=v%26w", with the space of the name as "+".
         t.auth.api_key.value = "v&w";
         t.auth.api_key.location = ApiKeyLocation::Query;
       },
       "/a%20b/%C3%A9?q=1&api+key=v%26w"},
      {"redirects followed", [this](auto& t) { t.url = fmt::format("http://127.0.0.1:{}/redirect", port_); },
       "/final"},
      {"a DNS override for any port",
       [this](auto& t) {
         // Names under .test are reserved and do not resolve in public DNS, so the request arrives
         // only if the override is applied, by the engine and by the command alike.
         t.url = fmt::format("http://snippet-peer.test:{}/resolved", port_);
         t.network.resolve_overrides = {{"1", "snippet-peer.test", 0, "127.0.0.1", true}};
       },
       "/resolved"},
      {"a timeout", [](auto& t) { t.network.timeout_ms = 1500; }},
  };
  // The order matters: the engine sends, its records are taken and thereby cleared, and only then
  // does curl run. Reading once at the end would mix the two lists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestTabState tab = tab_to("/a%20b/%C3%A9?q=1");
    c.edit(tab);
    // send takes a copy, so the snippet below is made from the same unsent tab and not from one
    // the engine has already resolved.
    auto sent = send(tab);
    ASSERT_TRUE(sent) << sent.error().message;
    const Json by_engine = captured();

    auto snippet = generate_code_snippet(engine, tab);
    ASSERT_TRUE(snippet) << snippet.error().message;
    const ShellRun run = run_sh(dir.path(), snippet->curl);
    EXPECT_EQ(run.status, 0) << snippet->curl << "\n" << run.err;
    const Json by_curl = captured();

    // The loop indexes both lists by the same i, so unequal lengths must stop the test here. For
    // the redirect case each list holds two records, /redirect and then /final.
    ASSERT_EQ(by_engine.size(), by_curl.size()) << by_engine.dump(1) << by_curl.dump(1);
    for (std::size_t i = 0; i < by_engine.size(); ++i) {
      EXPECT_EQ(comparable(by_curl[i], c.user_headers).dump(1), comparable(by_engine[i], c.user_headers).dump(1))
          << snippet->curl;
    }
    EXPECT_EQ(by_engine.back()["target"], c.target);
  }
}

TEST_F(SnippetRun, EveryCatalogueValueIsReplacedBeforeTheSend) {
  start_capture_peer();
  // The names come from the editor's own source, so the engine is tested against the list that the
  // editor holds and not against a copy kept here.
  std::ifstream in(std::string(CORVANITE_SOURCE_DIR) + "/ui/src/editor/dynamic_values.ts");
  const std::string source(std::istreambuf_iterator<char>(in), {});
  // The pattern contains )" which would end a plain raw string, hence the delimiter "re". The
  // captured group includes the "$" of the name.
  const std::regex entry(R"re(name: "(\$[^"]+)")re");
  std::string body;
  std::size_t count = 0;
  // The iterator refers to source and entry without copying them, so both must be named objects
  // that outlive the loop.
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it) {
    body += "{{" + (*it)[1].str() + "}}\n";
    ++count;
  }
  // An exact count fails when the file cannot be read or the pattern stops matching; otherwise an
  // empty body would pass the check at the end. It has to change together with the catalogue.
  ASSERT_EQ(count, 148u);
  RequestTabState tab = tab_to("/all");
  tab.method = HttpMethod::Post;
  tab.body_mode = BodyMode::Raw;
  tab.raw_language = RawBodyLanguage::Text;
  tab.body = body;
  auto sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().message;
  const Json records = captured();
  ASSERT_EQ(records.size(), 1u);
  const std::string received = records[0]["body"];
  // A name the engine does not know would stay in the body as typed, and its opening "{{$" would
  // be found here.
  EXPECT_EQ(received.find("{{$"), std::string::npos) << received;
}

TEST_F(SnippetRun, TheBuiltInTestServerAnswersTheCommand) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const std::uint16_t port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  RequestTabState tab = new_request_tab("t", "T");
  tab.auth.type = AuthType::None;
  // Asking for 201 shows that the query reached the server, which a plain 200 would not.
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok?status=201", port);
  tab.network.timeout_ms = 10000;
  auto snippet = generate_code_snippet(engine, tab);
  ASSERT_TRUE(snippet) << snippet.error().message;
  // The backslash and line break continue the snippet's last line, so these options join the same
  // curl command. The body is thrown away and the status code is the only output.
  const ShellRun run = run_sh(dir.path(), snippet->curl + " \\\n  --silent --output /dev/null --write-out '%{http_code}'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "201");
}

TEST_F(SnippetRun, H2cByPriorKnowledgeAgainstNghttpd) {
  if (testing::find_program("nghttpd").empty()) GTEST_SKIP() << "nghttpd is not installed";
  std::filesystem::create_directories(dir / "www");
  std::ofstream(dir / "www" / "hello.txt") << "hello over h2c\n";
  // nghttpd takes its port as an argument, so a free one is picked before it starts.
  const auto port = testing::free_tcp_port();
  PeerProcess nghttpd({testing::find_program("nghttpd"), "-a", "127.0.0.1", "-d", (dir / "www").string(), "--no-tls",
                       std::to_string(port)},
                      (dir / "nghttpd.log").string());
  // The process needs a moment before it listens; a command run earlier would be refused.
  ASSERT_TRUE(PeerProcess::wait_for_tcp(port));
  RequestTabState tab = new_request_tab("t", "T");
  tab.auth.type = AuthType::None;
  tab.url = fmt::format("http://127.0.0.1:{}/hello.txt", port);
  tab.network.http_version = HttpVersionPref::Http2;
  tab.network.timeout_ms = 10000;
  auto snippet = generate_code_snippet(engine, tab);
  ASSERT_TRUE(snippet);
  EXPECT_NE(snippet->curl.find("--http2-prior-knowledge"), std::string::npos);
  const ShellRun run = run_sh(dir.path(), snippet->curl + " \\\n  --silent --write-out '|%{http_version}'");
  EXPECT_EQ(run.status, 0) << run.err;
  // The file ends in a line break and the "|" separates it from the version that curl reports,
  // which is 2.
  EXPECT_EQ(run.out, "hello over h2c\n|2");
}

TEST_F(SnippetRun, GraphqlTabSendsTheChosenOperationAndItsSnippetSendsTheSame) {
  start_capture_peer();
  RequestTabState tab = tab_to("/graphql");
  tab.protocol = RequestProtocol::Graphql;
  tab.method = HttpMethod::Get;  // a GraphQL tab is always sent as a POST
  tab.body = "query A { a }\nquery B($n: Int) { b(n: $n) }";
  tab.graphql_variables = "{\"n\": 2}";
  // The spaces must go: the expected body names the operation "B".
  tab.graphql.operation_name = " B ";
  auto sent = send(tab);
  ASSERT_TRUE(sent) << sent.error().message;
  auto snippet = generate_code_snippet(engine, tab);
  ASSERT_TRUE(snippet) << snippet.error().message;
  const ShellRun run = run_sh(dir.path(), snippet->curl);
  ASSERT_EQ(run.status, 0) << run.err;

  // Both requests are read together here, the engine's first and curl's second, and each must meet
  // the same expectations.
  const Json records = captured();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record["method"], "POST");
    EXPECT_EQ(record["target"], "/graphql");
    EXPECT_EQ(record["content_type"], "application/json");
    EXPECT_EQ(record["headers"]["accept"], "application/graphql-response+json, application/json");
    // Parsed values are compared so that the order of keys and the spacing do not matter.
    EXPECT_EQ(Json::parse(record["body"].get<std::string>()),
              Json::parse(R"({"query":"query A { a }\nquery B($n: Int) { b(n: $n) }","variables":{"n":2},)"
                          R"("operationName":"B"})"));
  }

  tab.body = "subscription S { s }";
  // With a single operation no name is needed to choose it, and the " B " left from above would
  // match nothing in this query.
  tab.graphql.operation_name.clear();
  const std::string subscription = "This operation is a subscription: click Subscribe to run it over WebSocket.";
  auto refused_send = send(tab);
  ASSERT_FALSE(refused_send);
  EXPECT_EQ(refused_send.error().message, subscription);
  auto refused_snippet = generate_code_snippet(engine, tab);
  ASSERT_FALSE(refused_snippet);
  EXPECT_EQ(refused_snippet.error().message, subscription);
  // The records were emptied above, so an empty list proves that neither refused call reached the
  // peer.
  EXPECT_TRUE(captured().empty());
}

TEST(SnippetQuoting, EveryQuotedArgumentRoundTripsThroughTheShell) {
  const std::string texts[] = {
      "", "plain", "it's", "''", "'\\''", "$(echo no) `echo no` $HOME ${x}", "back\\slash\\", "a\nb\r\n",
      "\"double\" and 'single'", "\xC3\xA9\xE2\x9C\x93 \xF0\x9F\x98\x80", "* ? [a] ~ # ; & | < > ( ) { } !",
  };
  testing::TempDir dir;
  for (const auto& text : texts) {
    // The "-" fills $0, so the quoted text arrives as $1 of an inner shell. printf %s adds no line
    // break, and the output goes through a file and not through $(...), which would strip the line
    // breaks at the end of "a\nb\r\n".
    const ShellRun run = run_sh(dir.path(), "sh -c 'printf %s \"$1\"' - " + shell_quote(text));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text) << shell_quote(text);
    // Directly as printf's argument too.
    EXPECT_EQ(run_sh(dir.path(), "printf %s " + shell_quote(text)).out, text);
  }
}

TEST_F(EngineFixture, SnippetSourcesAndABlankGraphqlTab) {
  RequestTabState tab = new_request_tab("t", "T");
  // Nothing is sent in this test; the URL only has to be turned into a command. The unknown
  // variable is reported by name and stays in the URL as literal text, its braces encoded as %7B
  // and %7D.
  tab.url = "http://127.0.0.1:9/{{missing}}";
  tab.auth.type = AuthType::None;
  auto none = generate_code_snippet(engine, tab);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->auth_source, "No Auth");
  EXPECT_EQ(none->network_source, "Request");
  EXPECT_EQ(none->unresolved_variables, std::vector<std::string>{"missing"});
  EXPECT_FALSE(none->auth_warning);
  EXPECT_NE(none->curl.find("'http://127.0.0.1:9/%7B%7Bmissing%7D%7D'"), std::string::npos) << none->curl;

  // The token is left empty. Unlike a send, the snippet is still made: it carries the problem as a
  // warning and has no Authorization header.
  tab.auth.type = AuthType::Bearer;
  tab.network_inherit = true;
  auto warned = generate_code_snippet(engine, tab);
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->auth_source, "Bearer Token");
  EXPECT_EQ(warned->network_source, "Global");
  EXPECT_EQ(warned->auth_warning, "Invalid configuration: Bearer Token is selected but the token is empty");
  EXPECT_EQ(warned->curl.find("Authorization"), std::string::npos);

  // The body is still empty, and for a GraphQL tab that refuses the whole snippet instead of
  // adding a warning.
  tab.protocol = RequestProtocol::Graphql;
  auto graphql = generate_code_snippet(engine, tab);
  ASSERT_FALSE(graphql);
  EXPECT_EQ(graphql.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(graphql.error().message, "Write a query first, e.g. { __typename }");
}

}  // namespace
}  // namespace corvanite::pipeline
