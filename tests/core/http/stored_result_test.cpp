// The stored copy of a send: what the send placed is masked whole, a long known secret
// wherever it appears, and everything else (the user's words, the server's answer, a
// binary body) is kept byte for byte; the in-memory result is untouched. A real send with
// a keychain bearer token leaves no trace of it in corvanite.db or its WAL.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "core/http/secret_scrub.h"
#include "core/http/send_request.h"
#include "core/http/stored_result.h"
#include "core/reader/record_reader.h"
#include "core/storage/history.h"
#include "core/storage/secret_vault.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;

std::shared_ptr<const std::string> shared_text(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

//! Where `value` stands in `text` (its first place at or after `from`), as a template
//! resolution would report it.
PlacedSecret placed_at(std::string_view text, std::string value, std::size_t from = 0) {
  const std::size_t offset = text.find(value, from);
  EXPECT_NE(offset, std::string_view::npos) << value;
  return PlacedSecret{offset, std::move(value)};
}

//! What a script that read `read` wrote into a URL it was given as `before` and left as
//! `after`: its change lies between the text it kept at either end.
ScriptReadSecrets script_wrote_url(std::vector<std::string> read, std::string_view before, std::string after) {
  ScriptReadSecrets script;
  script.values = std::move(read);
  const std::size_t shorter = std::min(before.size(), after.size());
  while (script.url_kept_front < shorter && before[script.url_kept_front] == after[script.url_kept_front]) {
    ++script.url_kept_front;
  }
  while (script.url_kept_back < shorter - script.url_kept_front &&
         before[before.size() - 1 - script.url_kept_back] == after[after.size() - 1 - script.url_kept_back]) {
    ++script.url_kept_back;
  }
  script.url_written = std::move(after);
  return script;
}

const std::string kSessionId = "9f86d081884c7d659a2feaa0c55ad015";  // 32 hex digits
const std::string kToken = "tok-20-bytes-abcdefg";                   // 20 bytes

// Each case is a send as the stores see it: what it knows, what it was written and sent
// with, what came back, and the stored forms.
TEST(StorageMask, KeepsWordsAndTheAnswerAndHidesWhatTheSendPlaced) {
  struct Case {
    const char* name = "";
    SendSecrets secrets;
    std::vector<KeyValueRow> rows;  //!< the header rows as written (and sent)
    std::string written_url;
    std::string final_url;
    std::string request_body;
    std::vector<KeyValueRow> response_headers;
    std::vector<CookieEntry> cookies;
    std::string response_body;
    std::string content_type = "application/json";  //!< of the answer
    bool binary = false;
    bool redirected = false;  //!< the final URL is the server's
    // Stored forms.
    std::string url;
    std::vector<std::string> row_values;
    std::string body;
    std::string response_header_value;  //!< of the first response row
    std::string cookie_value;           //!< of the first cookie
    std::string stored_response_body;
    bool body_kept = true;  //!< the stored body is the result's own bytes, digest and all
  };
  // A send with a typed bearer token whose answer holds the token and is kept as it came:
  // only the Authorization row is masked.
  const auto answer_kept_as_sent = [](const char* name, std::string url, std::string body, std::string content_type,
                                      bool binary = false) {
    Case c;
    c.name = name;
    c.rows = {{"h1", "Authorization", "Bearer " + kToken, "", true}};
    c.written_url = c.final_url = c.url = std::move(url);
    c.response_body = c.stored_response_body = std::move(body);
    c.content_type = std::move(content_type);
    c.binary = binary;
    c.row_values = {"********"};
    return c;
  };
  std::vector<Case> cases;
  {
    Case c;
    c.name = "a short cookie value and a 5-byte password leave the answer byte-equal";
    c.secrets.values = {"admin", "Basic YWxpY2U6YWRtaW4="};
    c.secrets.header_names = {"Authorization"};
    c.rows = {{"h1", "Cookie", "consent=true; theme=dark; lang=en-US", "", true},
              {"auth-authorization", "Authorization", "Basic YWxpY2U6YWRtaW4=", "Added by Auth", true},
              {"h2", "X-Theme", "dark", "", true}};
    c.written_url = c.final_url = "http://h/api?lang=en-US&debug=true";
    c.request_body = R"({"theme":"dark","user":"admin"})";
    c.response_headers = {{"r1", "X-Theme", "dark", "", true}};
    c.cookies = {CookieEntry{"theme", "dark", "", "/", std::nullopt, false, false}};
    c.response_body = R"({"ok":true,"theme":"dark","user":"admin"})";
    c.url = c.final_url;
    c.row_values = {"consent=********; theme=********; lang=********", std::string(kRedactedAuthValue), "dark"};
    c.body = c.request_body;
    c.response_header_value = "dark";
    c.cookie_value = "dark";
    c.stored_response_body = c.response_body;
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "a secret used as {{pw}} is masked where it was put, not in the user's own words";
    c.request_body = R"({"user":"admin","pw":"admin"})";
    c.secrets.values = {"admin"};
    c.secrets.placed.body = {placed_at(c.request_body, "admin", 20)};
    c.written_url = "http://h/login?u=admin&p=admin";
    c.final_url = c.written_url;
    c.secrets.placed.url = {placed_at(c.written_url, "admin", 25)};
    c.rows = {{"h1", "X-User", "admin", "", true}, {"h2", "X-Pw", "admin", "", true}};
    c.secrets.placed.headers = {RowSecrets{}, RowSecrets{{}, {PlacedSecret{0, "admin"}}}};
    c.response_body = R"({"user":"admin"})";
    c.url = "http://h/login?u=admin&p=********";
    c.row_values = {"admin", "********"};
    c.body = R"({"user":"admin","pw":"********"})";
    c.stored_response_body = c.response_body;
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "an unused secret changes nothing";
    c.rows = {{"h1", "Accept", "*/*", "", true}};
    c.written_url = c.final_url = "http://h/dark/admin";
    c.request_body = R"({"theme":"dark","user":"admin"})";
    c.response_body = R"({"theme":"dark","user":"admin"})";
    c.url = c.final_url;
    c.row_values = {"*/*"};
    c.body = c.request_body;
    c.stored_response_body = c.response_body;
    cases.push_back(std::move(c));
  }
  cases.push_back(answer_kept_as_sent("a binary answer is kept byte-equal, a long secret in it too", "http://h/file",
                                      std::string("\x89PNG\0\0", 6) + kToken + std::string(64, '\0'), "image/png",
                                      true));
  {
    Case c;
    c.name = "a typed 32-hex session id echoed in a text answer is masked, the cookie the server set is kept as set; "
             "the Cookie header pair by pair";
    c.rows = {{"h1", "Cookie", "consent=true; theme=dark; sid=" + kSessionId, "", true}};
    c.written_url = c.final_url = "http://h/me?theme=dark";
    c.response_headers = {{"r1", "X-Session", "sid " + kSessionId, "", true},
                          {"r2", "Set-Cookie", "sid=" + kSessionId + "; Path=/", "", true}};
    c.cookies = {CookieEntry{"sid", kSessionId, "", "/", std::nullopt, false, false}};
    c.response_body = R"({"ok":true,"theme":"dark","session":")" + kSessionId + R"("})";
    c.url = c.final_url;
    c.row_values = {"consent=********; theme=********; sid=********"};
    c.response_header_value = "sid ********";
    c.cookie_value = kSessionId;
    c.stored_response_body = R"({"ok":true,"theme":"dark","session":"********"})";
    c.body_kept = false;
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "a typed bearer token is masked wherever it is stored";
    c.rows = {{"h1", "Authorization", "Bearer " + kToken, "", true}, {"h2", "X-Copy", "was " + kToken, "", true}};
    c.written_url = c.final_url = "http://h/echo?t=" + kToken;
    c.request_body = R"({"token":")" + kToken + R"("})";
    c.response_headers = {{"r1", "X-Echo", kToken, "", true}};
    c.response_body = "seen " + kToken;
    c.url = "http://h/echo?t=********";
    c.row_values = {"********", "was ********"};
    c.body = R"({"token":"********"})";
    c.response_header_value = "********";
    c.stored_response_body = "seen ********";
    c.body_kept = false;
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "a secret placed in the URL is masked in the form it went out";
    c.written_url = "http://h/q?x=1&s=a b\"c";
    c.final_url = "http://h/q?x=1&s=a%20b%22c";
    c.secrets.values = {"a b\"c"};
    c.secrets.placed.url = {placed_at(c.written_url, "a b\"c")};
    c.url = "http://h/q?x=1&s=********";
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "after a redirect the URL is the server's: a short placed secret's words stay";
    c.written_url = "http://h/redir?u=dark";
    c.final_url = "http://h/landing/dark/admin?q=dark";
    c.secrets.values = {"dark"};
    c.secrets.placed.url = {placed_at(c.written_url, "dark")};
    c.redirected = true;
    c.url = c.final_url;
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "after a redirect a query pair the send placed a short secret in is masked as it was, the server's "
             "same word in its path and in another pair kept";
    const std::string key = "q7zk2lm9xw";  // 10 bytes
    c.written_url = "http://h/r1?k=" + key + "&u=dark";
    c.final_url = "http://h/landing/dark?k=" + key + "&q=dark&z=1";
    c.secrets.values = {key, "dark"};
    c.secrets.placed.url = {placed_at(c.written_url, key), placed_at(c.written_url, "dark")};
    c.redirected = true;
    c.url = "http://h/landing/dark?k=********&q=dark&z=1";
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "after a redirect the auth step's short query pair is masked, the pair beside it kept";
    c.written_url = "http://h/r2?lang=en&api_key=q7zk2lm9xw";
    c.final_url = "https://h/r2/?lang=en&api_key=q7zk2lm9xw#top";
    c.secrets.values = {"q7zk2lm9xw"};
    c.secrets.query_params = {"api_key=q7zk2lm9xw"};
    c.redirected = true;
    c.url = "https://h/r2/?lang=en&api_key=********#top";
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "after a redirect the send's pairs are found as the server encoded them, and a secret holding \"&\" "
             "as the run of pairs it spans";
    c.written_url = "http://h/r3?a=x-y&s=p&q";
    c.final_url = "http://h/f?s=p&q&n=p&a=x%2Dy";
    c.secrets.values = {"x-y", "p&q"};
    c.secrets.placed.url = {placed_at(c.written_url, "x-y"), placed_at(c.written_url, "p&q")};
    c.redirected = true;
    c.url = "http://h/f?s=********&n=p&a=********";
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "after a redirect a long known secret is still masked in the server's URL";
    c.written_url = "http://h/redir?t=" + kToken;
    c.final_url = "http://h/landing/dark?t=" + kToken;
    c.secrets.values = {kToken};
    c.secrets.placed.url = {placed_at(c.written_url, kToken)};
    c.redirected = true;
    c.url = "http://h/landing/dark?t=********";
    cases.push_back(std::move(c));
  }
  cases.push_back(answer_kept_as_sent(
      "a text-like answer whose content type is not textual is kept byte-equal, a long secret in it too",
      "http://h/blob", std::string(9'000, 'A') + kToken + std::string(100, 'A'), "application/octet-stream"));
  {
    Case c = answer_kept_as_sent("a text content type on bytes that are not UTF-8 masks the secret's bytes and keeps "
                                 "every other byte",
                                 "http://h/latin1", "caf\xe9 " + kToken + " \x80\xff", "text/plain; charset=iso-8859-1");
    c.stored_response_body = "caf\xe9 ******** \x80\xff";
    c.body_kept = false;
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "a short placed secret stays masked in a URL the auth step appended its parameter to";
    const std::string resolved = "http://h/p?u=dark";
    c.written_url = c.final_url = resolved + "&sig=ab";
    c.secrets.values = {"dark", "ab"};
    c.secrets.placed.url = {placed_at(resolved, "dark")};
    c.secrets.placed.url_bytes = resolved.size();
    c.secrets.query_params = {"sig=ab"};
    c.url = "http://h/p?u=********&sig=********";
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "the auth step's query parameter and a short one keep the other words";
    c.written_url = c.final_url = "http://h/p?lang=en&k=a+b";
    c.secrets.values = {"a b"};
    c.secrets.query_params = {"k=a+b"};
    c.url = "http://h/p?lang=en&k=********";
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpExecutionResult result;
    result.final_url = c.final_url;
    result.request_headers = c.rows;
    result.headers = c.response_headers;
    result.cookies_set = c.cookies;
    result.body = shared_text(c.response_body);
    result.body_is_binary = c.binary;
    result.content_type = c.content_type;
    result.body_sha256 = std::string(64, 'a');
    const StorageMask mask(c.secrets, {&c.rows, &result.request_headers});

    EXPECT_EQ(c.redirected ? mask.server_url(c.final_url, c.written_url, c.written_url)
                           : mask.request_url(c.final_url, c.written_url),
              c.url);
    const std::vector<KeyValueRow> rows = mask.request_headers(c.rows);
    ASSERT_EQ(rows.size(), c.row_values.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].key, c.rows[i].key) << i;
      EXPECT_EQ(rows[i].value, c.row_values[i]) << i;
    }
    EXPECT_EQ(mask.request_body(c.request_body), c.body);

    const StoredResponse stored = mask.response(result);
    EXPECT_TRUE(*stored.body == c.stored_response_body);
    EXPECT_EQ(stored.body == result.body, c.body_kept);
    EXPECT_EQ(stored.body_sha256.has_value(), c.body_kept);
    if (!c.response_headers.empty()) {
      EXPECT_EQ(stored.headers[0].value, c.response_header_value);
    }
    // A Set-Cookie row stays as the server wrote it.
    for (std::size_t i = 0; i < stored.headers.size(); ++i) {
      if (c.response_headers[i].key == "Set-Cookie") {
        EXPECT_EQ(stored.headers[i].value, c.response_headers[i].value);
      }
    }
    if (!c.cookies.empty()) {
      EXPECT_EQ(stored.cookies[0].value, c.cookie_value);
    }
    // The in-memory result keeps everything.
    EXPECT_TRUE(*result.body == c.response_body);
    EXPECT_EQ(result.request_headers, c.rows);
  }
}

// A URL whose text changed in front of its placed spans after its templates were resolved
// (an address alias expanded) has them masked where they now stand, and the same word
// elsewhere kept.
TEST(StorageMask, APlacedSecretThatMovedIsMaskedWhereItNowIs) {
  SendSecrets secrets;
  secrets.values = {"pw1"};
  const std::string written = "corvanite://debug/pw1/echo?p=pw1";
  secrets.placed.url = {placed_at(written, "pw1", 20)};
  secrets.placed.url_bytes = written.size();
  const std::vector<KeyValueRow> none;
  const StorageMask mask(secrets, {&none});
  const std::string url = "http://127.0.0.1:45123/__debug/pw1/echo?p=pw1";
  EXPECT_EQ(mask.request_url(url, url), "http://127.0.0.1:45123/__debug/pw1/echo?p=********");
}

// The stored request body is the one that went out, by body mode, with the secrets masked
// where they were placed and in the form they went out; an editor text that was not sent
// is not stored, and the same word typed elsewhere stays.
TEST(StorageMask, StoresTheBodyThatWentOutForEveryBodyMode) {
  const std::string editor_text = R"({"old":"left"})";
  const std::string boundary = "----CorvaniteFormBoundary0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    RequestTabState tab;
    RequestPlacedSecrets placed;
    std::string sent;  //!< the body bytes sent
    std::string stored;
  };
  std::vector<Case> cases;
  const auto tab_of = [&](BodyMode mode) {
    RequestTabState tab = new_request_tab("t", "T");
    tab.body_mode = mode;
    tab.body = editor_text;
    return tab;
  };
  {
    Case c{"none sends no body and stores none", tab_of(BodyMode::None), {}, "", ""};
    cases.push_back(std::move(c));
  }
  {
    Case c{"raw is its text, the placed span masked", tab_of(BodyMode::Raw), {}, "", ""};
    c.tab.body = R"({"pw":"dark","theme":"dark"})";
    c.placed.body = {placed_at(c.tab.body, "dark")};
    c.sent = c.tab.body;
    c.stored = R"({"pw":"********","theme":"dark"})";
    cases.push_back(std::move(c));
  }
  {
    Case c{"a file body is its path", tab_of(BodyMode::Binary), {}, "file bytes", "/tmp/upload.bin"};
    c.tab.body = "/tmp/upload.bin";
    cases.push_back(std::move(c));
  }
  {
    Case c{"url-encoded rows are the encoded body, a placed value masked, a typed word kept",
           tab_of(BodyMode::UrlEncoded), {}, "a=1&pw=dark&t=dark&n=da+rk", "a=1&pw=********&t=dark&n=da+rk"};
    c.tab.url_encoded = {{"r1", "a", "1", "", true},
                         {"r2", "pw", "dark", "", true},
                         {"r3", "t", "dark", "", true},
                         {"r4", "n", "da rk", "", true},
                         {"r5", "off", "dark", "", false}};
    c.placed.url_encoded = {RowSecrets{}, RowSecrets{{}, {PlacedSecret{0, "dark"}}}, RowSecrets{}, RowSecrets{},
                            RowSecrets{}};
    cases.push_back(std::move(c));
  }
  {
    Case c{"a placed url-encoded value is masked in the form it went out", tab_of(BodyMode::UrlEncoded), {},
           "q=a+b%26c+d", "q=a+********+d"};
    c.tab.url_encoded = {{"r1", "q", "a b&c d", "", true}};
    c.placed.url_encoded = {RowSecrets{{}, {PlacedSecret{2, "b&c"}}}};
    cases.push_back(std::move(c));
  }
  {
    Case c{"form rows are the multipart body sent, with its boundary; a file part by its name",
           tab_of(BodyMode::FormData), {}, "", ""};
    c.tab.form_data = {{"f1", "user", "admin", false, "", true},
                       {"f2", "pw", "dark", false, "", true},
                       {"f3", "photo", "/no/such/dir/photo.png", true, "", true}};
    c.placed.form_data = {RowSecrets{}, RowSecrets{{}, {PlacedSecret{0, "dark"}}}, RowSecrets{}};
    c.sent = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nadmin\r\n...";
    c.stored = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nadmin\r\n" + "--" + boundary +
               "\r\nContent-Disposition: form-data; name=\"pw\"\r\n\r\n********\r\n" + "--" + boundary +
               "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"photo.png\"\r\nContent-Type: "
               "image/png\r\n\r\n\r\n" +
               "--" + boundary + "--\r\n";
    cases.push_back(std::move(c));
  }
  {
    Case c{"graphql is its payload with the variables, placed values masked (a bare one as a string)",
           tab_of(BodyMode::Graphql), {}, "", ""};
    c.tab.body = "query Q($id: ID!) { user(id: $id) { name } }";
    c.tab.graphql_variables = R"({"id": "dark", "pin": 1234, "theme": "dark"})";
    c.placed.graphql_variables = {placed_at(c.tab.graphql_variables, "dark"),
                                  placed_at(c.tab.graphql_variables, "1234")};
    c.stored = R"({"query":"query Q($id: ID!) { user(id: $id) { name } }","variables":{"id":"********",)"
               R"("pin":"********","theme":"dark"}})";
    cases.push_back(std::move(c));
  }
  {
    Case c{"graphql without secrets keeps its variables and operation", tab_of(BodyMode::Graphql), {}, "", ""};
    c.tab.body = "query A { a } query B { b }";
    c.tab.graphql_variables = R"({"first": 10})";
    c.tab.graphql.operation_name = "B";
    c.stored = R"({"query":"query A { a } query B { b }","variables":{"first":10},"operationName":"B"})";
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendSecrets secrets;
    secrets.values = {"dark", "1234", "b&c"};
    secrets.placed = c.placed;
    const std::vector<KeyValueRow> none;
    const StorageMask mask(secrets, {&none});
    EXPECT_EQ(mask.request_body(c.tab, c.sent), c.stored);
  }
}

// A secret a pre-request script read is masked in what the script wrote (a header row, a
// URL part, the body, a form row), a short one where it stands whole, and the same word
// elsewhere stays; a long one is masked wherever it appears, the answer's echo too. A
// script that read no secret changes nothing.
TEST(StorageMask, MasksTheSecretsAScriptReadWhereTheScriptWrote) {
  const std::string api_key = "4f2a9c1e7b3d5a6c8e0f1a2b";  // 24 hex digits
  struct Case {
    const char* name;
    std::vector<std::string> read;
    std::string url;
    std::optional<std::string> url_before;
    std::vector<KeyValueRow> rows;
    std::vector<bool> rows_written;
    std::string body;
    bool body_written = false;
    std::string answer;
    // Stored forms.
    std::string stored_url;
    std::vector<std::string> row_values;
    std::string stored_body;
    std::string stored_answer;
  };
  const std::vector<Case> cases{
      {"a short secret in the header row, query parameter and body the script wrote",
       {"dark"},
       "http://h/dark/q?mode=dark&key=dark",
       "http://h/dark/q?mode=dark",
       {{"h1", "X-Mode", "dark", "", true}, {"h2", "X-Key", "dark", "", true}},
       {false, true},
       R"({"theme":"dark"})",
       true,
       R"({"seen":"dark"})",
       "http://h/dark/q?mode=dark&key=********",
       {"dark", "********"},
       R"({"theme":"********"})",
       R"({"seen":"dark"})"},
      {"a long secret is masked in the written parts and wherever else it stands",
       {api_key},
       "http://h/q?k=" + api_key,
       "http://h/q",
       {{"h1", "X-Api-Key", api_key, "", true}, {"h2", "X-Note", "was " + api_key, "", true}},
       {true, false},
       "{}",
       false,
       R"({"headers":{"x-api-key":")" + api_key + R"("}})",
       "http://h/q?k=********",
       {"********", "was ********"},
       "{}",
       R"({"headers":{"x-api-key":"********"}})"},
      {"a script that read no secret changes nothing, even where it wrote",
       {},
       "http://h/q?mode=dark&key=dark",
       "http://h/q?mode=dark",
       {{"h1", "X-Key", "dark", "", true}},
       {true},
       R"({"theme":"dark"})",
       true,
       R"({"seen":"dark"})",
       "http://h/q?mode=dark&key=dark",
       {"dark"},
       R"({"theme":"dark"})",
       R"({"seen":"dark"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendSecrets secrets;
    if (!c.read.empty()) {
      secrets.script.values = c.read;
      if (c.url_before) secrets.script = script_wrote_url(c.read, *c.url_before, c.url);
      secrets.script.headers = c.rows_written;
      secrets.script.body = c.body_written;
    }
    const StorageMask mask(secrets, {&c.rows});
    EXPECT_EQ(mask.request_url(c.url, c.url), c.stored_url);
    const std::vector<KeyValueRow> rows = mask.request_headers(c.rows);
    ASSERT_EQ(rows.size(), c.row_values.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].value, c.row_values[i]) << i;
    EXPECT_EQ(mask.request_body(c.body), c.stored_body);
    HttpExecutionResult result;
    result.content_type = "application/json";
    result.body = shared_text(c.answer);
    EXPECT_EQ(*mask.response(result).body, c.stored_answer);
  }
}

// A secret a script read is masked whole where it stands in the script's change of the URL,
// whatever characters it holds: the change is what the script's URL keeps of the URL it
// was given at neither end, found in the URL as resolved even where templates around it
// or in it changed in length. The same text outside the change stays.
TEST(StorageMask, MasksAScriptsSecretWholeWhereverItStandsInItsChangeOfTheURL) {
  struct Case {
    const char* name;
    std::string before;    //!< the URL the script was given
    std::string left;      //!< the URL the script left
    std::string resolved;  //!< the URL as resolved and sent
    std::string stored;
  };
  const std::string secret = "ab/c?d&e#f";
  const std::vector<Case> cases{
      {"appended after the query", "http://h/q?t=dark", "http://h/q?t=dark&k=" + secret, "",
       "http://h/q?t=dark&k=********"},
      {"appended to a URL whose host is a template", "{{base}}/q?t=dark", "{{base}}/q?t=dark&k=ab/cd",
       "http://h/q?t=dark&k=ab/cd", "http://h/q?t=dark&k=********"},
      {"put into the path in front of a template", "http://h/q?t={{t}}", "http://h/ab/cd/q?t={{t}}",
       "http://h/ab/cd/q?t=dark", "http://h/********/q?t=dark"},
      {"the same text the URL held before stays", "http://h/ab/cd?x=1", "http://h/ab/cd?x=1&k=ab/cd", "",
       "http://h/ab/cd?x=1&k=********"},
      {"with a template in the change itself", "{{base}}/q", "{{base}}/q?k=ab/cd&v={{v}}",
       "http://h/q?k=ab/cd&v=1", "http://h/q?k=********&v=1"},
      {"a change that only took text away writes no secret", "http://h/q?k=ab/cd&drop=1", "http://h/q?k=ab/cd", "",
       "http://h/q?k=ab/cd"},
  };
  const std::vector<KeyValueRow> none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendSecrets secrets;
    secrets.script = script_wrote_url({secret, "ab/cd"}, c.before, c.left);
    const StorageMask mask(secrets, {&none});
    const std::string& resolved = c.resolved.empty() ? c.left : c.resolved;
    EXPECT_EQ(mask.request_url(resolved, resolved), c.stored);
  }
}

// A secret is masked in a header name and a url-encoded key: where a template placed it,
// and, in a row the script wrote, a short secret the script read where it is the whole
// name or value; inside a longer name it stays, as does the same word in a row the script
// did not write.
TEST(StorageMask, MasksASecretInAHeaderNameAndAUrlEncodedKey) {
  SendSecrets secrets;
  secrets.values = {"pk3"};
  secrets.placed.headers = {RowSecrets{{PlacedSecret{2, "pk3"}}, {}}, RowSecrets{}, RowSecrets{}, RowSecrets{}};
  secrets.placed.url_encoded = {RowSecrets{{PlacedSecret{0, "pk3"}}, {}}, RowSecrets{}, RowSecrets{}, RowSecrets{}};
  secrets.script.values = {"dark"};
  secrets.script.headers = {false, true, true, false};
  secrets.script.url_encoded = {false, true, true, false};
  const std::vector<KeyValueRow> headers{{"h1", "X-pk3", "1", "", true},
                                         {"h2", "X-dark", "dark", "", true},
                                         {"h3", "dark", " darker ", "", true},
                                         {"h4", "X-Mode", "dark", "", true}};
  const StorageMask mask(secrets, {&headers});
  const std::vector<KeyValueRow> stored = mask.request_headers(headers);
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].key, "X-********");
  EXPECT_EQ(stored[1].key, "X-dark");
  EXPECT_EQ(stored[1].value, "********");
  EXPECT_EQ(stored[2].key, "********");
  EXPECT_EQ(stored[2].value, " darker ");
  EXPECT_EQ(stored[3].value, "dark");

  RequestTabState tab = new_request_tab("t", "T");
  tab.body_mode = BodyMode::UrlEncoded;
  tab.url_encoded = {{"r1", "pk3", "1", "", true},
                     {"r2", "dark key", "2", "", true},
                     {"r3", "dark", "d%61rk", "", true},
                     {"r4", "dark", "3", "", true}};
  EXPECT_EQ(mask.request_body(tab, ""), "********=1&dark+key=2&********=d%2561rk&dark=3");
}

// A short secret a script read is masked where it stands whole in what the script wrote, in
// any of its written forms: a path segment, a query value or pair, a header value, a form
// value or key, a JSON string, the whole body; never inside a longer word or number. A pair
// the script wrote in front of text the URL kept is the script's. A long secret is masked
// wherever it stands, inside words too.
TEST(StorageMask, MasksAShortSecretAScriptReadWhereItStandsWhole) {
  struct Case {
    const char* name;
    std::string secret;
    std::string before;  //!< the URL the script was given ("" when it left the URL alone)
    std::string url;     //!< the URL as it left it (and sent)
    std::string stored_url;
    std::string body;  //!< the body the script wrote ("" for none)
    std::string stored_body;
    std::string header;  //!< the value of a header the script added ("" for none)
    std::string stored_header;
  };
  const std::string long_key = "q7zk2lm9xw8v6u5t";  // 16 bytes
  const std::vector<Case> cases{
      {"limit=10 kept, x=1 masked", "1", "http://h/q", "http://h/q?page=1&limit=10&x=1",
       "http://h/q?page=********&limit=10&x=********", R"({"limit":10,"x":"1","n":1})",
       R"({"limit":10,"x":"********","n":1})", "10", "10"},
      {"mode=darker kept, mode=dark masked", "dark", "http://h/q", "http://h/q?mode=darker&m=dark",
       "http://h/q?mode=darker&m=********", "mode=darker&m=dark&dark", "mode=darker&m=********&********", "darker",
       "darker"},
      {"a pair written in front of the URL's old tail", "dark", "http://h/q?theme=dark",
       "http://h/q?theme=light&x=dark", "http://h/q?theme=light&x=********", "", "", "", ""},
      {"a path segment, and a longer one kept", "k9", "http://h/v1", "http://h/v1/k9/items/k9x",
       "http://h/v1/********/items/k9x", "k9", "********", " k9 ", "********"},
      {"the encoded forms of a short secret", "a+b/c", "http://h/q", "http://h/q/a%2Bb%2Fc?k=a%2bb%2fc&f=a%2Bb%2Fc#x",
       "http://h/q/********?k=********&f=********#x", R"({"k":"a+b\/c","j":"a%2Bb%2Fc"})",
       R"({"k":"********","j":"********"})", "a%2Bb%2Fc", "********"},
      {"a JSON string inside a JSON string", "dark", "", "http://h/q", "http://h/q", R"({"inner":"{\"m\":\"dark\"}"})",
       R"({"inner":"{\"m\":\"********\"}"})", "", ""},
      {"a long secret inside words", long_key, "http://h/q", "http://h/q?k=x" + long_key,
       "http://h/q?k=x********", "pre-" + long_key + "-post", "pre-********-post", "Bearer " + long_key,
       "Bearer ********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendSecrets secrets;
    secrets.script = c.before.empty() ? ScriptReadSecrets{} : script_wrote_url({c.secret}, c.before, c.url);
    secrets.script.values = {c.secret};
    std::vector<KeyValueRow> rows;
    if (!c.header.empty()) {
      rows = {{"h1", "X-Value", c.header, "", true}};
      secrets.script.headers = {true};
    }
    secrets.script.body = !c.body.empty();
    const StorageMask mask(secrets, {&rows});
    EXPECT_EQ(mask.request_url(c.url, c.url), c.stored_url);
    EXPECT_EQ(mask.request_body(c.body), c.stored_body);
    if (!c.header.empty()) {
      EXPECT_EQ(mask.request_headers(rows).at(0).value, c.stored_header);
    }
  }
}

// After a redirect the server's URL keeps the send's own masked path segments masked, as it
// keeps its pairs: a short placed secret in a segment (a run of segments for one holding
// "/"), matched as written or percent-encoded otherwise; the server's other segments stay.
TEST(StorageMask, ARedirectKeepsTheSendsMaskedPathSegmentsMasked) {
  struct Case {
    const char* name;
    std::string written;  //!< the URL as resolved, the secret at its first place
    std::string secret;
    std::string server;  //!< the URL the server redirected to
    std::string stored;
  };
  const std::vector<Case> cases{
      {"the same path elsewhere", "http://h/v1/q7zk2lm9xw/items", "q7zk2lm9xw", "https://h:8443/v1/q7zk2lm9xw/items",
       "https://h:8443/v1/********/items"},
      {"the segment moved under another path", "http://h/v1/q7zk2lm9xw", "q7zk2lm9xw",
       "http://other/api/q7zk2lm9xw/x", "http://other/api/********/x"},
      {"a secret holding a slash spans segments", "http://h/v1/ab/cd/items", "ab/cd", "http://o/v1/ab/cd/items#ab",
       "http://o/v1/********/items#ab"},
      {"percent-encoded otherwise by the server", "http://h/v1/a+b!/x", "a+b!", "http://o/v1/a%2Bb%21/x",
       "http://o/v1/********/x"},
      {"a word the send did not place stays", "http://h/v1/q7zk2lm9xw", "q7zk2lm9xw", "http://o/v1/dark",
       "http://o/v1/dark"},
  };
  const std::vector<KeyValueRow> none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendSecrets secrets;
    secrets.values = {c.secret};
    secrets.placed.url = {placed_at(c.written, c.secret)};
    const StorageMask mask(secrets, {&none});
    EXPECT_EQ(mask.server_url(c.server, c.written, c.written), c.stored);
  }
}

TEST(StorageMask, AnAnswerIsTextByItsContentTypeWhateverItsCharset) {
  struct Case {
    std::string content_type;
    bool text;
  };
  for (const Case& c : {Case{"application/json", true}, Case{"text/html; charset=utf-8", true},
                        Case{"application/problem+json", true}, Case{"application/atom+xml", true},
                        Case{"application/javascript", true}, Case{"application/x-www-form-urlencoded", true},
                        Case{"Application/XML", true}, Case{"application/yaml", true},
                        Case{"application/json; charset=windows-1252", true}, Case{"text/plain; charset=Shift_JIS", true},
                        Case{"application/octet-stream", false}, Case{"", false}, Case{"image/svg", false},
                        Case{"image/png", false}}) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(is_text_answer(c.content_type), c.text);
  }
}

TEST(StorageMask, CredentialHeaderNamesCompareTrimmedAndWithoutCase) {
  const std::vector<std::string> extra{" X-Api-Key\t"};
  struct Case {
    std::string_view name;
    bool credential;
  };
  for (const Case& c : {Case{"authorization", true}, Case{"Authorization", true}, Case{" \tPROXY-Authorization\r", true},
                        Case{"cookie", true}, Case{"X-AMZ-Security-Token", true}, Case{"x-api-key", true},
                        Case{"X-API-KEY ", true}, Case{"authorizations", false}, Case{"cookie2", false},
                        Case{"set-cookie", false}, Case{"x-api-ke", false}, Case{"", false},
                        Case{"authori\xC5\xBA" "ation", false}}) {
    EXPECT_EQ(is_credential_header(c.name, extra), c.credential) << c.name;
  }
}

// Many secrets are masked in one pass: one that holds another is masked whole, overlapping
// ones as one run, and the result is what masking each run by hand gives.
TEST(SecretScrubber, MasksEveryRunOfEverySecretInOnePass) {
  struct Case {
    const char* name;
    std::vector<std::string> secrets;
    std::string text;
    std::optional<std::string> scrubbed;
  };
  const std::vector<Case> cases = {
      {"none occurs: nothing is copied", {"0123456789abcdef"}, "plain words", std::nullopt},
      {"one that holds another", {"abcdefghijklmnop", "Bearer abcdefghijklmnop"}, "x Bearer abcdefghijklmnop y",
       "x ## y"},
      {"overlapping ones", {"aaaabbbbccccdddd", "ccccddddeeeeffff"}, "<aaaabbbbccccddddeeeeffff>", "<##>"},
      {"back to back", {"aaaabbbbccccdddd"}, "aaaabbbbccccddddaaaabbbbccccdddd", "####"},
      {"at both ends", {"0123456789abcdef"}, "0123456789abcdef-0123456789abcdef", "##-##"},
      {"a near miss", {"0123456789abcdef"}, "0123456789abcdeX 0123456789abcdef", "0123456789abcdeX ##"},
      {"repeats of a prefix", {"aaaaaaaaaaaaaaab"}, std::string(40, 'a') + "b" + std::string(40, 'a'),
       std::string(25, 'a') + "##" + std::string(40, 'a')},
      {"binary bytes", {std::string("\0\xff\x01secret-bytes-xx", 18)}, std::string("\0\0\xff\x01secret-bytes-xx\0", 20),
       std::string("\0##\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SecretScrubber(c.secrets).scrub(c.text, "##"), c.scrubbed);
  }
  EXPECT_TRUE(SecretScrubber(std::vector<std::string>{}).empty());
  EXPECT_FALSE(SecretScrubber({"", "x"}).empty());

  // A thousand secrets over a large text: each occurrence found, as replacing each secret
  // in turn finds it.
  std::vector<std::string> secrets;
  for (int i = 0; i < 1000; ++i) secrets.push_back(fmt::format("secret-{:04}-{:08x}", i, i * 2654435761u));
  std::string text;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string words = fmt::format(" word {} ", i);
    text += words;
    expected += words;
    if (i % 7 == 0) {
      text += secrets[(i * 31) % secrets.size()];
      expected += "##";
    }
  }
  EXPECT_EQ(SecretScrubber(secrets).scrub(text, "##"), expected);
}

struct KeychainTokenSend : testing::EngineFixture {};

TEST_F(KeychainTokenSend, NoTraceOfTheTokenInTheDatabaseOrItsWal) {
  const std::string token = "corv-secret-token-5f1e0c9a77d3";
  const std::string reference = set_secret(storage().vault, "auth:req-1:bearer.token", token).value();
  ASSERT_EQ(reference, "$keychain:auth:req-1:bearer.token");

  // The server echoes the token back, as debugging endpoints do.
  const std::string echoed = "{\"authorization\":\"Bearer " + token + "\"}";
  LoopbackServer server(ServerMode::Respond, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Seen: " + token +
                                                 "\r\nContent-Length: " + std::to_string(echoed.size()) + "\r\n\r\n" +
                                                 echoed);

  // What the pipeline hands over: the keychain reference resolved, the header placed.
  RequestTabState tab = new_request_tab("req-1", "secret");
  tab.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/me";
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = get_secret(storage().vault, "auth:req-1:bearer.token").value();
  tab.headers = {{"1", "Authorization", "Bearer " + tab.auth.bearer.token, "", true}};

  Runtime runtime(2, 2);
  HttpEngineState http;
  auto result = testing::run_sync(runtime, engine_execute(runtime, http, ExecScope{}, tab, ""));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_NE(server.requests()[0].find("authorization: Bearer " + token), std::string::npos);
  EXPECT_NE(result->wire.request_head.find(token), std::string::npos);  // in memory: kept

  SendSecrets secrets;
  secrets.values = {token};
  const StorageMask mask(secrets, {&tab.headers, &result->request_headers});
  const StoredResponse response = mask.response(*result);
  HistoryInsert insert;
  insert.url = mask.request_url(result->final_url, tab.url);
  insert.request_headers = mask.request_headers(tab.headers);
  insert.request_body = mask.request_body(tab.body);
  insert.response_headers = response.headers;
  insert.response_body = *response.body;
  insert.response_body_owner = response.body;
  auto entry = insert_history_entry(storage(), insert);
  ASSERT_TRUE(entry) << entry.error().message;

  const std::string db = testing::read_file_bytes(storage().db_path);
  const std::string wal = testing::read_file_bytes(storage().db_path.string() + "-wal");
  ASSERT_FALSE(db.empty() && wal.empty());
  // The entry itself did reach the files (so the scan below looks at real content).
  EXPECT_NE((db + wal).find("/me"), std::string::npos);
  EXPECT_NE((db + wal).find("********"), std::string::npos);
  EXPECT_EQ(db.find(token), std::string::npos);
  EXPECT_EQ(wal.find(token), std::string::npos);
  EXPECT_EQ(wal.find("Bearer corv-secret"), std::string::npos);
}

}  // namespace
}  // namespace corvanite
