// Digest answers and Signature V4 signing in the send loop, against a real Digest server
// (Debian's lighttpd) and a loopback server that records what reached it.

#include <gtest/gtest.h>

#include <mutex>

#include "core/http/send_request.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/lighttpd_peer.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"

namespace corvanite {
namespace {

using testing::LighttpdDigestPeer;
using testing::LoopbackServer;
using testing::ServerMode;

// Sends go through one runtime and one engine state, and the telemetry of each send is collected.
// Events are not cleared between sends, so a test that compares them sends once.
class AuthSendTest : public ::testing::Test {
 protected:
  Runtime runtime{2, 2};
  HttpEngineState state;
  std::mutex events_mutex;
  std::vector<StreamTelemetryEvent> events;

  // The sink may run on a runtime thread while the test thread waits, so the events are added
  // under the mutex. `run_sync` hands back the finished result, which lets the tests read from top
  // to bottom.
  Result<HttpExecutionResult> send(RequestTabState tab) {
    EventSink sink = [this](StreamTelemetryEvent event) {
      std::lock_guard lock(events_mutex);
      events.push_back(std::move(event));
    };
    return testing::run_sync(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), "", sink));
  }

  // Copies the messages out under the lock, so a test compares its own vector and holds nothing.
  // Events of other phases, such as the request or the download, are left out.
  std::vector<std::string> auth_events() {
    std::lock_guard lock(events_mutex);
    std::vector<std::string> out;
    for (const auto& event : events)
      if (event.phase == "Auth") out.push_back(event.message);
    return out;
  }

  static RequestTabState digest_tab(const std::string& url, const std::string& user, const std::string& password) {
    RequestTabState tab = new_request_tab("tab-digest", "digest");
    tab.url = url;
    tab.auth.type = AuthType::Digest;
    tab.auth.digest = {user, password};
    return tab;
  }
};

// Returns the first match and compares names exactly, so callers pass the lower-case form in which
// the headers are recorded. The marker text tells a missing header from one with an empty value.
std::string header_of(const std::vector<KeyValueRow>& rows, std::string_view name) {
  for (const auto& row : rows)
    if (row.key == name) return row.value;
  return "<absent>";
}

TEST_F(AuthSendTest, LighttpdSha256ChallengeIsAnsweredOnce) {
  // The peer offers both algorithms and the client is expected to pick SHA-256.
  LighttpdDigestPeer peer("ann", "s3cret pass", "SHA-256|MD5");
  if (!peer.ready()) GTEST_SKIP() << "lighttpd is not installed or did not start";

  auto result = send(digest_tab(peer.url(), "ann", "s3cret pass"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status_code, 200);
  EXPECT_EQ(*result->body, "digest ok\n");
  // The streamed part is evaluated only when the check fails, so `front()` is never called on an
  // empty list.
  EXPECT_TRUE(result->warnings.empty()) << result->warnings.front();
  // `rfind` with position 0 can match only at the start, so this tests a prefix. The rest of the
  // header holds values that change on each run.
  EXPECT_EQ(header_of(result->request_headers, "authorization").rfind("Digest username=\"ann\", realm=\"testrealm\", "
                                                                      "uri=\"/\", algorithm=SHA-256, ", 0),
            0u)
      << header_of(result->request_headers, "authorization");

  ASSERT_TRUE(result->auth);
  EXPECT_EQ(result->auth->scheme, "");
  EXPECT_EQ(result->auth->notes,
            std::vector<std::string>{"Answered the Digest challenge (realm \"testrealm\") and retried once"});
  // The exchange records the first round, the one that got the 401. The status, body and headers
  // of the result itself belong to the second round.
  ASSERT_EQ(result->auth->exchanges.size(), 1u);
  const AuthExchange& exchange = result->auth->exchanges[0];
  EXPECT_EQ(exchange.status_code, 401);
  // Both challenges, in header order, joined.
  EXPECT_EQ(exchange.challenge.rfind("Digest realm=\"testrealm\", charset=\"UTF-8\", algorithm=SHA-256, nonce=", 0), 0u)
      << exchange.challenge;
  EXPECT_NE(exchange.challenge.find("\", qop=\"auth\", Digest realm=\"testrealm\", charset=\"UTF-8\", algorithm=MD5"),
            std::string::npos)
      << exchange.challenge;
  EXPECT_EQ(exchange.request_head.rfind("GET / HTTP/1.1\r\n", 0), 0u);
  // The credentials go out only after a challenge: the first request carries no authorization
  // header.
  EXPECT_EQ(exchange.request_head.find("authorization"), std::string::npos);
  EXPECT_EQ(exchange.response_head.rfind("HTTP/1.1 401", 0), 0u);
  EXPECT_GT(exchange.duration_us, 0u);
  // The time spent on authentication is that of the challenged round trip.
  EXPECT_EQ(result->timing.auth_us, exchange.duration_us);
  EXPECT_EQ(auth_events(),
            std::vector<std::string>{"401 Digest challenge (realm \"testrealm\"): retrying with credentials"});
}

TEST_F(AuthSendTest, RejectedDigestCredentialsAreNotRetried) {
  LighttpdDigestPeer peer("ann", "right", "SHA-256|MD5");
  if (!peer.ready()) GTEST_SKIP() << "lighttpd is not installed or did not start";
  const std::string rejected =
      "Digest credentials were rejected: the server answered 401 again after the challenge was answered. Not "
      "retrying. Check the username and password.";

  // The username is right and the password wrong, so the server challenges again after the answer.
  // That second 401 becomes the result.
  auto result = send(digest_tab(peer.url(), "ann", "wrong"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status_code, 401);
  EXPECT_EQ(result->warnings, std::vector<std::string>{rejected});
  ASSERT_TRUE(result->auth);
  // Only the 401 that was answered is kept as an exchange; the final one is the result itself.
  EXPECT_EQ(result->auth->exchanges.size(), 1u);
  // The same text reaches the user as a warning, as the last note and as the last event. The event
  // before it announces the retry, which makes two.
  EXPECT_EQ(result->auth->notes.back(), rejected);
  EXPECT_EQ(auth_events().back(), rejected);
  EXPECT_EQ(auth_events().size(), 2u);
}

TEST_F(AuthSendTest, A401WithoutAUsableDigestChallengeStands) {
  struct Case {
    std::string challenges;  //!< header lines of the 401
    std::string warning;
  };
  // Three ways to have nothing to answer: another scheme, a Digest algorithm that is not
  // supported, and no challenge at all. Several challenge headers are quoted in order, joined by a
  // comma.
  const Case cases[] = {
      {"WWW-Authenticate: Basic realm=\"files\"\r\n",
       "Digest Auth is selected but the server asked for: Basic realm=\"files\""},
      {"WWW-Authenticate: Basic realm=\"a\"\r\nWWW-Authenticate: Digest realm=\"b\", nonce=\"n\", algorithm=SHA-512-256\r\n",
       "Digest Auth is selected but the server asked for: Basic realm=\"a\", Digest realm=\"b\", nonce=\"n\", "
       "algorithm=SHA-512-256"},
      {"", "Digest Auth is selected but the 401 response has no WWW-Authenticate challenge."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    // The challenge lines are pasted into the response as they are, so each carries its own line
    // end and an empty string adds no header.
    LoopbackServer server(ServerMode::Respond,
                          "HTTP/1.1 401 Unauthorized\r\n" + c.challenges + "Content-Length: 0\r\n\r\n");
    auto result = send(digest_tab("http://127.0.0.1:" + std::to_string(server.port()) + "/", "ann", "pw"));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status_code, 401);
    EXPECT_EQ(result->warnings, std::vector<std::string>{c.warning});
    ASSERT_TRUE(result->auth);
    // The 401 stands as the result, so no exchange is recorded, no authentication time is counted,
    // and the server sees a single request.
    EXPECT_EQ(result->auth->notes, std::vector<std::string>{c.warning});
    EXPECT_TRUE(result->auth->exchanges.empty());
    EXPECT_EQ(result->timing.auth_us, 0u);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(AuthSendTest, ControlCharactersInTheAnswerEndTheExecution) {
  LoopbackServer server(ServerMode::Respond,
                        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"
                        "Content-Length: 0\r\n\r\n");
  // A line break in the username would split the authorization header. The check comes when the
  // answer is built, after the challenge, so one request has been made, and the send ends in an
  // error, not in the 401.
  auto result = send(digest_tab("http://127.0.0.1:" + std::to_string(server.port()) + "/", "ann\nx", "pw"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(result.error().message, "Digest username contains invalid characters");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AuthSendTest, AChallengeFromAnotherOriginAfterARedirectIsNotAnswered) {
  LighttpdDigestPeer peer("ann", "s3cret", "SHA-256|MD5");
  if (!peer.ready()) GTEST_SKIP() << "lighttpd is not installed or did not start";
  LoopbackServer redirector(ServerMode::Respond,
                            "HTTP/1.1 302 Found\r\nLocation: " + peer.url() + "\r\nContent-Length: 0\r\n\r\n");

  auto result = send(digest_tab("http://127.0.0.1:" + std::to_string(redirector.port()) + "/start", "ann", "s3cret"));
  ASSERT_TRUE(result) << result.error().message;
  // The peer would accept these credentials, so a 401 shows that they were not given to it. The
  // warning names the origin that asked.
  EXPECT_EQ(result->status_code, 401);
  ASSERT_EQ(result->warnings.size(), 1u);
  EXPECT_NE(result->warnings[0].find("http://127.0.0.1:" + std::to_string(peer.port())), std::string::npos)
      << result->warnings[0];
  EXPECT_EQ(header_of(result->request_headers, "authorization"), "<absent>");
  ASSERT_TRUE(result->auth);
  EXPECT_TRUE(result->auth->exchanges.empty());
}

TEST_F(AuthSendTest, SignatureV4SignsOnceBeforeTheFirstHop) {
  LoopbackServer server(ServerMode::Respond, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  RequestTabState tab = new_request_tab("tab-aws", "aws");
  tab.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/bucket/key?b=2&a=1#frag";
  tab.method = HttpMethod::Put;
  tab.body_mode = BodyMode::Raw;
  tab.raw_language = RawBodyLanguage::Json;
  tab.body = "{\"a\":1}";
  // The first two rows clash with headers the signer sets itself and must be replaced, not sent
  // beside them. The third is the user's own, and the spaces around its value are trimmed.
  tab.headers = {{"1", "X-Amz-Date", "19700101T000000Z", "", true},
                 {"2", "authorization", "stale", "", true},
                 {"3", "X-Amz-Meta-Color", "  blue  ", "", true}};
  tab.auth.type = AuthType::AwsSigV4;
  // The spaces around the access key and the service are trimmed before signing: the credential
  // below starts with `AKIDEXAMPLE/` and the note says `S3`.
  tab.auth.aws = {" AKIDEXAMPLE ", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "session-token-value", "us-east-1", " S3 "};

  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(server.wait_for_requests(1));
  const std::string wire = server.requests()[0];
  // Counts matches in the raw request. A count of 1 proves that a header is there and also that it
  // was not sent twice, which a plain search would miss.
  const auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = wire.find(needle); at != std::string::npos; at = wire.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\r\nauthorization: AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/"), 1u) << wire;
  EXPECT_EQ(count("\r\nx-amz-date: "), 1u);
  EXPECT_EQ(count("19700101T000000Z"), 0u);
  EXPECT_EQ(count("stale"), 0u);
  EXPECT_EQ(count("\r\nx-amz-security-token: session-token-value\r\n"), 1u);
  EXPECT_EQ(count("\r\nx-amz-content-sha256: "), 1u);
  EXPECT_EQ(count("\r\nx-amz-meta-color: blue"), 1u);
  EXPECT_EQ(count("\r\ncontent-type: application/json\r\n"), 1u);
  // Signed names are in lower case, sorted and joined by semicolons. The content type is sent but
  // is not in the list, which starts with `host`.
  EXPECT_NE(wire.find("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-meta-color;x-amz-security-token, "),
            std::string::npos)
      << wire;

  const std::string note = "Signed with AWS4-HMAC-SHA256 for S3 / us-east-1 (with session token)";
  ASSERT_TRUE(result->auth);
  EXPECT_EQ(result->auth->notes, std::vector<std::string>{note});
  EXPECT_TRUE(result->auth->exchanges.empty());
  EXPECT_EQ(auth_events(), std::vector<std::string>{note});
  // Signing needs no extra round trip, so no exchange is recorded and the authentication time
  // stays 0.
  EXPECT_EQ(result->timing.auth_us, 0u);
}

TEST_F(AuthSendTest, SignatureV4FailuresSendNothing) {
  LoopbackServer server(ServerMode::Respond, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  RequestTabState tab = new_request_tab("tab-aws", "aws");
  tab.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  tab.auth.type = AuthType::AwsSigV4;
  // A Region of one space counts as empty. The message names both fields even though the Service
  // is filled in.
  tab.auth.aws = {"AKID", "secret", "", " ", "s3"};
  auto result = send(tab);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(result.error().message, "AWS Signature: enter the Region (e.g. us-east-1) and Service (e.g. s3)");
  // The fields are checked before anything is sent, so the server has seen no request.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace corvanite
