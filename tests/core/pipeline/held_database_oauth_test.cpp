// A send that must fetch an OAuth 2.0 token while another process holds the database
// (python3's sqlite3, BEGIN EXCLUSIVE): the token endpoint (a loopback server) issues the
// token, and the send goes out with it within one busy timeout, though the token's record
// cannot be stored yet. The record waits for the database with the send's rows and is
// stored once the holder lets go, or, when the engine stops first, kept aside and stored
// at the next start; the next send uses it without asking for another.

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "core/oauth/token_client.h"
#include "core/oauth/token_store.h"
#include "core/pipeline/execute.h"
#include "core/storage/secret_vault.h"
#include "core/util/text.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::LoopbackServer;
using testing::ServerMode;

//! The connection's busy timeout here: the shipped 5 s, shortened.
constexpr auto kBusyTimeout = 1500ms;

constexpr std::string_view kToken = "issued-in-a-hold-0123456789";

std::string json_answer(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

class HeldDatabaseOAuth : public testing::EngineFixture {
 protected:
  HeldDatabaseOAuth() {
    engine.storage.db->set_busy_timeout(kBusyTimeout);
    config_.grant_type = OAuth2GrantType::ClientCredentials;
    config_.token_url = "http://127.0.0.1:" + std::to_string(token_endpoint_.port()) + "/token";
    config_.client_id = "cli";
    config_.client_secret = "client-secret";
    config_.scope = "read";
  }

  Result<HttpExecutionResult> send() {
    RequestTabState tab = new_request_tab("tab-held-oauth", "Held profile");
    tab.url = "http://127.0.0.1:" + std::to_string(target_.port()) + "/profile";
    tab.auth.type = AuthType::OAuth2;
    tab.auth.oauth2 = config_;
    return testing::run_sync(*engine.runtime, pipeline::run_request_boxed(engine, default_exec_scope(), tab));
  }

  static std::string sent_authorization(const HttpExecutionResult& result) {
    for (const auto& row : result.request_headers) {
      if (ascii_lower(row.key) == "authorization") return row.value;
    }
    return {};
  }

  std::vector<OAuth2TokenRecord> stored_records() { return load_oauth2_token_records(storage()).value(); }

  //! The token fetched in the hold has its one record, and a send now uses it without
  //! asking the endpoint for another.
  void expect_the_held_token_stored_and_sent_again() {
    const auto records = stored_records();
    ASSERT_EQ(records.size(), 1u);
    const OAuth2TokenRecord& record = records.front();
    EXPECT_EQ(record.key, oauth2_token_key(config_));
    EXPECT_EQ(record.label, "Request \"Held profile\"");
    EXPECT_EQ(record.access_token_preview, "issued-in-a-\u2026");
    EXPECT_EQ(get_secret(storage().vault, oauth2_secret_id(record.key, "access")).value(), kToken);

    auto again = send();
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(sent_authorization(*again), "Bearer " + std::string(kToken));
    ASSERT_TRUE(again->auth && !again->auth->notes.empty());
    EXPECT_EQ(again->auth->notes.front(), "Using stored access token (expires in 59 min)");
    EXPECT_EQ(token_endpoint_.requests().size(), 1u);
    EXPECT_EQ(stored_records().size(), 1u);
  }

  LoopbackServer token_endpoint_{
      ServerMode::Respond,
      json_answer(R"({"access_token":")" + std::string(kToken) + R"(","token_type":"Bearer","expires_in":3600})")};
  LoopbackServer target_{ServerMode::Respond, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"};
  OAuth2Auth config_;
};

TEST_F(HeldDatabaseOAuth, ATokenFetchedInAHoldIsSentAndItsRecordIsStoredOnceTheHolderLetsGo) {
  {
    testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    const auto began = Clock::now();
    auto sent = send();
    EXPECT_LT(Clock::now() - began, kBusyTimeout + 1500ms);
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(sent->status_code, 200);
    EXPECT_EQ(sent_authorization(*sent), "Bearer " + std::string(kToken));
    ASSERT_TRUE(sent->auth);
    ASSERT_FALSE(sent->auth->notes.empty());
    EXPECT_EQ(sent->auth->notes.front(), "Access token requested automatically (client_credentials grant)");
    EXPECT_EQ(token_endpoint_.requests().size(), 1u);
    // The record waits for the database, with the send's rows behind it.
    EXPECT_TRUE(stored_records().empty());
    EXPECT_FALSE(sent->warnings.empty());
  }
  ASSERT_TRUE(testing::poll_until([&] { return stored_records().size() == 1; }, 10s));
  expect_the_held_token_stored_and_sent_again();
}

TEST_F(HeldDatabaseOAuth, ATokenFetchedInAHoldAndStillWaitingAtAStopIsStoredAtTheNextStart) {
  {
    testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    auto sent = send();
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(sent_authorization(*sent), "Bearer " + std::string(kToken));
    EXPECT_TRUE(stored_records().empty());
    // The engine stops before the holder lets go: the record is kept aside.
    engine.runtime->shutdown();
  }
  ASSERT_TRUE(start_again());
  expect_the_held_token_stored_and_sent_again();
}

TEST_F(HeldDatabaseOAuth, ATokenStoreInAHoldKeepsWhatTheServerIssuedAndItsRecordWaitsThroughAStop) {
  auto response = [](std::string access, std::optional<std::string> refresh) {
    OAuth2TokenResponse answer;
    answer.access_token = std::move(access);
    answer.token_type = "bearer";
    answer.expires_in = 3600;
    answer.refresh_token = std::move(refresh);
    return answer;
  };
  ASSERT_TRUE(store_oauth2_token(storage(), config_, "First", response("first-token-0123", std::nullopt), OAuth2TokenOwner{}));
  const std::string key = oauth2_token_key(config_);
  auto expect_second = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(get_secret(storage().vault, oauth2_secret_id(key, "access")).value(), "second-token");
    EXPECT_EQ(get_secret(storage().vault, oauth2_secret_id(key, "refresh")).value(), "refresh-2");
    const auto found = find_oauth2_token(storage(), key).value();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "Second");
    EXPECT_TRUE(found->has_refresh_token);
    const auto listed = list_oauth2_tokens(storage()).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().label, "Second");
  };
  {
    testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    auto stored = testing::run_sync(*engine.runtime, store_oauth2_token_async(engine, config_, "Second",
                                                                              response("second-token", "refresh-2"), OAuth2TokenOwner{}));
    ASSERT_TRUE(stored) << stored.error().display();
    EXPECT_EQ(stored->label, "Second");
    // The list in the database still holds the first record; lookups find the second.
    EXPECT_EQ(stored_records().front().label, "First");
    expect_second("in the hold");
    // The engine stops before the holder lets go: the record is kept aside.
    engine.runtime->shutdown();
  }
  ASSERT_TRUE(start_again());
  EXPECT_EQ(stored_records().front().label, "Second");
  expect_second("after a restart");
}

//! A token endpoint that rotates refresh tokens: each refresh with the refresh token it
//! issued last is answered with a new access token and a new refresh token; any other
//! (a spent one) is rejected, as servers that revoke a reused refresh token do.
class RotatingTokenEndpoint {
 public:
  RotatingTokenEndpoint()
      : server_([this](const std::string& request) { return answer(request); }) {}

  std::string token_url() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/token"; }
  //! The refresh tokens the requests sent, and whether each was taken.
  std::vector<std::pair<std::string, bool>> refreshes() {
    std::lock_guard lock(mutex_);
    return refreshes_;
  }
  std::size_t requests() { return server_.requests().size(); }

 private:
  std::string answer(const std::string& request) {
    static const std::string kField = "refresh_token=";
    const auto at = request.find(kField, request.find("\r\n\r\n"));
    std::string sent = at == std::string::npos ? "" : request.substr(at + kField.size());
    sent = sent.substr(0, sent.find('&'));
    std::lock_guard lock(mutex_);
    const bool taken = sent == "rt-" + std::to_string(issued_);
    refreshes_.emplace_back(sent, taken);
    if (!taken) return json_answer_status("400 Bad Request", R"({"error":"invalid_grant"})");
    ++issued_;
    return json_answer_status(
        "200 OK", R"({"access_token":"at-)" + std::to_string(issued_) + R"(-0123456789","token_type":"Bearer",)" +
                      R"("expires_in":3600,"refresh_token":"rt-)" + std::to_string(issued_) + "\"}");
  }
  static std::string json_answer_status(std::string_view status, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
  }

  std::mutex mutex_;
  int issued_ = 1;  //!< the number of the refresh token issued last ("rt-1" was stored first)
  std::vector<std::pair<std::string, bool>> refreshes_;
  LoopbackServer server_;
};

class HeldDatabaseRotation : public HeldDatabaseOAuth {
 protected:
  HeldDatabaseRotation() {
    // A browser grant: nothing but its refresh token renews it, so a spent one shows.
    config_.grant_type = OAuth2GrantType::AuthorizationCode;
    config_.token_url = endpoint_.token_url();
    config_.client_secret.clear();
    OAuth2TokenResponse first;
    first.access_token = "at-1-0123456789";
    first.token_type = "bearer";
    first.expires_in = 3600;
    first.refresh_token = "rt-1";
    EXPECT_TRUE(store_oauth2_token(storage(), config_, "Request \"Held profile\"", first, OAuth2TokenOwner{}));
    key_ = oauth2_token_key(config_);
  }

  //! Makes the token found for the key (stored or waiting) an expired one.
  void expire_now() {
    auto records = stored_records();
    for (auto& record : records) {
      record.obtained_at = "2001-01-01T00:00:00+00:00";
      record.expires_at = "2001-01-01T01:00:00+00:00";
    }
    ASSERT_TRUE(save_oauth2_token_records(storage(), records));
    auto found = find_oauth2_token(storage(), key_).value();
    ASSERT_TRUE(found);
    ASSERT_TRUE(oauth2_token_is_expired(*found));
  }

  Result<OAuth2TokenRecord> refresh() {
    return testing::run_sync(*engine.runtime, refresh_oauth2_token(engine, key_));
  }

  RotatingTokenEndpoint endpoint_;
  std::string key_;
};

TEST_F(HeldDatabaseRotation, SendsInAHoldAskOnceAndTheNextRefreshSendsTheRefreshTokenIssuedLast) {
  expire_now();
  {
    testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    // The first send refreshes (rt-1 is taken, rt-2 issued); the second uses that token.
    for (const char* when : {"first send", "second send"}) {
      SCOPED_TRACE(when);
      auto sent = send();
      ASSERT_TRUE(sent) << sent.error().display();
      EXPECT_EQ(sent_authorization(*sent), "Bearer at-2-0123456789");
    }
    EXPECT_EQ(endpoint_.requests(), 1u);
    // The refresh command in the hold sends the refresh token the send brought.
    auto refreshed = refresh();
    ASSERT_TRUE(refreshed) << refreshed.error().display();
    EXPECT_EQ(refreshed->access_token_preview, "at-3-0123456\u2026");
    EXPECT_EQ(get_secret(storage().vault, oauth2_secret_id(key_, "refresh")).value(), "rt-3");
  }
  ASSERT_TRUE(testing::poll_until(
      [&] {
        auto records = stored_records();
        return records.size() == 1 && records.front().access_token_preview == "at-3-0123456\u2026";
      },
      10s));
  auto after = refresh();
  ASSERT_TRUE(after) << after.error().display();
  const std::vector<std::pair<std::string, bool>> expected{{"rt-1", true}, {"rt-2", true}, {"rt-3", true}};
  EXPECT_EQ(endpoint_.refreshes(), expected);
  EXPECT_EQ(get_secret(storage().vault, oauth2_secret_id(key_, "refresh")).value(), "rt-4");
}

TEST_F(HeldDatabaseRotation, ARefreshStillWaitingAtAStopIsStoredAtTheNextStartAndItsRefreshTokenIsUsed) {
  {
    testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    auto refreshed = refresh();
    ASSERT_TRUE(refreshed) << refreshed.error().display();
    engine.runtime->shutdown();
  }
  ASSERT_TRUE(start_again());
  const auto records = stored_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.front().access_token_preview, "at-2-0123456\u2026");
  expire_now();
  auto sent = send();
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(sent_authorization(*sent), "Bearer at-3-0123456789");
  const std::vector<std::pair<std::string, bool>> expected{{"rt-1", true}, {"rt-2", true}};
  EXPECT_EQ(endpoint_.refreshes(), expected);
}

}  // namespace
}  // namespace corvanite
