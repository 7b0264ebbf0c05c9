// A stored hit opened for the inspector: the loader's failures, the request head, a body
// cut at capture, a multipart body that does not split, and hits taken from real curl
// requests shown with their pretty text, form rows and parts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/capture/body_analysis.h"
#include "core/webhook/hit_detail.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/webhook/raw_request_peer.h"
#include "tests/core/webhook/webhook_fixture.h"

namespace corvanite {
namespace {

// Stores hits in the engine's database and opens them again through webhook_hit_detail, checking
// what the inspector would be given. Most tests follow one path: build or capture a hit, pass it
// to store, then call detail with its id. The failure cases delete or damage the stored row in
// between. The request head test stays in memory and calls raw_request_head on the hit directly.
class HitDetailTest : public testing::WebhookFixture {
 protected:
  // The inbox must exist before the first store: a hit for an unknown inbox is skipped without an
  // error, and the test would only notice when detail finds nothing.
  HitDetailTest() { insert_inbox_row("default"); }

  void store(CapturedHit captured) {
    // The hit is moved into the vector, since an initializer list would copy it, body included. A
    // failed ASSERT leaves this helper only; the calling test goes on.
    std::vector<CapturedHit> batch;
    batch.push_back(std::move(captured));
    ASSERT_TRUE(store_webhook_hits(writer, std::move(batch)).has_value());
  }

  // Waits for the loader's result on the engine's runtime, so tests can treat the asynchronous
  // call as a plain function.
  Result<WebhookHitDetail> detail(const std::string& id) {
    return testing::run_sync(*engine.runtime, webhook_hit_detail(engine.storage, engine.runtime->blocking_pool(), id));
  }

  // Built from the inherited engine, which exists before this member and outlives it.
  WebhookHitWriter writer{clone_storage(engine.storage)};
};

TEST_F(HitDetailTest, MissingDeletedAndDamagedHits) {
  store(captured_hit("default", "wh-1"));
  ASSERT_TRUE(delete_webhook_hit(engine.storage, "wh-1").value());
  store(captured_hit("default", "wh-2"));
  // The row stays but its JSON stops after the first key, so the hit is found and then fails to
  // parse. That must be reported as a storage error, not as a missing hit.
  exec_sql("UPDATE webhook_hits SET summary_json = '{\"summary\":' WHERE id = 'wh-2'");
  struct Case {
    std::string id;
    CoreErrorKind kind;
    std::string message_start;
  };
  const std::vector<Case> cases{
      {"x", CoreErrorKind::NotFound, "Webhook hit 'x' no longer exists"},
      {"wh-1", CoreErrorKind::NotFound, "Webhook hit 'wh-1' no longer exists"},
      {"wh-2", CoreErrorKind::StorageError, "Corrupt webhook hit 'wh-2': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto opened = detail(c.id);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, c.kind);
    EXPECT_TRUE(opened.error().message.starts_with(c.message_start)) << opened.error().message;
    // A NotFound message is known in full, while the storage error goes on with the parser's own
    // text, so there only the start is compared.
    if (c.kind == CoreErrorKind::NotFound) {
      EXPECT_EQ(opened.error().message, c.message_start);
    }
  }
}

TEST_F(HitDetailTest, TheRequestHeadAsText) {
  struct Case {
    std::string url;
    std::string first_line;
  };
  // The request target is what follows the host, with the query and its percent escapes untouched.
  // It falls back to "/" when nothing follows the host or when the URL has no scheme and host, as
  // in "/wh/default".
  const std::vector<Case> cases{
      {"http://127.0.0.1:45125/wh/default", "POST /wh/default HTTP/1.1\n"},
      {"http://127.0.0.1:45125/wh/default?x=1&y=%20", "POST /wh/default?x=1&y=%20 HTTP/1.1\n"},
      {"http://127.0.0.1:45125", "POST / HTTP/1.1\n"},
      {"/wh/default", "POST / HTTP/1.1\n"},
      {"", "POST / HTTP/1.1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CapturedHit captured = captured_hit("default", "wh-head");
    captured.hit.url = c.url;
    captured.hit.headers = {{"", "Host", "127.0.0.1:45125", "", true}, {"", "X-Empty", "", "", true}};
    // An empty header keeps its line, with the space after the colon, and no blank line closes the
    // head.
    EXPECT_EQ(raw_request_head(captured.hit), c.first_line + "Host: 127.0.0.1:45125\nX-Empty: \n");
  }
}

TEST_F(HitDetailTest, ABodyCutAtCaptureAndAMultipartBodyThatDoesNotSplit) {
  CapturedHit big = captured_hit("default", "wh-big", std::string(std::size_t{16} << 20, 'a'));
  // The summary says 20 MiB were sent while 16 MiB are stored, so the two sizes must come back
  // separately. The shown text is cut once more, at kDisplayTextMaxBytes; with one-byte letters
  // that cut lands exactly on the limit.
  big.hit.summary.body_size = 20u << 20;
  big.hit.summary.body_kind = WebhookBodyKind::Text;
  big.hit.summary.content_type = "text/plain";
  store(std::move(big));
  auto opened = detail("wh-big");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->body_stored_bytes, 16u << 20);
  EXPECT_EQ(opened->summary.body_size, 20u << 20);
  EXPECT_EQ(opened->body_text.size(), kDisplayTextMaxBytes);
  EXPECT_TRUE(opened->body_text_truncated);

  CapturedHit unsplit = captured_hit("default", "wh-multi", "--x\r\nno boundary given\r\n");
  unsplit.hit.summary.body_kind = WebhookBodyKind::Multipart;
  // No boundary is named here, and none is guessed from the "--x" in the body. The hit still
  // opens, with the reason in parts_error and the body as text.
  unsplit.hit.summary.content_type = "multipart/form-data";
  store(std::move(unsplit));
  auto multi = detail("wh-multi");
  ASSERT_TRUE(multi) << multi.error().message;
  EXPECT_TRUE(multi->parts.empty());
  EXPECT_EQ(multi->parts_error, "Invalid multipart Content-Type: multipart boundary not found in Content-Type");
  EXPECT_EQ(multi->body_text, "--x\r\nno boundary given\r\n");
}

TEST_F(HitDetailTest, HitsFromCurlShowTheirBodiesRowsAndParts) {
  testing::RawRequestPeer peer;
  const auto capture = [&](const std::string& id, const std::string& arguments, const std::string& path) {
    store(testing::captured_from_raw(testing::curl_request(peer, arguments, path), id, "default", peer.port()));
  };
  capture("wh-json", "-H 'Content-Type: application/json' -d '{\"b\":1,\"a\":[1,2]}'", "/wh/default/events?x=1");
  // Decoding applies to the rows only: "x+y" becomes "x y" and "%41" becomes "A", while body_text
  // keeps what was sent.
  capture("wh-form", "-d 'a=1&b=x+y&c=%41'", "/wh/default");
  capture("wh-parts", "-F note=hi -F 'j={\"a\":1};type=application/json'", "/wh/default");

  auto json_hit = detail("wh-json");
  ASSERT_TRUE(json_hit) << json_hit.error().message;
  // Pretty printing keeps the members in the order sent, b before a, and the top-level count of 2
  // is those two members.
  EXPECT_EQ(json_hit->body_text, "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(json_hit->json_top_level, 2u);
  EXPECT_EQ(json_hit->json_error, std::nullopt);
  ASSERT_EQ(json_hit->query_params.size(), 1u);
  EXPECT_EQ(json_hit->query_params[0].key, "x");
  // The Host value ends in the peer's port, which the test does not fix, so only the start is
  // compared.
  EXPECT_TRUE(json_hit->raw_head.starts_with("POST /wh/default/events?x=1 HTTP/1.1\nHost: 127.0.0.1:")) << json_hit->raw_head;
  EXPECT_EQ(json_hit->raw_head.find('\r'), std::string::npos);
  EXPECT_EQ(json_hit->raw_head.back(), '\n');
  EXPECT_EQ(json_hit->body_stored_bytes, json_hit->summary.body_size);

  auto form_hit = detail("wh-form");
  ASSERT_TRUE(form_hit) << form_hit.error().message;
  EXPECT_EQ(form_hit->body_text, "a=1&b=x+y&c=%41");
  ASSERT_EQ(form_hit->form_fields.size(), 3u);
  EXPECT_EQ(form_hit->form_fields[1].value, "x y");
  EXPECT_EQ(form_hit->form_fields[2].value, "A");

  auto parts_hit = detail("wh-parts");
  ASSERT_TRUE(parts_hit) << parts_hit.error().message;
  EXPECT_EQ(parts_hit->parts_error, std::nullopt);
  ASSERT_EQ(parts_hit->parts.size(), 2u);
  EXPECT_EQ(parts_hit->parts[0].name, "note");
  EXPECT_EQ(parts_hit->parts[0].text, "hi");
  EXPECT_EQ(parts_hit->parts[1].name, "j");
  EXPECT_EQ(parts_hit->parts[1].content_type, "application/json");
  // A JSON part is shown as sent, unlike a whole JSON body, which is pretty printed.
  EXPECT_EQ(parts_hit->parts[1].text, "{\"a\":1}");
}

}  // namespace
}  // namespace corvanite
