// A load test's configuration read as typed, in its stored form (inside a report) and as
// the start command's argument, and written back field for field.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/config.h"
#include "core/reader/json_parser.h"

namespace corvanite {
namespace {

using reader::ReadMode;

// Feeds JSON texts to the load test configuration's reader and compares the result, or the exact
// refusal message, with what is expected. Small builders wrap a fragment into a whole
// configuration, `read_config` parses it in Stored or Command mode and calls the matching entry
// point, and a table of cases judges the outcome. The writer tests go the other way, turning built
// configurations into text and reading some back through the same `read_config`, so both sides
// must agree on field names and number forms. No state passes between tests.
constexpr std::string_view kTab = R"({"id":"t1","name":"Ping","method":"GET","url":"http://127.0.0.1:1/"})";

// Puts `target` in front of a fixed profile of 5 users for 60000 ms. `rest` is pasted just before
// the closing brace, so it must be empty or begin with a comma, as in `,"timeout_ms":0`. Nothing
// is checked here, which lets a case pass a deliberately wrong target.
std::string with_target(std::string_view target, std::string_view rest = {}) {
  std::string out = "{\"target\":" + std::string(target) +
                    R"(,"profile":{"kind":"fixed","vus":5,"duration_ms":60000})";
  out += rest;
  return out + "}";
}

// `rest` follows the comma rule of `with_target` and adds members beside `target` and `profile`,
// not inside the tab.
std::string request_config(std::string_view rest = {}) {
  return with_target(R"({"kind":"request","tab":)" + std::string(kTab) + "}", rest);
}

//! A request target whose tab holds `members` beside its id, name and url.
std::string tab_config(std::string_view members) {
  // The text before `members` ends in a comma, so `members` needs at least one member and no comma
  // at either end. The two braces added after it close the tab and then the target.
  return with_target(R"({"kind":"request","tab":{"id":"t1","name":"Ping","url":"http://127.0.0.1:1/",)" +
                     std::string(members) + "}}");
}

// Throws std::bad_variant_access for a collection target, so it suits only cases with a request
// target. The reference points into `c` and is valid only as long as `c` is.
const RequestTabState& tab_of(const LoadTestConfig& c) { return std::get<LoadRequestTarget>(c.target).tab; }

//! The values of a tab's array form, one per field, each at its default but the first four.
constexpr std::string_view kTabArray =
    R"(["t1","Ping","GET","http://127.0.0.1:1/",[],[],"","none","json",[],[],{},false,[],"",[],{},"","","http",)"
    R"({},{},{},{},{},false,null,false)";

//! The configuration read from the text in the mode, or the reader's bare message.
std::variant<LoadTestConfig, std::string> read_config(std::string_view text, ReadMode mode) {
  // A text that fails to parse ends here with the parser's message, before either configuration
  // reader runs. The test with `1e999` takes this path.
  auto value = reader::parse_for_mode(text, mode);
  if (!value) return value.error().message;
  if (mode == ReadMode::Command) {
    auto config = deserialize_load_test_config_arg(*value);
    if (!config) return config.error().message;
    return *config;
  }
  auto config = read_load_test_config(*value);
  if (!config) return config.error().message;
  return *config;
}

// A read that succeeds gives `(read)`, so a case that expected a refusal fails with that word
// beside the message it wanted.
std::string message_of(const std::variant<LoadTestConfig, std::string>& outcome) {
  return std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "(read)";
}

TEST(LoadTestConfigReader, DefaultsRequiredKeysAndNullsFollowTheRecordRules) {
  // One row of the table. A row with a `failure` needs no `check`; a row without one must have it,
  // because the loop calls the pointer without testing it for null.
  struct Case {
    std::string label;
    std::string text;
    ReadMode mode;
    std::string failure;  //!< empty: the read succeeds and `check` holds
    // A plain function pointer, so the lambdas in the table cannot capture and judge the
    // configuration from their argument alone.
    bool (*check)(const LoadTestConfig&) = nullptr;
  };
  // `collection_id` stands before `kind`, so a reader that picks the target type by `kind` has to
  // keep the earlier member until it meets that key. The profile cases reuse this text as a target
  // that reads without error.
  const std::string collection_first = R"({"collection_id":"c1","kind":"collection"})";
  // Messages are compared whole, wording and backquotes included. For a target array the length
  // counts what follows the kind, so `["request"]` is reported as length 0. For the 32-bit fields,
  // 4294967296 is one more than the largest value and -1 lies below the smallest, so both are
  // invalid values, while 1.5 is refused as an invalid type.
  const std::vector<Case> cases{
      {"timeout absent", request_config(), ReadMode::Stored, "",
       [](const LoadTestConfig& c) { return c.timeout_ms == 30000 && c.think_time_ms == 0 && c.name.empty(); }},
      {"timeout 0 stays 0", request_config(R"(,"timeout_ms":0)"), ReadMode::Stored, "",
       [](const LoadTestConfig& c) { return c.timeout_ms == 0; }},
      {"no thresholds", request_config(), ReadMode::Stored, "",
       [](const LoadTestConfig& c) { return c.thresholds == LoadThresholds{}; }},
      {"all thresholds null",
       request_config(R"(,"thresholds":{"p95_ms":null,"p99_ms":null,"error_rate_pct":null,"min_rps":null})"),
       ReadMode::Stored, "", [](const LoadTestConfig& c) { return c.thresholds == LoadThresholds{}; }},
      {"empty thresholds", request_config(R"(,"thresholds":{})"), ReadMode::Command, "",
       [](const LoadTestConfig& c) { return c.thresholds == LoadThresholds{}; }},
      {"thresholds as an array", request_config(R"(,"thresholds":[250,null,1.5])"), ReadMode::Command, "",
       [](const LoadTestConfig& c) {
         // Array values fill p95_ms, p99_ms, error_rate_pct and min_rps in that order. Three are
         // enough: the null leaves p99_ms unset, and min_rps is unset because the array ends
         // before it.
         return c.thresholds == LoadThresholds{250.0, std::nullopt, 1.5, std::nullopt};
       }},
      {"thresholds null", request_config(R"(,"thresholds":null)"), ReadMode::Stored,
       "invalid type: null, expected struct LoadThresholds"},
      {"thresholds null in the argument", request_config(R"(,"thresholds":null)"), ReadMode::Command,
       "invalid type: null, expected struct LoadThresholds"},
      {"collection_id before kind", with_target(collection_first), ReadMode::Stored, "",
       [](const LoadTestConfig& c) {
         return c.target == LoadTarget(LoadCollectionTarget{"c1", std::nullopt, {}});
       }},
      {"folder_path null", with_target(R"({"kind":"collection","collection_id":"c1","folder_path":null})"),
       ReadMode::Command, "",
       [](const LoadTestConfig& c) {
         // An optional field takes null, with the same result as leaving the key out;
         // `environment_id` further down does too. Fields with a plain default, such as `name` and
         // `timeout_ms`, refuse null in the argument instead of falling back to that default.
         return c.target == LoadTarget(LoadCollectionTarget{"c1", std::nullopt, {}});
       }},
      {"collection with folder and ids",
       with_target(R"({"kind":"collection","collection_id":"c1","folder_path":"api/v1","request_ids":["a","b"]})"),
       ReadMode::Stored, "",
       [](const LoadTestConfig& c) {
         return c.target == LoadTarget(LoadCollectionTarget{"c1", "api/v1", {"a", "b"}});
       }},
      {"target as an array", with_target(R"(["collection","c1",null,["r1"]])"), ReadMode::Stored, "",
       [](const LoadTestConfig& c) {
         // In array form the first value is the kind and the others are that kind's fields in
         // order: the id `c1`, no folder, and the ids `r1`.
         return c.target == LoadTarget(LoadCollectionTarget{"c1", std::nullopt, {"r1"}});
       }},
      {"request target as an array", with_target(R"(["request",)" + std::string(kTab) + "]"), ReadMode::Stored,
       "", [](const LoadTestConfig& c) { return std::get<LoadRequestTarget>(c.target).tab.name == "Ping"; }},
      {"request array without its tab", with_target(R"(["request"])"), ReadMode::Stored,
       "invalid length 0, expected struct variant LoadTarget::Request with 1 element"},
      {"collection array without its id", with_target(R"(["collection"])"), ReadMode::Stored,
       "invalid length 0, expected struct variant LoadTarget::Collection with 3 elements"},
      {"missing tab", with_target(R"({"kind":"request"})"), ReadMode::Stored, "missing field `tab`"},
      {"missing collection_id", with_target(R"({"kind":"collection"})"), ReadMode::Command,
       "missing field `collection_id`"},
      {"missing target kind", with_target(R"({"collection_id":"c1"})"), ReadMode::Stored, "missing field `kind`"},
      {"target kind twice", with_target(R"({"kind":"collection","collection_id":"c1","kind":"request"})"),
       ReadMode::Stored, "duplicate field `kind`"},
      {"unknown target kind", with_target(R"({"kind":"folder","collection_id":"c1"})"), ReadMode::Stored,
       "unknown variant `folder`, expected `request` or `collection`"},
      {"target kind not a text", with_target(R"({"kind":1})"), ReadMode::Stored,
       "invalid type: integer `1`, expected variant identifier"},
      {"target a text", with_target(R"("c1")"), ReadMode::Stored,
       "invalid type: string \"c1\", expected internally tagged enum LoadTarget"},
      {"a tab without its url", with_target(R"({"kind":"request","tab":{"id":"t","name":"n","method":"GET"}})"),
       ReadMode::Stored, "missing field `url`"},
      {"missing target", R"({"profile":{"kind":"fixed"}})", ReadMode::Stored, "missing field `target`"},
      {"missing profile", R"({"target":)" + collection_first + "}", ReadMode::Command, "missing field `profile`"},
      {"missing profile kind", R"({"target":)" + collection_first + R"(,"profile":{"vus":5}})", ReadMode::Stored,
       "missing field `kind`"},
      {"stage with only its duration",
       R"({"target":)" + collection_first + R"(,"profile":{"kind":"ramp","stages":[{"duration_ms":1000}]}})",
       ReadMode::Stored, "missing field `target_vus`"},
      {"stage as one value",
       R"({"target":)" + collection_first + R"(,"profile":{"kind":"ramp","stages":[[1000]]}})", ReadMode::Stored,
       "invalid length 1, expected struct LoadStage with 2 elements"},
      {"stages null", R"({"target":)" + collection_first + R"(,"profile":{"kind":"ramp","stages":null}})",
       ReadMode::Stored, "invalid type: null, expected a sequence"},
      {"ramp alone", R"({"target":)" + collection_first + R"(,"profile":{"kind":"ramp"}})", ReadMode::Stored, "",
       [](const LoadTestConfig& c) { return c.profile == LoadProfile{LoadProfileKind::Ramp, 0, 0, 0, 0, {}, 0}; }},
      {"Ramp", R"({"target":)" + collection_first + R"(,"profile":{"kind":"Ramp"}})", ReadMode::Stored,
       "unknown variant `Ramp`, expected one of `fixed`, `ramp`, `rps`"},
      {"kind as a one-key object", R"({"target":)" + collection_first + R"(,"profile":{"kind":{"rps":null}}})",
       ReadMode::Stored, "", [](const LoadTestConfig& c) { return c.profile.kind == LoadProfileKind::Rps; }},
      {"profile as an array", R"({"target":)" + collection_first + R"(,"profile":["fixed",5,60000]})",
       ReadMode::Stored, "",
       [](const LoadTestConfig& c) {
         // The array gives kind, vus and duration_ms, and the four fields after them stay zero or
         // empty. The full form has 7 values, so the 8 of the next case are refused.
         return c.profile == LoadProfile{LoadProfileKind::Fixed, 5, 60000, 0, 0, {}, 0};
       }},
      {"profile array of 8", R"({"target":)" + collection_first + R"(,"profile":["fixed",5,60000,0,0,[],0,1]})",
       ReadMode::Stored, "invalid length 8, expected 7 elements in sequence"},
      {"vus beyond 32 bits",
       R"({"target":)" + collection_first + R"(,"profile":{"kind":"fixed","vus":4294967296}})", ReadMode::Stored,
       "invalid value: integer `4294967296`, expected u32"},
      {"negative duration",
       R"({"target":)" + collection_first + R"(,"profile":{"kind":"fixed","duration_ms":-1}})", ReadMode::Command,
       "invalid value: integer `-1`, expected u32"},
      {"fraction of a user",
       R"({"target":)" + collection_first + R"(,"profile":{"kind":"fixed","vus":1.5}})", ReadMode::Command,
       "invalid type: floating point `1.5`, expected u32"},
      {"unknown keys anywhere",
       request_config(R"(,"extra":{"nested":[1,{"a":null}]},"thresholds":{"p95_ms":200,"note":"x"})"),
       ReadMode::Stored, "",
       [](const LoadTestConfig& c) { return c.thresholds.p95_ms == 200.0 && !c.thresholds.p99_ms; }},
      {"a key twice", request_config(R"(,"name":"a","name":"b")"), ReadMode::Stored, "duplicate field `name`"},
      {"argument of 3 values", "[\"smoke\"," + std::string(collection_first) + R"(,{"kind":"fixed","vus":2}])",
       ReadMode::Command, "",
       [](const LoadTestConfig& c) { return c.name == "smoke" && c.profile.vus == 2 && c.timeout_ms == 30000; }},
      {"argument of 9 values",
       "[\"smoke\"," + std::string(collection_first) +
           R"(,{"kind":"fixed","vus":2},"env-1",1500,20,"200-299",1000,{"min_rps":50}])",
       ReadMode::Command, "",
       [](const LoadTestConfig& c) {
         // The nine positions are name, target, profile, environment_id, timeout_ms,
         // think_time_ms, success_statuses, max_requests and thresholds. The first three are
         // required: the case above reads with 3 values and takes 30000 for timeout_ms, while the
         // one below is refused with 2.
         return c.environment_id == "env-1" && c.timeout_ms == 1500 && c.think_time_ms == 20 &&
                c.success_statuses == "200-299" && c.max_requests == 1000 && c.thresholds.min_rps == 50.0;
       }},
      {"argument of 2 values", "[\"smoke\"," + std::string(collection_first) + "]", ReadMode::Command,
       "invalid length 2, expected struct LoadTestConfig with 9 elements"},
      {"argument of 10 values",
       "[\"smoke\"," + std::string(collection_first) + R"(,{"kind":"fixed"},null,0,0,"",0,{},true])",
       ReadMode::Command, "invalid length 10, expected fewer elements in array"},
      {"null timeout in the argument", request_config(R"(,"timeout_ms":null)"), ReadMode::Command,
       "invalid type: null, expected u32"},
      {"null name in the argument", request_config(R"(,"name":null)"), ReadMode::Command,
       "invalid type: null, expected a string"},
      {"null environment in the argument", request_config(R"(,"environment_id":null)"), ReadMode::Command, "",
       [](const LoadTestConfig& c) { return !c.environment_id; }},
      {"configuration null", "null", ReadMode::Command, "invalid type: null, expected struct LoadTestConfig"},
      // The tab is read from the target's buffered copy: its enumerations take `{}` too,
      // in the argument as in a stored configuration.
      {"tab method {POST: {}} in the argument", tab_config(R"("method":{"POST":{}})"), ReadMode::Command, "",
       [](const LoadTestConfig& c) { return tab_of(c).method == HttpMethod::Post; }},
      {"tab method {POST: null} in the argument", tab_config(R"("method":{"POST":null})"), ReadMode::Command, "",
       [](const LoadTestConfig& c) { return tab_of(c).method == HttpMethod::Post; }},
      {"tab method {POST: {}} in a target array",
       with_target(R"(["request",{"id":"t1","name":"Ping","method":{"POST":{}},"url":"http://127.0.0.1:1/"}])"),
       ReadMode::Command, "", [](const LoadTestConfig& c) { return tab_of(c).method == HttpMethod::Post; }},
      {"tab method {POST: {}} stored", tab_config(R"("method":{"POST":{}})"), ReadMode::Stored, "",
       [](const LoadTestConfig& c) { return tab_of(c).method == HttpMethod::Post; }},
      {"tab method {POST: 1}", tab_config(R"("method":{"POST":1})"), ReadMode::Command,
       "invalid type: integer `1`, expected unit"},
      {"tab method an empty object", tab_config(R"("method":{})"), ReadMode::Command,
       "invalid value: map, expected map with a single key"},
      {"tab method in lower case", tab_config(R"("method":"get")"), ReadMode::Command,
       "unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`"},
      {"tab http_version {http2: {}}", tab_config(R"("method":"GET","network":{"http_version":{"http2":{}}})"),
       ReadMode::Command, "",
       [](const LoadTestConfig& c) { return tab_of(c).network.http_version == HttpVersionPref::Http2; }},
      {"tab http_version {http2: null}", tab_config(R"("method":"GET","network":{"http_version":{"http2":null}})"),
       ReadMode::Command, "",
       [](const LoadTestConfig& c) { return tab_of(c).network.http_version == HttpVersionPref::Http2; }},
      {"tab http_version {http2: 1}", tab_config(R"("method":"GET","network":{"http_version":{"http2":1}})"),
       ReadMode::Command, "invalid type: integer `1`, expected unit"},
      {"tab http_version an empty object", tab_config(R"("method":"GET","network":{"http_version":{}})"),
       ReadMode::Command, "invalid value: map, expected map with a single key"},
      {"tab draft_format {hex: {}}", tab_config(R"("method":"GET","websocket":{"draft_format":{"hex":{}}})"),
       ReadMode::Command, "",
       [](const LoadTestConfig& c) { return tab_of(c).websocket.draft_format == WsPayloadFormat::Hex; }},
      {"tab draft_format Hex", tab_config(R"("method":"GET","websocket":{"draft_format":"Hex"})"),
       ReadMode::Command, "unknown variant `Hex`, expected one of `text`, `json`, `hex`, `base64`"},
      {"tab grant_type {client_credentials: {}}",
       tab_config(R"("method":"GET","auth":{"type":"oauth2","oauth2":{"grant_type":{"client_credentials":{}}}})"),
       ReadMode::Command, "",
       [](const LoadTestConfig& c) {
         // The enumeration sits in `oauth2` inside `auth`, so the `{}` form has to be accepted at
         // this depth and not just for the tab's own fields.
         return tab_of(c).auth.oauth2.grant_type == OAuth2GrantType::ClientCredentials;
       }},
      {"tab array of every field", with_target(R"({"kind":"request","tab":)" + std::string(kTabArray) + "]}"),
       ReadMode::Command, "", [](const LoadTestConfig& c) { return tab_of(c).url == "http://127.0.0.1:1/"; }},
      {"tab array one value longer", with_target(R"({"kind":"request","tab":)" + std::string(kTabArray) + ",0]}"),
       ReadMode::Command, "invalid length 29, expected 28 elements in sequence"},
      // The configuration's own enumeration takes null only in the argument.
      {"profile kind {fixed: {}} in the argument",
       R"({"target":)" + collection_first + R"(,"profile":{"kind":{"fixed":{}}}})", ReadMode::Command,
       "invalid type: map, expected unit"},
      {"profile kind {ramp: null} in the argument",
       R"({"target":)" + collection_first + R"(,"profile":{"kind":{"ramp":null}}})", ReadMode::Command, "",
       [](const LoadTestConfig& c) { return c.profile.kind == LoadProfileKind::Ramp; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto outcome = read_config(c.text, c.mode);
    if (!c.failure.empty()) {
      EXPECT_EQ(message_of(outcome), c.failure);
      continue;
    }
    // ASSERT ends the whole test at the first row refused against expectation, because std::get on
    // the next line would throw. The rows after it are then not run.
    ASSERT_TRUE(std::holds_alternative<LoadTestConfig>(outcome)) << message_of(outcome);
    EXPECT_TRUE(c.check(std::get<LoadTestConfig>(outcome)));
  }
}

TEST(LoadTestConfigReader, AThresholdBeyondADoubleIsRefusedWhereTheTextIsParsed) {
  // Written back as null it would make the stored report unreadable, so it never reads.
  for (ReadMode mode : {ReadMode::Stored, ReadMode::Command}) {
    // 1e999 follows the JSON grammar but lies beyond the largest double, about 1.8e308.
    const auto outcome = read_config(request_config(R"(,"thresholds":{"p95_ms":1e999})"), mode);
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
    // The position shows that the refusal came from parsing the text: the configuration reader's
    // own messages reach `read_config` without one, as the table above expects.
    EXPECT_NE(std::get<std::string>(outcome).find("line 1 column"), std::string::npos) << message_of(outcome);
  }
}

TEST(LoadTestConfigReader, AStoredFailureSaysWhereItIs) {
  auto config = reader::read_json_text<LoadTestConfig>(
      "{\n  \"target\": {\"kind\": \"request\"},\n  \"profile\": {\"kind\": \"fixed\"}\n}", ReadMode::Stored);
  ASSERT_FALSE(config);
  // Two spaces, the eight characters of `"target"`, the colon and a space make 12, so column 13,
  // counted from 1, is the opening brace of the object that lacks its `tab`.
  EXPECT_EQ(config.error().message, "missing field `tab` at line 2 column 13");
}

LoadTestConfig full_config() {
  LoadTestConfig config;
  config.name = "Checkout \"peak\"\tload";
  RequestTabState tab = new_request_tab("t1", "Create order");
  tab.method = HttpMethod::Post;
  tab.url = "http://127.0.0.1:8080/orders?x=é";
  tab.headers.push_back(KeyValueRow{"h1", "Accept", "application/json", "", true});
  tab.body = "{\"qty\": 2}";
  tab.body_mode = BodyMode::Raw;
  tab.collection_id = "col-7";
  config.target = LoadRequestTarget{tab};
  // The numbers 3, 4, 5 and 6 all differ, so a value that lands in a neighbouring field fails the
  // comparison. The stages include a zero duration and a zero user count, which must be kept and
  // not dropped as empty.
  config.profile = LoadProfile{LoadProfileKind::Ramp, 3, 4, 5, 6, {{1000, 10}, {0, 50}, {2500, 0}}, 200};
  config.environment_id = "env-2";
  // Differs from the default of 30000, so it shows that a written zero comes back as zero and is
  // not taken for an absent value.
  config.timeout_ms = 0;
  config.think_time_ms = 250;
  config.success_statuses = "200-299, 304";
  // The largest unsigned 64-bit value. A double would round it to 18446744073709551616, so it has
  // to stay an integer all the way through writing and reading.
  config.max_requests = 18446744073709551615ull;
  config.thresholds = LoadThresholds{250.5, 0.00001, 1e-6, 1e16};
  return config;
}

TEST(LoadTestConfigWriter, WritingThenReadingGivesBackEveryField) {
  LoadTestConfig collection = full_config();
  collection.target = LoadCollectionTarget{"c1", "api/orders", {"r1", "r2"}};
  for (const LoadTestConfig& config : {full_config(), collection, LoadTestConfig{}}) {
    const std::string text = load_test_config_json(config);
    SCOPED_TRACE(text);
    // The same text must read in both modes, so the writer is held to forms that both accept. An
    // unset environment written as null, for example, has to come back unset from the argument
    // too.
    for (ReadMode mode : {ReadMode::Stored, ReadMode::Command}) {
      const auto outcome = read_config(text, mode);
      ASSERT_TRUE(std::holds_alternative<LoadTestConfig>(outcome)) << message_of(outcome);
      // Doubles are compared exactly, so the writer has to give enough digits to read back the
      // same value.
      EXPECT_EQ(std::get<LoadTestConfig>(outcome), config);
    }
  }
}

TEST(LoadTestConfigWriter, EveryFieldIsWrittenInOrderWithUnsetOnesNull) {
  LoadTestConfig config;
  // Only the target and the profile are set, so the 30000 of `timeout_ms` in the expected text is
  // the type's own default.
  config.target = LoadCollectionTarget{"c1", std::nullopt, {}};
  config.profile = LoadProfile{LoadProfileKind::Fixed, 10, 30000, 0, 0, {}, 0};
  // The whole text is compared, so the order of keys, the lack of spaces and the nulls all count.
  // A field added to the configuration changes this text and needs its place here.
  EXPECT_EQ(load_test_config_json(config),
            R"({"name":"","target":{"kind":"collection","collection_id":"c1","folder_path":null,"request_ids":[]},)"
            R"("profile":{"kind":"fixed","vus":10,"duration_ms":30000,"ramp_up_ms":0,"start_vus":0,"stages":[],)"
            R"("rps":0},"environment_id":null,"timeout_ms":30000,"think_time_ms":0,"success_statuses":"",)"
            R"("max_requests":0,"thresholds":{"p95_ms":null,"p99_ms":null,"error_rate_pct":null,"min_rps":null}})");

  // A request target puts `kind` before its tab; the stages keep their two keys in order.
  const std::string full = load_test_config_json(full_config());
  EXPECT_TRUE(full.starts_with(R"({"name":"Checkout \"peak\"\tload","target":{"kind":"request","tab":{"id":"t1",)"))
      << full;
  EXPECT_NE(full.find(R"("stages":[{"duration_ms":1000,"target_vus":10},{"duration_ms":0,"target_vus":50},)"),
            std::string::npos);
  // The limits fall on both sides of the change from plain to exponent form: 0.00001 stays plain,
  // 1e-6 takes an exponent, and 1e16 is written as `1e+16` with its sign.
  EXPECT_NE(full.find(R"("thresholds":{"p95_ms":250.5,"p99_ms":0.00001,"error_rate_pct":1e-6,"min_rps":1e+16}})"),
            std::string::npos)
      << full;
  EXPECT_NE(full.find(R"("max_requests":18446744073709551615,)"), std::string::npos);

  // Inside a report the configuration is the member `config`.
  reader::JsonWriter w(kLoadDoubleForm);
  w.begin_object();
  w.key("finished_at");
  w.text("x");
  // Writes its own key, `config`, as well as the value, so the caller must have an object open and
  // must not write a key first.
  write_load_test_config(w, config);
  w.end_object();
  EXPECT_TRUE(w.str().starts_with(R"({"finished_at":"x","config":{"name":"",)")) << w.str();
}

TEST(LoadTestConfigWriter, ALimitThatIsNotFiniteComesBackUnset) {
  LoadTestConfig config = full_config();
  // JSON has no text for NaN or infinity, so these two limits cannot survive a round trip as
  // numbers. The 5.0 beside them shows that a finite limit is kept, and the last one is unset from
  // the start.
  config.thresholds = LoadThresholds{std::nan(""), std::numeric_limits<double>::infinity(), 5.0, std::nullopt};
  const auto outcome = read_config(load_test_config_json(config), ReadMode::Stored);
  ASSERT_TRUE(std::holds_alternative<LoadTestConfig>(outcome)) << message_of(outcome);
  EXPECT_EQ(std::get<LoadTestConfig>(outcome).thresholds, (LoadThresholds{std::nullopt, std::nullopt, 5.0, std::nullopt}));
}

}  // namespace
}  // namespace corvanite
