// fetch calls run by Node 20 (its own fetch) against a loopback capture peer, and the same
// text pasted: the imported request, sent by the engine to the same peer, carries the
// method, target, headers and body that Node sent. Headers either side adds by itself
// are compared only when the call gave them; JSON bodies are compared as values.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http/mime_essence.h"
#include "core/importers/common/ascii_text.h"
#include "core/util/text.h"
#include "core/importers/paste/paste_dispatch.h"
#include "tests/core/importers/capture_fixture.h"

namespace corvanite::importers {
namespace {

using Json = nlohmann::json;

//! Runs each call of the JSON array in the file named first, in order, as the body of an
//! async function; a call that throws is reported and the next one runs.
constexpr const char* kNodeRunner = R"JS(
const fs = require('fs');
globalThis.window = globalThis;
const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
const realFetch = globalThis.fetch;
let pending = [];
globalThis.fetch = (...args) => {
  const answer = realFetch(...args);
  pending.push(answer.catch(() => {}));
  return answer;
};
(async () => {
  for (const text of JSON.parse(fs.readFileSync(process.argv[2], 'utf8'))) {
    try { await new AsyncFunction(text)(); } catch (e) { console.error(text, e); }
    await Promise.all(pending);
    pending = [];
  }
})();
)JS";

const std::set<std::string, std::less<>> kOwnHeaders = {
    "host",           "user-agent", "accept",     "accept-language", "sec-fetch-mode",
    "accept-encoding", "connection", "content-type", "content-length"};

Json comparable_fetch(const Json& request, const RequestTabState& imported) {
  std::set<std::string> given;
  for (const auto& row : imported.headers) given.insert(ascii_lower(row.key));
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& pair : request["headers"]) {
    const std::string name = ascii_lower(pair[0].get<std::string>());
    // A body's media type counts even where the call names none: only its parameters
    // (charset=UTF-8) are the sender's own.
    if (name == "content-type" && !given.contains(name)) {
      headers.emplace_back(name, mime_essence(pair[1].get<std::string>()));
      continue;
    }
    if (kOwnHeaders.contains(name) && !given.contains(name)) continue;
    headers.emplace_back(name, pair[1].get<std::string>());
  }
  std::sort(headers.begin(), headers.end());
  const std::string body = request["body"].get<std::string>();
  Json parsed = Json::parse(body, nullptr, false);
  return {{"method", request["method"]},
          {"target", request["target"]},
          {"headers", headers},
          {"body", parsed.is_discarded() || body.empty() ? Json(body) : parsed}};
}

class FetchNode : public test::CaptureFixture {};

TEST_F(FetchNode, ImportedCallsSendWhatNodeSent) {
  const std::string node = corvanite::testing::find_program("node");
  if (node.empty()) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> calls = {
      "fetch('BASE/users?a=1&b=x%20y')",
      "await fetch('BASE/items', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Trace': '1' },"
      " body: JSON.stringify({ name: 'Ann', tags: [1, 'two'], n: 1e3 }) })",
      "fetch(\"BASE/api/v1/x?page=2\", {\n  \"headers\": {\n    \"accept\": \"application/json\",\n"
      "    \"accept-language\": \"en-US,en;q=0.9\",\n    \"content-type\": \"application/json\",\n"
      "    \"x-requested-with\": \"XMLHttpRequest\"\n  },\n  \"referrerPolicy\": \"strict-origin-when-cross-origin\",\n"
      "  \"body\": \"{\\\"q\\\":1}\",\n  \"method\": \"PUT\",\n  \"mode\": \"cors\",\n  \"credentials\": \"include\"\n});",
      "fetch('BASE/form', { method: 'POST', body: new URLSearchParams({ a: '1', b: 'x y', c: '\u00e9&=' }) })",
      "fetch('BASE/del', { method: 'DELETE', headers: [['X-A', 'b'], ['X-N', 5]] })",
      "const res = await window.fetch('BASE/w', { method: 'post', body: 'plain text' })",
      "globalThis.fetch('BASE/g', { headers: new Headers({ 'X-Token': 'abc' }) }).then(r => r.text())",
      "fetch('BASE/h', { method: 'HEAD' })",
      "fetch('BASE/o', { method: 'OPTIONS', headers: { Authorization: 'Bearer tok-1' } })",
      "fetch('BASE/j', { method: 'PUT', body: JSON.stringify({ a: '\\u00e9', list: [true, null], nested: { k: -0.5 } }) })",
      "fetch('BASE/s', { method: 'POST', body: 'a=1&b=2' })",
      "fetch('BASE/js', { method: 'POST', body: JSON.stringify({ a: 1, b: [true] }) })",
      "fetch('BASE/e', { method: 'PUT', body: '' })",
      "fetch('BASE/n', { method: 'POST', body: 42 })",
      "let r2 = fetch(`BASE/t?x=${'{'}`.slice(0, 0) || 'BASE/t', {})",
      "fetch('BASE/b', { method: 'POST', headers: { 'Authorization': 'Basic ' + 'x' } })",
  };
  // The last two are not literal values: Node runs them, the importer refuses them.
  const std::string base = fmt::format("http://127.0.0.1:{}", port_);
  Json texts = Json::array();
  for (std::string call : calls) {
    for (std::size_t at = call.find("BASE"); at != std::string::npos; at = call.find("BASE", at)) call.replace(at, 4, base);
    texts.push_back(call);
  }
  std::ofstream(dir / "calls.json") << texts.dump();
  std::ofstream(dir / "runner.js") << kNodeRunner;
  ASSERT_TRUE(corvanite::testing::run_shell(
      fmt::format("'{}' '{}' '{}' 2> '{}'", node, (dir / "runner.js").string(), (dir / "calls.json").string(),
                  (dir / "node.log").string())));
  std::vector<Json> from_node = take_captured();
  std::string targets;
  for (const auto& request : from_node) targets += request["method"].get<std::string>() + " " + request["target"].get<std::string>() + "\n";
  ASSERT_EQ(from_node.size(), calls.size()) << test::slurp(dir / "node.log") << targets;

  std::size_t compared = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string text = texts[i].get<std::string>();
    SCOPED_TRACE(text);
    auto answer = tokenize_pasted_command(text);
    if (i + 2 >= texts.size()) {
      const std::string arguments = text.substr(text.find('(') + 1);
      const std::size_t offset = i + 2 == texts.size() ? arguments.find("${") + 1 : arguments.find(" + ") + 1;
      const std::string message = i + 2 == texts.size() ? "Template strings with ${\u2026} cannot be imported"
                                                        : "Expected '}'";
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().message, fmt::format("{} (fetch call, character {}).", message, offset + 1));
      continue;
    }
    ASSERT_TRUE(answer && *answer) << (answer ? "no result" : answer.error().message);
    const RequestTabState& imported = (*answer)->request;
    auto sent = send(imported);
    ASSERT_TRUE(sent.has_value()) << sent.error().message;
    const std::vector<Json> ours = take_captured();
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(comparable_fetch(ours[0], imported).dump(), comparable_fetch(from_node[i], imported).dump());
    ++compared;
  }
  EXPECT_EQ(compared, calls.size() - 2);
}

}  // namespace
}  // namespace corvanite::importers
