// What a send stores keeps the request's and the answer's words: sends of a saved request
// through the command's road to loopback peers, the history row (and its body file) and
// the latest response for chaining read back from the database, and the database's files
// scanned for what must not be there in the clear.

#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "core/chaining/recorded_responses.h"
#include "core/pipeline/chain_run.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/history.h"
#include "core/storage/secret_vault.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/data_folder_scan.h"
#include "tests/support/stored_history.h"
#include "tests/support/secret_environment.h"
#include "tests/support/written_secrets.h"

namespace corvanite::pipeline {
namespace {

using corvanite::testing::LoopbackServer;
using corvanite::testing::ServerMode;
using corvanite::testing::WrittenSecret;

const std::string kSessionId = "9f86d081884c7d659a2feaa0c55ad015";  // 32 hex digits

std::string answer(std::string_view content_type, std::string_view body, std::string_view extra_headers = "") {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                     content_type, extra_headers, body.size(), body);
}

class StoredCopy : public corvanite::testing::StoredHistoryFixture {
 protected:
  //! An active environment of secret variables.
  void activate_secrets(const std::vector<std::pair<std::string, std::string>>& secrets) {
    ASSERT_TRUE(corvanite::testing::activate_secret_environment(storage(), secrets));
  }
  Result<HttpExecutionResult> send(RequestTabState tab) {
    return corvanite::testing::run_sync(*engine.runtime,
                                        run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
  }
  std::string chain_body() { return query_text("SELECT CAST(body AS TEXT) FROM chain_responses WHERE request_id = 'req-saved'"); }
};

// A saved request sent with its cookies: the answer is stored as it came, in the history
// and in the latest response, so a chained value reads it; the Cookie header is stored
// pair by pair and the session id nowhere in the clear.
TEST_F(StoredCopy, ASavedRequestsAnswerIsStoredAsItCameAndChainsFromThere) {
  add_saved_request();
  const std::string body = R"({"ok":true,"theme":"dark"})";
  LoopbackServer server(ServerMode::Respond, answer("application/json", body));
  RequestTabState tab = saved_tab(fmt::format("http://127.0.0.1:{}/prefs?theme=dark", server.port()));
  tab.headers = {{"h1", "Cookie", "consent=true; theme=dark; sid=" + kSessionId, "", true}};
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->status_code, 200);

  EXPECT_EQ(newest_body(), body);
  EXPECT_EQ(chain_body(), body);
  EXPECT_NE(newest("url").find("/prefs?theme=dark"), std::string::npos) << newest("url");
  EXPECT_NE(newest("request_headers_json").find("consent=********; theme=********; sid=********"), std::string::npos)
      << newest("request_headers_json");
  auto recorded = load_chain_response(storage(), "col-words", "req-saved", true);
  ASSERT_TRUE(recorded && *recorded);
  auto ok = extract_chain_value(**recorded, ChainSource::Body, "$.ok");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, "true");

  // A later send that chains it.
  LoopbackServer next(ServerMode::Respond, answer("text/plain", "fine"));
  RequestTabState chained = new_request_tab("tab-next", "Next");
  chained.url = fmt::format("http://127.0.0.1:{}/next?ok={{{{$chain(\"req-saved\", \"body\", \"$.ok\")}}}}", next.port());
  auto sent = send(chained);
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_TRUE(next.wait_for_requests(1));
  EXPECT_NE(next.requests()[0].find("GET /next?ok=true HTTP/1.1"), std::string::npos) << next.requests()[0];

  EXPECT_EQ(database_files().find(kSessionId), std::string::npos);
}

// Secrets the send did not use and a short password it did use change none of the words
// of the request or the answer, text or binary (a large one, kept in its own file).
TEST_F(StoredCopy, UnusedSecretsAndAShortPasswordLeaveTheBodiesAsTheyWere) {
  add_saved_request();
  activate_secrets({{"theme", "dark"}, {"user", "admin"}});
  ASSERT_TRUE(set_secret(collection_vault(storage().vault, "col-words"), "auth:req:req-saved:basic.password", "admin"));
  const std::string request_body = R"({"theme":"dark","user":"admin"})";
  std::string binary(300'000, '\0');
  for (std::size_t at = 0; at + 16 < binary.size(); at += 997) binary.replace(at, 10, "dark admin");
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
  };
  for (const Case& c : {Case{"text", "application/json", R"({"theme":"dark","user":"admin","ok":true})"},
                        Case{"binary", "application/octet-stream", binary}}) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(ServerMode::Respond, answer(c.content_type, c.body));
    RequestTabState tab = saved_tab(fmt::format("http://127.0.0.1:{}/me?theme=dark&user=admin", server.port()));
    tab.method = HttpMethod::Post;
    tab.body_mode = BodyMode::Raw;
    tab.body = request_body;
    tab.auth.type = AuthType::Basic;
    tab.auth.basic = {"alice", "$keychain:auth:req:req-saved:basic.password"};
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->status_code, 200);
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_NE(server.requests()[0].find("authorization: Basic YWxpY2U6YWRtaW4="), std::string::npos);

    EXPECT_EQ(newest("request_body"), request_body);
    EXPECT_NE(newest("url").find("/me?theme=dark&user=admin"), std::string::npos) << newest("url");
    EXPECT_TRUE(newest_body() == c.body);
    EXPECT_TRUE(chain_body() == c.body);
    EXPECT_NE(newest("request_headers_json").find("<redacted by Corvanite auth>"), std::string::npos);
  }
  EXPECT_EQ(database_files().find("YWxpY2U6YWRtaW4="), std::string::npos);
}

// A secret variable put into the body is masked where it was put; the same word typed by
// the user stays.
TEST_F(StoredCopy, AUsedSecretIsMaskedWhereItWasPutAndTheSameWordElsewhereStays) {
  activate_secrets({{"pw", "admin"}});
  LoopbackServer server(ServerMode::Respond, answer("application/json", R"({"user":"admin"})"));
  RequestTabState tab = new_request_tab("tab-login", "Login");
  tab.url = fmt::format("http://127.0.0.1:{}/login?user=admin&pw={{{{pw}}}}", server.port());
  tab.method = HttpMethod::Post;
  tab.body_mode = BodyMode::Raw;
  tab.body = R"({"user":"admin","pw":"{{pw}}"})";
  tab.headers = {{"h1", "X-User", "admin", "", true}, {"h2", "X-Pw", "{{pw}}", "", true}};
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_NE(server.requests()[0].find(R"({"user":"admin","pw":"admin"})"), std::string::npos);

  EXPECT_EQ(newest("request_body"), R"({"user":"admin","pw":"********"})");
  EXPECT_NE(newest("url").find("/login?user=admin&pw=********"), std::string::npos) << newest("url");
  const std::string headers = newest("request_headers_json");
  EXPECT_NE(headers.find(R"("key":"X-User","value":"admin")"), std::string::npos) << headers;
  EXPECT_NE(headers.find(R"("key":"X-Pw","value":"********")"), std::string::npos) << headers;
  EXPECT_EQ(newest_body(), R"({"user":"admin"})");
}

// A typed bearer token, typed into the body too and echoed by the server, is masked
// wherever it is stored: the history row and the latest response.
TEST_F(StoredCopy, ATypedBearerTokenIsMaskedEverywhereItIsStored) {
  add_saved_request();
  const std::string token = "typed-token-20-bytes";
  const std::string echoed = R"({"seen":")" + token + R"("})";
  LoopbackServer server(ServerMode::Respond, answer("application/json", echoed, "X-Echo: " + token + "\r\n"));
  RequestTabState tab = saved_tab(fmt::format("http://127.0.0.1:{}/echo?t={}", server.port(), token));
  tab.method = HttpMethod::Post;
  tab.body_mode = BodyMode::Raw;
  tab.body = R"({"token":")" + token + R"("})";
  tab.headers = {{"h1", "Authorization", "Bearer " + token, "", true}};
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result->body, echoed) << "the reply keeps what was answered";

  EXPECT_EQ(newest("request_body"), R"({"token":"********"})");
  EXPECT_EQ(newest_body(), R"({"seen":"********"})");
  EXPECT_EQ(chain_body(), R"({"seen":"********"})");
  EXPECT_NE(newest("url").find("/echo?t=********"), std::string::npos) << newest("url");
  EXPECT_EQ(database_files().find(token), std::string::npos);
}

// The body history keeps is the body that went out, by body mode, never an editor text
// that was not sent: the URL-encoded rows encoded, the form rows as the multipart body
// with its boundary (a file part by its name), a GraphQL query with its variables. A
// secret is masked where it was placed, and the same word typed elsewhere stays.
TEST_F(StoredCopy, TheStoredBodyIsTheBodySentForEveryBodyMode) {
  activate_secrets({{"sdark", "dark"}});
  const std::filesystem::path photo = dir.path() / "photo.png";
  corvanite::testing::write_file(photo, "PNG-BYTES");
  struct Case {
    const char* name;
    BodyMode mode;
    std::vector<KeyValueRow> url_encoded;
    std::vector<FormDataField> form_data;
    std::string body;
    std::string graphql_variables;
    std::string sent;    //!< the body the server read; "{b}" stands for the boundary
    std::string stored;  //!< the history's request_body; "{b}" as above
  };
  const std::string part = "--{b}\r\nContent-Disposition: form-data; name=";
  const std::vector<Case> cases{
      {"url-encoded",
       BodyMode::UrlEncoded,
       {{"r1", "a", "1", "", true}, {"r2", "pw", "{{sdark}}", "", true}, {"r3", "t", "dark", "", true}},
       {},
       R"({"old":"left"})",
       "",
       "a=1&pw=dark&t=dark",
       "a=1&pw=********&t=dark"},
      {"form-data",
       BodyMode::FormData,
       {},
       {{"f1", "pw", "{{sdark}}", false, "", true},
        {"f2", "t", "dark", false, "", true},
        {"f3", "photo", photo.string(), true, "", true}},
       R"({"old":"left"})",
       "",
       part + "\"pw\"\r\n\r\ndark\r\n" + part + "\"t\"\r\n\r\ndark\r\n" + part +
           "\"photo\"; filename=\"photo.png\"\r\nContent-Type: image/png\r\n\r\nPNG-BYTES\r\n--{b}--\r\n",
       part + "\"pw\"\r\n\r\n********\r\n" + part + "\"t\"\r\n\r\ndark\r\n" + part +
           "\"photo\"; filename=\"photo.png\"\r\nContent-Type: image/png\r\n\r\n\r\n--{b}--\r\n"},
      {"graphql",
       BodyMode::Graphql,
       {},
       {},
       "query Q($v: String) { echo(v: $v) }",
       R"({"v": "{{sdark}}", "t": "dark"})",
       R"({"query":"query Q($v: String) { echo(v: $v) }","variables":{"v":"dark","t":"dark"}})",
       R"({"query":"query Q($v: String) { echo(v: $v) }","variables":{"v":"********","t":"dark"}})"},
      {"raw",
       BodyMode::Raw,
       {},
       {},
       R"({"pw":"{{sdark}}","t":"dark"})",
       "",
       R"({"pw":"dark","t":"dark"})",
       R"({"pw":"********","t":"dark"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(ServerMode::Respond, answer("text/plain", "ok"));
    RequestTabState tab = new_request_tab("tab-body", "Body");
    tab.url = fmt::format("http://127.0.0.1:{}/form", server.port());
    tab.method = HttpMethod::Post;
    tab.body_mode = c.mode;
    tab.url_encoded = c.url_encoded;
    tab.form_data = c.form_data;
    tab.body = c.body;
    tab.graphql_variables = c.graphql_variables;
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(server.wait_for_requests(1));
    const std::string request = server.requests()[0];
    std::string boundary;
    if (const auto at = request.find("boundary="); at != std::string::npos) {
      boundary = request.substr(at + 9, request.find("\r\n", at) - at - 9);
    }
    const auto with_boundary = [&](std::string text) {
      for (std::size_t at = 0; (at = text.find("{b}", at)) != std::string::npos;) text.replace(at, 3, boundary);
      return text;
    };
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + with_boundary(c.sent))) << request;
    EXPECT_EQ(newest("request_body"), with_boundary(c.stored));
  }
}

// A saved login whose answer sets a session cookie: after one send and after a second
// (the jar sends the cookie back and the server sets it again) the latest response keeps
// the cookie as the server set it, so it chains as its value, and a chained request sends
// that value.
TEST_F(StoredCopy, ASessionCookieSetAgainChainsAsItsValueAfterEverySend) {
  add_saved_request();
  const std::string body = R"({"session":")" + kSessionId + R"("})";
  LoopbackServer login(ServerMode::Respond,
                       answer("application/json", body, "X-Trace: t-1\r\nSet-Cookie: sid=" + kSessionId + "; Path=/\r\n"));
  for (std::size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    auto result = send(saved_tab(fmt::format("http://127.0.0.1:{}/login", login.port())));
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(login.wait_for_requests(round));
    auto recorded = load_chain_response(storage(), "col-words", "req-saved", true);
    ASSERT_TRUE(recorded && *recorded);
    auto cookie = extract_chain_value(**recorded, ChainSource::Cookie, "sid");
    ASSERT_TRUE(cookie) << cookie.error().message;
    EXPECT_EQ(*cookie, kSessionId);
    auto echoed = extract_chain_value(**recorded, ChainSource::Body, "$.session");
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ(*echoed, kSessionId);
    auto trace = extract_chain_value(**recorded, ChainSource::Header, "X-Trace");
    ASSERT_TRUE(trace) << trace.error().message;
    EXPECT_EQ(*trace, "t-1");
  }
  EXPECT_NE(login.requests()[1].find("sid=" + kSessionId), std::string::npos) << login.requests()[1];

  LoopbackServer next(ServerMode::Respond, answer("text/plain", "fine"));
  RequestTabState chained = new_request_tab("tab-next", "Next");
  chained.url =
      fmt::format("http://127.0.0.1:{}/next?sid={{{{$chain(\"req-saved\", \"cookie\", \"sid\")}}}}", next.port());
  auto sent = send(chained);
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_TRUE(next.wait_for_requests(1));
  EXPECT_NE(next.requests()[0].find("GET /next?sid=" + kSessionId + " HTTP/1.1"), std::string::npos)
      << next.requests()[0];
}

// A binary answer (its content type says so) whose first 20,000 bytes are letters is kept
// byte-equal in its body file and the latest response, a long secret of the send in it too.
TEST_F(StoredCopy, ABinaryAnswerWithATextLikeStartIsKeptByteEqual) {
  add_saved_request();
  const std::string token = "typed-token-20-bytes";
  std::string binary(20'000, 'A');
  binary += token;
  std::mt19937 random(7);
  while (binary.size() < 300'000) binary += static_cast<char>(random() & 0xff);
  binary.replace(150'000, token.size(), token);
  LoopbackServer server(ServerMode::Respond, answer("application/octet-stream", binary));
  RequestTabState tab = saved_tab(fmt::format("http://127.0.0.1:{}/blob", server.port()));
  tab.headers = {{"h1", "Authorization", "Bearer " + token, "", true}};
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->body->size(), binary.size());
  EXPECT_TRUE(newest_body() == binary);
  EXPECT_TRUE(chain_body() == binary);
}

// After a redirect the stored URL is the one the server chose, in the server's words, but
// for the send's own pairs and segments: a query pair or a path segment the send put a
// short secret into (by a template, by an API-key auth in the query) is masked as in the
// send's own URL, in the history row, its search index and the result's stored URL; the
// same word the server wrote elsewhere stays. No copy of the secret is in the data folder.
TEST_F(StoredCopy, ARedirectsURLIsTheServersButForTheSendsOwnPairsAndSegments) {
  const std::string skey = "q7zk2lm9xw";  // 10 bytes, one word to the search index
  const std::string typed_key = "w3rt9kq2zx";
  activate_secrets({{"skey", skey}, {"sdark", "dark"}});
  struct Case {
    const char* name;
    std::string path;      //!< of the send, on the redirecting server
    std::string location;  //!< its path on the landing server, as the server wrote it
    std::string stored;    //!< the path stored, on the landing server
    bool api_key = false;  //!< the typed key goes as an API-key auth in the query
  };
  const std::vector<Case> cases{
      {"a template's short secret kept in the query by the redirect", "/r1?k={{skey}}&u={{sdark}}",
       "/landing/dark?k=" + skey + "&q=dark&z=1", "/landing/dark?k=********&q=dark&z=1"},
      {"an API-key auth's pair kept in the query by the redirect", "/r2?lang=en", "/r2/?lang=en&api_key=" + typed_key,
       "/r2/?lang=en&api_key=********", true},
      {"the server's own words after the send placed the same word elsewhere", "/r3?u={{sdark}}",
       "/landing/dark?q=dark", "/landing/dark?q=dark"},
      {"a template's short secret in a path segment, the same path elsewhere", "/v1/{{skey}}/items",
       "/v1/" + skey + "/items", "/v1/********/items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer landing(ServerMode::Respond, answer("text/plain", "landed"));
    const std::string landing_url = fmt::format("http://127.0.0.1:{}", landing.port());
    LoopbackServer redirect(ServerMode::Respond, "HTTP/1.1 302 Found\r\nLocation: " + landing_url + c.location +
                                                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    RequestTabState tab = new_request_tab("tab-redir", "Redirect");
    tab.url = fmt::format("http://127.0.0.1:{}{}", redirect.port(), c.path);
    if (c.api_key) {
      tab.auth.type = AuthType::ApiKey;
      tab.auth.api_key = {"api_key", typed_key, ApiKeyLocation::Query};
    }
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->status_code, 200);
    ASSERT_TRUE(landing.wait_for_requests(1));
    EXPECT_NE(landing.requests()[0].find("GET " + c.location + " HTTP/1.1"), std::string::npos)
        << landing.requests()[0];
    EXPECT_EQ(result->final_url, landing_url + c.location) << "the reply keeps the server's URL";
    EXPECT_EQ(newest("url"), landing_url + c.stored);
    EXPECT_EQ(result->stored_url, landing_url + c.stored);
    ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
    EXPECT_EQ(query_text("SELECT url FROM history_fts ORDER BY rowid DESC LIMIT 1"), landing_url + c.stored);
  }
  const std::string files = database_files();
  EXPECT_EQ(files.find(skey), std::string::npos);
  EXPECT_EQ(files.find(typed_key), std::string::npos);
  EXPECT_TRUE(corvanite::testing::data_folder_holds_none(dir.path(), {skey, typed_key}));
}

//! `text` (ASCII) in UTF-32, little-endian (`little`) or big-endian.
std::string ascii_in_utf32(std::string_view text, bool little) {
  std::string out;
  for (const char c : text) out += little ? std::string(1, c) + std::string(3, '\0') : std::string(3, '\0') + c;
  return out;
}

// A long secret a text answer echoes in the charset it declares is masked in that charset's
// bytes, with the mask written in it too: UTF-16 and UTF-32 in either byte order (a body
// over 256 KiB, kept in a body file, too), windows-1252 for a secret past ASCII, the Latin-1
// name that browsers read as windows-1252, and Shift_JIS for a Japanese one. No form of any
// of them is in the data folder.
TEST_F(StoredCopy, ALongSecretEchoedInADeclaredCharsetIsMaskedInItsBytes) {
  add_saved_request();
  const WrittenSecret a = corvanite::testing::base64_secret();
  const WrittenSecret latin = corvanite::testing::latin_secret();
  const std::string japanese = "\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc";  // 24 bytes of UTF-8
  const std::string shift_jis = "\x94\xe9\x96\xa7\x82\xcc\x8c\xae-2024-\x83\x4c\x81\x5b";
  activate_secrets({{a.variable, a.value}, {latin.variable, latin.value}, {"japanese", japanese}});
  const auto wide = [](std::string_view text, bool little) { return corvanite::testing::ascii_in_utf16(text, little); };
  const std::string windows_1252 = latin.forms[1];
  const std::string padding(150'000, '.');
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    std::string stored;
  };
  const std::vector<Case> cases{
      {"UTF-16LE JSON", "application/json; charset=utf-16le", wide(R"({"seen":")" + a.value + R"("})", true),
       wide(R"({"seen":"********"})", true)},
      {"UTF-16BE text after its byte order mark", "text/plain; charset=UTF-16BE",
       "\xfe\xff" + wide("x " + a.value + " y", false), "\xfe\xff" + wide("x ******** y", false)},
      {"UTF-16 over 256 KiB, to a body file", "text/plain; charset=\"utf-16\"",
       "\xff\xfe" + wide(padding + a.value + padding, true), "\xff\xfe" + wide(padding + "********" + padding, true)},
      {"UTF-32LE JSON", "application/json; charset=utf-32le", ascii_in_utf32(R"({"seen":")" + a.value + R"("})", true),
       ascii_in_utf32(R"({"seen":"********"})", true)},
      {"UTF-32 after its byte order mark", "text/plain; charset=UTF-32",
       std::string("\0\0\xfe\xff", 4) + ascii_in_utf32("x " + a.value + " y", false),
       std::string("\0\0\xfe\xff", 4) + ascii_in_utf32("x ******** y", false)},
      {"windows-1252", "text/html; charset=windows-1252", "<p>" + windows_1252 + "</p>", "<p>********</p>"},
      {"a Latin-1 name", "text/plain; charset=ISO-8859-1", "k=" + windows_1252, "k=********"},
      {"Shift_JIS", "text/plain; charset=Shift_JIS", "\x8c\xae: " + shift_jis + ".", "\x8c\xae: ********."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(ServerMode::Respond, answer(c.content_type, c.body));
    RequestTabState tab = saved_tab(
        fmt::format("http://127.0.0.1:{}/echo?c={{{{{}}}}}&j={{{{japanese}}}}", server.port(), latin.variable));
    tab.headers = {{"h1", "X-A", "{{" + a.variable + "}}", "", true}};
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_NE(server.requests()[0].find("x-a: " + a.value), std::string::npos) << server.requests()[0];
    EXPECT_TRUE(*result->body == c.body) << "the reply keeps what was answered";
    EXPECT_TRUE(newest_body() == c.stored) << newest_body().substr(0, 200);
  }
  ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
  // The answers that are not UTF-8 (the UTF-16 and UTF-32 ones after a byte order mark, the
  // Shift_JIS one) went to body files.
  EXPECT_EQ(query_int("SELECT count(*) FROM history_entries WHERE offloaded_body_path IS NOT NULL"), 4);
  std::vector<std::string> forms = corvanite::testing::every_form({a, latin});
  for (const bool little : {true, false}) forms.push_back(ascii_in_utf32(a.value, little));
  forms.push_back(japanese);
  forms.push_back(shift_jis);
  EXPECT_TRUE(corvanite::testing::data_folder_holds_none(dir.path(), forms));
}

// An answer that declares no charset and is UTF-16 all the same keeps every byte but the
// echoed secret's, which becomes the mask in the answer's own code units and byte order:
// nothing after it moves. One that declares UTF-8 gets the mask in UTF-8. A secret holding a dot segment masks itself, not the piece the
// URL parser keeps of it: the answer's other "x"s stay.
TEST_F(StoredCopy, AnAnswerInUtf16WithNoCharsetIsByteEqualOutsideTheSecret) {
  add_saved_request();
  const WrittenSecret a = corvanite::testing::base64_secret();
  const std::string dotted = "0123456789abcdef/../x";
  activate_secrets({{a.variable, a.value}, {"dotted", dotted}});
  const auto wide = [](std::string_view text, bool little) { return corvanite::testing::ascii_in_utf16(text, little); };
  struct Case {
    const char* name;
    std::string content_type;
    std::string before;  //!< the answer's bytes before the echo
    std::string echo;    //!< the echoed secret, in the answer's bytes
    std::string mask;    //!< the mask, in the answer's bytes
    std::string after;   //!< its bytes after the echo
  };
  const std::vector<Case> cases{
      {"UTF-16LE after its byte order mark", "text/plain", "\xff\xfe" + wide("seen: ", true), wide(a.value, true),
       wide("********", true), wide(" and x, xx, box.", true)},
      {"UTF-16BE JSON", "application/json", wide(R"({"seen":")", false), wide(a.value, false), wide("********", false),
       wide(R"(","x":"xx"})", false)},
      // An answer that declares UTF-8 is read byte by byte: the mask is written in UTF-8.
      {"UTF-16LE beside a text in UTF-8", "text/plain; charset=utf-8", "x " + wide("k=", true), wide(a.value, true),
       "********", wide(";x", true) + " x"},
      {"a dot-segment secret echoed", "text/plain", "x xx [", dotted, "********", "] box x/../x x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = c.before + c.echo + c.after;
    LoopbackServer server(ServerMode::Respond, answer(c.content_type, body));
    RequestTabState tab = saved_tab(fmt::format("http://127.0.0.1:{}/echo", server.port()));
    tab.headers = {{"h1", "X-A", "{{" + a.variable + "}}", "", true}, {"h2", "X-D", "{{dotted}}", "", true}};
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(*result->body == body) << "the reply keeps what was answered";
    const std::string stored = newest_body();
    ASSERT_EQ(stored.size(), body.size() - c.echo.size() + c.mask.size());
    EXPECT_TRUE(stored.substr(0, c.before.size()) == c.before);
    EXPECT_TRUE(stored.substr(c.before.size(), c.mask.size()) == c.mask);
    EXPECT_TRUE(stored.substr(c.before.size() + c.mask.size()) == c.after) << stored;
  }
}

}  // namespace
}  // namespace corvanite::pipeline

namespace corvanite::pipeline {
namespace {

//! UTF-16 code units as little-endian bytes.
std::string utf16le_bytes(std::u16string_view units) {
  std::string out;
  for (const char16_t unit : units) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

// What is no echo of a secret stays as it came, and an echo is masked in the charset the
// answer is read in: a UTF-16 answer holding the secret's other byte order one byte in
// (its last unit the low byte of the answer's "\u012a") is stored as it came, and a
// declared UTF-8 answer holding a Japanese secret's UTF-16 bytes gets the mask in UTF-8,
// in its body, its snippet and its search index: no zero byte is written into it.
TEST_F(StoredCopy, ANearEchoIsKeptAndAUtf16EchoInUtf8IsMaskedInUtf8) {
  add_saved_request();
  const std::string near = "0123456789abcdef*";
  const std::string japanese = "\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc";
  activate_secrets({{"near", near}, {"japanese", japanese}});
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    std::string stored;
  };
  const std::string near_echo = utf16le_bytes(u"x0123456789abcdef\u012a tail");
  const std::string wide = utf16le_bytes(u"\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc");
  const std::vector<Case> cases{
      {"a UTF-16 near-echo, undeclared", "text/plain", near_echo, near_echo},
      {"a UTF-16 near-echo, declared", "text/plain; charset=utf-16le", near_echo, near_echo},
      {"UTF-16 bytes in a declared UTF-8 answer", "text/plain; charset=utf-8", "seen: " + wide + " end",
       "seen: ******** end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(ServerMode::Respond, answer(c.content_type, c.body));
    RequestTabState tab = saved_tab(fmt::format("http://127.0.0.1:{}/echo", server.port()));
    tab.headers = {{"h1", "X-N", "{{near}}", "", true}, {"h2", "X-J", "{{japanese}}", "", true}};
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(*result->body == c.body) << "the reply keeps what was answered";
    EXPECT_TRUE(newest_body() == c.stored) << ::testing::PrintToString(newest_body());
    const long long zero_at = query_int(
        "SELECT instr(CAST(response_snippet AS BLOB), X'00') FROM history_entries ORDER BY rowid DESC LIMIT 1");
    EXPECT_EQ(zero_at != 0, c.stored.find('\0') != std::string::npos) << "a zero byte in the snippet only as received";
  }
  EXPECT_TRUE(corvanite::testing::data_folder_holds_none(dir.path(), {wide, japanese}));
}

}  // namespace
}  // namespace corvanite::pipeline
