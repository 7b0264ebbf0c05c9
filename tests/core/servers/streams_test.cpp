// Streamed answers, downloads and huge JSON documents, read with curl and checked with jq.

#include <regex>

#include <gtest/gtest.h>

#include "core/demo_servers/test_server/streams.h"
#include "tests/core/servers/test_server_fixture.h"

namespace corvanite {
namespace {

using testing::run_command;

// Requests the streaming endpoints with curl from the server shared by the suite and compares
// bodies, chunk boundaries and headers with exact patterns. Where the split into chunks matters,
// curl runs with --raw and raw_chunks undoes the framing; elsewhere curl decodes the body itself.
// Commands pass through a shell, so URLs are quoted to protect the & in their queries, and a
// pipeline's exit code is that of its last command. The final test calls the JSON generator
// directly.
class TestServerStreams : public testing::TestServerFixture {};

// Splits a body sent with chunked coding (curl --raw) into its chunks.
std::vector<std::string> raw_chunks(const std::string& raw) {
  std::vector<std::string> chunks;
  std::size_t at = 0;
  while (at < raw.size()) {
    const auto line_end = raw.find("\r\n", at);
    // A body cut off inside a size line gives the chunks read so far, so callers check the count
    // before indexing.
    if (line_end == std::string::npos) break;
    const std::size_t size = std::stoul(raw.substr(at, line_end - at), nullptr, 16);
    if (size == 0) break;
    chunks.push_back(raw.substr(line_end + 2, size));
    // Skips the size line's CRLF, the data and the CRLF after it. For "5\r\nhello\r\n0\r\n\r\n"
    // line_end is 1, the data starts at 3 and the next size line at 1 + 2 + 5 + 2 = 10.
    at = line_end + 2 + size + 2;
  }
  return chunks;
}

TEST_F(TestServerStreams, SseCountThreeSendsPreambleAndThreeEvents) {
  const auto result = curl("-N '" + url("/__debug/sse?interval_ms=5&count=3") + "'");
  ASSERT_EQ(result.exit_code, 0);
  // The time varies, so only its shape is matched: 23 characters and a Z. regex_match must cover
  // the whole output, so a fourth event or a missing blank line fails too.
  const std::regex expected(
      ": connected to the Corvanite test SSE stream\nretry: 3000\n\n"
      "id: 1\nevent: price\ndata: \\{\"seq\":1,\"ts\":\"[0-9T:.-]{23}Z\",\"symbol\":\"RST\",\"price\":137\\.13\\}\n\n"
      "id: 2\ndata: \\{\"seq\":2,\"ts\":\"[0-9T:.-]{23}Z\",\"message\":\"tick 2\"\\}\n\n"
      "id: 3\nevent: price\ndata: \\{\"seq\":3,\"ts\":\"[0-9T:.-]{23}Z\",\"symbol\":\"QRX\",\"price\":111\\.39\\}\n\n");
  EXPECT_TRUE(std::regex_match(result.output, expected)) << result.output;
}

TEST_F(TestServerStreams, SseFifthEventIsStatus) {
  // The fifth event takes four lines: id, event, data and the blank line that ends it.
  const auto result = curl("-N '" + url("/__debug/sse?count=5&interval_ms=1") + "' | tail -n 4");
  EXPECT_TRUE(result.output.starts_with("id: 5\nevent: status\ndata: {\"seq\":5,")) << result.output;
  // uptime_s is n x interval div 1000: 0 at 1 ms.
  EXPECT_TRUE(result.output.ends_with("\"status\":\"healthy\",\"uptime_s\":0}\n\n")) << result.output;
}

TEST_F(TestServerStreams, NdjsonBatchesAreCutAtTheCount) {
  const auto result = curl("--raw '" + url("/__debug/chunked-ndjson?rate_per_sec=20000&count=50") + "'");
  const auto chunks = raw_chunks(result.output);
  ASSERT_EQ(chunks.size(), 3u) << result.output;
  // 50 lines in batches of 20 leave 10 for the last chunk.
  const std::size_t expected_lines[] = {20, 20, 10};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::count(chunks[i].begin(), chunks[i].end(), '\n'), static_cast<long>(expected_lines[i]));

  const auto lines = curl("'" + url("/__debug/chunked-ndjson?rate_per_sec=20000&count=50") +
                          "' | jq -c '[.seq, .level, .service, .msg, .latency_ms]' | sed -n '1p;2p;3p;7p;9p;50p'");
  EXPECT_EQ(lines.output,
            "[1,\"info\",\"api-1\",\"request 1 handled\",31]\n"
            "[2,\"warn\",\"api-2\",\"request 2 handled\",62]\n"
            "[3,\"error\",\"api-3\",\"request 3 handled\",93]\n"
            "[7,\"error\",\"api-0\",\"request 7 handled\",217]\n"
            "[9,\"info\",\"api-2\",\"request 9 handled\",29]\n"
            "[50,\"warn\",\"api-1\",\"request 50 handled\",50]\n");
}

TEST_F(TestServerStreams, NdjsonSlowRateSendsOneLinePerChunk) {
  const auto result = curl("--raw '" + url("/__debug/chunked-ndjson?rate_per_sec=100&count=3") + "'");
  const auto chunks = raw_chunks(result.output);
  ASSERT_EQ(chunks.size(), 3u) << result.output;
  for (const auto& chunk : chunks) EXPECT_EQ(std::count(chunk.begin(), chunk.end(), '\n'), 1);
}

TEST_F(TestServerStreams, ChunkedTextCarriesItsFiller) {
  const auto result = curl("--raw '" + url("/__debug/chunked?interval_ms=2&count=4") + "'");
  const auto chunks = raw_chunks(result.output);
  ASSERT_EQ(chunks.size(), 4u) << result.output;
  for (std::size_t n = 1; n <= 4; ++n) {
    std::string filler;
    // Chunks 1 to 4 carry the filler 2, 3, 4 and 1 times. Each copy ends in a space, so one stands
    // before the newline.
    for (std::size_t i = 0; i < n % 4 + 1; ++i) filler += "lorem ipsum ";
    const std::regex expected("chunk " + std::to_string(n) + " at [0-9T:.-]{23}Z: " + filler + "\n");
    EXPECT_TRUE(std::regex_match(chunks[n - 1], expected)) << chunks[n - 1];
  }
}

TEST_F(TestServerStreams, DownloadHasTheExactBytes) {
  struct Case {
    std::string query;
    std::size_t size;
  };
  // A fraction of a byte is cut off: 0.1 × 1048576 is 104857.6, sent as 104857.
  const Case cases[] = {{"size_mb=1&rate_mbps=0", 1048576}, {"size_mb=0.1&rate_mbps=0", 104857},
                        {"size_mb=0.25&rate_mbps=10", 262144}};
  for (const auto& c : cases) {
    // The headers go to standard output and the body is thrown away. Dropping the carriage returns
    // and lowering the case lets the searches below match whole lines however the header names are
    // capitalized.
    const auto headers = curl("-D - -o /dev/null '" + url("/__debug/download?" + c.query) + "' | tr -d '\\r' | tr 'A-Z' 'a-z'");
    EXPECT_NE(headers.output.find("content-length: " + std::to_string(c.size) + "\n"), std::string::npos)
        << headers.output;
    EXPECT_NE(headers.output.find("content-disposition: attachment; filename=\"corvanite-test.bin\"\n"),
              std::string::npos)
        << headers.output;
    const auto body = curl("'" + url("/__debug/download?" + c.query) + "'");
    ASSERT_EQ(body.output.size(), c.size) << c.query;
    std::size_t mismatches = 0;
    // The byte pattern starts over every 65536 bytes: offset 65535 holds 242 and offset 65536
    // holds 0, where an unbroken pattern would give 22. The cast matters because char may be
    // signed, which would make bytes above 127 negative.
    for (std::size_t i = 0; i < c.size; ++i)
      if (static_cast<unsigned char>(body.output[i]) != (31 * (i % 65536)) % 251) ++mismatches;
    EXPECT_EQ(mismatches, 0u) << c.query;
  }
}

TEST_F(TestServerStreams, HugeJsonIsValidAndOfTheAskedSize) {
  for (const std::uint64_t kb : {1u, 64u, 512u}) {
    const std::uint64_t target = kb * 1024;
    const auto result = curl(fmt::format(
        "'{}' | jq -c '[.target_bytes, (.summary.count == (.records | length)), .records[0].record_id, "
        "(.records | map(.record_id) == [range(0; length)])]'",
        url(fmt::format("/__debug/huge-json?size_kb={}", kb))));
    // This is jq's exit code, so it fails on a body that is not valid JSON.
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, fmt::format("[{},true,0,true]\n", target));
    const auto size = curl(fmt::format("-o /dev/null -w '%{{size_download}}' '{}'",
                                       url(fmt::format("/__debug/huge-json?size_kb={}", kb))));
    const std::uint64_t bytes = std::stoull(size.output);
    // The size may fall 256 bytes short of the target or run 30 over: 768 to 1054 bytes for 1 KiB.
    EXPECT_GE(bytes + 256, target) << kb;
    EXPECT_LE(bytes, target + 30) << kb;
  }
}

TEST_F(TestServerStreams, ParallelHugeJsonRequestsTakeTurnsAndAllSucceed) {
  const std::string one = url("/__debug/huge-json?size_kb=2048");
  const auto result = curl(fmt::format("--parallel --parallel-immediate -o /dev/null -o /dev/null -o /dev/null "
                                       "-w '%{{http_code}}\\n' '{0}' '{0}' '{0}' | sort -u",
                                       one));
  EXPECT_EQ(result.output, "200\n");
}

TEST(TestServerHugeJson, RecordsFollowTheirPattern) {
  const std::string doc = generate_huge_json(8192);
  const auto json = nlohmann::json::parse(doc);
  const auto& r7 = json["records"][7];
  // dump writes the keys in alphabetical order, not in the order of the document.
  EXPECT_EQ(r7.dump(),
            R"({"active":true,"address":{"city":"Oslo","zip":"65433"},"created_at":"2026-01-08T07:00:00Z",)"
            R"("email":"user7@example.com","name":"User 7","price":7.07,"record_id":7,"score":7.7,)"
            R"("tags":["beta","beta"],"uuid":"00000007-0000-4000-8000-000000000007"})");
  const auto& r0 = json["records"][0];
  EXPECT_EQ(r0["active"], false);
  EXPECT_EQ(r0["address"]["zip"], "10000");
  EXPECT_EQ(r0["created_at"], "2026-01-01T00:00:00Z");
  // Searched in the raw text, since parsing would lose the second decimal of 0.00.
  EXPECT_NE(doc.find(R"("score":0.0,"price":0.00,)"), std::string::npos);
  EXPECT_TRUE(doc.starts_with(R"({"generator":"Corvanite built-in test server","target_bytes":8192,"generated_at":")"));

  const std::string smallest = generate_huge_json(1024);
  EXPECT_EQ(nlohmann::json::parse(smallest)["summary"]["count"], 3);
}

}  // namespace
}  // namespace corvanite
