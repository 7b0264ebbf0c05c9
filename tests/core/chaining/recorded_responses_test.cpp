// Latest recorded responses read back from real `chain_responses` rows, the values taken
// out of them, and the picker's preview of them.

#include <limits>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "core/chaining/chain_responses.h"
#include "core/commands/chain_source_preview.h"
#include "core/chaining/recorded_responses.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/util/time_format.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

// Tests the reading side of chaining on real rows: record() masks a response and writes it to
// chain_responses, load() reads it back, and the tests hand it to extract_chain_value or
// chain_source_preview. Because the values pass through the table, the size limit, the masking and
// the decoding of the columns are tested as they are stored. A response has to be recorded before
// it is loaded, and recording the same id again replaces what load() gives, which the table-driven
// tests rely on. The age test needs no row, and the picker test goes through the calls that take
// the whole engine.
class RecordedResponses : public testing::EngineFixture {
 protected:
  //! Records a response for `id` through the recording the execution uses.
  void record(const std::string& id, std::string body, std::vector<KeyValueRow> headers = {},
              std::vector<CookieEntry> cookies = {}, std::vector<std::string> secrets = {}) {
    HttpExecutionResult result;
    result.request_id = id;
    result.status_code = 200;
    result.headers = std::move(headers);
    result.cookies_set = std::move(cookies);
    result.body = std::make_shared<const std::string>(std::move(body));
    result.content_type = "application/json";
    // Stands for the secrets known to this send. With the default empty list there is nothing to
    // hide, and the response is stored as given.
    SendSecrets known;
    known.values = std::move(secrets);
    const StorageMask mask(std::move(known), {});
    // The masked copy is stored, not `result` itself. The time is the current one, so a fresh
    // record has an age of about 0 seconds.
    record_chain_response(storage(), "col-t", result.request_id, result.status_code, mask.response(result), now_rfc3339_utc());
  }

  // The loaded value has two layers: the outer one fails on an error, the inner one is empty when
  // there is no row. Both are checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value; on failure the test goes on with an empty response.
  RecordedResponse load(const std::string& id) {
    auto loaded = load_chain_response(storage(), "col-t", id, true);
    EXPECT_TRUE(loaded) << loaded.error().display();
    EXPECT_TRUE(loaded && *loaded) << id;
    return loaded && *loaded ? **loaded : RecordedResponse{};
  }

  // Tests differ only in name and value; the other fields are the same for each cookie.
  static CookieEntry cookie(std::string name, std::string value) {
    return CookieEntry{std::move(name), std::move(value), "", "/", std::nullopt, false, false};
  }
};

// Having no row is a normal outcome and not an error: the load succeeds and gives an empty
// optional.
TEST_F(RecordedResponses, ANeverRecordedRequestHasNoRow) {
  auto loaded = load_chain_response(storage(), "col-t", "req-none", true);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

TEST_F(RecordedResponses, BodiesUpTo16MiBAreKept) {
  struct Case {
    std::size_t size;
    bool dropped;
  };
  // The limit is inclusive: a body of exactly kMaxChainBodyBytes is kept, and one byte more drops
  // the whole body instead of cutting it.
  for (const Case c : {Case{kMaxChainBodyBytes, false}, Case{kMaxChainBodyBytes + 1, true}}) {
    SCOPED_TRACE(c.size);
    // A JSON string filling the whole size.
    std::string body(c.size, 'a');
    // The quotes replace the first and last letter, so the total size stays exact and the string
    // taken out by "$" is two bytes shorter than the body.
    body.front() = '"';
    body.back() = '"';
    record("req-big", body);
    const RecordedResponse response = load("req-big");
    EXPECT_EQ(response.body_dropped, c.dropped);
    // A dropped body loads as empty. The body_dropped flag is what sets it apart from a response
    // that had no body, and it leads to an error of its own below.
    EXPECT_EQ(response.body.size(), c.dropped ? 0 : c.size);
    auto value = extract_chain_value(response, ChainSource::Body, "$");
    if (c.dropped) {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().message, "The response is larger than 16 MB and was not kept for chaining");
    } else {
      ASSERT_TRUE(value) << value.error().message;
      EXPECT_EQ(value->size(), c.size - 2);
    }
  }
}

TEST_F(RecordedResponses, HeadersAndCookies) {
  // The rows hold a pair of header names that differ only in case, a cookie set twice, and empty
  // values, so that each lookup rule has something to go wrong on.
  record("req-h", "",
         {{"1", "Content-Type", "application/json", "", false},
          {"2", "X-Twice", "first", "", true},
          {"3", "x-twice", "second", "", true},
          {"4", "X-Empty", "", "", true}},
         {cookie("c0", "zero"), cookie("sid", "lower"), cookie("c0", "again"), cookie("c2", "")});
  const RecordedResponse response = load("req-h");
  struct Case {
    ChainSource source;
    std::string path;
    std::optional<std::string> value;  //!< none: NotFound with `message`
    std::string message = {};
  };
  // Paths are trimmed for both sources, but only header names ignore case: "X-TWICE" finds
  // "X-Twice", while "SID" does not find "sid". With duplicates the first one wins, so c0 gives
  // "zero" and not "again". An empty value counts as found. The error quotes the path as it was
  // typed, spaces included.
  const std::vector<Case> cases = {
      {ChainSource::Header, " content-type ", "application/json"},  // disabled rows are found too
      {ChainSource::Header, "X-TWICE", "first"},
      {ChainSource::Header, "X-Empty", ""},
      {ChainSource::Header, " X-Missing ", std::nullopt, "Response header ' X-Missing ' was not returned"},
      {ChainSource::Cookie, "c0", "zero"},
      {ChainSource::Cookie, " sid", "lower"},
      {ChainSource::Cookie, "c2", ""},
      {ChainSource::Cookie, "SID", std::nullopt, "Cookie 'SID' was not set by the response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto value = extract_chain_value(response, c.source, c.path);
    if (c.value) {
      ASSERT_TRUE(value) << value.error().message;
      EXPECT_EQ(*value, *c.value);
    } else {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().kind, CoreErrorKind::NotFound);
      EXPECT_EQ(value.error().message, c.message);
    }
  }
}

TEST_F(RecordedResponses, BodyValuesByJsonPath) {
  record("req-b", R"({"data":{"id":7,"tags":["a","b"],"none":null,"yes":true,"s":"q\"uote"},"items":[{"n":1},{"n":2},{"n":3}]})");
  const RecordedResponse response = load("req-b");
  struct Case {
    std::string path;
    std::optional<std::string> value;
    CoreErrorKind kind = CoreErrorKind::InvalidConfig;
    std::string message = {};
  };
  // A path without "$" is completed first, so "data.id" is read as "$.data.id" and an empty path
  // becomes "$.", which is invalid. Strings come out without quotes and with escapes resolved;
  // other values come out as JSON text, null included. When several nodes match, the first is
  // taken: the filter n > 1 matches 2 and 3 and gives 2.
  const std::vector<Case> cases = {
      {"data.id", "7"},
      {"$.data.tags", R"(["a","b"])"},
      {"data.tags[0]", "a"},
      {"  data.s ", "q\"uote"},
      {"$.data.none", "null"},
      {"data.yes", "true"},
      {"$.items[*].n", "1"},
      {"[\"data\"].id", "7"},
      {"$..n", "1"},
      {"$.data.tags[-1]", "b"},
      {"$.items[?@.n > 1].n", "2"},
      {"$", R"({"data":{"id":7,"tags":["a","b"],"none":null,"yes":true,"s":"q\"uote"},"items":[{"n":1},{"n":2},{"n":3}]})"},
      {"", std::nullopt, CoreErrorKind::InvalidConfig, "Invalid JSONPath '$.': "},
      {"$.", std::nullopt, CoreErrorKind::InvalidConfig, "Invalid JSONPath '$.': "},
      {"data.nothing", std::nullopt, CoreErrorKind::NotFound, "JSONPath $.data.nothing matched nothing in the response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto value = extract_chain_value(response, ChainSource::Body, c.path);
    if (c.value) {
      ASSERT_TRUE(value) << value.error().message;
      EXPECT_EQ(*value, *c.value);
    } else {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().kind, c.kind);
      // Only the start is compared, because an invalid path is followed by the parser's own
      // explanation.
      EXPECT_TRUE(value.error().message.starts_with(c.message)) << value.error().message;
    }
  }
}

// The whole body has to be one JSON document. White space after it is allowed; a second document
// is not.
TEST_F(RecordedResponses, BodiesThatAreNotJson) {
  struct Case {
    const char* name;
    std::string body;
    bool json;
  };
  // The last case guards against a parser that recurses once per bracket: a million open brackets
  // have to end in an ordinary error, not in an exhausted stack.
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"two documents", R"({"a":1} {"a":2})", false},
      {"trailing white space", "{\"a\":1} \t\r\n", true},
      {"plain text", "token=abc", false},
      {"nested a million deep", std::string(1'000'000, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record("req-j", c.body);
    auto value = extract_chain_value(load("req-j"), ChainSource::Body, "$");
    EXPECT_EQ(value.has_value(), c.json);
    if (!c.json) {
      // The parser's reason stands between the brackets and is not fixed, so the message is
      // checked from both ends.
      EXPECT_TRUE(value.error().message.starts_with("The response body is not JSON (")) << value.error().message;
      EXPECT_TRUE(value.error().message.ends_with("), so JSONPath cannot be used"));
    }
  }
}

TEST_F(RecordedResponses, ColumnsThatDoNotDecodeReadAsEmptyLists) {
  record("req-c", "{}", {{"1", "A", "b", "", true}}, {cookie("k", "v")});
  // Both columns stay valid JSON but have the wrong shape: an object where a list is expected, and
  // a list where a cookie object is expected. There is no WHERE, since this test has recorded just
  // one row.
  exec_sql("UPDATE chain_responses SET headers_json = '{\"not\":\"an array\"}', cookies_json = '[[\"k\"]]'");
  const RecordedResponse response = load("req-c");
  EXPECT_TRUE(response.headers.empty());
  EXPECT_TRUE(response.cookies.empty());
  // To the caller, a column that does not decode looks like a header the server did not send; the
  // load itself still succeeds.
  auto value = extract_chain_value(response, ChainSource::Header, "A");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, "Response header 'A' was not returned");
}

// The row keeps what the server answered, the cookies it set as it set them; only this
// send's own secrets that are long enough to be told from words are hidden (a short one
// may be any word of the answer).
TEST_F(RecordedResponses, OnlyTheSendsOwnLongSecretsAreMasked) {
  // Both secrets are placed in the body, in a header and in a cookie, beside values that only the
  // server knows. That shows for each place what is masked and what is not.
  record("req-m", R"({"echo":"s3cret-value-0123456","token":"fresh","pw":"admin"})",
         {{"1", "Authorization", "Bearer xyz", "", true},
          {"2", "X-Echo", "s3cret-value-0123456", "", true},
          {"3", "X-Pw", "admin", "", true}},
         {cookie("session", "s3cret-value-0123456"), cookie("sid", "new"), cookie("pw", "admin")},
         {"s3cret-value-0123456", "admin"});
  const RecordedResponse response = load("req-m");
  EXPECT_EQ(extract_chain_value(response, ChainSource::Header, "Authorization").value(), "Bearer xyz");
  // The 20-character secret is replaced by the mask in headers, while the 5-character "admin"
  // stays readable there.
  EXPECT_EQ(extract_chain_value(response, ChainSource::Header, "X-Echo").value(), "********");
  EXPECT_EQ(extract_chain_value(response, ChainSource::Header, "X-Pw").value(), "admin");
  // Cookies keep even the long secret, unlike headers and the body.
  EXPECT_EQ(extract_chain_value(response, ChainSource::Cookie, "session").value(), "s3cret-value-0123456");
  EXPECT_EQ(extract_chain_value(response, ChainSource::Cookie, "sid").value(), "new");
  EXPECT_EQ(extract_chain_value(response, ChainSource::Cookie, "pw").value(), "admin");
  // The mask replaces the text inside the JSON string, so the body still parses and the other
  // fields can still be taken out of it.
  EXPECT_EQ(extract_chain_value(response, ChainSource::Body, "echo").value(), "********");
  EXPECT_EQ(extract_chain_value(response, ChainSource::Body, "token").value(), "fresh");
  EXPECT_EQ(extract_chain_value(response, ChainSource::Body, "pw").value(), "admin");
}

TEST_F(RecordedResponses, PreviewOfTheBody) {
  struct Case {
    const char* name;
    std::string body;
    bool json;
    std::size_t preview_bytes;
    bool truncated;
  };
  // Four bytes over the preview limit because of the brackets and quotes. Its first 256 KiB alone
  // are not valid JSON, so a positive body_is_json shows that the whole body was parsed and not
  // just the preview.
  std::string long_json = "[\"" + std::string(kChainPreviewBodyBytes, 'x') + "\"]";
  // A preview_bytes of 0 means that the size is not compared: bytes that are not UTF-8 are
  // replaced by U+FFFD, which takes three bytes, so the preview does not have the body's length.
  const std::vector<Case> cases = {
      {"exactly 256 KiB", std::string(kChainPreviewBodyBytes, 'x'), false, kChainPreviewBodyBytes, false},
      {"one byte more", std::string(kChainPreviewBodyBytes + 1, 'x'), false, kChainPreviewBodyBytes, true},
      {"JSON past the preview", long_json, true, kChainPreviewBodyBytes, true},
      {"not text", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10), false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record("req-p", c.body);
    const ChainSourcePreview preview = chain_source_preview(load("req-p"));
    EXPECT_EQ(preview.body_is_json, c.json);
    EXPECT_EQ(preview.body_preview_truncated, c.truncated);
    // The size is that of the stored body, also when the preview shows only a part of it.
    EXPECT_EQ(preview.body_size_bytes, c.body.size());
    if (c.preview_bytes) {
      EXPECT_EQ(preview.body_preview.size(), c.preview_bytes);
    } else {
      EXPECT_NE(preview.body_preview.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
    }
  }
  // A multi-byte character cut at the limit ends the preview with U+FFFD.
  std::string cut(kChainPreviewBodyBytes - 1, 'x');
  // The first byte of the two-byte letter is the last one within the limit and the second falls
  // outside. The half letter left over must not reach the picker as broken UTF-8.
  cut += "\xC3\xA9";
  record("req-p", cut);
  EXPECT_TRUE(chain_source_preview(load("req-p")).body_preview.ends_with("x\xEF\xBF\xBD"));
}

TEST_F(RecordedResponses, PreviewOfADroppedBodyAndOfCookies) {
  // One byte over the chaining limit, so the body is dropped while the headers, cookies and status
  // are still recorded.
  record("req-d", std::string(kMaxChainBodyBytes + 1, ' '), {{"1", "A", "b", "", true}},
         {cookie("one", "1"), cookie("two", "2"), cookie("three", "3")});
  const ChainSourcePreview preview = chain_source_preview(load("req-d"));
  EXPECT_EQ(preview.body_preview, "");
  // The size of the answer is not remembered once its body is dropped: it reads as 0, and the
  // preview does not count as truncated either.
  EXPECT_EQ(preview.body_size_bytes, 0u);
  EXPECT_FALSE(preview.body_is_json);
  EXPECT_FALSE(preview.body_preview_truncated);
  EXPECT_EQ(preview.status_code, 200);
  EXPECT_LE(preview.age_secs, 1u);
  ASSERT_EQ(preview.cookies.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Cookies have no id of their own, so the preview numbers them by position from c0 and shows
    // them as enabled rows without a description.
    EXPECT_EQ(preview.cookies[i].id, "c" + std::to_string(i));
    EXPECT_EQ(preview.cookies[i].description, "");
    EXPECT_TRUE(preview.cookies[i].enabled);
  }
  EXPECT_EQ(preview.cookies[2].key, "three");
  // Headers keep the ids they were recorded with and pass through unchanged.
  EXPECT_EQ(preview.headers, (std::vector<KeyValueRow>{{"1", "A", "b", "", true}}));
}

TEST_F(RecordedResponses, AgeOfTheRecordedTime) {
  using namespace std::chrono;
  struct Case {
    std::string recorded_at;
    std::uint64_t age;
  };
  const auto now = system_clock::now();
  // Ages are whole seconds, rounded down: 300.2 seconds read as 300. A time 60 seconds ahead of
  // the clock gives 0 and must not wrap round to a huge unsigned number. Text that is not a time
  // gives the largest age, which makes the response count as expired.
  for (const auto& c : {Case{rfc3339_utc(now - seconds(300) - milliseconds(200)), 300},
                        Case{rfc3339_utc(now + seconds(60)), 0},
                        Case{"not a time", std::numeric_limits<std::uint64_t>::max()}}) {
    SCOPED_TRACE(c.recorded_at);
    EXPECT_EQ(recorded_age_secs(c.recorded_at), c.age);
  }
}

TEST_F(RecordedResponses, PickerValueOfARequestNeverSent) {
  const auto root = dir.path() / "collections" / "col-p";
  testing::write_file(root / "collection.yaml", "id: col-p\nname: P\n");
  // Nothing is sent in this test, so the address is not contacted; the file only makes the id and
  // the name known.
  testing::write_file(root / "login.yaml", "id: req-login\nname: Login\nurl: 'http://127.0.0.1:9/login'\n");
  ASSERT_TRUE(register_collection(*engine.collections, "col-p", "ws-default", "P", root, CollectionFormat::Yaml));
  // For a request that was not sent, the source call succeeds with an empty optional, while the
  // value call below fails with NotFound.
  auto source = get_chain_source(engine, "req-login");
  ASSERT_TRUE(source);
  EXPECT_FALSE(*source);
  // The message uses the saved name when the request is in a collection and falls back to the id
  // when it is not, as for "req-elsewhere".
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"req-login", "Login"},
                                                                                  {"req-elsewhere", "req-elsewhere"}}) {
    auto value = preview_chain_value(engine, id, ChainSource::Body, "$.token");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().kind, CoreErrorKind::NotFound);
    EXPECT_EQ(value.error().message, "'" + name + "' has not been sent yet");
  }
  // record() passes "col-t" here too, although the request was registered under "col-p"; both
  // calls below are still expected to find the response by its request id.
  record("req-login", R"({"data":{"tags":["a","b"]}})");
  EXPECT_EQ(preview_chain_value(engine, "req-login", ChainSource::Body, "data.tags[0]").value(), "a");
  EXPECT_EQ(get_chain_source(engine, "req-login").value()->request_id, "req-login");
}

}  // namespace
}  // namespace corvanite
