// The pm interface as scripts see it, run in the real script host: variable scopes and
// their checks, templates, the request object (URL, query rows, body modes), the response
// object, the older globals, require, and what the collect document hands back.

#include <gtest/gtest.h>

#include "core/scripting/script_host_client.h"

namespace corvanite {
namespace {

// Each test here fills a ScriptInput through input(), sends it with a script to the real host and
// compares what comes back as text. probe() carries most of the work: it wraps a function body,
// lets the script store the result in the global variable "out", and reads that variable from the
// returned outcome. So every probed row also depends on the globals scope surviving the trip out
// of the host.
class PmInterface : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  // Builds a fresh input per call, so what one table row changes cannot reach the next. Its values
  // are picked to collide or to be odd, and the expected texts in the tables below depend on them:
  // changing one here means updating rows there.
  static ScriptInput input(ScriptPhase phase) {
    ScriptInput in;
    in.phase = phase;
    // The doubled "&" leaves an empty piece that query.all() does not list, and "b" without "=" is
    // listed with an empty value. Once a script adds c=3, the query is written back as
    // "?a=1&b&c=3" with "#frag" still last. The third field of a header marks it disabled, so
    // X-Off starts switched off.
    in.request = {"GET",
                  "http://h.example/p?a=1&&b#frag",
                  {{"Content-Type", "application/json", false}, {"X-Off", "1", true}},
                  "none",
                  "",
                  {},
                  {}};
    in.request_name = "Get item";
    in.request_id = "req-7";
    in.environment_name = "Dev";
    // "shared" stands in both the environment and the local scope, which makes precedence visible:
    // pm.variables gives "from-local" until the local one is unset, and then "from-env".
    in.vars.environment = {{"e", "env"}, {"shared", "from-env"}};
    in.vars.local = {{"shared", "from-local"}};
    in.vars.data = {{"row", "1"}};
    // A response exists only after the request was sent, so the pre-request phase gets none and
    // its scripts see pm.response as undefined.
    if (phase == ScriptPhase::Test) {
      // The 12 comes back as responseTime and the 4 as the body size, which is also the length of
      // "oops". That body is deliberately no JSON, as the failing json() call needs.
      in.response = ScriptResponse{200, "OK", {{"Content-Type", "application/json", false}}, 12, 4, false, {{"sid", "abc"}}};
      in.response_body = "oops";
    }
    return in;
  }

  // Takes the input by value, so setting the code leaves the caller's copy as it was.
  static ScriptOutcome run(ScriptInput in, std::string code) {
    in.code = std::move(code);
    return run_in_script_host(in).outcome;
  }

  //! Runs `body` as a function and gives what it returned (texts as they are, other values
  //! as JSON) or "threw <name>: <message>".
  static std::string probe(ScriptInput in, const std::string& body) {
    // The wrapper's closing brace goes on a line of its own, so a body ending in a // comment
    // cannot swallow it. undefined needs its own branch because JSON.stringify(undefined) gives
    // undefined and not a text.
    const ScriptOutcome outcome = run(std::move(in), R"(
const show = (f) => {
  try {
    const v = f();
    return typeof v === "string" ? v : v === undefined ? "undefined" : JSON.stringify(v);
  } catch (e) {
    return "threw " + e.name + ": " + e.message;
  }
};
globals.out = show(() => {)" + body + "\n});");
    // Exceptions thrown by the body are caught inside show, so an error here comes from around it,
    // for example a body that does not parse. Giving it back as text makes the comparison fail
    // with the reason in view.
    if (outcome.error) return "script error: " + outcome.error->message;
    auto out = outcome.vars.globals.find("out");
    return out == outcome.vars.globals.end() ? "no result" : out->second;
  }
};

TEST_F(PmInterface, ScopesAndTheirChecks) {
  struct Case {
    std::string body;
    std::string expected;
    // Rows that leave this out run with the "Dev" environment active.
    bool without_environment = false;
  };
  // Undefined inside an array becomes null in JSON, so the row that sets 'e' to undefined compares
  // with === in the script itself. It also shows that a local undefined hides the environment's
  // "env": get gives undefined and has gives false. In the replaceIn row the name in "{{ shared
  // }}" is trimmed and replaced, while an unknown name and an empty pair of braces stay as
  // written.
  const std::vector<Case> cases{
      {"return pm.variables.get('shared')", "from-local"},
      {"pm.variables.unset('shared'); return pm.variables.get('shared')", "from-env"},
      {"pm.variables.set('e', undefined); return [pm.variables.get('e') === undefined, pm.variables.has('e')]",
       "[true,false]"},
      {"pm.environment.set('n', 5); pm.environment.set('o', {a: [1]}); pm.environment.set('z', null);"
       "return [environment.n, environment.o, environment.z]",
       R"(["5","{\"a\":[1]}","null"])"},
      {"return [pm.environment.name, pm.globals.name, pm.iterationData.name, pm.collectionVariables.name]",
       R"(["Dev","Globals","Data",null])"},
      {"return [pm.environment.get('e'), pm.environment.has('e')]", "[null,false]", true},
      {"pm.environment.set('x', 1)",
       "threw Error: No environment is active. Pick one in the environment switcher before using "
       "pm.environment.set().",
       true},
      {"postman.clearEnvironmentVariables()",
       "threw Error: No environment is active. Pick one in the environment switcher before using "
       "pm.environment.set().",
       true},
      {"pm.collectionVariables.set('a', 'b')",
       "threw Error: This request is not saved in a collection, so pm.collectionVariables has nowhere to store "
       "values. Save it to a collection, or use pm.variables / pm.environment."},
      {"pm.iterationData.set(' ', 1)",
       "threw TypeError: pm.iterationData.set: the variable name must be a non-empty string (got \" \")"},
      {"pm.iterationData.set('row', 2)", "threw Error: pm.iterationData is read-only"},
      {"pm.variables.set(7, 2)", "threw TypeError: pm.variables.set: the variable name must be a non-empty string (got 7)"},
      {"return pm.variables.replaceIn('{{ shared }}/{{nope}}/{{}}')", "from-local/{{nope}}/{{}}"},
      {"return pm.variables.toObject()", R"({"e":"env","shared":"from-local","row":"1"})"},
      {"return pm.info",
       R"({"eventName":"prerequest","requestName":"Get item","requestId":"req-7","iteration":0,"iterationCount":1})"},
      {"return [typeof pm.response, pm.cookies.count(), pm.execution.location]", R"(["undefined",0,["Get item"]])"},
      {"require('ajv')",
       "threw Error: Module \"ajv\" is not available in Corvanite scripts. Built in: lodash, chai, crypto-js, uuid."},
      {"return require('uuid').v4 === pm.require('uuid').v4", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptInput in = input(ScriptPhase::PreRequest);
    // No active environment means an absent name and no variables, so both are taken away.
    if (c.without_environment) {
      in.environment_name.reset();
      in.vars.environment.clear();
    }
    EXPECT_EQ(probe(in, c.body), c.expected);
  }
}

TEST_F(PmInterface, RequestObject) {
  struct Case {
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"pm.request.headers.add('X-Trace: abc'); return pm.request.headers.get('x-trace')", "abc"},
      {"pm.request.upsertHeader({key: 'X-Off', value: 2}); return pm.request.toJSON().header",
       R"([{"key":"Content-Type","value":"application/json"},{"key":"X-Off","value":"2"}])"},
      {"pm.request.headers.add(null)", "threw TypeError: Expected {key, value}, got null"},
      {"return pm.request.url.query.all()", R"([{"key":"a","value":"1"},{"key":"b","value":""}])"},
      {"pm.request.addQueryParams({key: 'c', value: '3'}); return pm.request.url.toString()",
       "http://h.example/p?a=1&b&c=3#frag"},
      {"pm.request.url = 'http://h/p?a=1#f'; pm.request.removeQueryParams('a'); return String(pm.request.url)",
       "http://h/p#f"},
      {"pm.request.url.update('https://u:p@[::1]:8080/x/y?q=1#z'); const u = pm.request.url;"
       "return [u.getHost(), u.getPath(), u.getPathWithQuery(), u.getQueryString(), u.protocol, u.path]",
       R"(["[::1]","/x/y","/x/y?q=1","q=1","https",["x","y"]])"},
      {"pm.request.url = 'example.com/a?b'; const u = pm.request.url; return [u.getHost(), u.getPath(), u.host]",
       R"(["","example.com/a",[]])"},
      {"pm.request.body.raw = {a: 1}; return [pm.request.body.mode, pm.request.body.raw, pm.request.body.isEmpty()]",
       R"(["raw","{\"a\":1}",false])"},
      {"pm.request.body.mode = 'xml'",
       "threw TypeError: Unknown body mode \"xml\" (use raw, urlencoded, formdata, graphql or none)"},
      {"pm.request.body.urlencoded.add({key: 'k', value: 'v'}); return [pm.request.body.mode, pm.request.body.toJSON()]",
       R"(["urlencoded",{"mode":"urlencoded","raw":""}])"},
      {"pm.request.body = {mode: 'file', raw: '/x'}; return pm.request.body.mode", "file"},
      {"pm.request.method = 'patch'; return [pm.request.method, pm.request.id, pm.request.name]",
       R"(["PATCH","req-7","Get item"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(probe(input(ScriptPhase::PreRequest), c.body), c.expected);
  }
}

TEST_F(PmInterface, ResponseObjectAndOlderGlobals) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // Header names match in any case, cookie names do not: 'content-type' finds its value, while
  // 'SID' misses the cookie "sid" and shows as null in the JSON array.
  const std::vector<Case> cases{
      {"const r = pm.response; return [r.code, r.status, r.reason(), r.responseTime, r.size(), r.text(),"
       "r.headers.get('content-type'), pm.cookies.get('sid'), pm.cookies.get('SID'), r.__corvaniteResponse]",
       R"([200,"OK","OK",12,{"body":4,"header":0,"total":4},"oops","application/json","abc",null,true])"},
      {"return [responseBody, responseCode, responseHeaders, responseTime, postman.getResponseHeader('CONTENT-TYPE')]",
       R"(["oops",{"code":200,"name":"OK","detail":"OK"},{"Content-Type":"application/json"},12,"application/json"])"},
      {"pm.execution.skipRequest()", "threw Error: pm.execution.skipRequest() only works in a pre-request script"},
      {"return pm.info.eventName", "test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(probe(input(ScriptPhase::Test), c.body), c.expected);
  }
  // Only the start and the end of the message are compared, which leaves the parser's detail
  // between the parentheses open. The end quotes the body, so that a script's user sees what
  // arrived instead of JSON.
  const std::string thrown = probe(input(ScriptPhase::Test), "pm.response.json()");
  EXPECT_TRUE(thrown.starts_with("threw SyntaxError: Response body is not valid JSON (")) << thrown;
  EXPECT_TRUE(thrown.ends_with("). It starts with: \"oops\"")) << thrown;
  // Two separately parsed objects are never === in JavaScript, so "true" means the second json()
  // call gave back the object of the first.
  ScriptInput json = input(ScriptPhase::Test);
  json.response_body = R"({"a":[1]})";
  EXPECT_EQ(probe(json, "return pm.response.json() === pm.response.json()"), "true");
}

TEST_F(PmInterface, WhatTheCollectDocumentHandsBack) {
  // This script runs without probe(), because the subject is the outcome's own fields and not a
  // value the script returns.
  const ScriptOutcome outcome = run(input(ScriptPhase::PreRequest), R"(
tests["x"] = false;
tests[2] = 1;
pm.setNextRequest("Login");
postman.setNextRequest(null);
pm.execution.skipRequest();
pm.variables.set("gone", undefined);
pm.request.headers.add({key: "H", value: undefined, disabled: true});
pm.request.body.mode = "file";
)");
  // The text after << is evaluated only when the check fails, so the empty optional is not
  // dereferenced on success.
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  // Integer-like keys come first in a JavaScript object, so "2" precedes "x" although it was
  // assigned later. Any truthy value passes, here 1.
  EXPECT_EQ(outcome.tests, (std::vector<ScriptTestResult>{{"2", "passed", std::nullopt},
                                                          {"x", "failed", "tests[\"x\"] was false"}}));
  // The flag and the value are separate because null is a request of its own: the later call with
  // null replaces "Login" and leaves no name, yet the flag still tells it from a script that never
  // called setNextRequest.
  EXPECT_TRUE(outcome.next_request_set);
  EXPECT_EQ(outcome.next_request, std::nullopt);
  EXPECT_TRUE(outcome.skip_request);
  // A variable set to undefined is missing from the result instead of arriving as an empty text.
  EXPECT_FALSE(outcome.vars.local.contains("gone"));
  // A header value of undefined, by contrast, arrives as an empty text, and the row keeps its
  // disabled mark.
  EXPECT_EQ(outcome.request.headers.back(), (ScriptKv{"H", "", true}));
  // Scripts call this mode "file", the C++ side "binary"; the name is translated on the way back.
  EXPECT_EQ(outcome.request.body_mode, "binary");
}

}  // namespace
}  // namespace corvanite
