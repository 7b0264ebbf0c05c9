// The OAuth 2.0 token store on a real database and an in-memory keychain: the key, the
// strict list reader, the expiry test and what a store and a deletion leave behind.

#include <chrono>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core/oauth/kept_token_record.h"
#include "core/oauth/token_owner.h"
#include "core/oauth/token_store.h"
#include "core/storage/secret_vault.h"
#include "core/util/time_format.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::EngineFixture;
using namespace std::chrono;

OAuth2Auth client_credentials_config(std::string client_id = "cli") {
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::ClientCredentials;
  config.token_url = "https://auth.example.test/token";
  config.client_id = std::move(client_id);
  config.scope = "read write";
  return config;
}

OAuth2TokenResponse answer(std::string access, std::optional<std::uint64_t> expires_in = 3600,
                           std::optional<std::string> refresh = std::nullopt) {
  return {expires_in, std::move(access), "bearer", std::move(refresh)};
}

class OAuthTokenStore : public EngineFixture {
 protected:
  std::vector<OAuth2TokenRecord> list() { return load_oauth2_token_records(storage()).value(); }
  std::string stored_json() { return query_text("SELECT value_json FROM app_settings WHERE key = 'oauth2.tokens'"); }
};

TEST(OAuthTokenKey, DigestOfTheTrimmedIdentifyingFieldsOnly) {
  const OAuth2Auth base = client_credentials_config();
  EXPECT_EQ(oauth2_token_key(base), "oauth2-0c8021f0df286755");
  // Same key: white space around texts, secrets and the settings that do not identify.
  OAuth2Auth same = base;
  same.token_url = "  https://auth.example.test/token\t";
  same.scope = " read write ";
  same.client_secret = "s";
  same.password = "p";
  same.redirect_uri = "http://127.0.0.1:1/cb";
  same.use_pkce = false;
  same.pkce_method = PkceMethod::Plain;
  same.client_auth = OAuth2ClientAuth::RequestBody;
  same.header_prefix = "Token";
  same.auto_refresh = false;
  EXPECT_EQ(oauth2_token_key(same), oauth2_token_key(base));
  // Another key: grant, audience, username.
  for (auto change : std::vector<void (*)(OAuth2Auth&)>{
           [](OAuth2Auth& c) { c.grant_type = OAuth2GrantType::Password; },
           [](OAuth2Auth& c) { c.audience = "api"; },
           [](OAuth2Auth& c) { c.username = "ann"; },
       }) {
    OAuth2Auth other = base;
    change(other);
    EXPECT_NE(oauth2_token_key(other), oauth2_token_key(base));
    EXPECT_EQ(oauth2_token_key(other).size(), 23u);
  }
}

TEST(OAuthTokenPreview, TwelveCharactersAndAlwaysAnEllipsis) {
  EXPECT_EQ(access_token_preview("abcde"), "abcde\u2026");
  EXPECT_EQ(access_token_preview(std::string(40, 'x')), std::string(12, 'x') + "\u2026");
  EXPECT_EQ(access_token_preview("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
            "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026");
}

TEST(OAuthTokenExpiry, ThirtySecondsEarlyInWholeSeconds) {
  const auto now = sys_seconds{seconds{1'800'000'000}} + milliseconds(700);
  struct Case {
    std::optional<std::string> expires_at;
    bool expired;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"tomorrow", false},
      {rfc3339_utc(floor<seconds>(now) + seconds(30)), true},
      {rfc3339_utc(floor<seconds>(now) + seconds(31)), false},
      {rfc3339_utc(floor<seconds>(now) - seconds(5)), true},
      // The fraction is dropped, and another offset is the same instant.
      {"2027-01-15T08:00:30.999+00:00", true},
      {"2027-01-15T10:00:31+02:00", false},
      {"2027-01-15t08:00:31z", false},
  };
  ASSERT_EQ(rfc3339_utc(floor<seconds>(now)), "2027-01-15T08:00:00+00:00");
  for (const auto& c : cases) {
    OAuth2TokenRecord record;
    record.expires_at = c.expires_at;
    EXPECT_EQ(oauth2_token_is_expired(record, now), c.expired) << c.expires_at.value_or("none");
  }
}

// A token that lives 30 s or less is still used: it counts as expired from half its
// lifetime before its end, not from the moment it was obtained.
TEST(OAuthTokenExpiry, ShortLivedTokensAreUsedForHalfTheirLifetime) {
  const auto obtained = sys_seconds{seconds{1'800'000'000}};
  struct Case {
    int lifetime;  //!< seconds from obtained to expires
    int after;     //!< seconds after obtained that the send happens
    bool expired;
  };
  const Case cases[] = {
      {30, 0, false}, {30, 14, false}, {30, 15, true}, {10, 4, false}, {10, 5, true},
      {1, 0, false},  {0, 0, true},    {60, 29, false}, {60, 30, true}, {120, 89, false}, {120, 90, true},
  };
  for (const auto& c : cases) {
    OAuth2TokenRecord record;
    record.obtained_at = rfc3339_utc(obtained);
    record.expires_at = rfc3339_utc(obtained + seconds(c.lifetime));
    EXPECT_EQ(oauth2_token_is_expired(record, obtained + seconds(c.after)), c.expired)
        << c.lifetime << " s token, " << c.after << " s on";
  }
}

TEST(OAuthTokenExpiry, MinutesLeftCountTheFractions) {
  const auto now = sys_seconds{seconds{1'800'000'000}} + milliseconds(250);
  struct Case {
    std::string expires_at;
    std::optional<std::int64_t> minutes;
  };
  const Case cases[] = {
      {"2027-01-15T08:10:59.250+00:00", 10},  // 10 min 59 s
      {"2027-01-15T09:00:00.100+00:00", 59},  // a shade under an hour
      {"2027-01-15T09:00:00.250+00:00", 60},
      {"2027-01-15T07:00:00+00:00", 0},
      {"soon", std::nullopt},
  };
  for (const auto& c : cases) {
    OAuth2TokenRecord record;
    record.expires_at = c.expires_at;
    EXPECT_EQ(oauth2_minutes_left(record, now), c.minutes) << c.expires_at;
  }
}

TEST_F(OAuthTokenStore, LoadingIsStrictAndWhole) {
  EXPECT_TRUE(list().empty());
  exec_sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('oauth2.tokens', '[]', 'x')");
  EXPECT_TRUE(list().empty());
  auto stored = store_oauth2_token(storage(), client_credentials_config(), "Request \"A\"", answer("tok-a", std::nullopt), OAuth2TokenOwner{});
  ASSERT_TRUE(stored) << stored.error().message;
  // A record without `expires_at` reads as one without expiry.
  std::string json = stored_json();
  ASSERT_NE(json.find(",\"expires_at\":null,"), std::string::npos) << json;
  json.replace(json.find(",\"expires_at\":null"), 18, "");
  exec_sql("UPDATE app_settings SET value_json = '" + json + "' WHERE key = 'oauth2.tokens'");
  ASSERT_EQ(list().size(), 1u);
  EXPECT_FALSE(list()[0].expires_at);
  struct Case {
    std::string value;
    std::string message_start;
  };
  std::string without_label = json;
  without_label.replace(without_label.find("\"label\""), std::string("\"label\":\"Request \\\"A\\\"\",").size(), "");
  const Case cases[] = {
      {"null", "Setting 'oauth2.tokens': invalid type: null, expected a sequence"},
      {without_label, "Setting 'oauth2.tokens': missing field `label`"},
      {"[" + json.substr(1, json.size() - 2) + "," + json.substr(1, json.size() - 2) + "]", ""},
      {"[{\"key\":\"k\",\"key\":\"k\"}]", "Setting 'oauth2.tokens': duplicate field `key`"},
  };
  for (const auto& c : cases) {
    exec_sql("UPDATE app_settings SET value_json = '" + c.value + "' WHERE key = 'oauth2.tokens'");
    auto loaded = load_oauth2_token_records(storage());
    if (c.message_start.empty()) {
      EXPECT_TRUE(loaded) << c.value;
      continue;
    }
    ASSERT_FALSE(loaded) << c.value;
    EXPECT_EQ(loaded.error().kind, CoreErrorKind::SerializationError);
    EXPECT_EQ(loaded.error().message.rfind(c.message_start, 0), 0u) << loaded.error().message;
  }
}

TEST_F(OAuthTokenStore, StoreWritesTheKeychainFirstAndTheRecordLast) {
  OAuth2Auth config = client_credentials_config();
  config.client_secret = "s3cret";
  auto first = store_oauth2_token(storage(), config, "Request \"A\"", answer("AccessToken-0123456789", 3600, "r-1"), OAuth2TokenOwner{});
  ASSERT_TRUE(first) << first.error().message;
  const std::string key = oauth2_token_key(config);
  EXPECT_EQ(first->key, key);
  EXPECT_EQ(first->access_token_preview, "AccessToken-\u2026");
  EXPECT_EQ(first->config.client_secret, "$keychain:oauth2:" + key + ":client_secret");
  EXPECT_EQ(first->config.password, "");
  EXPECT_TRUE(first->has_refresh_token);
  ASSERT_TRUE(first->expires_at);
  EXPECT_EQ(*parse_rfc3339_unix_seconds(*first->expires_at) - *parse_rfc3339_unix_seconds(first->obtained_at), 3600);
  EXPECT_EQ(get_secret(storage().vault, "oauth2:" + key + ":access").value(), "AccessToken-0123456789");
  EXPECT_EQ(get_secret(storage().vault, "oauth2:" + key + ":client_secret").value(), "s3cret");
  EXPECT_FALSE(get_secret(storage().vault, "oauth2:" + key + ":password"));
  // No token or secret value in the stored list.
  for (const char* value : {"AccessToken-0123456789", "r-1", "s3cret"}) EXPECT_EQ(stored_json().find(value), std::string::npos);

  // An answer without a refresh token keeps the earlier one; a reference stays a reference.
  OAuth2Auth referenced = config;
  referenced.client_secret = "$keychain:elsewhere";
  auto second = store_oauth2_token(storage(), referenced, "Request \"B\"", answer("second", std::nullopt), OAuth2TokenOwner{});
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->has_refresh_token);
  EXPECT_FALSE(second->expires_at);
  EXPECT_EQ(second->config.client_secret, "$keychain:elsewhere");
  EXPECT_EQ(get_secret(storage().vault, "oauth2:" + key + ":refresh").value(), "r-1");
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0].label, "Request \"B\"");
}

TEST_F(OAuthTokenStore, ReplacedRecordMovesToTheEndAndHugeLifetimesAreClamped) {
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(store_oauth2_token(storage(), client_credentials_config(id), id, answer("t"), OAuth2TokenOwner{}));
  }
  auto again = store_oauth2_token(storage(), client_credentials_config("a"), "a2",
                                  answer("t", std::numeric_limits<std::uint64_t>::max()), OAuth2TokenOwner{});
  ASSERT_TRUE(again) << again.error().message;
  std::vector<std::string> labels;
  for (const auto& record : list()) labels.push_back(record.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"b", "c", "a2"}));
  ASSERT_TRUE(again->expires_at);
  EXPECT_TRUE(parse_rfc3339_unix_seconds(*again->expires_at)) << *again->expires_at;
  EXPECT_FALSE(oauth2_token_is_expired(*again));
}

TEST_F(OAuthTokenStore, AKeptRecordNeverReplacesOneObtainedLater) {
  auto stored = store_oauth2_token(storage(), client_credentials_config(), "now", answer("t"), OAuth2TokenOwner{});
  ASSERT_TRUE(stored) << stored.error().message;
  struct Case {
    const char* obtained_at;
    const char* label;
    const char* label_after;
  };
  // In order; the last two within one second, where a fraction follows the whole second.
  const Case cases[] = {{"2001-01-01T00:00:00Z", "earlier", "now"},
                        {"2999-01-01T00:00:00Z", "later", "later"},
                        {"2999-01-01T00:00:00.5Z", "half a second later", "half a second later"},
                        {"2999-01-01T00:00:00.25Z", "a quarter second later", "half a second later"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obtained_at);
    OAuth2TokenRecord kept = *stored;
    kept.obtained_at = c.obtained_at;
    kept.label = c.label;
    const KeptWrite entry = oauth2_token_record_write(storage(), std::make_shared<const OAuth2TokenRecord>(kept)).keep_aside();
    ASSERT_TRUE(write_kept_oauth2_token(storage(), entry.entry));
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list().front().label, c.label_after);
  }
}

TEST_F(OAuthTokenStore, OverlappingStoresOfDifferentKeysKeepEveryRecord) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i] {
      for (int round = 0; round < 5; ++round) {
        auto stored = store_oauth2_token(storage(), client_credentials_config("client-" + std::to_string(i)), "x",
                                         answer("t" + std::to_string(round)), OAuth2TokenOwner{});
        ASSERT_TRUE(stored) << stored.error().message;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(list().size(), static_cast<std::size_t>(kThreads));
}

TEST_F(OAuthTokenStore, DeleteRemovesTheRecordAndItsFourEntries) {
  OAuth2Auth config = client_credentials_config();
  config.client_secret = "s";
  config.password = "p";
  ASSERT_TRUE(store_oauth2_token(storage(), config, "A", answer("t", 60, "r"), OAuth2TokenOwner{}));
  ASSERT_TRUE(store_oauth2_token(storage(), client_credentials_config("other"), "B", answer("t2"), OAuth2TokenOwner{}));
  const std::string key = oauth2_token_key(config);
  auto remaining = delete_oauth2_token(storage(), key);
  ASSERT_TRUE(remaining) << remaining.error().message;
  ASSERT_EQ(remaining->size(), 1u);
  EXPECT_EQ((*remaining)[0].label, "B");
  for (const char* slot : {"access", "refresh", "client_secret", "password"}) {
    EXPECT_FALSE(get_secret(storage().vault, oauth2_secret_id(key, slot))) << slot;
  }
  // An unknown key answers the unchanged list.
  auto unchanged = delete_oauth2_token(storage(), "oauth2-0000000000000000");
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, *remaining);
}

TEST_F(OAuthTokenStore, ATokenIsUsedOnlyByItsOwnerHoldingTheSecretItWasObtainedWith) {
  using Use = OAuth2TokenUse;
  struct Case {
    const char* name;
    OAuth2GrantType grant;
    std::optional<OAuth2TokenOwner> recorded;  //!< the record's owner
    std::string obtained_secret, obtained_password, record_label;
    OAuth2TokenOwner asker;
    std::string asked_secret, asked_password, asker_label;
    Use expected;
  };
  const OAuth2TokenOwner real{"col-real"}, crafted{"col-crafted"}, scratch{}, unlisted{"col-unlisted"};
  // The user's collection was registered long before the tokens below were obtained; the
  // crafted one is opened after them.
  {
    auto guard = lock_db(storage()).value();
    guard.db().exec(
        "INSERT INTO collections_registry (id, workspace_id, name, directory_path, format, created_at) VALUES "
        "('col-real', 'ws-default', 'Real API', '/nonexistent/real', 'yaml', '2000-01-01T00:00:00.000Z'), "
        "('col-crafted', 'ws-default', 'Crafted', '/nonexistent/crafted', 'yaml', '2999-01-01T00:00:00.000Z')");
  }
  const Case cases[] = {
      {"the owner with its secret", OAuth2GrantType::ClientCredentials, real, "s3", "", "L", real, "s3", "", "M", Use::Own},
      {"another collection with the secret", OAuth2GrantType::ClientCredentials, real, "s3", "", "L", crafted, "s3", "",
       "L", Use::OtherOwner},
      {"a tab of no collection", OAuth2GrantType::ClientCredentials, real, "s3", "", "L", scratch, "s3", "", "L",
       Use::OtherOwner},
      {"the owner without the secret", OAuth2GrantType::ClientCredentials, real, "s3", "", "L", real, "", "", "L",
       Use::OtherSecret},
      {"the owner with another secret", OAuth2GrantType::ClientCredentials, real, "s3", "", "L", real, "s4", "", "L",
       Use::OtherSecret},
      {"a public client's owner", OAuth2GrantType::AuthorizationCode, real, "", "", "L", real, "", "", "M", Use::Own},
      {"password grant, the password", OAuth2GrantType::Password, real, "", "pw", "L", real, "", "pw", "L", Use::Own},
      {"password grant, no password", OAuth2GrantType::Password, real, "", "pw", "L", real, "", "", "L",
       Use::OtherSecret},
      {"implicit grant: no secret is sent, none compared", OAuth2GrantType::Implicit, real, "s3", "", "L", real, "",
       "", "L", Use::Own},
      {"unrecorded, the secret", OAuth2GrantType::ClientCredentials, std::nullopt, "s3", "", "L", crafted, "s3", "",
       "M", Use::OwnUnrecorded},
      {"unrecorded, without the secret", OAuth2GrantType::ClientCredentials, std::nullopt, "s3", "", "L", real, "",
       "", "L", Use::OtherSecret},
      {"unrecorded, no secret, the same label", OAuth2GrantType::AuthorizationCode, std::nullopt, "", "", "L", real,
       "", "", "L", Use::OwnUnrecorded},
      {"unrecorded, no secret, the same label in a tab of no collection", OAuth2GrantType::AuthorizationCode,
       std::nullopt, "", "", "L", scratch, "", "", "L", Use::OwnUnrecorded},
      {"unrecorded, no secret, the same label in a collection opened after it", OAuth2GrantType::AuthorizationCode,
       std::nullopt, "", "", "L", crafted, "", "", "L", Use::Unproven},
      {"unrecorded, no secret, the same label in a collection not registered", OAuth2GrantType::AuthorizationCode,
       std::nullopt, "", "", "L", unlisted, "", "", "L", Use::Unproven},
      {"unrecorded, no secret, another label", OAuth2GrantType::AuthorizationCode, std::nullopt, "", "", "L", real,
       "", "", "M", Use::Unproven},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAuth2Auth obtained = client_credentials_config();
    obtained.grant_type = c.grant;
    obtained.client_secret = c.obtained_secret;
    obtained.password = c.obtained_password;
    obtained.username = "ann";
    auto record = store_oauth2_token(storage(), obtained, c.record_label, answer("t"), c.recorded);
    ASSERT_TRUE(record) << record.error().message;
    // The record names its secrets by reference only; their values are the token's own entries.
    EXPECT_EQ(record->config.client_secret.empty(), c.obtained_secret.empty());
    EXPECT_TRUE(record->config.client_secret.empty() || is_secret_reference(record->config.client_secret));
    OAuth2Auth asked = obtained;
    asked.client_secret = c.asked_secret;
    asked.password = c.asked_password;
    const Use use = oauth2_token_use(storage(), *record, OAuth2TokenAsker{c.asker, c.asker_label}, asked);
    EXPECT_EQ(use, c.expected);
    EXPECT_EQ(may_send_token(use), c.expected == Use::Own || c.expected == Use::OwnUnrecorded);
  }
}

}  // namespace
}  // namespace corvanite
