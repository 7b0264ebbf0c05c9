// The prelude's helpers in the real script host: value formatting and error records,
// console limits, timers over the host's sleeps, `crypto` and `CryptoJS` (compared with
// openssl and with crypto-js from tests/oracles).

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/scripting/script_host_client.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::shell_output;

// Pieces of JavaScript go through the script host, and what comes back as console entries and an
// error record is checked against literals, openssl or crypto-js under node. The path is the same
// throughout: a code string goes into `run`, which returns the outcome, and `messages` reduces
// that to text when the levels do not matter. `values_of` sits on top of both and folds a list of
// expressions into a single run, so its results are matched to the inputs by position. Tests share
// no script state, only the environment variable that `SetUp` sets.
class ScriptHelpers : public ::testing::Test {
 protected:
  // The final 1 makes setenv replace an inherited value, so the tests use the host path compiled
  // into this binary and not one from the developer's shell.
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  // Runs the code in the Test phase and keeps only the outcome; input fields not set here keep
  // their defaults. Tests that loop for long or expect a wait to end early pass their own limit.
  static ScriptOutcome run(std::string code, std::uint64_t time_limit_ms = 5000) {
    ScriptInput in;
    in.code = std::move(code);
    in.phase = ScriptPhase::Test;
    in.time_limit_ms = time_limit_ms;
    return run_in_script_host(in).outcome;
  }

  // Drops the level of each entry. Tests where log, warn or error matters compare
  // `outcome.console` itself.
  static std::vector<std::string> messages(const ScriptOutcome& outcome) {
    std::vector<std::string> out;
    for (const auto& line : outcome.console) out.push_back(line.message);
    return out;
  }

  //! Each expression's text form (String of its value), or "threw " and the error, one
  //! console line each, from one run.
  static std::vector<std::string> values_of(const std::vector<std::string>& expressions) {
    // Each expression gets its own try, so one that throws still yields exactly one line and the
    // later ones keep their index. The text is pasted inside String(...), so statements have to be
    // wrapped in a function that is called at once.
    std::string code;
    for (const auto& e : expressions) {
      code += "try { console.log(String(" + e + ")); } catch (e) { console.log('threw ' + e.name + ': ' + e.message); }\n";
    }
    const ScriptOutcome outcome = run(code);
    // A try cannot catch a syntax error: one malformed expression stops the whole script from
    // compiling and shows up here. The streamed message is evaluated only when the check fails, so
    // the empty optional is not dereferenced on success.
    EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
    return messages(outcome);
  }
};

TEST_F(ScriptHelpers, CryptoMembersOverTheHostFunctions) {
  struct Case {
    std::string expression, value;
  };
  // This is the text of a JavaScript regex literal, pasted in front of `.test(...)`. It pins the
  // version digit to 4 and the variant digit to 8, 9, a or b.
  const std::string uuid_form = "/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/";
  const std::vector<Case> cases{
      {"crypto.hexDecode(' 4a ')", "J"},
      {"crypto.base64('hi')", "aGk="},
      {"crypto.base64Encode('hi')", "aGk="},
      {"crypto.base64UrlEncode('hi')", "aGk"},
      {"crypto.base64Decode('aGk')", "hi"},
      {"crypto.base64UrlDecode('aGk=')", "hi"},
      {"crypto.hexDecode('ff')", "\uFFFD"},
      {"crypto.hexEncode('a\\u0000b')", "610062"},  // a NUL character does not end the text
      {"crypto.hexEncode('\\ud800')", "efbfbd"},    // nor does a lone surrogate break it
      {"crypto.hexDecode('abc')", "threw Error: invalid hex: Odd number of digits"},
      {"crypto.hexDecode('abcdgf')", "threw Error: invalid hex: Invalid character 'g' at position 4"},
      {"crypto.base64UrlDecode('+a')", "threw Error: invalid base64url: Invalid symbol 43, offset 0."},
      {"crypto.base64Decode('aGl=')", "threw Error: invalid base64: Invalid last symbol 108, offset 2."},
      {"crypto.sha256('abc')", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"crypto.sha256('abc', 'hex')", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"crypto.md5(123)", "202cb962ac59075b964b07152d234b70"},
      {"crypto.hmacSha256('what do ya want for nothing?', 'Jefe')",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"crypto.hmacMd5('', '', 'base64')", "dOb3KYqcLRaJNfWMAButiA=="},
      {"crypto.sha1(crypto.hexDecode('61'), 'utf8') === crypto.hexDecode(crypto.sha1('a'))", "true"},
      {"crypto.randomHex(0).length", "32"},
      {"crypto.randomHex().length", "32"},
      {"crypto.randomHex(20).length", "40"},
      {"crypto.randomHex(5000).length", "2048"},
      {"/^[0-9a-f]*$/.test(crypto.randomHex(64))", "true"},
      {uuid_form + ".test(crypto.uuid()) && " + uuid_form + ".test(crypto.randomUUID())", "true"},
      {"CryptoJS.lib.WordArray.random(20).sigBytes", "20"},
      {"CryptoJS.lib.WordArray.random(0).toString().length", "2"},
      {"CryptoJS.lib.WordArray.random(1e9).toString().length", "2048"},
      {"CryptoJS.lib.WordArray.random(NaN).sigBytes", "0"},
      {"CryptoJS.SHA256(CryptoJS.enc.Hex.parse('616263')).toString() === CryptoJS.SHA256('abc').toString()", "true"},
      {"(() => { const a = CryptoJS.enc.Utf8.parse('ab'); const b = a.concat(CryptoJS.enc.Hex.parse('63'));"
       " return [a, b, b.sigBytes].join(' '); })()",
       "6162 616263 3"},
      {"CryptoJS.lib.WordArray.create().sigBytes", "0"},
      {"CryptoJS.lib.WordArray.create('00ff').toString(CryptoJS.enc.Base64)", "AP8="},
      {"CryptoJS.enc.Latin1 === CryptoJS.enc.Utf8", "true"},
      {"CryptoJS.enc.Base64.stringify(CryptoJS.enc.Hex.parse('ABC'))", "threw Error: invalid hex: Odd number of digits"},
  };
  std::vector<std::string> expressions, expected;
  for (const auto& c : cases) {
    expressions.push_back(c.expression);
    expected.push_back(c.value);
  }
  const auto got = values_of(expressions);
  // Stops here on a count mismatch, as the loop below would otherwise index past the end or
  // compare shifted pairs.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << expressions[i];
}

TEST_F(ScriptHelpers, Sha256InBase64EqualsOpenssl) {
  const auto got = values_of({"crypto.sha256('abc', 'base64')"});
  ASSERT_EQ(got.size(), 1u);
  // `base64` ends its output with a newline, so one is added to our side; printf adds none, so
  // openssl hashes just the three bytes.
  EXPECT_EQ(got[0] + "\n", shell_output("printf abc | openssl dgst -sha256 -binary | base64"));
}

TEST_F(ScriptHelpers, NoBitOfRandomHexIsFixed) {
  // Each 16-byte draw marks, for its 128 bit positions, whether a 0 or a 1 was seen; bit k of byte
  // b goes to index 8 * b + k, so bit 3 of byte 2 is index 19. After 10000 draws a working
  // generator has shown both values everywhere, with a negligible chance of a miss. The loop gets
  // a 30000 ms limit instead of the default.
  const ScriptOutcome outcome = run(R"js(
    const zero = new Array(128).fill(false), one = new Array(128).fill(false);
    for (let i = 0; i < 10000; i++) {
      const hex = crypto.randomHex(16);
      for (let b = 0; b < 16; b++) {
        const byte = parseInt(hex.slice(2 * b, 2 * b + 2), 16);
        for (let k = 0; k < 8; k++) (((byte >> k) & 1) ? one : zero)[8 * b + k] = true;
      }
    }
    console.log(zero.filter(Boolean).length + ' ' + one.filter(Boolean).length);)js",
                                    30000);
  EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
  // A single stuck bit would leave one of the two counts at 127.
  EXPECT_EQ(messages(outcome), std::vector<std::string>{"128 128"});
}

TEST_F(ScriptHelpers, CryptoJsEqualsTheReferenceLibrary) {
  namespace fs = std::filesystem;
  const fs::path oracles = fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles";
  // A missing library fails the test instead of skipping it, so the comparison cannot silently
  // drop out.
  ASSERT_TRUE(fs::exists(oracles / "node_modules/crypto-js/package.json"))
      << "crypto-js is missing: run scripts/install-deps (tests/oracles)";
  // crypto-js's concat changes its receiver and ours does not, so each concat starts afresh.
  const std::string script = R"js(const out = [];
const messages = ["", "abc", "k".repeat(200), "h\u00e9llo \u{1F600}", CryptoJS.enc.Hex.parse("00FF7f80c3")];
const keys = ["", "key", "k".repeat(200), CryptoJS.enc.Hex.parse("00ff10")];
for (const name of ["MD5", "SHA1", "SHA256", "SHA512"]) {
  for (const m of messages) {
    const digest = CryptoJS[name](m);
    out.push(digest.toString(), digest.toString(CryptoJS.enc.Base64), String(digest.sigBytes));
    for (const k of keys) out.push(CryptoJS["Hmac" + name](m, k).toString(CryptoJS.enc.Base64url));
  }
}
for (const text of ["", "hi", "hi?>", "h\u00e9llo \u{1F600}", "a\u0000b"]) {
  const words = CryptoJS.enc.Utf8.parse(text);
  const base64 = CryptoJS.enc.Base64.stringify(words), url = CryptoJS.enc.Base64url.stringify(words);
  out.push(words.toString(), String(words.sigBytes), base64, url,
           CryptoJS.enc.Utf8.stringify(CryptoJS.enc.Base64.parse(base64)),
           CryptoJS.enc.Hex.stringify(CryptoJS.enc.Base64url.parse(url)));
}
const joined = CryptoJS.enc.Hex.parse("00FF").concat(CryptoJS.enc.Utf8.parse("xyz"));
out.push(joined.toString(), String(joined.sigBytes), joined.toString(CryptoJS.enc.Base64));
)js";
  testing::TempDir dir;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before node reads it.
  std::ofstream(dir / "script.js") << script;
  // The reference must be a JSON array of strings in the order the script pushed them to `out`.
  const auto reference = nlohmann::json::parse(
      shell_output("node '" + (oracles / "crypto_js_oracle.mjs").string() + "' '" + (dir / "script.js").string() + "'"));
  // The same script runs here with a loop that prints one value per console line. It pushes 173
  // values (140 digests and HMACs, 30 encodings, 3 for the concat), well under the console limit
  // of 1000 that would otherwise cut the list.
  const ScriptOutcome outcome = run(script + "for (const line of out) console.log(line);");
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message;
  const auto ours = messages(outcome);
  ASSERT_EQ(ours.size(), reference.size());
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], reference[i].get<std::string>()) << "value " << i;
}

TEST_F(ScriptHelpers, ConsoleFormatsEachArgument) {
  const ScriptOutcome outcome = run(R"js(const o = {a: 1}; o.self = o;
console.log(o, o);
console.info(undefined, null, 5n, Symbol('s'), function f() {}, () => 1, true, 1.5, 'text');
console.warn([1, undefined, 2n], new RangeError('x'));
console.error(new Map([['a', new Set([1])]]));
console.debug({f() {}});
console.trace('t');
console.table([1], 'ignored');
console.assert(1 === 2, 'x', {b: 1});
console.assert(true, 'not shown');
console.clear();)js");
  EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
  // Also fixes the mapping of methods to levels: trace becomes debug, table becomes log with its
  // first argument only, and a failed assert becomes an error. A passing assert and clear add no
  // entry, and clear does not remove the earlier ones.
  const std::vector<CollectedConsole> expected{
      {"log", "{\n  \"a\": 1,\n  \"self\": \"[Circular]\"\n} \"[Circular]\""},
      {"info", "undefined null 5n Symbol(s) [Function f] [Function] true 1.5 text"},
      {"warn", "[\n  1,\n  \"undefined\",\n  \"2n\"\n] RangeError: x"},
      {"error", "{\n  \"a\": [\n    1\n  ]\n}"},
      {"debug", "{\n  \"f\": \"[Function f]\"\n}"},
      {"debug", "t"},
      {"log", "[\n  1\n]"},
      {"error", "Assertion failed: x {\n  \"b\": 1\n}"},
  };
  EXPECT_EQ(outcome.console, expected);
}

TEST_F(ScriptHelpers, ConsoleLimitsKeepTheReportReadable) {
  const ScriptOutcome many = run("for (let i = 0; i < 1500; i++) console.log(String(i));");
  // The first 1000 messages are kept and one closing warning counts the rest: 1500 - 1000 = 500,
  // hence 1001 entries.
  ASSERT_EQ(many.console.size(), 1001u);
  EXPECT_EQ(many.console[999].message, "999");
  EXPECT_EQ(many.console[1000], (CollectedConsole{"warn", "500 more console messages were not shown (limit 1000)."}));

  const ScriptOutcome exact = run("for (let i = 0; i < 1000; i++) console.log('x');");
  EXPECT_EQ(exact.console.size(), 1000u);  // no warning when nothing was dropped

  const ScriptOutcome long_line = run("console.log('y'.repeat(10005));");
  ASSERT_EQ(long_line.console.size(), 1u);
  // The cut counts characters of the message: 10000 are kept and the 5 left over are reported
  // after the ellipsis.
  EXPECT_EQ(long_line.console[0].message, std::string(10000, 'y') + "\u2026 (5 more characters)");
}

TEST_F(ScriptHelpers, ErrorRecordsOfThrownValues) {
  struct Case {
    std::string code;
    ScriptErrorInfo error;
  };
  // The second field is the script line, empty when the thrown value carries no usable stack. In
  // the 'Custom' case the first frame has no numeric line, so the next one supplies 7, and 9 is
  // not reached. The long string is cut at 300 characters, which are the opening quote and 299
  // y's, so its closing quote is gone.
  const std::vector<Case> cases{
      {"throw 'boom';", {"Uncaught \"boom\"", std::nullopt}},
      {"throw null;", {"Uncaught null", std::nullopt}},
      {"\n\nthrow new RangeError('r');", {"RangeError: r", 3}},
      {"throw {message: 'm'};", {"m", std::nullopt}},
      {"throw new Map([['a', 1]]);", {"Map(1) {\"a\":1}", std::nullopt}},
      {"throw {name: 'Custom', message: 'm', stack: 'at a (tests.js:x)\\nat b (tests.js:7:2)\\nat c (tests.js:9:1)'};",
       {"Custom: m", 7}},
      {"throw 'y'.repeat(400);", {"Uncaught \"" + std::string(299, 'y') + "\u2026", std::nullopt}},
      {"setTimeout(() => {\n  throw new TypeError('late');\n}, 0);", {"TypeError: late (in setTimeout callback)", 2}},
  };
  for (const auto& c : cases) {
    // One run per case, since an uncaught throw ends the script.
    const ScriptOutcome outcome = run(c.code);
    EXPECT_EQ(outcome.error, c.error) << c.code << "\n  got: " << (outcome.error ? outcome.error->message : "none");
  }
}

TEST_F(ScriptHelpers, TimersShareOneIdSequenceAndRunInOrder) {
  // A negative or non-numeric delay acts like 0, so those callbacks run in the order they were
  // set, and the extra arguments 'c' and 'd' reach theirs as "cd". The 30 ms wait lets everything
  // due run before `order` is read. `own` is declared outside the promise so that the interval can
  // clear itself on its third tick.
  const ScriptOutcome outcome = run(R"js(const order = [];
setTimeout(() => order.push('a'), -5);
setTimeout(() => order.push('b'), 'soon');
setTimeout((x, y) => order.push(x + y), 0, 'c', 'd');
const cleared = setTimeout(() => order.push('never'), 0);
clearTimeout(cleared);
setTimeout("order.push('code')", 0);
clearTimeout(1.5);
const interval = setInterval(() => order.push('i'), 0);
clearInterval(interval);
await new Promise((resolve) => setTimeout(resolve, 30));
console.log(order.join(','));
let ticks = 0, own = 0;
await new Promise((resolve) => {
  own = setInterval(() => { if (++ticks === 3) { clearInterval(own); resolve(); } }, 1);
});
await new Promise((resolve) => setTimeout(resolve, 20));  // a cleared interval ticks no more
console.log([cleared, interval, own, ticks].join(','));)js");
  EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
  // 'code' is absent because a string handler is not evaluated. `ticks` is still 3 after the
  // further 20 ms, which shows that clearing from inside the callback holds.
  EXPECT_EQ(messages(outcome), (std::vector<std::string>{"a,b,cd", "4,6,9,3"}));
}

TEST_F(ScriptHelpers, AClearedTimeoutEndsItsHostWait) {
  // Without the cancelled sleep ending early the run would wait for it until the limit.
  const ScriptOutcome outcome = run("const t = setTimeout(() => console.log('never'), 60000);\nclearTimeout(t);", 3000);
  // The 3000 ms limit is far below the 60000 ms delay, so a wait left behind would show as a
  // timeout.
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
  EXPECT_TRUE(outcome.console.empty());
}

TEST_F(ScriptHelpers, AnIntervalThatThrowsStopsAndIsReported) {
  // Nothing clears the interval, so only the throw on the second tick can end the run before the
  // default limit.
  const ScriptOutcome outcome = run("let n = 0;\nsetInterval(() => {\n  console.log('tick ' + ++n);\n"
                                    "  if (n === 2) throw new Error('second');\n}, 5);");
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.error, (ScriptErrorInfo{"Error: second (in setInterval callback)", 4}));
  // The error is also added to the console, after the ticks that came before it; a third tick
  // would make this list longer.
  EXPECT_EQ(outcome.console, (std::vector<CollectedConsole>{{"log", "tick 1"},
                                                            {"log", "tick 2"},
                                                            {"error", "Error: second (in setInterval callback)"}}));
}

}  // namespace
}  // namespace corvanite
