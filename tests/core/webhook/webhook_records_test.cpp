// The webhook records' readers and writers: the receiver's stored settings, response
// templates with their bounds, and stored hits read back by key or by position.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/reader/record_reader.h"
#include "core/webhook/records.h"

namespace corvanite {
namespace {

// Feeds JSON texts to the record readers and compares the outcome with a whole expected record,
// with nothing, or with the beginning of an error message. Settings and templates are checked for
// defaults, number ranges and wrong types, and templates also pass through a separate validation
// step that runs on a record already read. Stored hits are written, read back, and then read again
// from texts spliced together out of their own serialized parts, so those splices depend on the
// key order the writer produces.
TEST(WebhookRecords, StoredSettingsAreReadByTheirRulesOrNotAtAll) {
  struct Case {
    std::string stored;
    std::optional<WebhookServerSettings> expected;  //!< nothing: unreadable
  };
  // Only the port is required; listen_all falls back to false and autostart to true. A record may
  // also be an array in the order port, listen_all, autostart, with the later elements left out:
  // [46000,true] sets listen_all and leaves autostart at true. An unknown key is skipped, but one
  // bad value makes the whole record unreadable instead of falling back to a default.
  const std::vector<Case> cases{
      {R"({"port":45125,"listen_all":false,"autostart":true})", WebhookServerSettings{45125, false, true}},
      {R"({"port":50000})", WebhookServerSettings{50000, false, true}},
      {R"({"autostart":false,"port":1,"theme":"dark"})", WebhookServerSettings{1, false, false}},
      {R"({"port":0})", WebhookServerSettings{0, false, true}},
      {R"({"port":65535,"listen_all":true})", WebhookServerSettings{65535, true, true}},
      {R"([46000,true])", WebhookServerSettings{46000, true, true}},
      {R"([46001])", WebhookServerSettings{46001, false, true}},
      {R"([46002,false,false])", WebhookServerSettings{46002, false, false}},
      {" \n{\"port\":46003}\t ", WebhookServerSettings{46003, false, true}},
      // Unreadable as a whole.
      {R"({"listen_all":true})", std::nullopt},
      {R"({"port":70000})", std::nullopt},
      {R"({"port":-1})", std::nullopt},
      {R"({"port":1.5})", std::nullopt},
      {R"({"port":"45125"})", std::nullopt},
      {R"({"port":1,"port":2})", std::nullopt},
      {R"({"port":1,"listen_all":"yes"})", std::nullopt},
      {R"({"port":1,"autostart":null})", std::nullopt},
      {R"([])", std::nullopt},
      {R"([1,false,true,4])", std::nullopt},
      {R"({"port":1} x)", std::nullopt},
      {R"(45125)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(read_stored_webhook_settings(c.stored), c.expected);
  }
  EXPECT_EQ(webhook_settings_json(WebhookServerSettings{}), R"({"port":45125,"listen_all":false,"autostart":true})");
}

TEST(WebhookRecords, DefaultTemplateIsStoredInItsOneCompactForm) {
  EXPECT_EQ(response_template_json(default_response_template()),
            R"({"status":200,"headers":[{"id":"h-content-type","key":"Content-Type","value":"application/json",)"
            R"("description":"","enabled":true}],"body":"{\"received\": true}","delay_ms":0,"cors":true})");
  // The body is itself a text, so the blank after its colon is kept although the JSON around it is
  // compact; with that blank it is 18 bytes long.
  EXPECT_EQ(default_response_template().body.size(), 18u);
}

TEST(WebhookRecords, TemplatesReadWithTheirDefaults) {
  WebhookResponseTemplate only_status;
  only_status.status = 201;
  struct Case {
    std::string json;
    std::optional<WebhookResponseTemplate> stored;   //!< as `config_json`
    std::optional<WebhookResponseTemplate> command;  //!< as a command argument
  };
  // Reading checks only that a number fits its type: 65536 is one past a 16-bit status and
  // 4294967296 one past a 32-bit delay. A status such as 1000 would still be read, and is refused
  // later by validate_response_template.
  const std::vector<Case> cases{
      {R"({"status":201})", only_status, only_status},
      {R"({"status":201,"theme":1})", only_status, only_status},
      {R"({"headers":[]})", std::nullopt, std::nullopt},
      {R"({"status":65536})", std::nullopt, std::nullopt},
      {R"({"status":201,"delay_ms":4294967296})", std::nullopt, std::nullopt},
      {R"({"status":201,"body":5})", std::nullopt, std::nullopt},
      {R"({"status":201,"cors":"true"})", std::nullopt, std::nullopt},
      {R"({"status":201,"headers":{}})", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read_stored_response_template(c.json), c.stored);
    auto command = reader::read_json_text<WebhookResponseTemplate>(c.json, reader::ReadMode::Command);
    EXPECT_EQ(command ? std::optional(*command) : std::nullopt, c.command);
  }
  auto missing = reader::read_json_text<WebhookResponseTemplate>(R"({"headers":[]})", reader::ReadMode::Command);
  ASSERT_FALSE(missing);
  // Only the beginning is compared, because the reader may add more text after the field name.
  EXPECT_TRUE(missing.error().message.starts_with("missing field `status`")) << missing.error().message;
  // A repeated key is an error even when both values are equal; neither the first nor the last one
  // wins.
  auto twice = reader::read_json_text<WebhookResponseTemplate>(R"({"status":200,"body":"","body":""})",
                                                               reader::ReadMode::Stored);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().message.starts_with("duplicate field `body`")) << twice.error().message;
}

TEST(WebhookRecords, TemplateBoundsAreCheckedInOrder) {
  auto with = [](std::uint16_t status, std::uint32_t delay, std::vector<KeyValueRow> headers = {}) {
    WebhookResponseTemplate t;
    t.status = status;
    t.delay_ms = delay;
    t.headers = std::move(headers);
    return t;
  };
  // Each row built here carries a control character in its value. Rows with a good name are still
  // accepted, which shows that this validation looks at header names and not at their values.
  auto row = [](std::string key, bool enabled) { return KeyValueRow{"h", std::move(key), "v\x01", "", enabled}; };
  struct Case {
    WebhookResponseTemplate response;
    std::string error;  //!< empty: accepted
  };
  // The checks run in the order status, delay, headers, and the first failure is the one reported:
  // status 99 with a delay of 60001 gives the status message. Disabled rows and rows with a blank
  // name are skipped. Blanks around a name are ignored when it is judged, yet the message quotes
  // the name as it was given, as in ' Bad:Name'.
  const std::vector<Case> cases{
      {with(99, 0), "99 is not a valid HTTP status code (100-999)"},
      {with(1000, 0), "1000 is not a valid HTTP status code (100-999)"},
      {with(100, 0), ""},
      {with(999, 60000), ""},
      {with(200, 60001), "The delay can be at most 60000 ms"},
      {with(99, 60001), "99 is not a valid HTTP status code (100-999)"},
      {with(200, 0, {row("X Y", true)}), "'X Y' is not a valid header name"},
      {with(200, 0, {row("X Y", false)}), ""},
      {with(200, 0, {row("  X-Ok  ", true)}), ""},
      {with(200, 0, {row(" \t", true)}), ""},
      {with(200, 0, {row("X-Ok", true), row(" Bad:Name", true)}), "' Bad:Name' is not a valid header name"},
      {with(200, 60001, {row("X Y", true)}), "The delay can be at most 60000 ms"},
      {with(200, 0, {row("Caf\xC3\xA9", true)}), "'Caf\xC3\xA9' is not a valid header name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(response_template_json(c.response));
    const auto checked = validate_response_template(c.response);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on an accepted template.
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

//! A hit with a value in every field, as a capture would store it.
StoredHit full_stored_hit() {
  StoredHit hit;
  // The summary is filled by position, so these 14 values must follow the order of its fields. The
  // 2 before the event is the header count and matches the two request headers set below.
  hit.summary = {"wh-0123456789abcdef0123456789abcdef", "stripe-dev", "2026-12-28T02:00:00.123Z", "POST", "/events",
                 "a=1", "127.0.0.1", "application/json", 17, WebhookBodyKind::Json, 200, 2, "invoice.paid", "Stripe"};
  hit.url = "http://127.0.0.1:45125/wh/stripe-dev/events?a=1";
  hit.http_version = "HTTP/1.1";
  hit.headers = {{"", "Content-Type", "application/json", "", true}, {"", "X-Two", "\"quoted\"", "", true}};
  hit.timing = {12, 34, 0};
  hit.response_headers = {{"", "Content-Type", "application/json", "", true}};
  hit.response_body = R"({"received": true})";
  return hit;
}

TEST(WebhookRecords, StoredHitsRoundTripAndReadTheirShortForms) {
  const StoredHit hit = full_stored_hit();
  const std::string json = stored_hit_json(hit);
  EXPECT_TRUE(json.starts_with(R"({"summary":{"id":"wh-0123456789abcdef0123456789abcdef","inbox_id":"stripe-dev",)"))
      << json;
  // Pins the key order and the place of the timing between the request's part and the response's
  // part.
  EXPECT_NE(json.find(R"("timing":{"body_read_us":12,"handled_us":34,"delay_ms":0},"response_headers":[)"),
            std::string::npos)
      << json;
  EXPECT_EQ(parse_stored_hit(json), hit);

  const std::string summary = reader::to_json_text(hit.summary);
  const std::string headers = reader::to_json_text(hit.headers);
  const std::string timing = R"({"body_read_us":12,"handled_us":34,"delay_ms":0})";
  auto object = [&](std::string summary_json, std::string tail) {
    return R"({"summary":)" + summary_json + R"(,"url":"u","http_version":"HTTP/1.1","headers":)" + headers + tail +
           "}";
  };
  // What a hit reads as when its text ends after the timing: the response headers and the response
  // body come back empty. The object and the five-element array in the cases both expect this
  // record.
  StoredHit short_hit = hit;
  short_hit.url = "u";
  short_hit.response_headers.clear();
  short_hit.response_body.clear();
  StoredHit no_event = short_hit;
  no_event.summary.event.reset();
  no_event.summary.source.reset();
  // Cuts the summary at its event key and closes the object again. This also drops the source, and
  // works only while these two are the last keys written.
  std::string summary_without_event = summary.substr(0, summary.find(R"(,"event")")) + "}";
  std::string summary_kind_object = summary;
  // The quoted word is 6 characters long and first occurs as the body kind; the content type ends
  // in json" too, but has no quote directly before the word.
  summary_kind_object.replace(summary_kind_object.find(R"("json")"), 6, R"({"json":null})");
  std::string summary_bad_kind = summary;
  summary_bad_kind.replace(summary_bad_kind.find(R"("json")"), 6, R"("jsn")");

  struct Case {
    std::string json;
    std::optional<StoredHit> expected;
    std::string error;  //!< the beginning of the reader's message, when unreadable
  };
  // Objects and arrays are accepted for the hit and for the records inside it. An array may leave
  // out only trailing fields that have a default: five of the hit's 7 elements are enough, while
  // two are refused with the full count in the message.
  const std::vector<Case> cases{
      {object(summary, R"(,"timing":)" + timing), short_hit, ""},
      {object(summary_without_event, R"(,"timing":)" + timing), no_event, ""},
      {object(summary_kind_object, R"(,"timing":)" + timing), short_hit, ""},
      {object(summary, ""), std::nullopt, "missing field `timing`"},
      {object(summary, R"(,"timing":)" + timing + R"(,"url":"again")"), std::nullopt, "duplicate field `url`"},
      {object(summary, R"(,"timing":[12,34])"), std::nullopt,
       "invalid length 2, expected struct WebhookTiming with 3 elements"},
      {object(summary, R"(,"timing":[12,34,0])"), short_hit, ""},
      {object(summary, R"(,"timing":"fast")"), std::nullopt, "invalid type: string \"fast\", expected struct WebhookTiming"},
      {object(summary, R"(,"timing":{"body_read_us":4294967296,"handled_us":0,"delay_ms":0})"), std::nullopt, ""},
      {object(R"(["wh-1","stripe-dev"])", R"(,"timing":)" + timing), std::nullopt,
       "invalid length 2, expected struct WebhookHitSummary with 14 elements"},
      {R"([)" + summary + R"(,"u","HTTP/1.1",)" + headers + "," + timing + "]", short_hit, ""},
      {R"([)" + summary + R"(,"u"])", std::nullopt, "invalid length 2, expected struct StoredHit with 7 elements"},
      {R"("a hit")", std::nullopt, "invalid type: string \"a hit\", expected struct StoredHit"},
      {object(summary_bad_kind, R"(,"timing":)" + timing), std::nullopt, "unknown variant `jsn`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = parse_stored_hit(c.json);
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(*read, *c.expected);
    } else {
      ASSERT_FALSE(read.has_value());
      // An empty expected text is a prefix of any message, so the case with a timing of 4294967296
      // only requires that the reading fails.
      EXPECT_TRUE(read.error().message.starts_with(c.error)) << read.error().message;
    }
  }
}

}  // namespace
}  // namespace corvanite
