// What a send's history row keeps of an answer that is not UTF-8: real sends to loopback
// peers, the row and its body read back from the database and the body file. An answer of
// a type that is not textual comes back byte-equal; one of a textual type in another
// charset has the secrets the send used masked byte by byte, every other byte kept.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/pipeline/chain_run.h"
#include "core/storage/history.h"
#include "core/util/sha256.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/secret_environment.h"
#include "tests/support/stored_history.h"

namespace corvanite::pipeline {
namespace {

using corvanite::testing::LoopbackServer;
using corvanite::testing::ServerMode;

const std::string kEchoedKey = "k7Qm2vX9pL4sT8wZ1nB5cR3e";  // 24 bytes

std::string typed_answer(std::string_view content_type, std::string_view body) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                     content_type, body.size(), body);
}

class StoredAnswerBytes : public corvanite::testing::StoredHistoryFixture {
 protected:
  //! Sends GET `path` to `server` with the API key in a header, from its template.
  Result<HttpExecutionResult> send_with_key(const LoopbackServer& server, const std::string& path) {
    RequestTabState tab = new_request_tab("tab-bytes", "Bytes");
    tab.url = fmt::format("http://127.0.0.1:{}{}", server.port(), path);
    tab.headers = {{"h1", "X-Key", "{{apiKey}}", "", true}};
    return corvanite::testing::run_sync(*engine.runtime,
                                        run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
  }
};

TEST_F(StoredAnswerBytes, AnImageReadsBackFromTheHistoryByteEqual) {
  ASSERT_TRUE(corvanite::testing::activate_secret_environment(storage(), {{"apiKey", kEchoedKey}}));
  std::string png("\x89PNG\r\n\x1a\n", 8);
  for (std::size_t i = 0; png.size() < 10'240; ++i) png.push_back(static_cast<char>((i * 167 + 3) & 0xFF));
  // An image that happens to hold the key's bytes keeps them: it is not text.
  png.replace(5'000, kEchoedKey.size(), kEchoedKey);
  LoopbackServer server(ServerMode::Respond, typed_answer("image/png", png));
  auto result = send_with_key(server, "/logo.png");
  ASSERT_TRUE(result) << result.error().message;

  const std::string body = newest_body();
  EXPECT_EQ(body.size(), 10'240u);
  EXPECT_TRUE(body == png);
  EXPECT_EQ(newest("offloaded_size_bytes"), "10240");
  EXPECT_EQ(newest("offloaded_sha256"), sha256_hex(png));
  EXPECT_TRUE(corvanite::testing::read_file_bytes(newest("offloaded_body_path")) == png);
}

TEST_F(StoredAnswerBytes, ATextInAnotherCharsetReadsBackAsItCameWithTheUsedSecretMasked) {
  ASSERT_TRUE(corvanite::testing::activate_secret_environment(storage(), {{"apiKey", kEchoedKey}}));
  const std::string latin1 = "Caf\xe9 cr\xe8me, 5 \x80, na\xefve \x93ok\x94!! end";
  ASSERT_EQ(latin1.size(), 33u);
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    std::string stored;
  };
  const std::string echoed = "{\"k\":\"" + kEchoedKey + "\",\"t\":\"caf\xe9 \x80\"}";
  for (const Case& c : {Case{"a windows-1252 text", "text/plain; charset=windows-1252", latin1, latin1},
                        Case{"a windows-1252 JSON echoing the key", "application/json; charset=windows-1252", echoed,
                             "{\"k\":\"********\",\"t\":\"caf\xe9 \x80\"}"}}) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(ServerMode::Respond, typed_answer(c.content_type, c.body));
    auto result = send_with_key(server, "/text");
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(*result->body == c.body);  // the caller's result keeps everything

    const std::string body = newest_body();
    EXPECT_EQ(body.size(), c.stored.size());
    EXPECT_TRUE(body == c.stored);
    EXPECT_EQ(newest("offloaded_size_bytes"), std::to_string(c.stored.size()));
    EXPECT_EQ(newest("response_snippet").find(kEchoedKey), std::string::npos);
    EXPECT_EQ(database_files().find(kEchoedKey), std::string::npos);
    EXPECT_EQ(corvanite::testing::read_file_bytes(newest("offloaded_body_path")).find(kEchoedKey), std::string::npos);
  }
}

}  // namespace
}  // namespace corvanite::pipeline
