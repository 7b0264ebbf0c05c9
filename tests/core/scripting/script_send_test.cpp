// pm.sendRequest end to end: scripts run in the real script host and send through the
// engine to the built-in test server and loopback servers. The description and the tab it
// becomes, the answers and failures a script sees, and the bounds on a script's sends
// (time, number in flight, chain, collection).

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/scripting/script_host_client.h"
#include "core/pipeline/script_send.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/global_network_settings.h"
#include "core/util/text.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;

// `pushConsole` and `reportAsyncError` as the console part of the prelude defines them,
// for a prelude built without it; then `report`, which logs what one send gave.
constexpr std::string_view kScriptHelpers = R"js(
globalThis.pushConsole ??= (level, values) => console[level](...values);
globalThis.reportAsyncError ??= (e, where) => console.error(e.name + ": " + e.message + " (in " + where + ")");
globalThis.report = async (request) => {
  try {
    const r = await pm.sendRequest(request);
    console.log("fulfilled " + r.code + " " + r.text().length + " " + r.bodyTruncated + " " + r.responseSize);
  } catch (e) {
    console.log(e.name + ": " + e.message);
  }
};
)js";

std::string answer_with(std::string_view body) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                     body.size(), body);
}

//! Answers every request after 300 ms on a thread of its own, counting the requests in
//! progress at once.
class CountingServer : public testing::ThreadServer {
 public:
  CountingServer() {
    start([this] {
      for (;;) {
        auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
        boost::system::error_code ec;
        if (!accept(*socket, ec)) return;
        if (ec) continue;
        connections_.emplace_back([this, socket] { answer(*socket); });
      }
    });
  }
  ~CountingServer() {
    stop();
    for (auto& connection : connections_) connection.join();
  }

  std::size_t most_at_once() {
    std::size_t out = 0;
    update([&] { out = most_; });
    return out;
  }

 private:
  void answer(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    std::string request;
    boost::asio::read_until(socket, boost::asio::dynamic_buffer(request), "\r\n\r\n", ec);
    update([&] { most_ = std::max(most_, ++active_); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    update([&] { --active_; });
    boost::asio::write(socket, boost::asio::buffer(answer_with("{}")), ec);
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
  }

  std::vector<std::thread> connections_;
  std::size_t active_ = 0;
  std::size_t most_ = 0;
};

class ScriptSend : public testing::EngineFixture {
 protected:
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", echo_.port(), path); }

  std::shared_ptr<ScriptRequestSender> sender(std::vector<std::string> chain = {"req-running"},
                                              std::optional<std::string> collection = std::nullopt) {
    return ScriptRequestSender::create(engine, default_exec_scope(), std::move(chain), std::move(collection));
  }

  static ScriptOutcome run(std::string_view code, std::shared_ptr<ScriptRequestSender> with,
                           std::uint64_t limit_ms = 5000) {
    ScriptInput input;
    input.code = std::string(kScriptHelpers) + std::string(code);
    input.phase = ScriptPhase::Test;
    input.request = {"GET", "http://127.0.0.1/running", {}, "none", "", {}, {}};
    input.time_limit_ms = limit_ms;
    return run_in_script_host(input, nullptr, with ? with->as_send_function() : ScriptSendFunction{}).outcome;
  }

  static std::vector<std::string> lines(const ScriptOutcome& outcome) {
    std::vector<std::string> out;
    for (const auto& line : outcome.console) out.push_back(line.level + " " + line.message);
    return out;
  }

  //! Collections "A" (col-a, requests req-a and req-self) and "B" (col-b, request req-b
  //! sent with B's bearer token), all pointing at the echo server.
  void add_collections() {
    const auto root = dir.path() / "collections";
    testing::write_file(root / "a" / "collection.yaml", "id: col-a\nname: A\n");
    testing::write_file(root / "a" / "a.yaml", fmt::format("id: req-a\nname: A\nurl: '{}'\n", url("/a")));
    testing::write_file(root / "b" / "collection.yaml", "id: col-b\nname: B\n");
    testing::write_file(root / "b" / "b.yaml",
                        fmt::format("id: req-b\nname: B\nurl: '{}'\nauth:\n  type: bearer\n  bearer:\n    token: b-secret\n",
                                    url("/b")));
    ASSERT_TRUE(register_collection(*engine.collections, "col-a", "ws-default", "A", root / "a", CollectionFormat::Yaml));
    ASSERT_TRUE(register_collection(*engine.collections, "col-b", "ws-default", "B", root / "b", CollectionFormat::Yaml));
  }

  LoopbackServer echo_{ServerMode::Respond, answer_with(R"({"x":"fromA"})")};
};

TEST(ScriptSendTab, DescriptionsBecomeTabs) {
  SendSpec spec;
  spec.url = "{{base}}/x";
  spec.method = "delete";
  spec.headers = {{"  ", "blank key", false}, {"X-Off", "1", true}, {" X-On ", " v ", false}};
  spec.body_mode = "raw";
  spec.body = " [1, 2] ";
  const RequestTabState tab = script_send_tab(spec);
  EXPECT_TRUE(tab.id.starts_with("script-"));
  EXPECT_EQ(tab.id.size(), 7u + 36u);
  EXPECT_NE(script_send_tab(spec).id, tab.id);
  EXPECT_EQ(tab.name, "pm.sendRequest");
  EXPECT_EQ(tab.method, HttpMethod::Delete);
  EXPECT_EQ(tab.url, "{{base}}/x");
  ASSERT_EQ(tab.headers.size(), 2u);
  EXPECT_EQ(std::tie(tab.headers[0].key, tab.headers[0].value, tab.headers[0].enabled),
            std::make_tuple(std::string("X-Off"), std::string("1"), false));
  EXPECT_EQ(std::tie(tab.headers[1].key, tab.headers[1].value, tab.headers[1].enabled),
            std::make_tuple(std::string(" X-On "), std::string(" v "), true));
  EXPECT_EQ(tab.auth.type, AuthType::None);
  EXPECT_EQ(tab.body_mode, BodyMode::Raw);
  EXPECT_EQ(tab.raw_language, RawBodyLanguage::Json);
  EXPECT_FALSE(tab.collection_id.has_value());

  struct Case {
    std::string method, body_mode, body;
    HttpMethod sent_method;
    BodyMode sent_mode;
    RawBodyLanguage language;
  };
  for (const Case& c : {Case{"TRACE", "raw", "a=1", HttpMethod::Get, BodyMode::Raw, RawBodyLanguage::Text},
                        Case{" post ", "raw", "{\"a\":", HttpMethod::Post, BodyMode::Raw, RawBodyLanguage::Text},
                        Case{"Patch", "url_encoded", "ignored", HttpMethod::Patch, BodyMode::UrlEncoded, RawBodyLanguage::Json},
                        Case{"GET", "formdata", "ignored", HttpMethod::Get, BodyMode::None, RawBodyLanguage::Json}}) {
    SendSpec other{"http://x/", c.method, {}, c.body_mode, c.body, {{"a", "1", false}, {" ", "2", false}}, {}};
    const RequestTabState sent = script_send_tab(other);
    EXPECT_EQ(sent.method, c.sent_method) << c.method;
    EXPECT_EQ(sent.body_mode, c.sent_mode) << c.body_mode;
    EXPECT_EQ(sent.raw_language, c.language) << c.body;
    EXPECT_EQ(sent.body, c.sent_mode == BodyMode::Raw ? c.body : "") << c.body_mode;
    EXPECT_EQ(sent.url_encoded.size(), c.sent_mode == BodyMode::UrlEncoded ? 1u : 0u) << c.body_mode;
  }
}

TEST(ScriptSendTab, NetworkOfAScriptsSendIsBounded) {
  NetworkSettings none;
  none.timeout_ms = 0;
  EXPECT_EQ(script_send_network(none).timeout_ms, kScriptSendTimeoutMs);
  NetworkSettings short_one;
  short_one.timeout_ms = 500;
  EXPECT_EQ(script_send_network(short_one).timeout_ms, 500u);
}

TEST_F(ScriptSend, DescriptionsTheHostCannotReadAreAnswered) {
  auto with = sender();
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"url":"http://x/"})", "pm.sendRequest: bad request: missing field `method`"},
           {R"({"url":"a","url":"b","method":"GET"})", "pm.sendRequest: bad request: duplicate field `url`"},
           {R"({"url":"a","method":"GET","headers":[{"value":"1"}]})", "pm.sendRequest: bad request: missing field `key`"},
           {"[", "pm.sendRequest: bad request: "},
       }) {
    std::promise<std::string> answered;
    with->send(text, [&answered](std::string answer) { answered.set_value(std::move(answer)); });
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto answer = nlohmann::json::parse(future.get());
    EXPECT_TRUE(answer.at("error").get<std::string>().starts_with(error)) << text << " -> " << answer.dump();
  }
}

TEST_F(ScriptSend, RequestsReachTheEchoAsDescribed) {
  struct Case {
    std::string request;  // JavaScript
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::vector<std::string> console;
  };
  const std::string u = url("");
  const std::vector<Case> cases{
      {fmt::format("'{}/plain'", u), {"GET /plain HTTP/1.1\r\n"}, {"content-type:"}, {}},
      {fmt::format("{{url: '{}/m', method: 'delete'}}", u), {"DELETE /m HTTP/1.1\r\n"}, {}, {}},
      {fmt::format("{{url: '{}/t', method: 'TRACE'}}", u), {"GET /t HTTP/1.1\r\n"}, {}, {}},
      {fmt::format("{{url: {{raw: '{}/raw-url'}}}}", u), {"GET /raw-url HTTP/1.1\r\n"}, {}, {}},
      {fmt::format("{{url: '{}/h', header: [{{key: '  ', value: 'blank'}}, {{key: 'X-Off', value: '1', disabled: true}}, "
                   "'X-On: yes']}}",
                   u),
       {"\r\nx-on: yes\r\n"},
       {"x-off", "blank"},
       {}},
      {fmt::format("{{url: '{}/lines', headers: 'X-A: 1\\r\\n\\nX-B:2'}}", u), {"\r\nx-a: 1\r\n", "\r\nx-b: 2\r\n"}, {}, {}},
      {fmt::format("{{url: '{}/obj', header: {{'X-N': 5, 'X-O': {{a: 1}}, 'X-U': undefined}}}}", u),
       {"\r\nx-n: 5\r\n", "\r\nx-o: {\"a\":1}\r\n", "\r\nx-u:"},
       {},
       {}},
      {fmt::format("{{url: '{}/json', method: 'post', body: {{mode: 'raw', raw: {{a: [1]}}}}}}", u),
       {"POST /json HTTP/1.1\r\n", "\r\ncontent-type: application/json\r\n", "\r\n\r\n{\"a\":[1]}"},
       {},
       {}},
      {fmt::format("{{url: '{}/text', method: 'POST', body: 'a=1'}}", u),
       {"\r\ncontent-type: text/plain", "\r\n\r\na=1"},
       {},
       {}},
      {fmt::format("{{url: '{}/form', method: 'POST', body: {{mode: 'formdata', formdata: [{{key: 'a', value: '1'}}, "
                   "'b: 2']}}}}",
                   u),
       {"\r\ncontent-type: application/x-www-form-urlencoded\r\n", "\r\n\r\na=1&b=2"},
       {},
       {"warn pm.sendRequest: formdata bodies are sent as urlencoded"}},
      {fmt::format("{{url: '{}/gql', method: 'POST', body: {{mode: 'graphql', graphql: {{query: '{{ a }}'}}}}}}", u),
       {"\r\ncontent-type: application/json\r\n", "\r\n\r\n{\"query\":\"{ a }\"}"},
       {},
       {}},
      // Nothing of another collection's secrets or of the script's own auth gets in.
      {fmt::format("{{url: '{}/secret', header: {{'X-Secret': '$keychain:col-b-token'}}, auth: {{type: 'bearer', "
                   "bearer: [{{key: 'token', value: 't'}}]}}}}",
                   u),
       {"\r\nx-secret: $keychain:col-b-token\r\n"},
       {"authorization:"},
       {}},
  };
  auto with = sender();
  std::size_t sent = 0;
  for (const auto& c : cases) {
    const ScriptOutcome outcome = run("await report(" + c.request + ");", with);
    ASSERT_EQ(lines(outcome).back(), "log fulfilled 200 13 false 13") << c.request;
    ASSERT_TRUE(echo_.wait_for_requests(++sent));
    const std::string request = ascii_lower(echo_.requests().back());
    for (const auto& text : c.present) EXPECT_NE(request.find(ascii_lower(text)), std::string::npos) << c.request << "\n" << request;
    for (const auto& text : c.absent) EXPECT_EQ(request.find(text), std::string::npos) << c.request << "\n" << request;
    std::vector<std::string> console = lines(outcome);
    console.pop_back();
    EXPECT_EQ(console, c.console) << c.request;
  }
}

TEST_F(ScriptSend, FailuresRejectWithTheirTexts) {
  std::uint16_t dead_port = 0;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    dead_port = probe.local_endpoint().port();
  }
  struct Case {
    std::string request;
    std::string line;
    bool with_sender = true;
  };
  const std::vector<Case> cases{
      {"{url: ''}", "log TypeError: pm.sendRequest: the request needs a url"},
      {"{method: 'GET'}", "log TypeError: pm.sendRequest: the request needs a url"},
      {"42", "log TypeError: pm.sendRequest expects a URL or a request object, got 42"},
      {"{url: 'http://x/', header: [null]}", "log TypeError: Expected {key, value}, got null"},
      {"'  '", "log Error: Invalid configuration: Request URL cannot be empty"},
      {fmt::format("'http://127.0.0.1:{}/'", dead_port), "log Error: Network / HTTP engine error: "},
      {"'corvanite://debug/fast-ok?status=404'", "log fulfilled 404 "},
      {"'http://x/'", "log Error: pm.sendRequest is not available here", false},
  };
  for (const auto& c : cases) {
    const ScriptOutcome outcome = run("await report(" + c.request + ");", c.with_sender ? sender() : nullptr);
    ASSERT_FALSE(outcome.console.empty()) << c.request;
    EXPECT_TRUE(lines(outcome).back().starts_with(c.line)) << c.request << " -> " << lines(outcome).back();
    EXPECT_FALSE(outcome.error.has_value()) << c.request << " -> " << outcome.error->message;
  }
  EXPECT_TRUE(echo_.requests().empty());

  // The callback form gets (error, null) or (null, response) and the same promise; a
  // callback that throws is reported while the promise still fulfils.
  const ScriptOutcome outcome = run(
      fmt::format("const failed = pm.sendRequest('http://127.0.0.1:{}/', (e, r) => console.log('cb', e instanceof Error, r));\n"
                  "await failed.catch((e) => console.log('promise', e.message.startsWith('Network / HTTP engine error: ')));\n"
                  "const r = await pm.sendRequest('corvanite://debug/fast-ok', (e, res) => {{ throw new Error('boom ' + res.code); }});\n"
                  "console.log('fulfilled', r.code);",
                  dead_port),
      sender());
  EXPECT_EQ(lines(outcome), (std::vector<std::string>{"log cb true null", "log promise true",
                                                      "error Error: boom 200 (in pm.sendRequest callback)",
                                                      "log fulfilled 200"}));
}

TEST_F(ScriptSend, AnswersFromTheTestServer) {
  // The body handed over is the result's own, cut to its first 10 MiB. Reading 12 MiB
  // into the script takes a while in a sanitizer's build.
  const ScriptOutcome big = run("await report('corvanite://debug/huge-json?size_kb=12288');", sender(), 60000);
  ASSERT_FALSE(big.console.empty()) << (big.error ? big.error->message : "no error");
  unsigned code = 0;
  std::size_t text_length = 0, size = 0;
  char truncated[8] = {};
  ASSERT_EQ(std::sscanf(big.console.back().message.c_str(), "fulfilled %u %zu %7s %zu", &code, &text_length, truncated, &size), 4)
      << big.console.back().message;
  EXPECT_EQ(code, 200u);
  EXPECT_EQ(text_length, 10485760u);
  EXPECT_STREQ(truncated, "true");
  EXPECT_GT(size, 10485760u);

  // Waiting on a send does not count against the script's limit (an answer after 8 s under
  // 5000 ms), the script's timers go on meanwhile, and the duration is wall time.
  const ScriptOutcome slow = run("setTimeout(() => console.log('timer'), 50);\n"
                                 "await report('corvanite://debug/fast-ok?delay_ms=8000');",
                                 sender(), 5000);
  EXPECT_FALSE(slow.timed_out);
  EXPECT_FALSE(slow.error.has_value()) << slow.error->message;
  ASSERT_EQ(slow.console.size(), 2u);
  EXPECT_EQ(lines(slow)[0], "log timer");
  EXPECT_TRUE(lines(slow)[1].starts_with("log fulfilled 200 ")) << lines(slow)[1];
  EXPECT_GE(slow.duration_ms, 8000u);

  // The script's own time still counts while no send is in flight: a loop after the slow
  // answer ends at the limit.
  const ScriptOutcome then_loop = run("await report('corvanite://debug/fast-ok?delay_ms=1500');\nfor (;;) {}",
                                      sender(), 1000);
  EXPECT_TRUE(then_loop.timed_out);
  ASSERT_TRUE(then_loop.error.has_value());
  EXPECT_EQ(then_loop.error->message, script_timeout_message(1000));
  EXPECT_GE(then_loop.duration_ms, 2500u);
}

// A busy loop stops at the limit while a send is in flight: right after the send, and in
// the callback of an earlier send that started another. The server reads each request and
// never answers, so the send stays in flight for the whole run; a run bound of 30 s in place
// of the engine's 10 minutes would end a loop that the limit missed.
TEST_F(ScriptSend, ABusyLoopBesideASendInFlightStopsAtTheLimit) {
  const std::string scripts[] = {
      "pm.sendRequest(SLOW, () => {});\nfor (;;) {}",
      "pm.sendRequest('corvanite://debug/fast-ok', () => {\n  pm.sendRequest(SLOW, () => {});\n  for (;;) {}\n});",
  };
  for (std::string code : scripts) {
    SCOPED_TRACE(code);
    LoopbackServer late{ServerMode::ReadThenHang};
    code.replace(code.find("SLOW"), 4, fmt::format("'http://127.0.0.1:{}/late'", late.port()));
    ScriptInput input;
    input.code = std::string(kScriptHelpers) + code;
    input.phase = ScriptPhase::Test;
    input.request = {"GET", "http://127.0.0.1/running", {}, "none", "", {}, {}};
    input.time_limit_ms = 1000;
    const auto sending = sender();
    const ScriptOutcome outcome =
        run_in_script_host(input, nullptr, sending->as_send_function(), std::chrono::seconds(30)).outcome;
    sending->stop_sends();
    EXPECT_TRUE(late.wait_for_requests(1));
    EXPECT_TRUE(outcome.timed_out);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->message, script_timeout_message(1000));
    EXPECT_LT(outcome.duration_ms, 20'000u);
  }
}

TEST_F(ScriptSend, ARunIsBoundedInWallTimeWaitsIncluded) {
  // A bound of 1500 ms in place of the engine's 10 minutes; the host is killed at it.
  ScriptInput input;
  input.code = std::string(kScriptHelpers) + "setTimeout(() => console.log('timer'), 50);\n"
                                             "for (;;) await report('corvanite://debug/fast-ok?delay_ms=200');";
  input.phase = ScriptPhase::Test;
  input.request = {"GET", "http://127.0.0.1/running", {}, "none", "", {}, {}};
  input.time_limit_ms = 1000;
  const auto looping = sender();
  const auto started = std::chrono::steady_clock::now();
  const ScriptOutcome outcome =
      run_in_script_host(input, nullptr, looping->as_send_function(), std::chrono::milliseconds(1500)).outcome;
  looping->stop_sends();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  EXPECT_TRUE(outcome.timed_out);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_EQ(outcome.error->message,
            "Script stopped after 1500 ms in all, the longest a script may run (time spent waiting for "
            "pm.sendRequest responses included).");
  EXPECT_FALSE(outcome.error->line.has_value());
  EXPECT_GE(outcome.duration_ms, 1500u);
  // The request and variables are the input's: nothing of a stopped run is kept.
  EXPECT_EQ(outcome.request, input.request);
}

TEST_F(ScriptSend, SendsAreBoundedInTimeAndNumber) {
  NetworkSettings global;
  global.timeout_ms = 500;
  ASSERT_TRUE(set_global_network_settings(engine.storage, global));
  const ScriptOutcome streamed = run("await report('corvanite://debug/sse?count=0');", sender());
  EXPECT_EQ(lines(streamed).back(), "log Error: Network / HTTP engine error: Request timed out after 500 ms");

  CountingServer counting;
  const ScriptOutcome many = run(
      fmt::format("const sends = [];\n"
                  "for (let i = 0; i < 20; i++) sends.push(pm.sendRequest('http://127.0.0.1:{}/n' + i));\n"
                  "const codes = (await Promise.all(sends)).map((r) => r.code);\n"
                  "console.log(codes.filter((c) => c === 200).length);",
                  counting.port()),
      sender());
  EXPECT_FALSE(many.error.has_value()) << many.error->message;
  EXPECT_EQ(lines(many), std::vector<std::string>{"log 20"});
  EXPECT_LE(counting.most_at_once(), kMaxScriptSendsInFlight);
}

TEST_F(ScriptSend, SendsStayWithinTheirChainAndCollection) {
  add_collections();
  const auto chain_ref = [](std::string_view id) { return fmt::format(R"({{{{$chain("{}", "body", "$.x", "always")}}}})", id); };

  // A send that would run the request whose script sends it again is a loop.
  const ScriptOutcome loop = run(fmt::format("await report('{}/loop?v={}');", url(""), chain_ref("req-a")), sender({"req-a"}, "col-a"));
  EXPECT_TRUE(lines(loop).back().starts_with("log Error: Invalid configuration: Chained requests form a loop: A \u2192 script-"))
      << lines(loop).back();
  EXPECT_TRUE(lines(loop).back().ends_with("\u2192 A. Set one of these chained values to \"Use last response\" or remove it."))
      << lines(loop).back();

  // So is a send nested deeper than eight.
  const ScriptOutcome deep =
      run(fmt::format("await report('{}/deep');", url("")), sender({"1", "2", "3", "4", "5", "6", "7", "8"}, "col-a"));
  EXPECT_TRUE(lines(deep).back().starts_with("log Error: Invalid configuration: Chained requests form a loop: 1 \u2192 2"))
      << lines(deep).back();
  EXPECT_TRUE(echo_.requests().empty());

  // Chained values come from the script's own collection only.
  const ScriptOutcome confined = run(fmt::format("await report({{url: '{}/confined', header: {{'X-A': '{}', 'X-B': '{}'}}}});",
                                                 url(""), chain_ref("req-a"), chain_ref("req-b")),
                                     sender({"req-running"}, "col-a"));
  EXPECT_EQ(lines(confined).back(), "log fulfilled 200 13 false 13");
  const auto requests = echo_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET /a HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("GET /confined HTTP/1.1\r\n")) << requests[1];
  const std::string sent = ascii_lower(requests[1]);
  EXPECT_NE(sent.find("\r\nx-a: froma\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find(ascii_lower("\r\nx-b: " + chain_ref("req-b") + "\r\n")), std::string::npos) << sent;
  for (const auto& request : requests) EXPECT_EQ(request.find("b-secret"), std::string::npos) << request;
}

}  // namespace
}  // namespace corvanite
