// One captured exchange opened in the inspector: the body views (content codings undone
// with bodies made by the gzip, brotli and zstd tools, the texts and their limits, the
// hex dump), the query rows (against Node's URLSearchParams) and the detail itself.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/proxy/store/exchange_store.h"
#include "core/proxy/views/body_view.h"
#include "core/proxy/views/exchange_detail.h"
#include "tests/core/proxy/exchange_samples.h"
#include "tests/core/proxy/proxy_fixture.h"
#include "tests/core/webhook/oracle_tools.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

using testing::captured_header;
using testing::ProxyFixture;
using testing::sample_exchange_record;

class ExchangeDetail : public ProxyFixture {
 protected:
  //! The bytes that `command` (a compressor of the Debian packages) writes for `input`.
  std::string compressed_by(const std::string& command, const std::string& input) {
    const auto path = dir.path() / fmt::format("tool-input-{}", ++inputs_);
    {
      std::ofstream out(path, std::ios::binary);
      out << input;
    }
    return testing::shell_output(command + " < " + testing::shell_quote(path.string()));
  }
  std::string gzip(const std::string& input) { return compressed_by("gzip -c -n", input); }
  std::string brotli(const std::string& input) { return compressed_by("brotli -c", input); }
  std::string zstd(const std::string& input) { return compressed_by("zstd -q -c", input); }

  ProxyBodyView view(std::string stored, std::optional<std::string> coding, std::string content_type,
                     std::optional<std::uint32_t> size = std::nullopt) {
    std::vector<KeyValueRow> headers{captured_header("content-type", content_type)};
    if (coding) headers.push_back(captured_header("Content-Encoding", *coding));
    const std::uint32_t wire = size.value_or(static_cast<std::uint32_t>(stored.size()));
    auto built = testing::run_sync(*engine.runtime, build_proxy_body_view(engine.runtime->blocking_pool(),
                                                                          std::move(stored), std::move(headers),
                                                                          std::move(content_type), wire));
    EXPECT_TRUE(built) << (built ? "" : built.error().message);
    return built.value_or(ProxyBodyView{});
  }

  ProxyServer& proxy() { return *engine.proxy; }

 private:
  int inputs_ = 0;
};

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

//! `n` bytes that do not compress, the same in every run.
std::string incompressible_bytes(std::size_t n) {
  std::mt19937 random(20240501);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

constexpr std::string_view kJsonBody = R"({"id":7,"tags":["a","b"]})";
constexpr std::string_view kPrettyJson = "{\n  \"id\": 7,\n  \"tags\": [\n    \"a\",\n    \"b\"\n  ]\n}";

TEST_F(ExchangeDetail, CodingsMadeByTheToolsAreUndoneAndTheContentReadByItsKind) {
  if (!testing::has_debian_program("gzip") || !testing::has_debian_program("brotli") ||
      !testing::has_debian_program("zstd")) {
    GTEST_SKIP() << "gzip, brotli or zstd is not installed (scripts/install-deps)";
  }
  const std::string json(kJsonBody);
  struct Case {
    const char* name;
    std::string stored;
    std::string coding;
    std::string content_type;
    std::string expected_coding;
    WebhookBodyKind kind;
    std::string text;
  };
  const std::vector<Case> cases{
      {"gzip", gzip(json), "gzip", "application/json", "gzip", WebhookBodyKind::Json, std::string(kPrettyJson)},
      {"GZIP with blanks", gzip(json), " GZIP ", "application/json", "gzip", WebhookBodyKind::Json,
       std::string(kPrettyJson)},
      {"brotli", brotli(json), "br", "application/json", "br", WebhookBodyKind::Json, std::string(kPrettyJson)},
      {"zstd", zstd("plain words"), "zstd", "text/plain", "zstd", WebhookBodyKind::Text, "plain words"},
      // gzip applied first, then br: undone br first.
      {"gzip, br", brotli(gzip(json)), "gzip, br", "", "gzip, br", WebhookBodyKind::Json, std::string(kPrettyJson)},
      {"identity in any case", "as sent", " Identity ", "text/plain", "identity", WebhookBodyKind::Text, "as sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = view(c.stored, c.coding, c.content_type);
    EXPECT_EQ(v.content_encoding, c.expected_coding);
    EXPECT_EQ(v.decode_error, std::nullopt);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.text, c.text);
    EXPECT_FALSE(v.truncated);
    EXPECT_FALSE(v.is_binary);
    EXPECT_EQ(v.json_error, std::nullopt);
    EXPECT_EQ(v.size, c.stored.size());
    EXPECT_EQ(v.stored, c.stored.size());
  }
}

TEST_F(ExchangeDetail, BodiesThatDoNotDecodeAreShownAsAHexDumpOfTheirBytes) {
  if (!testing::has_debian_program("gzip")) GTEST_SKIP() << "gzip is not installed (scripts/install-deps)";
  // A capture cut at the limit: the kept part of a gzip stream cannot be inflated.
  const std::string whole = compressed_by("gzip -1 -c -n", incompressible_bytes(9'000'000));
  ASSERT_GT(whole.size(), kExchangeBodyCaptureLimit);
  const auto cut = view(whole.substr(0, kExchangeBodyCaptureLimit), "gzip", "application/json",
                        static_cast<std::uint32_t>(whole.size()));
  ASSERT_TRUE(cut.decode_error.has_value());
  EXPECT_TRUE(cut.decode_error->starts_with(
      "Only the first 8388608 bytes were kept, so the gzip body cannot be decompressed (failed to decode 'gzip' "
      "body: "))
      << *cut.decode_error;
  EXPECT_TRUE(cut.decode_error->ends_with(")"));
  EXPECT_EQ(cut.kind, WebhookBodyKind::Binary);
  EXPECT_TRUE(cut.is_binary);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(line_count(cut.text), 256u);
  EXPECT_EQ(cut.stored, 8'388'608u);
  EXPECT_LT(cut.stored, cut.size);

  struct Case {
    const char* name;
    std::string stored;
    std::string coding;
    std::string decode_error;  //!< the whole text, or its start when it ends in ": "
  };
  const Case cases[] = {
      {"compress", "\x1f\x9d\x90 compressed", "compress", "unsupported Content-Encoding 'compress'"},
      {"not gzip at all", "plain text", "gzip", "failed to decode 'gzip' body: "},
      {"br over bytes that are not brotli", "plain text", "gzip, br", "failed to decode 'br' body: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = view(c.stored, c.coding, "text/plain");
    ASSERT_TRUE(v.decode_error.has_value());
    if (c.decode_error.ends_with(": ")) { EXPECT_TRUE(v.decode_error->starts_with(c.decode_error)) << *v.decode_error; }
    else EXPECT_EQ(*v.decode_error, c.decode_error);
    EXPECT_EQ(v.kind, WebhookBodyKind::Binary);
    EXPECT_TRUE(v.is_binary);
    EXPECT_FALSE(v.truncated);
    EXPECT_TRUE(v.text.starts_with("00000000  ")) << v.text;
    EXPECT_EQ(v.json_error, std::nullopt);
  }
}

TEST_F(ExchangeDetail, ACompressedCaptureThatInflatesPastSixtyFourMebibytesIsShownCut) {
  if (!testing::has_debian_program("gzip")) GTEST_SKIP() << "gzip is not installed (scripts/install-deps)";
  const std::string bomb = gzip(std::string(70'000'000, 'a'));
  ASSERT_LT(bomb.size(), kExchangeBodyCaptureLimit);
  const auto v = view(bomb, "gzip", "text/plain");
  EXPECT_EQ(v.decode_error, std::nullopt);
  EXPECT_EQ(v.kind, WebhookBodyKind::Text);
  EXPECT_TRUE(v.truncated);
  EXPECT_EQ(v.text, std::string(262'144, 'a'));
}

TEST_F(ExchangeDetail, TextsAndDumpsStayWithinTheirLimits) {
  const std::string exact_json = R"({"a":")" + std::string(8'388'608 - 8, 'x') + R"("})";
  const std::string over_json = R"({"a":")" + std::string(8'388'609 - 8, 'x') + R"("})";
  ASSERT_EQ(exact_json.size(), 8'388'608u);
  ASSERT_EQ(over_json.size(), 8'388'609u);
  std::string accents;
  for (int i = 0; i < 150'000; ++i) accents += "\xC3\xA9";
  const std::string straddling = "a" + accents.substr(0, 299'998) + "a";
  std::string binary_4096(4096, '\0');
  for (std::size_t i = 0; i < binary_4096.size(); ++i) binary_4096[i] = static_cast<char>(i & 0xff);
  const std::string binary_4097 = binary_4096 + '\x01';

  struct Case {
    const char* name;
    std::string stored;
    std::string content_type;
    WebhookBodyKind kind;
    std::string text_start;
    std::size_t text_size;
    bool truncated;
    bool is_binary;
    std::optional<std::string> json_error_start;
  };
  const std::vector<Case> cases{
      {"empty", "", "application/json", WebhookBodyKind::Empty, "", 0, false, false, std::nullopt},
      {"invalid JSON", R"({"a":})", "application/json", WebhookBodyKind::Json, R"({"a":})", 6, false, false,
       "Invalid JSON: "},
      {"8,388,608 bytes of JSON are laid out", exact_json, "application/json", WebhookBodyKind::Json,
       "{\n  \"a\": \"xxx", 262'144, true, false, std::nullopt},
      {"8,388,609 bytes of JSON are shown as sent", over_json, "application/json", WebhookBodyKind::Json,
       R"({"a":"xxx)", 262'144, true, false, std::nullopt},
      {"300,000 bytes of text", accents, "text/plain; charset=utf-8", WebhookBodyKind::Text, "\xC3\xA9",
       262'144, true, false, std::nullopt},
      {"a character straddling the cut is left out", straddling, "text/plain", WebhookBodyKind::Text, "a\xC3\xA9",
       262'143, true, false, std::nullopt},
      {"4,096 binary bytes", binary_4096, "application/octet-stream", WebhookBodyKind::Binary,
       "00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |................|\n", 256 * 79, false, true,
       std::nullopt},
      {"4,097 binary bytes", binary_4097, "application/octet-stream", WebhookBodyKind::Binary, "00000000  ",
       256 * 79, true, true, std::nullopt},
      {"20 binary bytes", binary_4096.substr(0, 20), "application/octet-stream", WebhookBodyKind::Binary,
       "00000000  ", 79 + 67, false, true, std::nullopt},
      {"big and decimal numbers come back as sent", R"({"n":12345678901234567890,"f":1.0})", "application/json",
       WebhookBodyKind::Json, "{\n  \"n\": 12345678901234567890,\n  \"f\": 1.0\n}", 43, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = view(c.stored, std::nullopt, c.content_type);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_TRUE(v.text.starts_with(c.text_start)) << v.text.substr(0, 80);
    EXPECT_EQ(v.text.size(), c.text_size);
    EXPECT_EQ(v.truncated, c.truncated);
    EXPECT_EQ(v.is_binary, c.is_binary);
    EXPECT_EQ(v.json_error.has_value(), c.json_error_start.has_value());
    if (v.json_error && c.json_error_start) {
      EXPECT_TRUE(v.json_error->starts_with(*c.json_error_start));
    }
    EXPECT_EQ(v.decode_error, std::nullopt);
    EXPECT_EQ(v.content_encoding, "");
  }
  // A coding over no stored bytes decodes nothing.
  const auto nothing = view("", "gzip", "application/json", 0);
  EXPECT_EQ(nothing.kind, WebhookBodyKind::Empty);
  EXPECT_EQ(nothing.decode_error, std::nullopt);
  EXPECT_EQ(nothing.content_encoding, "gzip");
  EXPECT_EQ(nothing.text, "");
}

TEST_F(ExchangeDetail, XmlBodiesAreShownReindentedAndMarkupThatDoesNotReadAsSentWithANote) {
  std::string many_items = "<list>";
  for (int i = 0; i < 20'000; ++i) many_items += fmt::format("<item n=\"{}\">x</item>", i);
  many_items += "</list>";
  struct Case {
    const char* name;
    std::string stored;
    std::string content_type;
    std::string text_start;
    bool truncated;
    bool noted;  //!< shown as sent, with the printer's note
  };
  const std::vector<Case> cases{
      {"a declaration, a root and a child with text", R"(<?xml version="1.0"?><a><b>x</b></a>)", "application/xml",
       "<?xml version=\"1.0\"?>\n<a>\n  <b>x</b>\n</a>", false, false},
      {"the content type's parameters do not matter", "<feed>\n    <entry/>\n</feed>", "text/xml; charset=utf-8",
       "<feed>\n  <entry/>\n</feed>", false, false},
      {"a body that starts with markup and has no content type", "<a><b/></a>", "", "<a>\n  <b/>\n</a>", false,
       false},
      {"an end tag that does not match stays as sent", "<a><b></a>", "application/xml", "<a><b></a>", false, true},
      {"a long document is cut like every other text", many_items, "application/xml",
       "<list>\n  <item n=\"0\">x</item>\n  <item n=\"1\">x</item>", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = view(c.stored, std::nullopt, c.content_type);
    EXPECT_EQ(v.kind, WebhookBodyKind::Xml);
    EXPECT_TRUE(v.text.starts_with(c.text_start)) << v.text.substr(0, 120);
    EXPECT_EQ(v.truncated, c.truncated);
    EXPECT_LE(v.text.size(), 262'144u);
    EXPECT_EQ(v.xml_error.has_value(), c.noted);
    if (v.xml_error) {
      EXPECT_TRUE(v.xml_error->starts_with("Could not pretty-print the XML (")) << *v.xml_error;
      EXPECT_TRUE(v.xml_error->ends_with("); showing the raw text.")) << *v.xml_error;
      EXPECT_EQ(v.text, c.stored);
    }
    EXPECT_EQ(v.json_error, std::nullopt);
  }
  if (testing::has_debian_program("gzip")) {
    const auto v = view(gzip(R"(<a><b>x</b></a>)"), "gzip", "application/xml");
    EXPECT_EQ(v.text, "<a>\n  <b>x</b>\n</a>");
    EXPECT_EQ(v.decode_error, std::nullopt);
  }
}

TEST_F(ExchangeDetail, QueryRowsAreThoseOfTheFirstQuestionMarkAndNoneForATunnel) {
  struct Case {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> rows;
  };
  const std::vector<Case> cases{
      {"GET", "/search?q=a+b&x=%41", {{"q", "a b"}, {"x", "A"}}},
      {"GET", "/plain", {}},
      {"GET", "/a?b?c=1", {{"b?c", "1"}}},
      {"POST", "/p?&flag&&k=", {{"flag", ""}, {"k", ""}}},
      {"CONNECT", "example.com:443", {}},
      {"CONNECT", "host?x=1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ProxyExchangeSummary summary;
    summary.method = c.method;
    summary.path = c.path;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& row : exchange_query_rows(summary)) {
      EXPECT_TRUE(row.enabled);
      EXPECT_EQ(row.id, "");
      EXPECT_EQ(row.description, "");
      got.emplace_back(row.key, row.value);
    }
    EXPECT_EQ(got, c.rows);
  }
}

TEST_F(ExchangeDetail, QueryRowsEqualNodesUrlSearchParams) {
  if (!testing::has_debian_program("node")) GTEST_SKIP() << "node is not installed (scripts/install-deps)";
  const std::vector<std::string> paths{"/search?q=a+b&x=%41", "/a?b?c=1", "/p?", "/p?a=1&a=2&=3&b",
                                       "/p?%E2%82%AC=%zz&%FF=x", "/p?a%2Bb=c%26d", "/p?;=;&+=+"};
  nlohmann::json queries = nlohmann::json::array();
  for (const auto& path : paths) queries.push_back(path.substr(path.find('?') + 1));
  const std::string script =
      "const inputs = JSON.parse(process.argv[1]);"
      "console.log(JSON.stringify(inputs.map(q => [...new URLSearchParams(q)])));";
  const auto expected =
      testing::json_output("node -e " + testing::shell_quote(script) + " " + testing::shell_quote(queries.dump()));
  ASSERT_EQ(expected.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    ProxyExchangeSummary summary;
    summary.method = "GET";
    summary.path = paths[i];
    nlohmann::json got = nlohmann::json::array();
    for (const auto& row : exchange_query_rows(summary)) got.push_back({row.key, row.value});
    EXPECT_EQ(got, expected[i]);
  }
}

TEST_F(ExchangeDetail, TheDetailCarriesTheStoredExchangeWithBothBodiesPrepared) {
  if (!testing::has_debian_program("gzip")) GTEST_SKIP() << "gzip is not installed (scripts/install-deps)";
  auto record = sample_exchange_record(proxy(), "/items?page=2&q=a+b", "POST");
  record.request_headers = {captured_header("host", "example.test"),
                            captured_header("content-type", "application/json")};
  record.request_body = std::string(kJsonBody);
  record.summary.request_content_type = "application/json";
  record.summary.request_size = static_cast<std::uint32_t>(kJsonBody.size());
  record.response_status_text = "Created";
  record.response_headers = {captured_header("content-type", "text/plain"), captured_header("content-encoding", "gzip")};
  record.response_body = gzip("made");
  record.summary.response_content_type = "text/plain";
  record.summary.response_size = static_cast<std::uint32_t>(record.response_body.size());
  record.summary.status = 201;
  record.summary.state = ProxyExchangeState::Complete;
  record.timing = ProxyTiming{3, std::nullopt, 12, 15};
  const ProxyExchangeRecord sent = record;
  const std::string id = begin_exchange(proxy(), std::move(record));

  auto detail = testing::run_sync(*engine.runtime, proxy_exchange_detail(proxy(), engine.runtime->blocking_pool(), id));
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->summary, sent.summary);
  EXPECT_EQ(detail->http_version, "HTTP/1.1");
  EXPECT_EQ(detail->request_headers, sent.request_headers);
  ASSERT_EQ(detail->query_params.size(), 2u);
  EXPECT_EQ(detail->query_params[1].value, "a b");
  EXPECT_EQ(detail->request_body.kind, WebhookBodyKind::Json);
  EXPECT_EQ(detail->request_body.text, kPrettyJson);
  EXPECT_EQ(detail->response_status_text, "Created");
  EXPECT_EQ(detail->response_headers, sent.response_headers);
  EXPECT_EQ(detail->response_body.text, "made");
  EXPECT_EQ(detail->response_body.content_encoding, "gzip");
  EXPECT_EQ(detail->timing, sent.timing);
  // The store keeps its bodies as captured.
  EXPECT_EQ(get_exchange_record(proxy(), id)->response_body, sent.response_body);

  delete_exchange(proxy(), id);
  auto gone = testing::run_sync(*engine.runtime, proxy_exchange_detail(proxy(), engine.runtime->blocking_pool(), id));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(gone.error().message, "Captured exchange '" + id + "' is no longer in the capture log");
}

}  // namespace
}  // namespace corvanite
