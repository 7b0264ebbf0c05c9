// Captured exchanges turned into request tabs: every request of the shared curl corpus
// stored as an exchange and converted, its rows checked against Node's URLSearchParams;
// the proxy's id and name; a cut body, a query holding "?", a pruned id and a tunnel; and
// a draft sent along the road arriving as the exchange was captured.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http/mime_essence.h"
#include "core/pipeline/execute.h"
#include "core/proxy/store/exchange_store.h"
#include "core/proxy/views/exchange_as_request.h"
#include "core/util/base64.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/capture/hop_by_hop.h"
#include "tests/core/proxy/exchange_samples.h"
#include "tests/core/proxy/proxy_fixture.h"
#include "tests/core/webhook/oracle_tools.h"
#include "tests/core/webhook/raw_request_peer.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const std::vector<KeyValueRow>& rows) {
  Pairs out;
  for (const auto& row : rows) out.emplace_back(row.key, row.value);
  return out;
}

//! One request of the corpus as the proxy would have stored it.
struct CorpusRequest {
  std::string what;
  ProxyExchangeRecord record;
};

class ExchangeAsRequest : public testing::ProxyFixture {
 protected:
  fs::path attachments() const { return dir.path() / "proxy" / "attachments"; }

  Result<WebhookRequestDraft> draft(const std::string& id) {
    return testing::run_sync(*engine.runtime, proxy_exchange_as_request(*engine.proxy, engine.runtime->blocking_pool(),
                                                                        id, attachments()));
  }

  ProxyExchangeRecord record_of(const Json& request) {
    ProxyExchangeRecord record = testing::sample_exchange_record(*engine.proxy, request["target"], request["method"]);
    record.request_headers.clear();
    for (const auto& header : request["headers"]) {
      const std::string name = header[0];
      const std::string value = header[1];
      record.request_headers.push_back(testing::captured_header(name, value));
      if (ascii_lower(name) == "host") record.summary.host = value.substr(0, value.rfind(':'));
      if (ascii_lower(name) == "content-type") record.summary.request_content_type = value;
    }
    record.summary.url = "http://" + record.summary.host + record.summary.path;
    if (request.contains("body_text")) record.request_body = request["body_text"];
    if (request.contains("body_base64")) record.request_body = base64_decode(request["body_base64"].get<std::string>()).value();
    record.summary.request_size = static_cast<std::uint32_t>(record.request_body.size());
    record.summary.state = ProxyExchangeState::Complete;
    return record;
  }

  std::vector<CorpusRequest> corpus_requests() {
    std::vector<CorpusRequest> out;
    const fs::path folder = testing::corpus_folder("curl");
    if (folder.empty()) return out;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file);
      const Json capture = Json::parse(in, nullptr, false);
      if (capture.is_discarded()) continue;
      for (const auto& request : capture.value("requests", Json::array())) {
        if (!request.contains("target") || !request["target"].get<std::string>().starts_with("/")) continue;
        out.push_back({fmt::format("{} #{}", file.filename().string(), request.value("seq", 0)), record_of(request)});
      }
    }
    return out;
  }
};

TEST_F(ExchangeAsRequest, EveryCorpusRequestBecomesATab) {
  if (!testing::has_debian_program("node") && !fs::exists("/usr/local/bin/node")) GTEST_SKIP() << "node is missing";
  std::vector<CorpusRequest> requests = corpus_requests();
  if (requests.empty()) GTEST_SKIP() << "the shared corpus is absent";
  // Node reads every query and form body once.
  Json texts = Json::array();
  for (const auto& r : requests) {
    const std::string& path = r.record.summary.path;
    texts.push_back(path.find('?') == std::string::npos ? "" : path.substr(path.find('?') + 1));
    const bool form = mime_essence(r.record.summary.request_content_type) == "application/x-www-form-urlencoded";
    texts.push_back(form ? utf8_lossy(r.record.request_body) : std::string());
  }
  const fs::path input = dir.path() / "texts.json";
  std::ofstream(input) << texts.dump();
  const Json node = Json::parse(testing::shell_output(
      "node " + testing::shell_quote(testing::oracle_script("url_search_params.mjs").string()) + " < " +
      testing::shell_quote(input.string())));

  std::size_t forms = 0, multiparts = 0, jsons = 0, authorized = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const CorpusRequest& r = requests[i];
    SCOPED_TRACE(r.what);
    const std::string id = begin_exchange(*engine.proxy, r.record);
    auto made = draft(id);
    ASSERT_TRUE(made) << made.error().message;
    const RequestTabState& tab = made->tab;
    EXPECT_TRUE(tab.id.starts_with("tab-px-"));
    EXPECT_EQ(tab.name, r.record.summary.method + " " + r.record.summary.host +
                            r.record.summary.path.substr(0, r.record.summary.path.find('?')));
    EXPECT_EQ(pairs_of(tab.params), node[2 * i].get<Pairs>());
    const WebhookBodyKind kind = exchange_as_captured_hit(r.record).summary.body_kind;
    const bool form_like = kind == WebhookBodyKind::Form || kind == WebhookBodyKind::Multipart;
    // Credentials never become header rows: they go into the auth.
    Pairs headers;
    for (const auto& row : r.record.request_headers) {
      if (is_hop_by_hop_header(row.key)) continue;
      if (form_like && ascii_lower(row.key) == "content-type") continue;
      if (ascii_lower(row.key) == "authorization" || ascii_lower(row.key) == "cookie") continue;
      headers.emplace_back(row.key, row.value);
    }
    EXPECT_EQ(pairs_of(tab.headers), headers);
    if (tab.body_mode == BodyMode::UrlEncoded) {
      ++forms;
      EXPECT_EQ(pairs_of(tab.url_encoded), node[2 * i + 1].get<Pairs>());
    }
    if (tab.body_mode == BodyMode::FormData) {
      ++multiparts;
      for (const auto& field : tab.form_data) {
        if (field.is_file) { EXPECT_TRUE(field.value.starts_with(attachments().string())) << field.value; }
      }
    }
    if (tab.body_mode == BodyMode::Raw && tab.raw_language == RawBodyLanguage::Json) ++jsons;
    bool has_authorization = false;
    for (const auto& row : r.record.request_headers) has_authorization |= ascii_lower(row.key) == "authorization";
    if (has_authorization) {
      ++authorized;
      EXPECT_NE(tab.auth.type, AuthType::None);
      EXPECT_TRUE(std::any_of(made->notes.begin(), made->notes.end(), [](const std::string& note) {
        return note.starts_with("The captured Authorization header became the request's ");
      })) << ::testing::PrintToString(made->notes);
    } else {
      EXPECT_TRUE(tab.auth.type == AuthType::None || tab.auth.api_key.key == "Cookie");
    }
  }
  // The corpus holds each kind the draft distinguishes.
  EXPECT_GT(forms, 0u);
  EXPECT_GT(multiparts, 0u);
  EXPECT_GT(jsons, 0u);
  EXPECT_GT(authorized, 0u);
}

TEST_F(ExchangeAsRequest, CutBodiesQueriesPrunedIdsAndTunnels) {
  ProxyExchangeRecord cut = testing::sample_exchange_record(*engine.proxy, "/upload", "POST");
  cut.summary.request_content_type = "application/json";
  cut.request_body = "[" + std::string(8'388'607, ' ');
  cut.summary.request_size = 9'000'000;
  auto cut_draft = draft(begin_exchange(*engine.proxy, std::move(cut)));
  ASSERT_TRUE(cut_draft) << cut_draft.error().message;
  EXPECT_EQ(cut_draft->tab.body.size(), 8'388'608u);
  ASSERT_FALSE(cut_draft->notes.empty());
  EXPECT_EQ(cut_draft->notes.front(),
            "The body was 9000000 bytes; only the first 8388608 were stored, so the request body is incomplete.");

  struct Case {
    std::string path;
    std::string name;
    Pairs params;
  };
  const std::vector<Case> cases{
      {"/search?q=a?b", "GET example.test/search", {{"q", "a?b"}}},
      {"/", "GET example.test/", {}},
      {"/users?page=2", "GET example.test/users", {{"page", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ProxyExchangeRecord record = testing::sample_exchange_record(*engine.proxy, c.path);
    EXPECT_EQ(exchange_as_captured_hit(record).summary.path, c.path.substr(0, c.path.find('?')));
    auto made = draft(begin_exchange(*engine.proxy, record));
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->tab.name, c.name);
    EXPECT_EQ(pairs_of(made->tab.params), c.params);
    EXPECT_EQ(made->tab.url, "http://example.test" + c.path);
  }

  const std::string gone = testing::record_sample_exchange(*engine.proxy);
  ASSERT_TRUE(delete_exchange(*engine.proxy, gone));
  auto pruned = draft(gone);
  ASSERT_FALSE(pruned);
  EXPECT_EQ(pruned.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(pruned.error().message, "Captured exchange '" + gone + "' is no longer in the capture log");

  auto tunnel = draft(begin_connect_exchange(*engine.proxy, "api.test", 443, "127.0.0.1"));
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(tunnel.error().message,
            "This HTTPS connection to api.test was tunnelled without decryption, so its requests were not captured. "
            "Turn on HTTPS decryption and send it again.");
  EXPECT_FALSE(fs::exists(attachments()));
}

TEST_F(ExchangeAsRequest, ASentDraftDeliversTheCapturedRequest) {
  testing::RawRequestPeer recorder;
  ProxyExchangeRecord record = testing::sample_exchange_record(*engine.proxy, "/orders?x=1&y=a+b", "PUT");
  record.request_headers = {testing::captured_header("Host", "example.test"),
                            testing::captured_header("Content-Type", "application/json"),
                            testing::captured_header("X-Request-Id", "r-1"),
                            testing::captured_header("Connection", "keep-alive"),
                            testing::captured_header("Content-Length", "9")};
  record.summary.request_content_type = "application/json";
  record.request_body = "{\"a\": 1}\n";
  record.summary.request_size = 9;
  auto made = draft(begin_exchange(*engine.proxy, std::move(record)));
  ASSERT_TRUE(made) << made.error().message;
  RequestTabState tab = made->tab;
  tab.url = fmt::format("http://127.0.0.1:{}/orders?x=1&y=a+b", recorder.port());
  ASSERT_TRUE(testing::run_sync(*engine.runtime, pipeline::run_request_boxed(engine, ExecScope{}, tab)));
  const testing::RawRequest arrived = recorder.request_number(1);
  EXPECT_EQ(arrived.method, "PUT");
  EXPECT_EQ(arrived.target, "/orders?x=1&y=a+b");
  EXPECT_EQ(arrived.body, "{\"a\": 1}\n");
  EXPECT_EQ(arrived.header("X-Request-Id"), "r-1");
  EXPECT_EQ(arrived.header("Content-Type"), "application/json");
}

}  // namespace
}  // namespace corvanite
