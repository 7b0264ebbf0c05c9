// Recorded requests sent to an inbox as they were sent to their first server: curl's own
// requests (shared/corpus/curl) keep their method, header rows, version and body, and the
// provider-shaped requests (tests/core/webhook/providers) show their sender and event.

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/util/base64.h"
#include "core/webhook/detection.h"
#include "core/webhook/inbox_commands.h"
#include "tests/core/webhook/receiver_fixture.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The curl recordings lie beside the source directory, not in it, so a checkout may lack them and
// the test that uses them then skips. The provider fixtures are inside the source tree and are
// read without such a check.
const fs::path kCurlCorpus = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/curl";
const fs::path kProviders = fs::path(CORVANITE_SOURCE_DIR) / "tests/core/webhook/providers/providers.json";

//! Header rows as the receiver records them: lower-case names, a name's values together,
//! names in the order of their first appearance.
std::vector<std::string> grouped_lines(const json& headers) {
  // The two vectors run in parallel: `values[i]` holds the values of `names[i]`. X-A: 1, X-B: 2,
  // X-A: 3 become x-a: 1, x-a: 3, x-b: 2.
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> values;
  for (const auto& pair : headers) {
    const std::string name = ascii_lower(pair[0].get<std::string>());
    auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) {
      names.push_back(name);
      values.emplace_back();
      // `push_back` may have moved the names and made `at` invalid, so it is set again to the new
      // last element before its index is taken.
      at = names.end() - 1;
    }
    values[static_cast<std::size_t>(at - names.begin())].push_back(pair[1].get<std::string>());
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const auto& value : values[i]) lines.push_back(names[i] + ": " + value);
  }
  return lines;
}

// Puts the stored rows in the same "name: value" form as `grouped_lines`, so that the two lists
// compare directly, order included.
std::vector<std::string> stored_lines(const StoredHit& hit) {
  std::vector<std::string> lines;
  for (const auto& row : hit.headers) lines.push_back(row.key + ": " + row.value);
  return lines;
}

class WebhookRecordedRequestsTest : public ReceiverFixture {
 protected:
  std::string stored_body(const std::string& id) {
    auto guard = lock_db(engine.storage).value();
    SQLite::Statement query(guard.db(), "SELECT body FROM webhook_hits WHERE id = ?");
    query.bind(1, id);
    // A missing row gives a visible marker, because an empty string would pass for a stored empty
    // body.
    if (!query.executeStep()) return "<no hit>";
    const auto column = query.getColumn(0);
    // The blob belongs to the statement, so it is copied out before that ends. The explicit length
    // keeps zero bytes inside a binary body.
    return std::string(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes()));
  }
};

// First sends the whole corpus and remembers the hit id of each answer, then compares every stored
// hit with its recording.
TEST_F(WebhookRecordedRequestsTest, CurlRequestsAreCapturedAsRecorded) {
  if (!fs::is_directory(kCurlCorpus)) GTEST_SKIP() << "no corpus at " << kCurlCorpus;
  const std::uint16_t port = started_port();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kCurlCorpus)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives each run the same order of requests.
  std::sort(files.begin(), files.end());
  struct Sent {
    std::string what;
    json request;
    std::string body;
    std::string hit_id;
  };
  std::vector<Sent> sent;
  for (const auto& file : files) {
    const json recording = json::parse(read_file_bytes(file));
    for (const auto& request : recording.value("requests", json::array())) {
      Sent one{file.filename().string() + " #" + std::to_string(request["seq"].get<int>()), request, {}, {}};
      SCOPED_TRACE(one.what);
      // A body is recorded either as base64 or as plain text. The marker for undecodable base64
      // would be sent like a body and show up in the comparison with the recorded length.
      if (request.contains("body_base64")) {
        one.body = base64_decode(request["body_base64"].get<std::string>()).value_or("<undecodable>");
      } else {
        one.body = request["body_text"].get<std::string>();
      }
      std::string target = request["target"].get<std::string>();
      if (!target.starts_with("/")) {  // absolute form: its path and query
        const std::size_t path = target.find('/', target.find("//") + 2);
        target = path == std::string::npos ? "/" : target.substr(path);
      }
      std::string bytes = fmt::format("{} /wh/default{} {}\r\n", request["method"].get<std::string>(), target,
                                      request["http_version"].get<std::string>());
      // The recorded headers go out unchanged, Content-Length among them where there is one;
      // nothing is computed here, so the body must match the recording.
      for (const auto& pair : request["headers"]) {
        bytes += pair[0].get<std::string>() + ": " + pair[1].get<std::string>() + "\r\n";
      }
      bytes += "\r\n";
      if (request["chunked"].get<bool>()) {
        // The body travels as one chunk. An empty body gets none, since a chunk of size 0 is the
        // end mark, which the next line adds anyway.
        if (!one.body.empty()) bytes += fmt::format("{:x}\r\n{}\r\n", one.body.size(), one.body);
        bytes += "0\r\n\r\n";
      } else {
        bytes += one.body;
      }
      const bool head = request["method"] == "HEAD";
      const auto answer = exchange(port, bytes, head);
      ASSERT_TRUE(answer.has_value());
      ASSERT_EQ(answer->status, 200);
      one.hit_id = answer->header("x-corvanite-hit-id").value_or("");
      sent.push_back(std::move(one));
    }
  }
  // The fixed count catches recordings that go missing or are no longer read; it has to change
  // along with the corpus.
  ASSERT_EQ(sent.size(), 118u);
  // Hits are stored after their answers, so all announcements are awaited before the rows are
  // read.
  ASSERT_EQ(announced_hits(sent.size()).size(), sent.size());
  for (const auto& one : sent) {
    SCOPED_TRACE(one.what);
    const auto hit = stored_hit(one.hit_id);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->summary.method, one.request["method"]);
    EXPECT_EQ(hit->http_version, one.request["http_version"]);
    EXPECT_EQ(stored_lines(*hit), grouped_lines(one.request["headers"]));
    EXPECT_EQ(hit->summary.body_size, one.request["body_length"]);
    EXPECT_EQ(stored_body(one.hit_id), one.body);
  }
}

// The expected sender and event come from calling the detection functions directly on the fixture.
// This checks that the receiver passes them the right headers and body, not that their verdicts
// are right.
TEST_F(WebhookRecordedRequestsTest, ProviderRequestsShowTheirSenderAndEvent) {
  ASSERT_TRUE(webhook_create_inbox(*engine.webhook, "Providers", "providers", std::nullopt).has_value());
  const std::uint16_t port = started_port();
  const json fixtures = json::parse(read_file_bytes(kProviders));
  std::size_t posted = 0;
  for (const auto& fixture : fixtures) {
    const std::string provider = fixture["provider"].get<std::string>();
    SCOPED_TRACE(provider);
    std::string command = "curl -sS -o /dev/null -w '%{http_code}' -X " + fixture["method"].get<std::string>();
    std::vector<KeyValueRow> rows;
    for (const auto& pair : fixture["headers"]) {
      command += " -H " + shell_quote(pair[0].get<std::string>() + ": " + pair[1].get<std::string>());
      // Names are lower-cased because that is how the receiver records them, and the detection
      // below should see the same rows.
      rows.push_back({"", ascii_lower(pair[0].get<std::string>()), pair[1].get<std::string>(), "", true});
    }
    // curl adds none of its own headers: the request carries the provider's only.
    for (std::string_view own : {"user-agent", "accept", "content-type"}) {
      if (std::none_of(rows.begin(), rows.end(), [own](const KeyValueRow& row) { return row.key == own; })) {
        // A name with a colon and no value makes curl leave that header out.
        command += " -H " + shell_quote(std::string(own) + ":");
      }
    }
    const std::string body = fixture["body"].get<std::string>();
    const std::string body_file = (dir.path() / "body").string();
    // The file carries the body to curl without shell quoting, and `--data-binary` keeps its line
    // breaks. It is reused for each fixture, hence the truncation, and the temporary stream is
    // closed at the end of this statement, before curl reads it.
    std::ofstream(body_file, std::ios::binary | std::ios::trunc) << body;
    command += " --data-binary @" + shell_quote(body_file);
    command += fmt::format(" http://127.0.0.1:{}/wh/providers", port);
    EXPECT_EQ(shell_output(command), "200");
    const auto hits = announced_hits(++posted);
    ASSERT_EQ(hits.size(), posted);
    const json& hit = hits.back();
    std::string content_type;
    for (const auto& row : rows) {
      if (row.key == "content-type" && content_type.empty()) content_type = row.value;
    }
    const auto source = detect_source(rows);
    const auto event = detect_event(rows, body, classify_body_kind(content_type, body));
    // An absent member and a null one both count as no value, to match the empty optional of the
    // detection.
    EXPECT_EQ(hit.contains("source") && !hit["source"].is_null() ? std::optional<std::string>(hit["source"]) : std::nullopt,
              source);
    EXPECT_EQ(hit.contains("event") && !hit["event"].is_null() ? std::optional<std::string>(hit["event"]) : std::nullopt,
              event);
    EXPECT_EQ(hit["inbox_id"], "providers");
  }
  EXPECT_EQ(posted, fixtures.size());
}

}  // namespace
}  // namespace corvanite::testing
