// A page's call frame read in one pass straight into the argument tree, held to the frame
// the JSON document of the same text gives: the same id, name and arguments, node by
// node and in the same order; what the pass leaves to the document (text that is not
// JSON, nesting too deep for a tree, an id of 0) read as the document reads it; and a
// bad argument refused with the same text whichever way its frame was read; a repeated
// key refused with the record reader's text.

#include <gtest/gtest.h>

#include <string>

#include "core/models/request_tab.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/headless/bridge_call_frame.h"
#include "tests/support/bridge_frame_text.h"

namespace corvanite::desktop {
namespace {

using testing_support::bridge_frame_text;

// NoFrame means there is no usable id, so nothing to answer to; NotCall means the id was read but
// the frame is refused under it; Call means id, name and arguments stand, even if some arguments
// carry their own refusal. `{"t":"call","cmd":"x"}` is NoFrame, while `{"t":"call","id":2}` is
// NotCall.
enum class Read { Call, NotCall, NoFrame };

// Counts arrays: nested(3) is `[[[]]]`. A depth of 0 gives empty text, which is not a JSON value
// and would break the frame around it.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The argument is spliced in unquoted, so it must be JSON text already. The frame object and
// `args` add two levels around it: nested(126) makes 128 levels in all, the deepest case below
// that the pass is expected to take.
std::string frame_with_arg(const std::string& arg) {
  return R"({"t":"call","id":9,"cmd":"c","args":{"x":)" + arg + "}}";
}

// The document's reading is the yardstick here. The one pass may decline a text, but whenever it
// answers, its answer has to match the document's, a NoFrame answer included.
TEST(BridgeCallFrame, OnePassGivesTheDocumentsFrame) {
  struct Case {
    std::string name;
    std::string text;
    // Held against the document's reading alone; the other two readings are tied to it by
    // comparing frame texts.
    Read read;
    // Declining is not refusing: an id of 0 is declined and still ends as a Call, while an id of
    // -1 is NoFrame without being declined.
    bool declined;  // the pass leaves the text to the document
  };
  // The rows come in pairs around each limit. An id of 4294967295 is a Call and 4294967296 is
  // NoFrame. A repeated `id` costs the whole frame, a repeated `cmd` or `args` leaves NotCall, a
  // repeated unknown key changes nothing, and a repeated key within an `args` object still leaves
  // a Call.
  const Case cases[] = {
      {"plain", R"({"t":"call","id":1,"cmd":"ping","args":{"a":1}})", Read::Call, false},
      {"no arguments", R"({"t":"call","id":2,"cmd":"ping"})", Read::Call, false},
      {"null arguments", R"({"t":"call","id":2,"cmd":"ping","args":null})", Read::Call, false},
      {"arguments not an object", R"({"t":"call","id":2,"cmd":"ping","args":[1,{"b":1,"a":2}]})", Read::Call, false},
      {"keys in any order, kept in byte order at every level",
       R"({"args":{"z":1,"a":{"y":2,"b":3,"B":4,"":5},"é":0,"Z":0},"cmd":"x","id":7,"t":"call"})", Read::Call, false},
      {"the id repeated", R"({"t":"call","id":1,"id":1,"cmd":"a"})", Read::NoFrame, false},
      {"the name repeated", R"({"t":"call","id":1,"cmd":"a","cmd":"a"})", Read::NotCall, false},
      {"the arguments repeated", R"({"t":"call","id":1,"cmd":"a","args":{},"args":{"k":1}})", Read::NotCall, false},
      {"an unknown frame key repeated", R"({"t":"call","id":1,"cmd":"a","x":1,"x":2})", Read::Call, false},
      {"an argument given twice", R"({"t":"call","id":1,"cmd":"a","args":{"k":1,"j":0,"k":2}})", Read::Call, false},
      {"a repeated key inside an argument",
       R"({"t":"call","id":1,"cmd":"a","args":{"k":[1,{"n":1,"m":[],"n":[3]}],"a":{"b":{}}}})", Read::Call, false},
      {"several in one argument: the least key is told",
       R"({"t":"call","id":1,"cmd":"a","args":{"k":{"n":1,"n":2},"k":0}})", Read::Call, false},
      {"arguments that are no object keep their repeated keys",
       R"({"t":"call","id":1,"cmd":"a","args":[{"n":1,"n":2}]})", Read::Call, true},
      {"escapes",
       R"({"t":"c\u0061ll","id":3,"cm\u0064":"x\"y\\z\/\b\f\n\r\t","args":{"k\u00e9y":"\ud83d\ude00","\u0000":"\u001f"}})",
       Read::Call, false},
      {"text that is UTF-8", "{\"t\":\"call\",\"id\":3,\"cmd\":\"\xc3\xa9\",\"args\":{\"\xc3\xbc\":\"\xe6\x97\xa5\xf0\x9f\x98\x80\"}}",
       Read::Call, false},
      {"numbers",
       R"({"t":"call","id":4294967295,"cmd":"n","args":{"a":0,"b":-0,"c":-5,"d":1.5,"e":1e3,"f":-0.0,"g":18446744073709551615,)"
       R"("h":18446744073709551616,"i":-9223372036854775808,"j":-9223372036854775809,"k":1e-400,"l":-1e-400,"m":1.50,)"
       R"("n":0.1e1,"o":1E+2,"p":123456789012345678901234567890}})",
       Read::Call, false},
      {"nesting", R"({"t":"call","id":1,"cmd":"x","args":{"a":[[[{"b":[{}]}]]],"c":[],"d":{"e":{"f":{}}}}})", Read::Call,
       false},
      {"white space", " \n{ \"t\" : \"call\" ,\r\n\"id\":1 ,\t\"cmd\":\"x\" , \"args\" : { } }\t\n", Read::Call, false},
      {"deepest arguments the pass takes", frame_with_arg(nested(126)), Read::Call, false},
      {"deeper: the document converts them", frame_with_arg(nested(127)), Read::Call, true},
      {"too deep to convert", frame_with_arg(nested(129)), Read::Call, true},
      {"too deep beside a plain argument",
       R"({"t":"call","id":9,"cmd":"c","args":{"y":1,"x":)" + nested(200) + R"(,"a":"b"}})", Read::Call, true},
      {"not a call: another kind", R"({"id":2,"t":"other"})", Read::NotCall, false},
      {"not a call: no name", R"({"t":"call","id":2})", Read::NotCall, false},
      {"not a call: a name that is not text", R"({"t":"call","id":2,"cmd":5})", Read::NotCall, false},
      {"not a call: a kind that is not text", R"({"t":["call"],"id":2,"cmd":"x"})", Read::NotCall, false},
      {"not a call: the kind repeated", R"({"t":"call","id":2,"cmd":"x","t":"other"})", Read::NotCall, false},
      {"not an object", "[1]", Read::NoFrame, false},
      {"a text", R"("x")", Read::NoFrame, false},
      {"no id", R"({"t":"call","cmd":"x"})", Read::NoFrame, false},
      {"a negative id", R"({"t":"call","id":-1,"cmd":"x"})", Read::NoFrame, false},
      {"an id over 32 bits", R"({"t":"call","id":4294967296,"cmd":"x"})", Read::NoFrame, false},
      {"an id with a fraction", R"({"t":"call","id":1.0,"cmd":"x"})", Read::NoFrame, false},
      {"an id as text", R"({"t":"call","id":"1","cmd":"x"})", Read::NoFrame, false},
      {"the id repeated, the last one bad", R"({"t":"call","id":1,"cmd":"x","id":-1})", Read::NoFrame, false},
      {"an id of zero", R"({"t":"call","id":0,"cmd":"x"})", Read::Call, true},
      {"an id of signed zero", R"({"t":"call","id":-0,"cmd":"x"})", Read::NoFrame, true},
      {"a byte-order mark, which the document skips", "\xef\xbb\xbf{\"t\":\"call\",\"id\":1,\"cmd\":\"x\"}", Read::Call,
       true},
      {"cut short", R"({"t":"call","id":1,"cmd":"x")", Read::NoFrame, true},
      {"a trailing comma", R"({"t":"call","id":1,"cmd":"x",})", Read::NoFrame, true},
      {"text after the frame", R"({"t":"call","id":1,"cmd":"x"} x)", Read::NoFrame, true},
      {"two frames", R"({"t":"call","id":1,"cmd":"x"}{"t":"call","id":2,"cmd":"y"})", Read::NoFrame, true},
      {"a number too large", R"({"t":"call","id":1,"cmd":"x","args":{"a":1e400}})", Read::NoFrame, true},
      {"a bad escape", R"({"t":"call","id":1,"cmd":"\x"})", Read::NoFrame, true},
      {"a lone surrogate", R"({"t":"call","id":1,"cmd":"\udc00"})", Read::NoFrame, true},
      {"a control character in a text", "{\"t\":\"call\",\"id\":1,\"cmd\":\"a\x01\"}", Read::NoFrame, true},
      {"bytes that are not UTF-8", "{\"t\":\"call\",\"id\":1,\"cmd\":\"\xff\"}", Read::NoFrame, true},
      {"a single quote", R"({'t':'call','id':1})", Read::NoFrame, true},
      {"empty", "", Read::NoFrame, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = read_bridge_call_frame_through_document(c.text);
    // The empty optional has to be ruled out before is_call is looked at.
    const Read got = !document ? Read::NoFrame : document->is_call ? Read::Call : Read::NotCall;
    EXPECT_EQ(got, c.read);
    const OnePassCallFrame one_pass = read_bridge_call_frame_in_one_pass(c.text);
    EXPECT_EQ(one_pass.declined, c.declined);
    // A pass that declined has given no answer, so its frame is not compared. One that did not
    // decline is compared even when its frame is empty, as for a negative id.
    if (!one_pass.declined) {
      // The frame text puts id, verdict, name, arguments and refusals into one string, with `no
      // frame` for an empty optional, so a single comparison covers them all and shows the
      // difference when it fails.
      EXPECT_EQ(bridge_frame_text(one_pass.frame), bridge_frame_text(document));
    }
    // The combined reader is checked for declined texts too; those rows show that it falls back to
    // the document's result.
    EXPECT_EQ(bridge_frame_text(read_bridge_call_frame(c.text)), bridge_frame_text(document));
  }
}

// A frame kept from reading only by escapes of lone surrogates still names its call, so
// that the call alone can be refused; any other unreadable frame names none.
TEST(BridgeCallFrame, TheIdBehindLoneSurrogates) {
  struct Case {
    const char* name;
    std::string text;
    // nullopt means that no call can be named. It has to be distinct from 0, because a frame with
    // id 0 is still named by that id.
    std::optional<std::uint32_t> id;
  };
  const Case cases[] = {
      {"a lone high surrogate", R"({"t":"call","id":3,"cmd":"\ud800"})", 3},
      {"a lone low surrogate", R"({"t":"call","id":4,"cmd":"a\uDC00b"})", 4},
      {"a high one then a plain escape", R"({"t":"call","id":5,"cmd":"\ud83d\u0041"})", 5},
      {"two high ones", R"({"t":"call","id":6,"cmd":"\ud800\ud800"})", 6},
      {"one at the end of a text", R"({"t":"call","id":7,"cmd":"x","args":{"k":"\udbff"}})", 7},
      {"in a key", R"({"t":"call","id":8,"cmd":"x","args":{"\ud800":1}})", 8},
      {"a lone one beside a pair", R"({"t":"call","id":9,"cmd":"\ud83d\ude00\ud800"})", 9},
      {"after an escaped quote", R"({"t":"call","id":10,"cmd":"\"\ud800"})", 10},
      {"an id of zero", R"({"t":"call","id":0,"cmd":"\ud800"})", 0},
      {"no lone surrogate: a pair", R"({"t":"call","id":1,"cmd":"\ud83d\ude00"} x)", std::nullopt},
      {"no lone surrogate: not JSON", "{oops", std::nullopt},
      {"a lone one in the id", R"({"t":"call","id":"\ud800","cmd":"x"})", std::nullopt},
      {"a lone one, no id", R"({"t":"call","cmd":"\ud800"})", std::nullopt},
      {"a lone one and something else wrong", R"({"t":"call","id":2,"cmd":"\ud800",})", std::nullopt},
      {"an escape cut short", R"({"t":"call","id":2,"cmd":"\ud80)", std::nullopt},
      {"a backslash outside a text", R"({"t":"call","id":2,"cmd":"x"}\ud800)", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds for the nullopt rows as well: each text here must be unreadable first, since the id
    // lookup is meant for frames that reading has already turned down.
    EXPECT_FALSE(read_bridge_call_frame(c.text));
    EXPECT_EQ(call_id_behind_lone_surrogates(c.text), c.id);
  }
}

// How much is lost depends on where the key repeats: within `args` just that argument is refused
// and its neighbours stay, among `t`, `cmd` and `args` the call is refused under its id, and a
// repeated `id` leaves no frame to answer.
TEST(BridgeCallFrame, RepeatedKeysAreRefusedWithTheRecordReadersText) {
  struct Case {
    std::string text;
    // A text is written with its length before it, so `cmd 1:x` is the name x and `cmd 0:` an
    // empty name. In the first row `a` survives with its value while `b` and `c` are listed as
    // refused, each with its own reason.
    std::string frame;
  };
  const Case cases[] = {
      {R"({"t":"call","id":5,"cmd":"x","args":{"b":{"y":1,"x":2,"y":3},"a":1,"c":2,"c":3}})",
       "id 5 call cmd 1:x args {1:a=u1,} refused b: duplicate field `y` refused c: duplicate field `c`"},
      {R"({"t":"call","id":5,"cmd":"x","cmd":"y"})",
       "id 5 not a call (The bridge frame is not a call: duplicate field `cmd`) cmd 0: args {}"},
      {R"({"t":"call","t":"call","id":5,"cmd":"x","args":1,"args":2})",
       "id 5 not a call (The bridge frame is not a call: duplicate field `t`) cmd 0: args {}"},
      {R"({"t":"other","id":5})",
       "id 5 not a call (The bridge frame is not a call: it needs \"t\":\"call\" and a text \"cmd\") cmd 0: args {}"},
      {R"({"id":5,"t":"call","id":5,"cmd":"x"})", "no frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both readers are held to a written-out text, because comparing them with each other would
    // not notice a mistake they share.
    EXPECT_EQ(bridge_frame_text(read_bridge_call_frame(c.text)), c.frame);
    EXPECT_EQ(bridge_frame_text(read_bridge_call_frame_through_document(c.text)), c.frame);
  }
  // The document alone reads a frame too deep for the pass; its repeated keys are refused
  // as well.
  const std::string deep =
      R"({"t":"call","id":6,"cmd":"x","args":{"d":)" + nested(300) + R"(,"k":{"a":1,"a":2},"n":1,"n":1}})";
  // Makes sure the next check really goes through the document: 300 levels are far beyond the 126
  // the pass takes.
  EXPECT_TRUE(read_bridge_call_frame_in_one_pass(deep).declined);
  // Three arguments fail for three separate reasons: `d` for its depth, `k` for a key repeated
  // inside it, `n` for being given twice. None is left, yet the frame stays a call with id 6.
  EXPECT_EQ(bridge_frame_text(read_bridge_call_frame(deep)),
            "id 6 call cmd 1:x args {} refused d: recursion limit exceeded refused k: duplicate field `a` "
            "refused n: duplicate field `n`");
}

//! Reads argument `key` as V from the frame, both ways; the refusal text, or "" when read.
template <class V>
std::pair<std::string, std::string> refusals(const std::string& text, std::string_view key) {
  // `no call` keeps a frame that could not be read apart from the empty string, which stands for
  // an argument read without refusal.
  auto refusal = [&](std::optional<BridgeCallFrame> frame) -> std::string {
    if (!frame || !frame->is_call) return "no call";
    CommandCall call;
    call.name = frame->cmd;
    // Name and arguments are all that is handed over, so a refusal found while reading the frame,
    // such as a `tab` given twice, has to travel inside args for read_argument to report it.
    call.args = std::move(frame->args);
    auto read = read_argument<V>(call, key);
    return read ? std::string() : read.error();
  };
  // The first text comes from the combined reader, which may itself have fallen back to the
  // document, as it does for the deeply nested rows; the second always comes from the document.
  return {refusal(read_bridge_call_frame(text)), refusal(read_bridge_call_frame_through_document(text))};
}

TEST(BridgeCallFrame, BadArgumentsAreRefusedWithTheSameTextsEitherWay) {
  struct Case {
    // The whole value of `args`, not just the tab, so that `{}`, `[]` and `null` can be tried; all
    // three are told as a required key that is not there.
    std::string args;
    std::string refusal;
  };
  // Left open on purpose: the loop appends the arguments and the closing brace.
  const std::string prefix = R"({"t":"call","id":4,"cmd":"execute_http_request","args":)";
  const std::string invalid = "invalid args `tab` for command `execute_http_request`: ";
  // Numbers are told by value, not by spelling: `1.50` becomes `1.5` and `-0` becomes integer `0`,
  // while `-0.0` keeps its sign. A `name` given twice is refused as a duplicate even though its
  // second value also has the wrong type. 128 nested arrays still convert and fail on their type;
  // 129 hit the recursion limit.
  const Case tab_cases[] = {
      {R"({"tab":{"id":"t","name":"n","method":"GET","url":"u"}})", ""},
      {R"({"tab":{"id":"t"}})", invalid + "missing field `name`"},
      {"{\n  \"tab\": {\n    \"id\": \"t\",\n    \"name\": 7\n  }\n}", invalid + "invalid type: integer `7`, expected a string"},
      {R"({"tab":{"name":"n","id":"t","url":"u","method":"GET","name":[]}})", invalid + "duplicate field `name`"},
      {R"({"tab":{"id":"t","name":"n","method":"GET","url":"u","auth":{"type":"none","type":"none"}}})",
       invalid + "duplicate field `type`"},
      {R"({"tab":1.50})", invalid + "invalid type: floating point `1.5`, expected struct RequestTabState"},
      {R"({"tab":-0.0})", invalid + "invalid type: floating point `-0.0`, expected struct RequestTabState"},
      {R"({"tab":-0})", invalid + "invalid type: integer `0`, expected struct RequestTabState"},
      {R"({"tab":"t","tab":null})", invalid + "duplicate field `tab`"},
      {"{}", invalid + "command execute_http_request missing required key tab"},
      {"[]", invalid + "command execute_http_request missing required key tab"},
      {"null", invalid + "command execute_http_request missing required key tab"},
      {R"({"tab":)" + nested(128) + "}", invalid + "invalid type: sequence, expected a string"},
      {R"({"tab":)" + nested(129) + "}", invalid + "recursion limit exceeded"},
  };
  for (const auto& c : tab_cases) {
    // Cuts the trace short, since the nested rows run to more than 250 characters.
    SCOPED_TRACE(c.args.substr(0, 80));
    const auto [one_pass, document] = refusals<RequestTabState>(prefix + c.args + "}", "tab");
    EXPECT_EQ(one_pass, c.refusal);
    EXPECT_EQ(document, c.refusal);
  }
}

}  // namespace
}  // namespace corvanite::desktop
