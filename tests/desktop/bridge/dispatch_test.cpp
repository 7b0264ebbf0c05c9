// The dispatcher and the generic command binder, driven through real calls on a runtime.

#include <atomic>
#include <chrono>
#include <future>
#include <map>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "desktop/bridge/binder.h"
#include "desktop/bridge/channel_ref.h"
#include "desktop/bridge/command_table.h"
#include "core/models/rows.h"
#include "core/storage/environment_records.h"

namespace corvanite::desktop {
namespace {

// Binds small command bodies into a table, sends calls through dispatch_call on a real runtime,
// and checks which kind of reply comes back and whether the body ran. Each body for the main table
// raises this shared counter first, so a refused call can be told from one that ran and failed. A
// call carries its arguments and a reply handle; the handle fulfils a promise on which the test
// waits. Later tests cover calls that overlap, bodies with a form that answers without waiting,
// channel senders, reply handles, and the descriptions held in the table's rows.
std::atomic<int> g_body_runs{0};

// Joins both arguments into the result, so "s:3" shows that each reached its own parameter.
Result<std::string> ws_send(std::string session_id, std::uint32_t count) {
  ++g_body_runs;
  return session_id + ":" + std::to_string(count);
}
// Its 31-byte name serves as the long counterpart to the 7 bytes of ws_send in the lookup cases.
Result<std::string> get_raw_environment_sqlite_json(std::string env_id) {
  ++g_body_runs;
  return "raw:" + env_id;
}
// This name is a prefix of the next two, so a lookup that stopped at a prefix would run the wrong
// body; each body puts its own word into the result to show which one ran.
Result<std::string> flow_run(std::string id) { ++g_body_runs; return "run:" + id; }
Result<std::string> flow_runs() { ++g_body_runs; return "runs"; }
Result<std::string> flow_run_detail(std::string id) { ++g_body_runs; return "detail:" + id; }
// The bytes include 0x00 and 0xFF, which a reply handled as text could cut short or alter. On
// failure the same command answers with the ordinary error reply instead of bytes.
Result<RawBytes> read_diff_text(bool fail) {
  ++g_body_runs;
  if (fail) return make_error(CoreErrorKind::NotFound, "Diff d-1 not found");
  return RawBytes{{0x00, 0xFF, 'a'}};
}
// An error without words must still reach the caller as an object with both keys, the message
// being an empty text.
Status fails_empty() {
  ++g_body_runs;
  return make_error(CoreErrorKind::TlsError, "");
}
// Answers with the id taken from the channel text, so "__CHANNEL__:+7" gives 7. A text of the
// wrong form is refused with a message of its own, whereas a value that is not a text gets the
// usual "invalid args" wrapping.
Result<std::uint32_t> channel_id(ChannelSender on_event) {
  ++g_body_runs;
  return on_event.id();
}
// An absent label and a null label both arrive as no value, but a value of another type is refused
// rather than taken as absent.
Result<std::string> with_optional(std::optional<std::string> label) {
  ++g_body_runs;
  return label.value_or("<none>");
}
boost::asio::awaitable<Result<int>> async_double(int value) {
  ++g_body_runs;
  co_return value * 2;
}
//! A coroutine body taking its record argument by rvalue reference reads it where the
//! binder decoded it, so the argument must outlive the body's waits.
boost::asio::awaitable<Result<std::string>> keys_after_a_wait(std::vector<EnvironmentVariable>&& variables) {
  ++g_body_runs;
  // Suspends the body and resumes it from the executor's queue, so the keys are read only after
  // the wait. One test key is longer than a short string, so its characters live in memory of
  // their own that must still be there.
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  std::string keys;
  for (const auto& variable : variables) keys += variable.key + ";";
  co_return keys;
}
// The calls in these tests carry no engine, so this command and needs_storage are refused and
// their bodies do not run.
Result<std::string> needs_engine(const CoreEngine&) {
  ++g_body_runs;
  return "engine";
}
//! Injected state sits anywhere among the JSON parameters and is no argument itself.
Result<std::string> needs_storage(std::string_view label, const Storage&) {
  ++g_body_runs;
  return std::string(label);
}
//! A body that cannot fail answers its plain value; a text view reads a text.
std::uint32_t plain_length(std::string_view text, Runtime&) {
  ++g_body_runs;
  return static_cast<std::uint32_t>(text.size());
}
// A body without a result still gets a reply: JSON null.
void plain_nothing() { ++g_body_runs; }
// Numbers are refused in two ways: 4294967296 and -1 are integers out of range and give "invalid
// value", while 2.5 and even 2.0 are floating point and give "invalid type".
Result<std::uint32_t> take_u32(std::uint32_t n) { ++g_body_runs; return n; }
// The fallback of 7 differs from zero, so an absent code cannot be mistaken for a code of 0.
Result<std::uint16_t> take_opt_u16(std::optional<std::uint16_t> code) { ++g_body_runs; return code.value_or(7); }
// Nothing is converted to a boolean: the text "true" and the number 1 are both refused.
Result<bool> take_bool(bool flag) { ++g_body_runs; return flag; }
// The brackets make an empty text visible: it gives "[]", which shows that empty is accepted while
// null is refused.
Result<std::string> take_text(std::string text) { ++g_body_runs; return "[" + text + "]"; }
// Turns the value back into its name, so the plain form "POST" and the object form {"PUT": null}
// can be checked by the same kind of result.
Result<std::string> take_method(HttpMethod method) { ++g_body_runs; return std::string(reader::name_of(method)); }
// Returns only the count; the case with two elements gives one as an object and one as an array,
// and both must be read as the same record.
Result<std::size_t> take_variables(std::vector<EnvironmentVariable> variables) {
  ++g_body_runs;
  return variables.size();
}
// Shows the order of refusals: arguments are read from left to right and the first bad one ends
// the call, so only that one is named even if later ones are bad too.
Result<std::string> three_args(std::string a, std::uint32_t b, bool c) {
  ++g_body_runs;
  return a + std::to_string(b) + (c ? "t" : "f");
}

// Built once on first use and kept until the program ends, so row pointers returned by find stay
// valid for the tests that hold them.
const CommandTable& test_table() {
  // The keys are listed in parameter order and only for parameters that come from JSON. Injected
  // state is left out: needs_storage takes two parameters but names just "label".
  static const CommandTable table{std::vector<CommandRow>{
      bind_command<&ws_send>("ws_send", {"sessionId", "count"}, "Sends."),
      bind_command<&get_raw_environment_sqlite_json>("get_raw_environment_sqlite_json", {"envId"}, "Raw JSON."),
      bind_command<&flow_run>("flow_run", {"flowId"}, ""),
      bind_command<&flow_runs>("flow_runs", {}, ""),
      bind_command<&flow_run_detail>("flow_run_detail", {"runId"}, ""),
      bind_command<&read_diff_text>("read_diff_text", {"fail"}, ""),
      bind_command<&fails_empty>("fails_empty", {}, ""),
      bind_command<&channel_id>("channel_id", {"onEvent"}, ""),
      bind_command<&with_optional>("with_optional", {"label"}, ""),
      bind_command<&async_double>("async_double", {"value"}, ""),
      bind_command<&keys_after_a_wait>("keys_after_a_wait", {"variables"}, ""),
      bind_command<&needs_engine>("needs_engine", {}, ""),
      bind_command<&needs_storage>("needs_storage", {"label"}, ""),
      bind_command<&plain_length>("plain_length", {"text"}, ""),
      bind_command<&plain_nothing>("plain_nothing", {}, ""),
      bind_command<&take_u32>("take_u32", {"n"}, ""),
      bind_command<&take_opt_u16>("take_opt_u16", {"code"}, ""),
      bind_command<&take_bool>("take_bool", {"flag"}, ""),
      bind_command<&take_text>("take_text", {"text"}, ""),
      bind_command<&take_method>("take_method", {"method"}, ""),
      bind_command<&take_variables>("take_variables", {"variables"}, ""),
      bind_command<&three_args>("three_args", {"a", "b", "c"}, ""),
  }};
  return table;
}

struct Outcome {
  CommandReply reply;
  // How many times a body ran during this one call, not the total of the shared counter.
  int body_runs = 0;
};

class DispatchTest : public ::testing::Test {
 protected:
  // Sends one call and waits for its reply. The reply handle refers to the local promise, so the
  // function must not return before the reply has arrived.
  Outcome call(std::string name, nlohmann::json args, bool bytes_payload = false) {
    // Taken before the dispatch, because a body may already have run by the time dispatch_call
    // returns.
    const int before = g_body_runs.load();
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    CommandCall c;
    c.name = std::move(name);
    c.args = arguments_from_json(args);
    c.bytes_payload = bytes_payload;
    c.reply = ReplyHandle([&promise](CommandReply r) { promise.set_value(std::move(r)); });
    // The two null entries leave the engine unregistered, which produces the "state not managed"
    // refusals; only the runtime is given.
    CommandEnv env{nullptr, nullptr, &runtime_};
    dispatch_call(test_table(), env, std::move(c));
    // An ASSERT cannot be used here because it returns without a value, and this function returns
    // an Outcome.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The elements of a braced list are evaluated from left to right, so the reply is awaited
    // before the counter is read. With the two the other way round, a body still running on
    // another thread could be missed.
    return {future.get(), g_body_runs.load() - before};
  }
  Runtime runtime_{2, 1};
};

using nlohmann::json;
// Each value matches one alternative of the reply. Error means that the body ran and failed, while
// Reject means that the call was refused before its body started.
enum class Expect { Ok, Bytes, Error, Reject };

struct Case {
  const char* what;
  std::string name;
  json args;
  Expect expect;
  json value;                              //!< Ok: the JSON result; Error: the reply
  std::vector<std::string> reject_names;   //!< Reject: texts the rejection must contain
  // True stands for exactly one run and false for none, so a body that ran twice fails the case as
  // well.
  bool body_runs;
  // This field and the next have defaults, so rows that need neither can stop after body_runs.
  std::string exact = {};                  //!< Reject: the whole text, when given
  bool bytes_payload = false;              //!< the call carries raw bytes instead of JSON
};

//! The refusal of one argument, in the frame's words.
std::string invalid(const char* key, const char* command, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}
// Wraps the reason for an absent key, which names the command a second time: for count and ws_send
// it ends in "command ws_send missing required key count".
std::string missing(const char* key, const char* command) {
  return invalid(key, command, std::string("command ") + command + " missing required key " + key);
}

TEST_F(DispatchTest, EdgeCases) {
  // Names are looked up byte by byte, so a capital, a hyphen or a trailing blank finds nothing,
  // and the refusal repeats the name as it came. A payload that is an array or a text acts like an
  // object without keys: required arguments are missing and optional ones have no value. A
  // raw-bytes payload is stricter and fails even an optional argument, yet a command without
  // arguments runs with any payload. Unknown keys are ignored.
  const std::vector<Case> cases = {
      {"7-byte name dispatched", "ws_send", {{"sessionId", "s"}, {"count", 3}}, Expect::Ok, "s:3", {}, true},
      {"31-byte name dispatched", "get_raw_environment_sqlite_json", {{"envId", "e1"}}, Expect::Ok, "raw:e1", {}, true},
      {"capitals not found", "WS_SEND", {{"sessionId", "s"}, {"count", 3}}, Expect::Reject, {}, {"Command WS_SEND not found"}, false},
      {"trailing blank not found", "ws_send ", {}, Expect::Reject, {}, {"Command ws_send  not found"}, false},
      {"hyphen not found", "ws-send", {}, Expect::Reject, {}, {"ws-send", "not found"}, false},
      {"empty name not found", "", {}, Expect::Reject, {}, {"Command  not found"}, false},
      {"flow_run exact", "flow_run", {{"flowId", "f"}}, Expect::Ok, "run:f", {}, true},
      {"flow_runs exact", "flow_runs", json::object(), Expect::Ok, "runs", {}, true},
      {"flow_run_detail exact", "flow_run_detail", {{"runId", "r"}}, Expect::Ok, "detail:r", {}, true},
      {"prefix is not a match", "flow_ru", {}, Expect::Reject, {}, {"not found"}, false},
      {"missing key names key and command", "ws_send", {{"sessionId", "s"}}, Expect::Reject, {},
       {"`count`", "`ws_send`", "missing"}, false},
      {"first bad argument in parameter order", "ws_send", json::object(), Expect::Reject, {}, {"`sessionId`", "`ws_send`"}, false},
      {"mistyped string", "ws_send", {{"sessionId", 5}, {"count", 1}}, Expect::Reject, {},
       {"`sessionId`", "`ws_send`", "expected a string"}, false},
      {"fraction for an integer", "ws_send", {{"sessionId", "s"}, {"count", 1.5}}, Expect::Reject, {}, {"`count`", "`ws_send`"}, false},
      {"negative for unsigned", "ws_send", {{"sessionId", "s"}, {"count", -1}}, Expect::Reject, {}, {"`count`"}, false},
      {"above u32", "ws_send", {{"sessionId", "s"}, {"count", 4294967296ull}}, Expect::Reject, {}, {"`count`"}, false},
      {"arguments not an object", "ws_send", json::array({"s", 1}), Expect::Reject, {}, {"`sessionId`", "`ws_send`"}, false},
      {"unknown extra keys ignored", "ws_send", {{"sessionId", "s"}, {"count", 0}, {"extra", true}}, Expect::Ok, "s:0", {}, true},
      {"raw bytes", "read_diff_text", {{"fail", false}}, Expect::Bytes, {}, {}, true},
      {"failing raw-byte command gives the error reply", "read_diff_text", {{"fail", true}}, Expect::Error,
       json::parse(R"({"kind":"NotFound","message":"Diff d-1 not found"})"), {}, true},
      {"empty message keeps both keys", "fails_empty", json::object(), Expect::Error,
       json::parse(R"({"kind":"TlsError","message":""})"), {}, true},
      {"channel reference", "channel_id", {{"onEvent", "__CHANNEL__:42"}}, Expect::Ok, 42, {}, true},
      {"channel with plus sign", "channel_id", {{"onEvent", "__CHANNEL__:+7"}}, Expect::Ok, 7, {}, true},
      {"largest channel id", "channel_id", {{"onEvent", "__CHANNEL__:4294967295"}}, Expect::Ok, 4294967295u, {}, true},
      {"channel without digits", "channel_id", {{"onEvent", "__CHANNEL__:"}}, Expect::Reject, {}, {"`__CHANNEL__:`", "__CHANNEL__:ID"}, false},
      {"channel sign alone", "channel_id", {{"onEvent", "__CHANNEL__:+"}}, Expect::Reject, {}, {"`__CHANNEL__:+`"}, false},
      {"channel with a minus", "channel_id", {{"onEvent", "__CHANNEL__:-1"}}, Expect::Reject, {}, {"`__CHANNEL__:-1`"}, false},
      {"channel as a number", "channel_id", {{"onEvent", 7}}, Expect::Reject, {}, {"`onEvent`", "`channel_id`"}, false},
      {"optional absent", "with_optional", json::object(), Expect::Ok, "<none>", {}, true},
      {"optional null", "with_optional", {{"label", nullptr}}, Expect::Ok, "<none>", {}, true},
      {"optional mistyped", "with_optional", {{"label", false}}, Expect::Reject, {}, {"`label`"}, false},
      {"coroutine body", "async_double", {{"value", 21}}, Expect::Ok, 42, {}, true},
      {"plain value", "plain_length", {{"text", "four"}}, Expect::Ok, 4, {}, true},
      {"plain nothing", "plain_nothing", json::object(), Expect::Ok, nullptr, {}, true},
      {"text view mistyped", "plain_length", {{"text", 4}}, Expect::Reject, {}, {"`text`", "expected a string"}, false},
      {"engine part not registered", "needs_storage", {{"label", "x"}}, Expect::Reject, {}, {}, false,
       "state not managed for field `engine` on command `needs_storage`. You must call `.manage()` before using "
       "this command"},
      {"engine state not registered", "needs_engine", json::object(), Expect::Reject, {}, {}, false,
       "state not managed for field `engine` on command `needs_engine`. You must call `.manage()` before using "
       "this command"},
      // The argument frame, kind by kind.
      {"missing key, exact text", "ws_send", {{"sessionId", "s"}}, Expect::Reject, {}, {}, false, missing("count", "ws_send")},
      {"key in another case is absent", "take_text", {{"Text", "x"}}, Expect::Reject, {}, {}, false, missing("text", "take_text")},
      {"array payload: required key missing", "take_text", json::array({"x"}), Expect::Reject, {}, {}, false,
       missing("text", "take_text")},
      {"string payload: optional reads none", "with_optional", "label", Expect::Ok, "<none>", {}, true},
      {"empty text accepted", "take_text", {{"text", ""}}, Expect::Ok, "[]", {}, true},
      {"null text refused", "take_text", {{"text", nullptr}}, Expect::Reject, {}, {}, false,
       invalid("text", "take_text", "invalid type: null, expected a string")},
      {"u32 zero", "take_u32", {{"n", 0}}, Expect::Ok, 0, {}, true},
      {"u32 largest", "take_u32", {{"n", 4294967295u}}, Expect::Ok, 4294967295u, {}, true},
      {"u32 one past", "take_u32", {{"n", 4294967296ull}}, Expect::Reject, {}, {}, false,
       invalid("n", "take_u32", "invalid value: integer `4294967296`, expected u32")},
      {"u32 negative", "take_u32", {{"n", -1}}, Expect::Reject, {}, {}, false,
       invalid("n", "take_u32", "invalid value: integer `-1`, expected u32")},
      {"u32 fraction", "take_u32", {{"n", 2.5}}, Expect::Reject, {}, {}, false,
       invalid("n", "take_u32", "invalid type: floating point `2.5`, expected u32")},
      {"u32 written with a point", "take_u32", json::parse(R"({"n": 2.0})"), Expect::Reject, {}, {}, false,
       invalid("n", "take_u32", "invalid type: floating point `2.0`, expected u32")},
      {"u32 as a string", "take_u32", {{"n", "2"}}, Expect::Reject, {}, {}, false,
       invalid("n", "take_u32", "invalid type: string \"2\", expected u32")},
      {"optional u16 absent", "take_opt_u16", json::object(), Expect::Ok, 7, {}, true},
      {"optional u16 null", "take_opt_u16", {{"code", nullptr}}, Expect::Ok, 7, {}, true},
      {"optional u16 largest", "take_opt_u16", {{"code", 65535}}, Expect::Ok, 65535, {}, true},
      {"optional u16 one past", "take_opt_u16", {{"code", 65536}}, Expect::Reject, {}, {}, false,
       invalid("code", "take_opt_u16", "invalid value: integer `65536`, expected u16")},
      {"optional u16 fraction", "take_opt_u16", {{"code", 1.5}}, Expect::Reject, {}, {}, false,
       invalid("code", "take_opt_u16", "invalid type: floating point `1.5`, expected u16")},
      {"boolean", "take_bool", {{"flag", true}}, Expect::Ok, true, {}, true},
      {"boolean as a string", "take_bool", {{"flag", "true"}}, Expect::Reject, {}, {}, false,
       invalid("flag", "take_bool", "invalid type: string \"true\", expected a boolean")},
      {"boolean as a number", "take_bool", {{"flag", 1}}, Expect::Reject, {}, {}, false,
       invalid("flag", "take_bool", "invalid type: integer `1`, expected a boolean")},
      {"enumeration by name", "take_method", {{"method", "POST"}}, Expect::Ok, "POST", {}, true},
      {"enumeration as a one-key object", "take_method", json::parse(R"({"method": {"PUT": null}})"), Expect::Ok,
       "PUT", {}, true},
      {"enumeration name in another case", "take_method", {{"method", "post"}}, Expect::Reject, {}, {}, false,
       invalid("method", "take_method",
               "unknown variant `post`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`")},
      {"enumeration null", "take_method", {{"method", nullptr}}, Expect::Reject, {}, {}, false,
       invalid("method", "take_method", "invalid type: null, expected string or map")},
      {"list of records", "take_variables",
       json::parse(R"({"variables": [{"id":"1","key":"k","value":"v","storage_value":"v","is_secret":false,
                     "enabled":true,"description":""}, ["2","k2","v","v",false,true,""]]})"),
       Expect::Ok, 2, {}, true},
      {"empty list", "take_variables", {{"variables", json::array()}}, Expect::Ok, 0, {}, true},
      {"rvalue-reference record argument read after the body waits", "keys_after_a_wait",
       json::parse(R"({"variables": [{"id":"1","key":"first-key-longer-than-a-short-string","value":"v","storage_value":"v",
                     "is_secret":false,"enabled":true,"description":""}, ["2","k2","v","v",false,true,""]]})"),
       Expect::Ok, "first-key-longer-than-a-short-string;k2;", {}, true},
      {"rvalue-reference record argument refused before the body runs", "keys_after_a_wait",
       json::parse(R"({"variables": [{"id":"1"}]})"), Expect::Reject, {}, {}, false,
       invalid("variables", "keys_after_a_wait", "missing field `key`")},
      {"list element missing a field", "take_variables", json::parse(R"({"variables": [{"id":"1"}]})"),
       Expect::Reject, {}, {}, false, invalid("variables", "take_variables", "missing field `key`")},
      {"list given an object", "take_variables", {{"variables", json::object()}}, Expect::Reject, {}, {}, false,
       invalid("variables", "take_variables", "invalid type: map, expected a sequence")},
      {"list null", "take_variables", {{"variables", nullptr}}, Expect::Reject, {}, {}, false,
       invalid("variables", "take_variables", "invalid type: null, expected a sequence")},
      {"only the first of several bad arguments", "three_args", {{"a", 1}, {"b", -1}, {"c", "x"}}, Expect::Reject,
       {}, {}, false, invalid("a", "three_args", "invalid type: integer `1`, expected a string")},
      {"second argument bad after a good first", "three_args", {{"a", "x"}, {"b", -1}, {"c", "x"}}, Expect::Reject,
       {}, {}, false, invalid("b", "three_args", "invalid value: integer `-1`, expected u32")},
      {"engine-only command ignores any payload", "flow_runs", json::array({1, 2}), Expect::Ok, "runs", {}, true},
      {"channel of the wrong form is not wrapped", "channel_id", {{"onEvent", "7"}}, Expect::Reject, {}, {}, false,
       "invalid channel value `7`, expected a string in the `__CHANNEL__:ID` format"},
      {"channel id past u32", "channel_id", {{"onEvent", "__CHANNEL__:4294967296"}}, Expect::Reject, {}, {}, false,
       "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
      {"channel as a number is wrapped", "channel_id", {{"onEvent", 7}}, Expect::Reject, {}, {}, false,
       invalid("onEvent", "channel_id", "invalid type: integer `7`, expected a string")},
      {"not found, exact text", "Ws_Send", json::object(), Expect::Reject, {}, {}, false, "Command Ws_Send not found"},
      {"bytes payload fails at the first argument", "three_args", json::object(), Expect::Reject, {}, {}, false,
       invalid("a", "three_args", "command three_args expected a value for key a but the IPC call used a bytes payload"),
       true},
      {"bytes payload fails an optional argument too", "with_optional", json::object(), Expect::Reject, {}, {}, false,
       invalid("label", "with_optional",
               "command with_optional expected a value for key label but the IPC call used a bytes payload"),
       true},
      {"bytes payload: a command without arguments runs", "flow_runs", json::object(), Expect::Ok, "runs", {}, true,
       {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = call(c.name, c.args, c.bytes_payload);
    // Checked for each kind of reply, before looking at the reply itself.
    EXPECT_EQ(outcome.body_runs, c.body_runs ? 1 : 0);
    switch (c.expect) {
      case Expect::Ok: {
        // The pointer is null when the reply is of another kind, so the ASSERT ends the test
        // before anything is read through it.
        auto* ok = std::get_if<JsonReply>(&outcome.reply);
        ASSERT_NE(ok, nullptr);
        // The result is written to text and parsed again, so the comparison is made on the JSON a
        // caller would read.
        EXPECT_EQ(json::parse(ok->value.dump()), c.value);
        break;
      }
      case Expect::Bytes: {
        auto* bytes = std::get_if<BytesReply>(&outcome.reply);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes->bytes, (std::vector<std::uint8_t>{0x00, 0xFF, 'a'}));
        break;
      }
      case Expect::Error: {
        auto* err = std::get_if<ErrorReply>(&outcome.reply);
        ASSERT_NE(err, nullptr);
        // Exactly two members, kind first.
        EXPECT_EQ(err->value.dump(), json(c.value).dump());
        EXPECT_EQ(err->value.begin().key(), "kind");
        break;
      }
      case Expect::Reject: {
        auto* rej = std::get_if<Rejection>(&outcome.reply);
        ASSERT_NE(rej, nullptr);
        // These cases need only certain words somewhere in the refusal; cases with an exact text
        // compare all of it below.
        for (const auto& part : c.reject_names) EXPECT_NE(rej->text.find(part), std::string::npos) << rej->text;
        if (!c.exact.empty()) {
          EXPECT_EQ(rej->text, c.exact);
        }
        break;
      }
    }
  }
}

//! Waits (bounded) until both calls are inside the body, so neither can finish first.
std::atomic<int> g_inside{0};
// Counts itself in and then waits for the other call. The counter is not lowered on the way out,
// so whichever call looks last still sees 2.
boost::asio::awaitable<Result<int>> meet_in_body(int value) {
  ++g_inside;
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor);
  // Gives up after 1000 waits of 5 ms, about 5 seconds, which is less than the 10 seconds the test
  // allows for a reply.
  for (int i = 0; i < 1000 && g_inside.load() < 2; ++i) {
    timer.expires_after(std::chrono::milliseconds(5));
    // Waiting on the timer gives the thread back, so the other call can enter the body even if
    // both share one thread.
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  // A call that waited alone answers -1, so calls run strictly one after the other show up as a
  // wrong value and not as a hang.
  co_return g_inside.load() >= 2 ? value : -1;
}

TEST(ConcurrentDispatchTest, TwoCallsOfOneCommandBothRunToTheirOwnReplies) {
  static const CommandTable table{std::vector<CommandRow>{bind_command<&meet_in_body>("meet_in_body", {"value"}, "")}};
  Runtime runtime{2, 1};
  std::promise<CommandReply> first, second;
  auto start = [&](int value, std::promise<CommandReply>& promise) {
    CommandCall c;
    c.name = "meet_in_body";
    c.args = arguments_from_json({{"value", value}});
    c.reply = ReplyHandle([&promise](CommandReply r) { promise.set_value(std::move(r)); });
    // The environment is a temporary that is gone once dispatch_call returns, while the body may
    // still be waiting.
    dispatch_call(table, CommandEnv{nullptr, nullptr, &runtime}, std::move(c));
  };
  // The second call is started without waiting for the first. Each body needs the other to get
  // past its wait, so waiting here would make the first call give up.
  start(1, first);
  start(2, second);
  auto a = first.get_future(), b = second.get_future();
  ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The values 1 and 2 also prove that the replies were not swapped, since each promise belongs to
  // one call.
  EXPECT_EQ(std::get<JsonReply>(a.get()).value, 1);
  EXPECT_EQ(std::get<JsonReply>(b.get()).value, 2);
}

//! A body with a waitless form: a text without "{{" is answered by the waitless form; any
//! other waits, and sees the arguments as the call gave them.
std::atomic<int> g_at_once_runs{0};
// Counted apart from the waitless form, so a call that is passed on shows one run of each.
std::atomic<int> g_waiting_runs{0};
// Repeats both arguments in its result, so anything the waitless form had taken from them would be
// missing there.
boost::asio::awaitable<Result<std::string>> send_later(std::string text, std::optional<std::string> note, Runtime&) {
  ++g_waiting_runs;
  co_return "later:" + text + "/" + note.value_or("-");
}
// Takes the arguments by reference, and no value means "not answered here". It has to decide that
// before moving anything out, because send_later then receives the same arguments.
std::optional<Result<std::string>> send_at_once(std::string& text, std::optional<std::string>& note, Runtime&) {
  ++g_at_once_runs;
  if (text.find("{{") != std::string::npos) return std::nullopt;
  // An error is an answer too: the call ends here and the waiting form does not run.
  if (text == "refused") return make_error(CoreErrorKind::InvalidConfig, "Refused at once");
  // Moving is allowed only from this point on, since the call is now certain to be answered here.
  return "now:" + std::move(text) + "/" + std::move(note).value_or("-");
}

TEST(AtOnceDispatchTest, TheWaitlessFormAnswersOnTheCallersThreadOrLeavesTheCallWhole) {
  static const CommandTable table{
      std::vector<CommandRow>{bind_command<&send_later, &send_at_once>("send", {"text", "note"}, "")}};
  Runtime runtime{2, 1};
  struct Case {
    json args;
    bool answered_in_dispatch;  //!< the reply was sent before dispatch_call returned
    int at_once_runs;
    int waiting_runs;
    std::string ok;      //!< the JSON text result, when the reply is a success
    std::string error;   //!< the error's message, when it is an error
    bool rejected = false;
  };
  // With "hi {{name}}" both forms run once and the text arrives unchanged. With the number 5
  // neither runs, because the arguments are read before either form is tried.
  const std::vector<Case> cases = {
      {{{"text", "hi"}, {"note", "n"}}, true, 1, 0, "now:hi/n", ""},
      {{{"text", "hi {{name}}"}, {"note", "n"}}, false, 1, 1, "later:hi {{name}}/n", ""},
      {{{"text", "refused"}}, true, 1, 0, "", "Refused at once"},
      {{{"text", 5}}, true, 0, 0, "", "", true},
  };
  for (const auto& c : cases) {
    const int at_once_before = g_at_once_runs.load();
    const int waiting_before = g_waiting_runs.load();
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    CommandCall call;
    call.name = "send";
    call.args = arguments_from_json(c.args);
    call.reply = ReplyHandle([&promise](CommandReply r) { promise.set_value(std::move(r)); });
    dispatch_call(table, CommandEnv{nullptr, nullptr, &runtime}, std::move(call));
    // A wait of zero seconds only asks whether the reply is already there.
    const bool ready_at_return = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    // Checked in this direction only: a waiting body runs on the runtime and may happen to finish
    // before this look, so an early reply proves nothing against it.
    if (c.answered_in_dispatch) {
      EXPECT_TRUE(ready_at_return) << c.args.dump();
    }
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.args.dump();
    const CommandReply reply = future.get();
    EXPECT_EQ(g_at_once_runs.load() - at_once_before, c.at_once_runs) << c.args.dump();
    EXPECT_EQ(g_waiting_runs.load() - waiting_before, c.waiting_runs) << c.args.dump();
    if (c.rejected) {
      ASSERT_TRUE(std::holds_alternative<Rejection>(reply)) << c.args.dump();
      EXPECT_NE(std::get<Rejection>(reply).text.find("invalid args `text` for command `send`"), std::string::npos);
    } else if (!c.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<ErrorReply>(reply)) << c.args.dump();
      EXPECT_EQ(std::get<ErrorReply>(reply).value["message"], c.error);
    } else {
      ASSERT_TRUE(std::holds_alternative<JsonReply>(reply)) << c.args.dump();
      EXPECT_EQ(std::get<JsonReply>(reply).value, c.ok);
    }
  }
}

TEST(ErrorReplyTest, MessageComesBackIntactAndBare) {
  const std::string message = "quote \" backslash \\ newline \n caf\xC3\xA9";
  const auto reply = CoreError{CoreErrorKind::NotFound, message}.reply();
  EXPECT_EQ(reply.dump(), R"({"kind":"NotFound","message":"quote \" backslash \\ newline \n café"})");
  EXPECT_EQ(nlohmann::json::parse(reply.dump())["message"], message);
}

TEST(ChannelRefTest, Forms) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> id;
  };
  // After the exact prefix come an optional single plus sign and then only digits. Leading zeros
  // are allowed, so 007 gives 7, and the value must fit in 32 bits: 4294967295 is read, one more
  // is not. A blank, a second sign, a trailing letter or a prefix in small letters gives no id.
  const Case cases[] = {
      {"__CHANNEL__:0", 0u}, {"__CHANNEL__:+7", 7u}, {"__CHANNEL__:007", 7u}, {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", std::nullopt}, {"__CHANNEL__:99999999999999999999999", std::nullopt},
      {"__CHANNEL__:", std::nullopt}, {"__CHANNEL__:+", std::nullopt}, {"__CHANNEL__:++1", std::nullopt},
      {"__CHANNEL__: 1", std::nullopt}, {"__CHANNEL__:1a", std::nullopt}, {"__channel__:1", std::nullopt},
      {"CHANNEL:1", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_channel_ref(c.text), c.id) << c.text;
}

//! Records channel frames as a transport would deliver them.
class RecordingTransport : public ChannelTransport {
 public:
  // The lock lets senders on several threads deliver at the same time; the frame text is moved in,
  // and the order of arrival is kept.
  void deliver_channel_frame(std::uint32_t id, std::string frame) override {
    std::lock_guard lock(mutex);
    frames.emplace_back(id, std::move(frame));
  }
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, std::string>> frames;
};

TEST(ChannelSenderTest, IndexesFromZeroAndEndsWhenLastCopyGoes) {
  auto transport = std::make_shared<RecordingTransport>();
  {
    // The inner block ends the life of both senders, so the closing frame is already recorded when
    // the frames are checked.
    ChannelSender sender(transport, 9);
    ChannelSender copy = sender;
    sender.send({{"a", 1}});
    // Sent through the copy, yet it gets index 1, so both senders count on together. The text is
    // JSON already and is placed in the frame as it is, quotes included.
    copy.send_json_text("\"two\"");
  }
  // Two messages and a single end frame: the copy that goes first must not end the channel, or
  // there would be four frames.
  ASSERT_EQ(transport->frames.size(), 3u);
  EXPECT_EQ(transport->frames[0].second, R"({"index":0,"message":{"a":1}})");
  EXPECT_EQ(transport->frames[1].second, R"({"index":1,"message":"two"})");
  EXPECT_EQ(transport->frames[2].second, R"({"index":2,"end":true})");
  for (const auto& f : transport->frames) EXPECT_EQ(f.first, 9u);
}

TEST(ChannelSenderTest, GoneTransportDropsSilently) {
  auto transport = std::make_shared<RecordingTransport>();
  ChannelSender sender(transport, 1);
  // Releases the test's only pointer to the transport while the sender still exists.
  transport.reset();
  sender.send({{"x", 1}});  // no crash, nothing to see
  // A sender made without a transport must accept a message in the same way.
  ChannelSender none;
  none.send({{"x", 1}});
}

TEST(ReplyHandleTest, RepliesOnceAndInternalWhenDropped) {
  // Declared before the handles, because a handle may still call its function while it is being
  // destroyed.
  std::vector<CommandReply> replies;
  {
    ReplyHandle handle([&](CommandReply r) { replies.push_back(std::move(r)); });
    handle.ok(1);
    handle.ok(2);  // a second reply is dropped
  }
  // One reply after the handle is gone shows two things: the second ok was dropped, and a handle
  // that has answered adds no Internal error at its end.
  ASSERT_EQ(replies.size(), 1u);
  { ReplyHandle dropped([&](CommandReply r) { replies.push_back(std::move(r)); }); }
  ASSERT_EQ(replies.size(), 2u);
  // The handle above was destroyed unanswered, so its caller receives an error instead of waiting
  // forever.
  auto* err = std::get_if<ErrorReply>(&replies[1]);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->value["kind"], "Internal");
}

TEST(CommandTableTest, AppTableRowsAndDocumentation) {
  const auto& table = app_command_table();
  // Both commands take no JSON arguments and must have documentation. The loop also makes sure
  // that both rows exist before the lines below use them without a check.
  for (const char* name : {"app_ready", "get_engine_health"}) {
    const auto* row = table.find(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_FALSE(row->doc.empty());
    EXPECT_TRUE(row->args.empty());
  }
  EXPECT_NE(std::string(table.find("app_ready")->doc).find("hidden"), std::string::npos);
  EXPECT_EQ(table.find("get_engine_health")->result().name, "EngineHealthReport");
  EXPECT_EQ(table.find("app_ready")->result_shape, ResultShape::Nothing);
}

TEST(CommandTableTest, RowsDescribeTheirArguments) {
  // Looks into the table without dispatching anything: the row alone must tell the keys, types and
  // reply form of a command.
  const auto* row = test_table().find("ws_send");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->args.size(), 2u);
  EXPECT_EQ(row->args[0].key, "sessionId");
  // The type is described in terms of JSON and not C++: a std::string is a text, and std::uint32_t
  // goes by the name "u32", the same word the refusal texts use.
  EXPECT_EQ(row->args[0].type().kind, reader::TypeKind::Text);
  EXPECT_EQ(row->args[1].type().name, "u32");
  EXPECT_EQ(row->args[1].key, "count");
  EXPECT_EQ(test_table().find("read_diff_text")->reply_form, ReplyForm::RawBytes);
  EXPECT_TRUE(test_table().find("with_optional")->args[0].optional);
  // Injected state is not an argument; a text view is described as a text.
  const auto* injected = test_table().find("needs_storage");
  // The body has two parameters, but the storage is supplied by the binder and not by the caller,
  // so only one is listed.
  ASSERT_EQ(injected->args.size(), 1u);
  EXPECT_EQ(injected->args[0].key, "label");
  EXPECT_EQ(test_table().find("plain_length")->args[0].type().kind, reader::TypeKind::Text);
  EXPECT_EQ(test_table().find("plain_nothing")->result_shape, ResultShape::Nothing);
}

}  // namespace
}  // namespace corvanite::desktop
