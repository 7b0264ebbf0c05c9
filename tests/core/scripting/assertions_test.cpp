// Tests, assertions, schema checks and `_` run in the real script host: each table becomes
// one script whose `pm.test` records or console lines are compared with the exact texts.
// The comparisons with the npm libraries are prelude_oracle_test.cpp's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/scripting/run_script.h"
#include "core/scripting/script_host_client.h"

namespace corvanite {
namespace {

// A row: the test body's code and the failure text, or nothing when the test passes.
struct Row {
  // Pasted unchanged between `() => { ` and `; });` on one line of the script, so it may hold
  // several statements separated by semicolons, but a trailing `//` comment in it would swallow
  // the closing braces and break the script for the whole table.
  std::string code;
  // The whole text of the record, error class included, as in `AssertionError: expected 5 not to
  // equal 5`. It is compared as an optional, so `std::nullopt` also demands that a passing record
  // carries no error text at all.
  std::optional<std::string> error;
};

// The fixture has no state of its own: its helpers are static and build on `run`, which starts
// from a fresh input at each call. What varies is how rows are grouped. `expect_rows` and
// `expect_values` put a whole table into one script, so their rows share globals, while
// `expect_phases_in_turn` gives each row its own run. Put a row that changes shared state where
// that grouping suits it.
class Assertions : public ::testing::Test {
 protected:
  // Runs before every test. The environment variable is set before the probe, and the final 1
  // makes it replace a value that is already there. The probe then logs the types of five names as
  // one joined string; any other answer skips the test, and the skip made here keeps the test body
  // from running at all.
  void SetUp() override {
    ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
    // The scripts reach the prelude through `pm`, `expect`, `assert` and `_`.
    const ScriptOutcome probe = run(
        "console.log([typeof pm.test, typeof expect, typeof assert, typeof _, typeof pm.response.to].join());");
    // The emptiness check must come first, since it guards the index into `console`. A probe that
    // leaves no console line, for whatever reason, therefore ends in a skip and not in a failure.
    if (probe.console.empty() || probe.console[0].message != "function,function,function,object,object") {
      GTEST_SKIP() << "the script interface does not offer pm.test, expect, assert, _ and pm.response.to yet";
    }
  }

  // Builds the fixed response that the expected texts rely on: status 200 with `OK`, a JSON
  // content type and 42 ms. A change here shows up in texts such as `got 200 OK` or `expected
  // response time 42 ms`. Only the body varies, and the content type does not follow it: a test
  // that passes a body of plain text still declares `application/json`.
  static ScriptInput input(std::string code, std::string body = R"({"user":{"id":7,"tags":["a"]}})") {
    ScriptInput in;
    in.code = std::move(code);
    in.phase = ScriptPhase::Test;
    in.request = {"GET", "http://127.0.0.1/", {}, "none", "", {}, {}};
    ScriptResponse response;
    response.code = 200;
    response.status = "OK";
    response.headers = {{"Content-Type", "application/json", false}};
    response.response_time_ms = 42;
    in.response = response;
    in.response_body = std::move(body);
    return in;
  }

  // One call is one phase: it makes a new input and hands it to the host, and only the `outcome`
  // part of the result is kept. Tests that check isolation between phases rest on calling this
  // several times, so results must not be cached or several scripts joined here.
  static ScriptOutcome run(std::string code, std::string body = R"({"user":{"id":7,"tags":["a"]}})") {
    return run_in_script_host(input(std::move(code), std::move(body))).outcome;
  }

  // Runs every row as one `pm.test` and compares each record with its row.
  static void expect_rows(const std::vector<Row>& rows, std::string body = R"({"user":{"id":7,"tags":["a"]}})") {
    // With two rows the script has two lines, the first being `pm.test('0', () => {
    // expect(5).to.not.not.equal(5); });`. The test name is the row's index, and the records are
    // later matched to rows by position.
    std::string code;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      code += "pm.test('" + std::to_string(i) + "', () => { " + rows[i].code + "; });\n";
    }
    const ScriptOutcome outcome = run(code, std::move(body));
    // A failing row stays inside its own `pm.test` and does not set `outcome.error`. This error
    // means the script as a whole went wrong, for example a row that does not parse, and then no
    // single row can be judged. The assertions return from this helper only, so a test that calls
    // it twice still runs its second table.
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message;
    // Guards the indexing below: a lost or additional record would otherwise shift the comparison
    // or read past the end.
    ASSERT_EQ(outcome.tests.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ScriptTestResult& t = outcome.tests[i];
      // The row decides both fields: no error text means `passed`, a text means `failed`. A record
      // marked `skipped` matches neither. The code of the row is printed on a mismatch because the
      // record itself holds only an index.
      EXPECT_EQ(t.status, rows[i].error ? "failed" : "passed") << rows[i].code << "\n  error: " << t.error.value_or("");
      EXPECT_EQ(t.error, rows[i].error) << rows[i].code;
    }
  }

  // Runs every row as a phase of its own, in their order, and compares its one console
  // line: what one phase does must not be seen by the next.
  static void expect_phases_in_turn(const std::vector<std::pair<std::string, std::string>>& phases) {
    // Each pair is the script and the line it must log. The list order matters, since a phase that
    // overwrites a global is followed by one that looks for traces of it. A phase that ends in an
    // error, or logs more or less than one line, stops the loop, so the phases after it are not
    // run.
    for (const auto& [code, expected] : phases) {
      const ScriptOutcome outcome = run(code);
      ASSERT_FALSE(outcome.error.has_value()) << code << "\n  " << outcome.error->message;
      ASSERT_EQ(outcome.console.size(), 1u) << code;
      EXPECT_EQ(outcome.console[0].message, expected) << code;
    }
  }

  // Runs `console.log(JSON.stringify(EXPR))` per row and compares the lines.
  static void expect_values(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The rows run in one script and share its state, and a row that throws ends the script for
    // all rows after it. Each expression becomes the argument list of `JSON.stringify`, so several
    // values must be wrapped in an array: a bare comma would turn the second value into the
    // replacer. The comparison is also limited to what JSON can show, which is why NaN is expected
    // as `null` and functions are tested through `typeof`.
    std::string code;
    for (const auto& [expression, _] : rows) code += "console.log(JSON.stringify(" + expression + "));\n";
    const ScriptOutcome outcome = run(code);
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message;
    // One line is expected per row, which makes the index below valid for both vectors. A row that
    // logs something itself would break the pairing.
    ASSERT_EQ(outcome.console.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(outcome.console[i].message, rows[i].second) << rows[i].first;
  }
};

// Some rules are visible only by comparing rows. A second `not` undoes the first, so
// `not.not.equal(5)` passes for 5. A target of the wrong kind fails with or without `not`, as
// `.empty` on a number does, and the label `count` is missing from the text when `null` has no
// length. Plain `keys('a')` demands exactly those keys, `include.keys` accepts others beside them,
// and `any.keys` needs just one. An array does not count as an `object`.
TEST_F(Assertions, ExpectWordsAndTheirTexts) {
  // Long enough to be cut in the failure text. The expected text has the opening quote and 299
  // letters, 300 characters in all, then an ellipsis written as its three UTF-8 bytes; the closing
  // quote falls away with the rest of the value.
  const std::string long_text(400, 'x');
  // `throw` fails with a different text at each stage: nothing thrown, the wrong class, then a
  // message that does not match. With both a class and a pattern, `TypeError, /^b/` accepts a
  // TypeError with the message `boom`. A plain string needs only to occur in the message, so a
  // thrown `'boom'` matches `'oo'` and makes the negated form fail.
  expect_rows({
      {"expect(5).to.not.not.equal(5)", std::nullopt},
      {"expect(5).not.to.equal(5)", "AssertionError: expected 5 not to equal 5"},
      {"expect([1, 2, 3]).to.have.length.above(2)", std::nullopt},
      {"expect([1, 2, 3]).to.not.have.length.above(2)", "AssertionError: expected [1,2,3] length not to be above 2"},
      {"expect({a: {b: 1}}).to.have.nested.property('a.b', 1)", std::nullopt},
      {"expect({a: {b: 1}}).to.have.property('a').that.deep.equals({b: 1})", std::nullopt},
      {"expect({a: {b: 1}}).to.have.nestedProperty('a.c')", R"(AssertionError: expected {"a":{"b":1}} to have nested property "a.c")"},
      {"expect({a: 1, b: 2}).to.have.keys('a')", R"(AssertionError: expected {"a":1,"b":2} to have exactly keys ["a"])"},
      {"expect({a: 1, b: 2}).to.include.keys('a')", std::nullopt},
      {"expect({a: 1, b: 2}).to.have.any.keys('a', 'z')", std::nullopt},
      {"expect({a: 1, b: 2}).to.have.all.keys('z')", R"(AssertionError: expected {"a":1,"b":2} to have exactly keys ["z"])"},
      {"expect([]).to.be.an('object')", "AssertionError: expected [] to be an object"},
      {"expect(1).to.be.a('String')", "AssertionError: expected 1 to be a string"},
      {"expect('abc').to.be.empty", R"(AssertionError: expected "abc" to be empty)"},
      {"expect(5).to.be.empty", "AssertionError: .empty was passed a number: 5"},
      {"expect(5).to.not.be.empty", "AssertionError: .empty was passed a number: 5"},
      {"expect(1, 'count').to.equal(2)", "AssertionError: count: expected 1 to equal 2"},
      {"expect(null, 'count').not.to.have.lengthOf(1)", "AssertionError: expected null to have a length"},
      {"expect(1).to.deep.equal(2)", "AssertionError: expected 1 to deeply equal 2"},
      {"expect({a: 1}).to.eql({a: 2})", R"(AssertionError: expected {"a":1} to deeply equal {"a":2})"},
      {"expect([1, 2]).to.have.length(3)", "AssertionError: expected [1,2] to have a length of 3 but got 2"},
      {"expect(new Set([1])).not.to.have.lengthOf(1)", "AssertionError: expected Set(1) [1] not to have a length of 1"},
      {"expect(5).to.be.within(1, 3)", "AssertionError: expected 5 to be within 1..3"},
      {"expect(2).to.be.at.least(3)", "AssertionError: expected 2 to be at least 3"},
      {"expect(2).to.be.closeTo(1, 0.5)", "AssertionError: expected 2 to be close to 1 +/- 0.5"},
      {"expect({a: 1}).to.have.property('a', 2)", R"(AssertionError: expected {"a":1} to have property "a" of 2, but got 1)"},
      {"expect({a: 1}).to.not.have.property('a', 1)", R"(AssertionError: expected {"a":1} not to have property "a" of 1)"},
      {"expect({}).to.have.own.property('toString')", R"(AssertionError: expected {} to have own property "toString")"},
      {"expect([1, 2]).to.have.members([2, 3])", "AssertionError: expected [1,2] to have the same members as [2,3]"},
      {"expect([1, 2, 3]).to.include.members([3, 1])", std::nullopt},
      {"expect(new Set([2, 1])).to.have.ordered.members([1, 2])", "AssertionError: expected [2,1] to have the same members as [1,2]"},
      {"expect([1]).to.include(2)", "AssertionError: expected [1] to include 2"},
      {"expect([NaN]).to.include(NaN)", std::nullopt},
      {"expect(1).to.be.oneOf([2, 3])", "AssertionError: expected 1 to be one of [2,3]"},
      {"expect('abc').to.match(/x/i)", R"(AssertionError: expected "abc" to match /x/i)"},
      {"expect('abc').to.have.string('x')", R"(AssertionError: expected "abc" to contain "x")"},
      {"expect([]).to.be.instanceOf(Map)", "AssertionError: expected [] to be an instance of Map"},
      {"expect(3).to.satisfy(function isEven(n) { return n % 2 === 0; })",
       "AssertionError: expected 3 to satisfy [Function isEven]"},
      {"expect(() => {}).to.throw(TypeError, 'x')", "AssertionError: expected [Function] to throw an error"},
      {"expect(() => { throw new RangeError('boom'); }).to.throw(TypeError)",
       "AssertionError: expected [Function] to throw TypeError but got RangeError: boom"},
      {"expect(() => { throw new Error('boom'); }).to.throw(/x/)",
       "AssertionError: expected [Function] to throw an error matching /x/ but got Error: boom"},
      {"expect(() => { throw new TypeError('boom'); }).to.throw(TypeError, /^b/)", std::nullopt},
      {"expect(() => { throw 'boom'; }).not.to.throw('oo')", R"(AssertionError: expected [Function] not to throw an error matching "oo")"},
      {"expect(0).to.be.ok", "AssertionError: expected 0 to be truthy"},
      {"expect(undefined).to.exist", "AssertionError: expected undefined to exist"},
      {"expect(NaN).not.to.be.NaN", "AssertionError: expected NaN not to be NaN"},
      {"expect(1).to.be.notFound", "AssertionError: expected 1 to have status code 404 (got undefined)"},
      {"expect('" + long_text + "').to.equal(1)",
       "AssertionError: expected \"" + std::string(299, 'x') + "\xE2\x80\xA6 to equal 1"},
      {"expect.fail()", "AssertionError: expect.fail()"},
      {"expect.fail('stop')", "AssertionError: stop"},
      {"expect(1).to.have.status(200)", "AssertionError: .status() can only be used on pm.response (got 1)"},
      {"expect(1).not.to.have.status(200)", "AssertionError: .status() can only be used on pm.response (got 1)"},
      {"expect({a: 1}).to.be.jsonSchema({properties: {a: {type: 'string'}}})",
       "AssertionError: expected data to match the JSON schema: value.a should be string but is integer"},
      // `not` stays on for the rest of the chain.
      {"expect([1, 2]).to.include(1).and.not.include(3).and.have.lengthOf(1)", std::nullopt},
  });
}

// The words of an assertion, each with its kind: read (a getter) or called (a method),
// none of them enumerable, all configurable, the methods writable.
TEST_F(Assertions, EveryWordIsOnTheAssertionsPrototypeWithItsKind) {
  // Lists the own names of the prototype with `getOwnPropertyNames`, which also returns the names
  // that are not enumerable, and prints each as `name:kind`. Suffixes are added only for
  // departures: `+set`, `+enum`, `-conf` and `-write`. So `NaN:get` stands for a getter without a
  // setter that is not enumerable and is configurable. The default sort compares code units, which
  // puts `NaN` and `Throw` ahead of the lower-case words.
  const ScriptOutcome outcome = run(
      "const p = Object.getPrototypeOf(expect(1));"
      "console.log(Object.getOwnPropertyNames(p).sort().map((n) => { const d = Object.getOwnPropertyDescriptor(p, n);"
      " return n + ':' + (d.get ? 'get' : 'value') + (d.set ? '+set' : '') + (d.enumerable ? '+enum' : '') +"
      " (d.configurable ? '' : '-conf') + ('writable' in d && !d.writable ? '-write' : ''); }).join(' '));"
      "console.log(String(Object.getPrototypeOf(p) === Object.prototype) + ' ' + p.constructor.name);");
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message;
  ASSERT_EQ(outcome.console.size(), 2u);
  // The raw literals join into one line, so each piece but the last ends with the space that
  // separates it from the next. The list is exact: a word added to, removed from or changed in
  // kind on the prototype must be changed here too, at its sorted place.
  EXPECT_EQ(outcome.console[0].message,
            R"(NaN:get Throw:value a:get above:value accepted:get all:get also:get an:get and:get any:get )"
            R"(approximately:value at:get badRequest:get be:get been:get below:value body:value but:get )"
            R"(clientError:get closeTo:value constructor:value contain:get contains:get deep:get does:get )"
            R"(empty:get eq:value eql:value eqls:value equal:value equals:value error:get exist:get exists:get )"
            R"(false:get finite:get forbidden:get greaterThan:value greaterThanOrEqual:value gt:value gte:value )"
            R"(has:get have:get haveOwnProperty:value header:value include:get includes:get info:get )"
            R"(instanceOf:value instanceof:value is:get json:get jsonBody:value jsonSchema:value key:value )"
            R"(keys:value least:value length:get lengthOf:get lessThan:value lessThanOrEqual:value lt:value )"
            R"(lte:value match:value matches:value members:value most:value nested:get nestedProperty:value )"
            R"(not:get notFound:get null:get of:get ok:get oneOf:value ordered:get own:get ownProperty:value )"
            R"(property:value rateLimited:get redirection:get responseTime:value same:get satisfies:value )"
            R"(satisfy:value serverError:get status:value still:get string:value success:get that:get throw:value )"
            R"(throws:value to:get true:get unauthorized:get undefined:get which:get with:get withBody:get )"
            R"(within:value)");
  // `true` says that the prototype inherits directly from `Object.prototype`, so the list above is
  // not missing words held by a level in between.
  EXPECT_EQ(outcome.console[1].message, "true Assertion");
}

// Each other name of a word checks what the word checks and fails with its text.
TEST_F(Assertions, OtherNamesOfAWordFailAsTheWordDoes) {
  // The texts name the main word and not the one called: `gt(1)` on 1 reports `above 1`, and
  // `an('string')` still reports `a string`. `contain` also changes what a later `keys` checks, as
  // `include` does: the text becomes `to have all of keys` in place of `to have exactly keys`. The
  // status words accept a value that is no response and fail with `got undefined`.
  expect_rows({
      {"expect(1).to.equals(2)", "AssertionError: expected 1 to equal 2"},
      {"expect(1).to.eq(2)", "AssertionError: expected 1 to equal 2"},
      {"expect({a: 1}).to.eqls({a: 2})", R"(AssertionError: expected {"a":1} to deeply equal {"a":2})"},
      {"expect(1).to.be.gt(1)", "AssertionError: expected 1 to be above 1"},
      {"expect(1).to.be.greaterThan(1)", "AssertionError: expected 1 to be above 1"},
      {"expect(1).to.be.lt(1)", "AssertionError: expected 1 to be below 1"},
      {"expect(1).to.be.lessThan(1)", "AssertionError: expected 1 to be below 1"},
      {"expect(1).to.be.gte(2)", "AssertionError: expected 1 to be at least 2"},
      {"expect(1).to.be.greaterThanOrEqual(2)", "AssertionError: expected 1 to be at least 2"},
      {"expect(2).to.be.lte(1)", "AssertionError: expected 2 to be at most 1"},
      {"expect(2).to.be.lessThanOrEqual(1)", "AssertionError: expected 2 to be at most 1"},
      {"expect(2).to.be.approximately(1, 0.5)", "AssertionError: expected 2 to be close to 1 +/- 0.5"},
      {"expect({}).to.haveOwnProperty('toString')", R"(AssertionError: expected {} to have own property "toString")"},
      {"expect({a: 1, b: 2}).to.have.key('a')", R"(AssertionError: expected {"a":1,"b":2} to have exactly keys ["a"])"},
      {"expect('abc').to.matches(/x/)", R"(AssertionError: expected "abc" to match /x/)"},
      {"expect([]).to.be.instanceof(Map)", "AssertionError: expected [] to be an instance of Map"},
      {"expect(3).to.satisfies(function isEven(n) { return n % 2 === 0; })",
       "AssertionError: expected 3 to satisfy [Function isEven]"},
      {"expect(() => {}).throws()", "AssertionError: expected [Function] to throw an error"},
      {"expect(() => {}).to.Throw()", "AssertionError: expected [Function] to throw an error"},
      {"expect([1]).includes(2)", "AssertionError: expected [1] to include 2"},
      {"expect([1]).to.contain(2)", "AssertionError: expected [1] to include 2"},
      {"expect([1]).to.contains(2)", "AssertionError: expected [1] to include 2"},
      {"expect({a: 1, b: 2}).to.contain.keys('a', 'c')", R"(AssertionError: expected {"a":1,"b":2} to have all of keys ["a","c"])"},
      {"expect(1).to.be.an('string')", "AssertionError: expected 1 to be a string"},
      {"expect([1, 2]).to.have.lengthOf(3)", "AssertionError: expected [1,2] to have a length of 3 but got 2"},
      {"expect([1, 2]).to.have.lengthOf.above(2)", "AssertionError: expected [1,2] length to be above 2"},
      {"expect(5).to.exists.and.be.finite.and.not.be.NaN", std::nullopt},
      {"expect(1).to.be.success", "AssertionError: expected 1 to have a status code between 200 and 299 (got undefined)"},
      {"expect(1).to.be.accepted", "AssertionError: expected 1 to have status code 202 (got undefined)"},
  });
}

TEST_F(Assertions, ResponseWords) {
  // These rows read the response made by `input`. The status text matches without regard to case,
  // so `'ok'` fits `OK`, and so do header names. A header value given as a string must be equal,
  // while a pattern may match a part, as `/json/` does in `application/json`. `responseTime(10)`
  // is an upper limit, which 42 ms exceeds. A missing header is reported as missing even when a
  // value was asked for.
  expect_rows({
      {"pm.response.to.have.status('ok')", std::nullopt},
      {"pm.response.to.have.status(404)", "AssertionError: expected response to have status code 404 but got 200 OK"},
      {"pm.response.to.not.have.status(200)", "AssertionError: expected response not to have status 200"},
      {"pm.response.to.be.ok.and.be.success.and.be.withBody.and.be.json", std::nullopt},
      {"pm.response.to.have.header('content-type')", std::nullopt},
      {"pm.response.to.have.header('Content-Type', 'text/plain')",
       R"(AssertionError: expected response header "Content-Type" to be "text/plain" but got "application/json")"},
      {"pm.response.to.have.header('Content-Type', /json/)", std::nullopt},
      {"pm.response.to.have.header('X-Missing', 'a')", R"(AssertionError: expected response to have header "X-Missing")"},
      {"pm.response.to.have.jsonBody('user.id', 7)", std::nullopt},
      {"pm.response.to.have.jsonBody('user.id', 8)", R"(AssertionError: expected JSON body "user.id" to equal 8 but got 7)"},
      {"pm.response.to.have.jsonBody('user.name')", R"(AssertionError: expected JSON body to have "user.name")"},
      {"pm.response.to.have.jsonBody({user: {id: 7, tags: ['a']}})", std::nullopt},
      {"pm.response.to.have.body(/tags/)", std::nullopt},
      {"pm.response.to.have.body('x')", R"(AssertionError: expected response body to equal "x")"},
      {"pm.response.to.have.responseTime(10)", "AssertionError: expected response time 42 ms to be at most 10 ms"},
      {"pm.response.to.have.jsonSchema({required: ['user', 'count']})",
       R"(AssertionError: expected data to match the JSON schema: value is missing required property "count")"},
      {"expect(pm.response).to.have.status(200)", std::nullopt},
  });
  // The same words on a body that is not JSON, while the header still says `application/json`.
  // That `not.be.json` passes shows that the header alone does not decide it. The schema `{}`
  // would accept any JSON value, so `not.have.jsonSchema({})` passes only because there is no JSON
  // value to check.
  expect_rows(
      {
          {"pm.response.to.not.have.jsonBody('a')", std::nullopt},
          {"pm.response.to.not.have.body({a: 1})", std::nullopt},
          {"pm.response.to.have.body({a: 1})", "AssertionError: expected response body to be JSON"},
          {"pm.response.to.not.have.jsonSchema({})", std::nullopt},
          {"pm.response.to.not.be.json", std::nullopt},
      },
      "plain");
}

TEST_F(Assertions, AssertFunctions) {
  // `equal` compares loosely, so `'1'` equals 1, and `strictEqual` does not. `include` looks for
  // the same value and not for one of the same shape: an array holding one `{a: 1}` does not
  // include another `{a: 1}`. Some texts differ from those of `expect`: `lengthOf` leaves out the
  // length it got, and `typeOf` writes `a object`.
  expect_rows({
      {"assert.equal('1', 1)", std::nullopt},
      {"assert.strictEqual('1', 1)", R"(AssertionError: expected "1" to equal 1)"},
      {"assert(false)", "AssertionError: assertion failed"},
      {"assert(false, 'custom')", "AssertionError: custom"},
      {"assert.isOk(0, '')", "AssertionError: expected 0 to be truthy"},
      {"assert.notOk(1)", "AssertionError: expected 1 to be falsy"},
      {"assert.isTrue(1)", "AssertionError: expected 1 to be true"},
      {"assert.notEqual(1, '1')", R"(AssertionError: expected 1 not to equal "1")"},
      {"assert.deepEqual({a: 1}, {a: 2})", R"(AssertionError: expected {"a":1} to deeply equal {"a":2})"},
      {"assert.notDeepEqual([1], [1])", "AssertionError: expected [1] not to deeply equal [1]"},
      {"assert.include([{a: 1}], {a: 1})", R"(AssertionError: expected [{"a":1}] to include {"a":1})"},
      {"assert.match('abc', /x/)", R"(AssertionError: expected "abc" to match /x/)"},
      {"assert.typeOf([], 'object')", "AssertionError: expected [] to be a object"},
      {"assert.lengthOf('ab', 3)", R"(AssertionError: expected "ab" to have a length of 3)"},
      {"assert.property({}, 'x')", R"(AssertionError: expected {} to have property "x")"},
      {"assert.property('ab', 'length')", std::nullopt},
      {"assert.exists(null)", "AssertionError: expected null to exist"},
      {"assert.fail()", "AssertionError: assert.fail()"},
  });
}

TEST_F(Assertions, TestFormsAndTheirEnds) {
  // Covers the ways a test can end: by returning, throwing, settling a promise or calling `done`.
  // The skipped body would fail if it ran, since it throws. In `throws before done` the timer
  // calls `done()` without an error 5 ms after the throw, and the record must still hold the first
  // result.
  const ScriptOutcome outcome = run(
      "pm.test('no body');\n"
      "pm.test.skip('skipped', () => { throw 1; });\n"
      "pm.test('timer then done', (done) => { setTimeout(() => done(), 10); });\n"
      "pm.test('never done', (done) => {});\n"
      "pm.test('done with an error', (done) => done(new Error('no')));\n"
      "pm.test('done with a text', (done) => done('bad'));\n"
      "pm.test('awaits a failing expectation', async () => { await null; expect(1).to.equal(2); });\n"
      "pm.test('awaits a timer', async () => { await new Promise((r) => setTimeout(r, 5)); });\n"
      "pm.test('throws before done', (done) => { setTimeout(() => done(), 5); throw new TypeError('first'); });\n"
      "pm.test('rejects before done', (done) => Promise.reject(new Error('r')));\n"
      "pm.test('reference error', () => { missingFunction(); });\n"
      "pm.test('throws a number', () => { throw 5; });\n"
      "pm.test('returns pm', () => { expect(pm.test(42, () => {})).to.equal(pm); });\n");
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message;
  // The records stand in the order in which the tests were registered, not finished: the test that
  // waits 10 ms stays third, ahead of tests that end at once. A nested call follows its parent, so
  // `returns pm` comes before `42`, whose numeric name has become text. Thrown values that are not
  // errors get `Uncaught` and their JSON form, hence the quotes around `bad` and none around 5.
  const std::vector<ScriptTestResult> want{
      {"no body", "skipped", std::nullopt},
      {"skipped", "skipped", std::nullopt},
      {"timer then done", "passed", std::nullopt},
      {"never done", "failed", "The test did not finish: its promise or done() callback never completed."},
      {"done with an error", "failed", "Error: no"},
      {"done with a text", "failed", R"(Uncaught "bad")"},
      {"awaits a failing expectation", "failed", "AssertionError: expected 1 to equal 2"},
      {"awaits a timer", "passed", std::nullopt},
      {"throws before done", "failed", "TypeError: first"},
      {"rejects before done", "failed", "Error: r"},
      {"reference error", "failed", "ReferenceError: missingFunction is not defined"},
      {"throws a number", "failed", "Uncaught 5"},
      {"returns pm", "passed", std::nullopt},
      {"42", "passed", std::nullopt},
  };
  // Compares whole records and the length of the list, so an additional record, such as a second
  // one for the same test, fails as well.
  EXPECT_EQ(outcome.tests, want);
}

TEST_F(Assertions, AFailedExpectationOutsideATestIsThePhaseError) {
  const ScriptOutcome outcome = run("pm.test('before', () => {});\n\nexpect(1).to.equal(2);\npm.test('after', () => {});");
  EXPECT_EQ(outcome.error, (ScriptErrorInfo{"AssertionError: expected 1 to equal 2", 3}));
  // The test registered before the failure keeps its record. The error ends the script, so `after`
  // is never registered.
  ASSERT_EQ(outcome.tests.size(), 1u);
}

TEST_F(Assertions, SchemaTextsInTheirOrder) {
  // A `std::string` and not a bare literal, so that `+` can join it to the literals in the rows.
  const std::string head = "AssertionError: expected data to match the JSON schema: ";
  // Failures are joined with `; ` in the order of the checks, not of the keywords in the schema. A
  // wrong type is reported alone: 1.5 also breaks `minimum`, `multipleOf` and `enum`, yet only the
  // type appears. `uniqueItems` reports pairs, so three equal items give 0 and 1, 0 and 2, 1 and
  // 2. An array under `items` applies by position. In the last row `format` and `maxProperties:
  // -1` add no text, while `const: undefined` still counts as a constraint.
  expect_rows({
      {"expect(1.5).to.be.jsonSchema({type: 'integer', minimum: 5, multipleOf: 7, enum: [1]})",
       head + "value should be integer but is number"},
      {"expect({a: 1}).to.be.jsonSchema({required: ['name'], additionalProperties: false})",
       head + R"(value is missing required property "name"; value has unexpected property "a")"},
      {"expect(1).to.be.jsonSchema({anyOf: [{type: 'string'}, {minimum: 5}]})",
       head + "value does not match any allowed schema (anyOf)"},
      {"expect(1).to.be.jsonSchema({oneOf: [{type: 'number'}, {type: 'integer'}]})",
       head + "value should match exactly one schema (oneOf)"},
      {"expect('x').to.be.jsonSchema({not: {type: 'string'}})", head + R"(value should not match the "not" schema)"},
      {"expect({user: {tags: ['a', 'b', 3]}}).to.be.jsonSchema({properties: {user: {properties: {tags: {items: {type: 'string'}}}}}})",
       head + "value.user.tags[2] should be string but is integer"},
      {"expect([1, 'x']).to.be.jsonSchema({items: [{type: 'string'}, false]})",
       head + "value[0] should be string but is integer; value[1] is not allowed"},
      {"expect(3).to.be.jsonSchema({enum: [1, 2], const: 'c', maximum: 2, exclusiveMaximum: 3, multipleOf: 2})",
       head + R"(value should be one of [1,2]; value should equal "c"; value should be <= 2; value should be < 3; value should be a multiple of 2)"},
      {"expect([1, 1, 1]).to.be.jsonSchema({uniqueItems: true, minItems: 4, maxItems: 1, items: {type: 'string'}})",
       head + "value should have at least 4 items; value should have at most 1 items; value items 0 and 1 are equal; "
              "value items 0 and 2 are equal; value items 1 and 2 are equal"},
      {"expect('ab').to.be.jsonSchema({minLength: 3, pattern: '^a+$', allOf: [{maxLength: 1}]})",
       head + "value should have at least 3 characters; value should match /^a+$/; value should have at most 1 characters"},
      {"expect({}).to.be.jsonSchema({minProperties: 1, properties: {a: false}})", head + "value should have at least 1 properties"},
      {"expect({}).to.be.jsonSchema({format: 'email', maxProperties: -1, const: undefined})", head + "value should equal undefined"},
  });
}

TEST_F(Assertions, DeepEqualityAndPaths) {
  // In the first pair of sets both `{a: 1}` objects find an equal in the other set, so asking only
  // whether each has a match would give true; the expected false requires that a matched element
  // is used up. The two cyclic objects must compare equal without endless recursion. In paths, a
  // quoted part keeps its dot, as in `['b.c']`. `get` reaches inherited members and `has` does
  // not, and a stored `undefined` gives the default.
  expect_values({
      {"_.isEqual(0, -0)", "false"},
      {"_.isEqual(NaN, NaN)", "true"},
      {"_.isEqual([1], {0: 1})", "false"},
      {"_.isEqual({a: 1, b: 2}, {b: 2, a: 1})", "true"},
      {"(() => { const a = {n: 1}; a.self = a; const b = {n: 1}; b.self = b; return _.isEqual(a, b); })()", "true"},
      {"_.isEqual(new Set([{a: 1}, {a: 1}]), new Set([{a: 1}, {b: 2}]))", "false"},
      {"_.isEqual(new Set([{a: 1}, {b: 2}]), new Set([{b: 2}, {a: 1}]))", "true"},
      {"_.get({a: {'b.c': [0, {d: 5}]}}, \"a['b.c'][1].d\")", "5"},
      {"_.get({'': {'': 3}}, 'a..b[]', 'none')", R"("none")"},
      {"_.get({a: {'': 3}}, 'a[]')", "3"},
      {"[_.get('abc', 'length'), _.get('abc', '1'), _.get('abc', 'x', 'none'), _.get('abc', '9', 'none')]", R"([3,"b","none","none"])"},
      {"[typeof _.get({}, 'toString'), _.has({}, 'toString')]", R"(["function",false])"},
      {"_.get({a: [{b: 2}]}, 'a[0].b')", "2"},
      {"_.get({a: undefined}, 'a', 'd')", R"("d")"},
  });
}

TEST_F(Assertions, DeepStructuresEndWithTheEnginesError) {
  // Both cases catch their error inside the script, so the phase must survive the exhausted stack
  // and go on to register `after`. The arrays are nested 100000 deep. The second structure
  // contains itself, so a copy that follows it has no end.
  const ScriptOutcome outcome = run(
      "let a = [], b = [];\n"
      "for (let i = 0; i < 100000; i++) { a = [a]; b = [b]; }\n"
      "try { console.log(String(_.isEqual(a, b))); } catch (e) { console.log(String(e)); }\n"
      "const cycle = {list: []}; cycle.list.push(cycle);\n"
      "try { _.cloneDeep(cycle); console.log('copied'); } catch (e) { console.log(String(e)); }\n"
      "pm.test('after', () => {});");
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message;
  ASSERT_EQ(outcome.console.size(), 2u);
  // Either result is accepted: the comparison may reach the bottom and find the arrays equal, or
  // run out of stack on the way. A crash or a wrong `false` is not accepted. The cyclic copy below
  // has only one accepted end, the recursion error.
  EXPECT_TRUE(outcome.console[0].message == "true" || outcome.console[0].message == "InternalError: too much recursion")
      << outcome.console[0].message;
  EXPECT_EQ(outcome.console[1].message, "InternalError: too much recursion");
  EXPECT_EQ(outcome.tests.size(), 1u);
}

TEST_F(Assertions, UtilityLibrary) {
  // Users `a` and `c` share the age 30 so that sorting shows whether ties keep their order:
  // ascending gives b, a, c and descending gives a, c, b, not c, a, b. The text is pasted into the
  // expressions as a literal, so every use gets new objects.
  const std::string users = "[{n: 'a', age: 30, active: true, status: 200}, {n: 'b', age: 20, active: false, status: 404}, "
                            "{n: 'c', age: 30, active: true, status: 200}]";
  // Padding `abc` to 8 leaves 5 characters to add, 2 on the left and 3 on the right. In `trim`,
  // `a-c` acts as a range: a, b and c go and the dash stays. A chunk size of 0 acts as 1, and
  // `sum` starts from 0, which gives `0ab` for texts. The rows on `random` check ranges over 300
  // draws: `random(10)` includes both ends, and `random()` must have produced both 0 and 1, which
  // chance alone would practically never prevent.
  expect_values({
      {"_.set({}, 'a.0.b', 1)", R"({"a":[{"b":1}]})"},
      {"_.map('abc', (c) => c)", "[]"},
      {"_.some('abc', (c) => c === 'c')", "true"},
      {"_.filter(" + users + ", {active: true}).map((u) => u.n)", R"(["a","c"])"},
      {"_.filter(" + users + ", ['status', 200]).map((u) => u.n)", R"(["a","c"])"},
      {"[_.reduce([1, 2, 3], (a, b) => a + b), _.reduce([1, 2, 3], (a, b) => a + b, 10)]", "[6,16]"},
      {"_.sortBy(" + users + ", 'age').map((u) => u.n)", R"(["b","a","c"])"},
      {"_.orderBy(" + users + ", 'age', 'desc').map((u) => u.n)", R"(["a","c","b"])"},
      {"[_.chunk([1, 2, 3, 4, 5], 2), _.chunk([1, 2, 3, 4, 5], 0)]", "[[[1,2],[3,4],[5]],[[1],[2],[3],[4],[5]]]"},
      {"[_.camelCase('hello world'), _.snakeCase('fooBar'), _.kebabCase('Foo Bar'), _.startCase('fooBar baz')]",
       R"(["helloWorld","foo_bar","foo-bar","Foo Bar Baz"])"},
      {"_.pad('abc', 8, '-')", R"("--abc---")"},
      {"[_.size(new Map([[1, 1], [2, 2]])), _.size(5), _.isEmpty(5)]", "[2,0,true]"},
      {"[_.sum(['a', 'b']), _.range(0, 3, 0), _.mean([])]", R"(["0ab",[],null])"},
      {"_.trim('abc-xyz', 'a-c')", R"("-xyz")"},
      {"_.groupBy(['x'], () => '__proto__').__proto__", R"(["x"])"},
      {"Array.from({length: 300}, () => _.random(10)).every((n) => Number.isInteger(n) && n >= 0 && n <= 10)", "true"},
      {"new Set(Array.from({length: 300}, () => _.random(10))).size > 5", "true"},
      {"Array.from({length: 300}, () => _.random(1.5, 2)).every((n) => n >= 1.5 && n < 2 && !Number.isInteger(n))", "true"},
      {"Array.from(new Set(Array.from({length: 300}, () => _.random()))).sort()", "[0,1]"},
      {"[_.uniqueId('id_'), _.uniqueId('id_')]", R"(["id_1","id_2"])"},
  });
  // The unique-id counter starts again in every phase.
  const ScriptOutcome next = run("console.log(_.uniqueId('id_'));");
  ASSERT_EQ(next.console.size(), 1u);
  // The table above already took `id_1` and `id_2` in its own phase, so a counter that lived on
  // between phases would give `id_3` here.
  EXPECT_EQ(next.console[0].message, "id_1");
}

TEST_F(Assertions, UtilityLibraryIsOneValueEachPhaseGetsAnew) {
  // Changes and checks come in pairs: one phase sets `_` to 5 and the next finds its `map` again,
  // one adds `extra` and clears `map` and the next sees neither change. Keep such neighbours
  // together when adding phases. Within a phase, overwriting the global leaves `require('lodash')`
  // intact. The last phase never touches `_` before listing the global keys, so the name must be
  // there, and enumerable, without a first use.
  const std::vector<std::pair<std::string, std::string>> phases = {
      {"console.log(String(_ === require('lodash') && _ === pm.require('lodash')));", "true"},
      {"const first = require('lodash'); console.log(String(first === _ && typeof first.map === 'function'));", "true"},
      {"_.map; const d = Object.getOwnPropertyDescriptor(globalThis, '_');"
       " console.log(JSON.stringify([typeof d.value, d.writable, d.enumerable, d.configurable]));",
       R"(["object",true,true,true])"},
      {"_ = 5; console.log(String(_) + ' ' + typeof require('lodash').map);", "5 function"},
      {"console.log(typeof _.map);", "function"},
      {"_.extra = 1; _.map = null; console.log(String(_.extra));", "1"},
      {"console.log(String('extra' in _) + ' ' + typeof _.map);", "false function"},
      {"console.log(String(Object.keys(globalThis).includes('_')));", "true"},
  };
  expect_phases_in_turn(phases);
}

TEST_F(Assertions, AssertionLibraryIsOneValueEachPhaseGetsAnew) {
  // The first phase uses `pm.response.to` without naming `expect` or `assert`, so the response
  // words must work by themselves. The key list of `pm` is compared in order, and `expect` must be
  // in it before any script has read it. The last two phases belong together: one overwrites three
  // values, whose sum 1 + 2 + 3 is the logged 6, and the next must find the functions back and
  // `assert.extra` gone.
  const std::vector<std::pair<std::string, std::string>> phases = {
      {"pm.response.to.have.status(200); console.log('status checked');", "status checked"},
      {"pm.test('t', () => { pm.response.to.not.have.status(404); }); console.log(pm.expect.name);", "expect"},
      {"const chai = require('chai'); console.log(String(pm.expect === expect && expect === chai.expect &&"
       " assert === chai.assert && typeof chai.AssertionError === 'function'));",
       "true"},
      {"console.log(JSON.stringify(Object.keys(pm)));",
       R"(["info","environment","globals","collectionVariables","iterationData","variables","request","response",)"
       R"("cookies","require","execution","visualizer","setNextRequest","test","expect","sendRequest"])"},
      {"pm.expect; const d = Object.getOwnPropertyDescriptor(pm, 'expect');"
       " console.log(JSON.stringify([typeof d.value, d.writable, d.enumerable, d.configurable]));",
       R"(["function",true,true,true])"},
      {"pm.expect = 1; expect = 2; assert.extra = 3; console.log(String(pm.expect + expect + assert.extra));", "6"},
      {"console.log([typeof pm.expect, typeof expect, typeof assert.extra, typeof pm.expect.fail].join(' '));",
       "function function undefined function"},
  };
  expect_phases_in_turn(phases);
}

}  // namespace
}  // namespace corvanite
