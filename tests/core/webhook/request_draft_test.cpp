// Stored hits turned into request tabs: hits taken from real curl requests, the header
// rows both callers keep, every body kind with its files and notes, and each draft sent
// along the ordinary road to a loopback peer, arriving as it was captured.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/pipeline/execute.h"
#include "core/runtime/runtime.h"
#include "core/util/base64.h"
#include "core/util/text.h"
#include "core/capture/query_rows.h"
#include "core/capture/request_draft.h"
#include "core/webhook/hit_detail.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/webhook/raw_request_peer.h"
#include "tests/core/webhook/webhook_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::captured_from_raw;
using testing::curl_request;
using testing::RawRequest;

// Checks how a stored hit becomes an editable request tab, from its name, URL and rows to its
// auth, files and notes. curl_draft() captures a real request on curl_peer and hands it to
// draft_of(), which stores the hit, loads it back and converts it; sent_to() then points a tab at
// a recording peer and returns what arrived. A hit's id names both its stored record and its
// folder under attachments(), so tests give each hit its own. The note constants hold full texts,
// compared as ordered lists. pairs_of() reduces rows to key and value for such comparisons.
std::vector<std::pair<std::string, std::string>> pairs_of(const std::vector<KeyValueRow>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : rows) out.emplace_back(row.key, row.value);
  return out;
}

// Binary mode and an explicit length keep zero bytes and line ends as they are. The stream closes
// on return, so curl can read the file straight away.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Expected word for word. The note names the header and the kind of auth but never repeats the
// secret.
const std::string kBearerNote =
    "The captured Authorization header became the request's Bearer Token auth; its token is kept in the keychain "
    "when the request is saved.";
const std::string kBasicNote =
    "The captured Authorization header became the request's Basic Auth; its password is kept in the keychain when "
    "the request is saved.";
// Used where the value fits neither Bearer nor Basic, such as a Digest scheme or a bare token.
const std::string kApiKeyAuthorizationNote =
    "The captured Authorization header became the request's API Key auth (a header named Authorization); its value "
    "is kept in the keychain when the request is saved.";
const std::string kCookieNote =
    "The captured Cookie header became the request's API Key auth (a header named Cookie); its value is kept in the "
    "keychain when the request is saved.";
// A tab has room for one auth. When both headers were captured, Authorization takes it and the
// cookie is dropped with this note.
const std::string kCookieLeftOutNote =
    "The captured Cookie header was left out: the request's auth holds the captured Authorization header, and a "
    "cookie is never copied as a plain header.";
const std::string kProxyAuthorizationNote =
    "The captured Proxy-Authorization header was left out: it was the client's credential for a proxy, not for this "
    "request.";

// Decoded while the program starts, so a text that fails to decode would throw from value() before
// a test runs.
const std::string kPixelPng = base64_decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==").value();

class RequestDraftTest : public testing::WebhookFixture {
 protected:
  // Hits that come through curl go to "github"; those built by hand with captured_hit() use
  // "default".
  RequestDraftTest() {
    insert_inbox_row("github");
    insert_inbox_row("default");
  }

  //! The draft of `captured`, stored first and loaded back as the command does.
  Result<WebhookRequestDraft> draft_of(CapturedHit captured) {
    std::vector<CapturedHit> batch;
    // Copied before the hit is moved into the batch, as the id is still needed to load it back.
    const std::string id = captured.hit.summary.id;
    batch.push_back(std::move(captured));
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. If the write
    // fails, the load below reports the missing hit.
    EXPECT_TRUE(store_webhook_hits(writer, std::move(batch)).has_value());
    // The draft is made from what storage gives back, so a loss on the way through the database
    // would show in the tests too.
    Result<CapturedHit> loaded = load_stored_hit(engine.storage, id);
    if (!loaded) return std::unexpected(loaded.error());
    return testing::run_sync(*engine.runtime,
                             captured_to_request_draft(engine.runtime->blocking_pool(), std::move(loaded->hit),
                                                       std::move(loaded->body), attachments()));
  }

  //! The draft of what curl sent with `arguments` to /wh/<inbox><path>.
  Result<WebhookRequestDraft> curl_draft(const std::string& hit_id, const std::string& arguments,
                                         const std::string& inbox_path = "/wh/github") {
    // Takes the name between "/wh/" and the next "/" or "?". In "/wh/github/events" the next slash
    // is at 10, so 10 - 4 = 6 characters give "github". In "/wh/github" the search returns npos;
    // the count is then huge and substr() stops at the end of the string.
    const std::string inbox = inbox_path.substr(4, inbox_path.find_first_of("/?", 4) - 4);
    const RawRequest request = curl_request(curl_peer, arguments, inbox_path);
    return draft_of(captured_from_raw(request, hit_id, inbox, curl_peer.port()));
  }

  // A hit's files go into a folder here named after its id, for example wh-png/body.bin.
  fs::path attachments() const { return dir.path() / "webhooks" / "attachments"; }

  //! Sends the draft's tab along the road to `peer` and returns what arrived there.
  RawRequest sent_to(testing::RawRequestPeer& peer, RequestTabState tab) {
    const std::string path_and_query = tab.url.substr(tab.url.find('/', tab.url.find("://") + 3));
    tab.url = "http://127.0.0.1:" + std::to_string(peer.port()) + path_and_query;
    // The peer may hold requests from earlier cases. Numbers start at 1, so the one sent here is
    // the count before it plus one.
    const std::size_t before = peer.requests().size();
    auto sent = testing::run_sync(*engine.runtime, pipeline::run_request_boxed(engine, ExecScope{}, std::move(tab)));
    // The error is read only when the send failed, as it does not exist otherwise.
    EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error().message);
    return peer.request_number(before + 1);
  }

  WebhookHitWriter writer{clone_storage(engine.storage)};
  testing::RawRequestPeer curl_peer;
};

TEST_F(RequestDraftTest, NameMethodQueryAndHeadersComeFromTheHit) {
  struct Case {
    std::string arguments;
    std::string path;
    std::string name;
    HttpMethod method;
  };
  // The name repeats the method as the sender wrote it, while the tab's method is matched without
  // regard to case: "patch" stays in the name and gives Patch. PROPFIND is named but falls back to
  // Get. A path below the inbox joins the name.
  const std::vector<Case> cases{
      {"-d '{}' -H 'Content-Type: application/json'", "/wh/github", "Webhook POST github", HttpMethod::Post},
      {"-d '{}' -H 'Content-Type: application/json'", "/wh/github/events", "Webhook POST github/events",
       HttpMethod::Post},
      {"-X patch -d x", "/wh/github", "Webhook patch github", HttpMethod::Patch},
      {"-X PROPFIND", "/wh/github", "Webhook PROPFIND github", HttpMethod::Get},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments + " " + c.path);
    auto draft = curl_draft("wh-name-" + std::to_string(n++), c.arguments, c.path);
    ASSERT_TRUE(draft) << draft.error().message;
    EXPECT_EQ(draft->tab.name, c.name);
    EXPECT_EQ(draft->tab.method, c.method);
    EXPECT_TRUE(draft->tab.id.starts_with("tab-wh-"));
    // The prefix "tab-wh-" has 7 characters and 32 more follow.
    EXPECT_EQ(draft->tab.id.size(), 7u + 32u);
    EXPECT_EQ(draft->tab.auth.type, AuthType::None);
    EXPECT_TRUE(draft->tab.network_inherit);
    EXPECT_TRUE(draft->tab.dirty);
    // The tab is aimed at the address the sender used, here curl's peer, with path and query;
    // sending it elsewhere needs a new URL.
    EXPECT_EQ(draft->tab.url, "http://127.0.0.1:" + std::to_string(curl_peer.port()) + c.path);
  }

  auto query = curl_draft("wh-query", "", "/wh/github?a=1&b=x+y");
  ASSERT_TRUE(query) << query.error().message;
  // The rows hold decoded values, so "x+y" shows as "x y".
  EXPECT_EQ(pairs_of(query->tab.params),
            (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "x y"}}));

  // Host, Content-Length and Connection never become rows; Content-Type stays for JSON
  // and goes for a form, whose type the sender derives from its rows again.
  const std::string headers = "-H 'Connection: keep-alive' -H 'X-Token: t1'";
  auto json_hit = curl_draft("wh-json-headers", headers + " -H 'Content-Type: application/json' -d '{\"a\":1}'");
  ASSERT_TRUE(json_hit) << json_hit.error().message;
  std::vector<std::string> json_keys;
  for (const auto& row : json_hit->tab.headers) json_keys.push_back(row.key);
  // The order is that of the wire: curl writes its own User-Agent and Accept first, then the
  // headers given on its command line.
  EXPECT_EQ(json_keys, (std::vector<std::string>{"User-Agent", "Accept", "X-Token", "Content-Type"}));
  // No type is given here: curl adds the form type itself for -d, and the draft is expected to
  // leave it out of the rows.
  auto form_hit = curl_draft("wh-form-headers", headers + " -d 'a=1'");
  ASSERT_TRUE(form_hit) << form_hit.error().message;
  std::vector<std::string> form_keys;
  for (const auto& row : form_hit->tab.headers) form_keys.push_back(row.key);
  EXPECT_EQ(form_keys, (std::vector<std::string>{"User-Agent", "Accept", "X-Token"}));
  // An ordinary request gives no notes; they are kept for something moved, saved or left out.
  EXPECT_TRUE(json_hit->notes.empty());
  EXPECT_TRUE(form_hit->notes.empty());
}

TEST_F(RequestDraftTest, HeaderRowsKeepWhatTheRequestItselfSays) {
  // Names come in mixed case because the filter must ignore it: "content-length" and
  // "TRANSFER-ENCODING" both go. The two X-Dup rows must stay separate, in order and spelled as
  // they were.
  const std::vector<KeyValueRow> stored{{"a", "Host", "x", "d", true},
                                        {"b", "content-length", "3", "", true},
                                        {"c", "Content-Type", "application/json", "", false},
                                        {"d", "Authorization", "Bearer t", "", true},
                                        {"e", "X-Dup", "1", "", true},
                                        {"f", "x-dup", "2", "", true},
                                        {"g", "TRANSFER-ENCODING", "chunked", "", true}};
  // Authorization stays a row at this step. Moving it into the auth is a later part of drafting,
  // so calling this function alone does not remove credentials.
  const std::vector<std::pair<std::string, std::string>> kept_for_json{
      {"Content-Type", "application/json"}, {"Authorization", "Bearer t"}, {"X-Dup", "1"}, {"x-dup", "2"}};
  const std::vector<std::pair<std::string, std::string>> kept_for_form{
      {"Authorization", "Bearer t"}, {"X-Dup", "1"}, {"x-dup", "2"}};
  // The flag says whether the body becomes form rows; when it does, Content-Type is dropped as
  // well.
  EXPECT_EQ(pairs_of(draft_header_rows(stored, false)), kept_for_json);
  EXPECT_EQ(pairs_of(draft_header_rows(stored, true)), kept_for_form);
  for (const auto& row : draft_header_rows(stored, false)) {
    // Ids and descriptions from the stored rows are not carried over; rows "a" and "d" of the list
    // never reach the output.
    EXPECT_EQ(row.id, "");
    EXPECT_EQ(row.description, "");
    EXPECT_TRUE(row.enabled);  // a row the sender turned off is sent by the draft
  }
}

TEST_F(RequestDraftTest, BodiesByKindWithTheirNotes) {
  struct Case {
    std::string arguments;
    BodyMode mode;
    RawBodyLanguage language;
    std::string body;
  };
  // The language follows the media type, and a parameter such as charset does not disturb it. A
  // text type without a language of its own, here text/csv, is shown as plain Text.
  const std::vector<Case> raw_cases{
      {"-H 'Content-Type: application/json' -d '{\"a\":1}'", BodyMode::Raw, RawBodyLanguage::Json, "{\"a\":1}"},
      {"-H 'Content-Type: text/html; charset=utf-8' -d '<p>hi</p>'", BodyMode::Raw, RawBodyLanguage::Html, "<p>hi</p>"},
      {"-H 'Content-Type: text/csv' -d 'a,b'", BodyMode::Raw, RawBodyLanguage::Text, "a,b"},
      {"-H 'Content-Type: application/xml' -d '<a/>'", BodyMode::Raw, RawBodyLanguage::Xml, "<a/>"},
  };
  int n = 0;
  for (const auto& c : raw_cases) {
    SCOPED_TRACE(c.arguments);
    auto draft = curl_draft("wh-raw-" + std::to_string(n++), c.arguments);
    ASSERT_TRUE(draft) << draft.error().message;
    EXPECT_EQ(draft->tab.body_mode, c.mode);
    EXPECT_EQ(draft->tab.raw_language, c.language);
    EXPECT_EQ(draft->tab.body, c.body);
    EXPECT_TRUE(draft->notes.empty());
  }

  // With no type given, curl labels -d data as a URL-encoded form, so the body becomes rows and
  // not raw text.
  auto form = curl_draft("wh-form", "-d 'a=1&b=2'");
  ASSERT_TRUE(form) << form.error().message;
  EXPECT_EQ(form->tab.body_mode, BodyMode::UrlEncoded);
  EXPECT_EQ(pairs_of(form->tab.url_encoded), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}));
  EXPECT_TRUE(form->notes.empty());

  // An empty body keeps the blank tab's body fields.
  auto empty = curl_draft("wh-empty", "-X POST");
  ASSERT_TRUE(empty) << empty.error().message;
  // Comparing with a real blank tab keeps this right when the defaults of new_request_tab()
  // change.
  const RequestTabState blank = new_request_tab("x", "x");
  EXPECT_EQ(empty->tab.body_mode, blank.body_mode);
  EXPECT_EQ(empty->tab.body, blank.body);
  EXPECT_EQ(empty->tab.raw_language, blank.raw_language);
  EXPECT_TRUE(empty->notes.empty());

  // A binary body is kept whole as body.bin, the exact bytes.
  write_bytes(dir.path() / "pixel.png", kPixelPng);
  // --data-binary sends the file untouched, whereas -d would strip line breaks from it.
  auto png = curl_draft("wh-png", "-H 'Content-Type: image/png' --data-binary @" + (dir.path() / "pixel.png").string());
  ASSERT_TRUE(png) << png.error().message;
  const fs::path body_bin = attachments() / "wh-png" / "body.bin";
  EXPECT_EQ(png->tab.body_mode, BodyMode::Binary);
  // In Binary mode the tab's body is the path of the saved file. The bytes live on disk alone, so
  // the folder has to outlast the tab.
  EXPECT_EQ(png->tab.body, body_bin.string());
  EXPECT_EQ(testing::read_file_bytes(body_bin), kPixelPng);
  EXPECT_EQ(png->notes, (std::vector<std::string>{"The binary body was saved to " + body_bin.string() + "."}));

  // The Authorization header goes into the auth, noted after the body's notes.
  auto bearer = curl_draft("wh-bearer", "-H 'authorization: Bearer abc' -d x");
  ASSERT_TRUE(bearer) << bearer.error().message;
  EXPECT_EQ(bearer->tab.auth.type, AuthType::Bearer);
  EXPECT_EQ(bearer->tab.auth.bearer.token, "abc");
  // The header was sent in lower case, so the search for a leftover row ignores case as well.
  for (const auto& row : bearer->tab.headers) EXPECT_FALSE(equal_ignoring_ascii_case(row.key, "authorization"));
  EXPECT_EQ(bearer->notes, (std::vector<std::string>{kBearerNote}));

  // What the sender chose would resolve as the user's variables at send: said, last.
  auto templated = curl_draft("wh-templated", "-H 'authorization: x' -H 'X-Key: {{apiKey}}' -d x");
  ASSERT_TRUE(templated) << templated.error().message;
  // The value "x" has no scheme and so becomes an API key. Its note comes first and the warning
  // about templates closes the list.
  EXPECT_EQ(templated->notes,
            (std::vector<std::string>{kApiKeyAuthorizationNote,
                                      "Captured values contain {{…}}; they will be resolved as variables when this "
                                      "request is sent."}));
  auto templated_token = curl_draft("wh-templated-token", "-H 'Authorization: Bearer {{token}}' -d x");
  ASSERT_TRUE(templated_token) << templated_token.error().message;
  // The braces sit in a token that has already moved into the auth, and they still count: one note
  // for Bearer, one for the template.
  EXPECT_EQ(templated_token->notes.size(), 2u);
  auto in_body = curl_draft("wh-templated-body", "-d '{{$chain(\"login\")}}=1'");
  ASSERT_TRUE(in_body) << in_body.error().message;
  // Braces in a form field are noticed as well, and with no credentials that is the sole note.
  EXPECT_EQ(in_body->notes.size(), 1u);
}

TEST_F(RequestDraftTest, MultipartPartsBecomeRowsAndFiles) {
  write_bytes(dir.path() / "x.pdf", "%PDF-1.4\n% a tiny test file\n");
  // The name sent, "../x.pdf", points out of its folder. The saved file is "1-_x.pdf": the slash
  // is gone, so it stays inside the hit's own folder.
  auto draft = curl_draft("wh-multi", "-F note=hi -F 'doc=@" + (dir.path() / "x.pdf").string() +
                                          ";filename=../x.pdf;type=application/pdf'");
  ASSERT_TRUE(draft) << draft.error().message;
  const fs::path folder = attachments() / "wh-multi";
  EXPECT_EQ(draft->tab.body_mode, BodyMode::FormData);
  // Checked before the two rows are indexed.
  ASSERT_EQ(draft->tab.form_data.size(), 2u);
  EXPECT_EQ(draft->tab.form_data[0].key, "note");
  EXPECT_EQ(draft->tab.form_data[0].value, "hi");
  EXPECT_FALSE(draft->tab.form_data[0].is_file);
  const FormDataField& doc = draft->tab.form_data[1];
  EXPECT_EQ(doc.key, "doc");
  EXPECT_TRUE(doc.is_file);
  EXPECT_EQ(doc.value, (folder / "1-_x.pdf").string());
  // The part's media type is kept in the description of its row.
  EXPECT_EQ(doc.description, "application/pdf");
  EXPECT_EQ(testing::read_file_bytes(folder / "1-_x.pdf"), testing::read_file_bytes(dir.path() / "x.pdf"));
  // The word struct is needed because stat is also the name of the function called next.
  struct stat info {};
  ASSERT_EQ(::stat((folder / "1-_x.pdf").c_str(), &info), 0);
  // The mask removes the file-type bits. 0600 lets the owner alone read and write what a stranger
  // uploaded.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(draft->notes, (std::vector<std::string>{"Uploaded files were saved to " + folder.string() + "."}));
  // No Content-Type row: the sender writes a new boundary.
  for (const auto& row : draft->tab.headers) EXPECT_NE(row.key, "Content-Type");

  // A multipart type without a boundary is kept whole as a binary file.
  auto unsplit = curl_draft("wh-no-boundary", "-H 'Content-Type: multipart/form-data' --data-binary 'x=1'");
  ASSERT_TRUE(unsplit) << unsplit.error().message;
  EXPECT_EQ(unsplit->tab.body_mode, BodyMode::Binary);
  EXPECT_EQ(unsplit->tab.body, (attachments() / "wh-no-boundary" / "body.bin").string());
  EXPECT_EQ(testing::read_file_bytes(attachments() / "wh-no-boundary" / "body.bin"), "x=1");
  EXPECT_EQ(unsplit->notes, (std::vector<std::string>{"Invalid multipart Content-Type: multipart boundary not found in "
                                                      "Content-Type; the body was attached as a binary file instead."}));
}

TEST_F(RequestDraftTest, CredentialsGoIntoTheAuthAndArriveAsCaptured) {
  struct Case {
    std::string name;
    std::string arguments;
    AuthType type;
    std::vector<std::string> notes;
    std::string sent_cookie;  //!< the Cookie that arrives when the draft is sent; empty: none
  };
  // Bearer and Basic are chosen where their fields can give the header back as it was. Two spaces
  // after "Bearer", "basic" in lower case or Basic data without a colon go to API Key, which holds
  // the whole value. "bearer" in lower case still becomes Bearer and must arrive in that spelling.
  // Two Cookie lines are joined with "; ". Of two Authorization headers the first is used, and a
  // note gives their number.
  const std::vector<Case> cases{
      {"bearer", "-H 'Authorization: Bearer abc.def'", AuthType::Bearer, {kBearerNote}, ""},
      {"bearer in lower case", "-H 'Authorization: bearer abc'", AuthType::Bearer, {kBearerNote}, ""},
      {"basic", "-u 'ada:s3cr:et'", AuthType::Basic, {kBasicNote}, ""},
      {"basic without a colon", "-H 'Authorization: Basic bm9jb2xvbg=='", AuthType::ApiKey, {kApiKeyAuthorizationNote}, ""},
      {"basic in lower case", "-H 'Authorization: basic YTpi'", AuthType::ApiKey, {kApiKeyAuthorizationNote}, ""},
      {"bearer with two spaces", "-H 'Authorization: Bearer  abc'", AuthType::ApiKey, {kApiKeyAuthorizationNote}, ""},
      {"another scheme", "-H 'Authorization: Digest username=\"a\", realm=\"r\"'", AuthType::ApiKey,
       {kApiKeyAuthorizationNote}, ""},
      {"a bare token", "-H 'Authorization: abc'", AuthType::ApiKey, {kApiKeyAuthorizationNote}, ""},
      {"a cookie", "-H 'Cookie: sid=1; theme=dark'", AuthType::ApiKey, {kCookieNote}, "sid=1; theme=dark"},
      {"two cookie lines", "-H 'Cookie: sid=1' -H 'Cookie: theme=dark'", AuthType::ApiKey, {kCookieNote},
       "sid=1; theme=dark"},
      {"a cookie beside a token", "-H 'Cookie: sid=1' -H 'Authorization: Bearer abc'", AuthType::Bearer,
       {kBearerNote, kCookieLeftOutNote}, ""},
      {"two tokens", "-H 'Authorization: Bearer one' -H 'Authorization: Bearer two'", AuthType::Bearer,
       {kBearerNote, "Only the first of the 2 captured Authorization headers was carried over."}, ""},
      {"proxy credentials", "-H 'Proxy-Authorization: Basic dXNlcjpwdw=='", AuthType::None, {kProxyAuthorizationNote},
       ""},
  };
  // One peer records the sends of all cases; sent_to() picks out the newest.
  testing::RawRequestPeer recorder;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // X-Keep goes along in each case to show that an ordinary header is still sent when the
    // credentials beside it are moved or dropped.
    const RawRequest captured = curl_request(curl_peer, c.arguments + " -H 'X-Keep: 1' -d x", "/wh/github");
    auto draft = draft_of(captured_from_raw(captured, "wh-cred-" + std::to_string(n++), "github", curl_peer.port()));
    ASSERT_TRUE(draft) << draft.error().message;
    EXPECT_EQ(draft->tab.auth.type, c.type);
    EXPECT_EQ(draft->notes, c.notes);
    for (const auto& row : draft->tab.headers) {
      // A credential left among the rows would be sent a second time beside the auth, and it would
      // be saved as plain text with them.
      for (std::string_view secret : {"authorization", "cookie", "proxy-authorization"}) {
        EXPECT_FALSE(equal_ignoring_ascii_case(row.key, secret)) << row.key << ": " << row.value;
      }
    }
    // Sent along the road, the request carries the captured credentials: the (first)
    // Authorization header as it was, the cookies as one header.
    const RawRequest arrived = sent_to(recorder, draft->tab);
    EXPECT_EQ(arrived.header("Authorization"), captured.header("Authorization"));
    EXPECT_EQ(arrived.header("Cookie"), c.sent_cookie);
    // An absent header reads as an empty string here, so this says that none arrived.
    EXPECT_EQ(arrived.header("Proxy-Authorization"), "");
    EXPECT_EQ(arrived.header("X-Keep"), "1");
  }
  // Basic gives the user and the password apart, the password holding a colon.
  auto basic = curl_draft("wh-cred-basic-fields", "-u 'ada:s3cr:et' -d x");
  ASSERT_TRUE(basic) << basic.error().message;
  // The split is at the first colon: "ada:s3cr:et" gives "ada" and "s3cr:et".
  EXPECT_EQ(basic->tab.auth.basic.username, "ada");
  EXPECT_EQ(basic->tab.auth.basic.password, "s3cr:et");
  auto other = curl_draft("wh-cred-other", "-H 'Authorization: Token abc' -d x");
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(other->tab.auth.api_key.key, "Authorization");
  // The scheme stays part of the value, since an API Key header is sent just as it stands.
  EXPECT_EQ(other->tab.auth.api_key.value, "Token abc");
  EXPECT_EQ(other->tab.auth.api_key.location, ApiKeyLocation::Header);
}

TEST_F(RequestDraftTest, AtMostAHundredUploadedFilesAreWrittenAndTheRestStayInTheBody) {
  std::string arguments;
  // 105 files go five over the limit. Each has its own name and content, so a mix-up between parts
  // would be seen.
  for (int i = 0; i < 105; ++i) {
    const fs::path file = dir.path() / fmt::format("part-{}.txt", i);
    write_bytes(file, fmt::format("content {}", i));
    arguments += fmt::format(" -F 'f{}=@{};filename=p{}.txt'", i, file.string(), i);
  }
  auto draft = curl_draft("wh-many-files", "-F note=hi" + arguments);
  ASSERT_TRUE(draft) << draft.error().message;
  const fs::path folder = attachments() / "wh-many-files";
  // The field "note" comes first, so there are 1 + 105 rows and file i sits in row i + 1.
  ASSERT_EQ(draft->tab.form_data.size(), 106u);
  std::size_t files = 0;
  // Counts what is really on disk; the flags on the rows alone would not show a surplus file.
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, kMaxDraftPartFiles);
  for (std::size_t i = 1; i <= kMaxDraftPartFiles; ++i) EXPECT_TRUE(draft->tab.form_data[i].is_file) << i;
  // Rows 101 to 105 remain text fields with their content kept: row 101 holds part 100, so its
  // value is "content 100".
  for (std::size_t i = kMaxDraftPartFiles + 1; i < 106; ++i) {
    EXPECT_FALSE(draft->tab.form_data[i].is_file) << i;
    EXPECT_EQ(draft->tab.form_data[i].value, fmt::format("content {}", i - 1));
  }
  EXPECT_EQ(draft->notes,
            (std::vector<std::string>{"Uploaded files were saved to " + folder.string() + ".",
                                      "Only the first 100 uploaded files were saved as files; the other 5 stay in "
                                      "the body as text fields."}));
}

TEST_F(RequestDraftTest, ABodyCutAtCaptureIsNotedAndAFailedWriteEndsTheDraft) {
  // 16 << 20 is 16,777,216 bytes stored, while the size set below claims 20 << 20, or 20,971,520.
  // The difference marks the body as cut.
  CapturedHit big = captured_hit("default", "wh-big", std::string(16 << 20, ' ') + "");
  big.hit.summary.body_size = 20 << 20;
  auto draft = draft_of(std::move(big));
  // A cut body does not stop a draft, which can still be edited, whereas a replay refuses such a
  // hit.
  ASSERT_TRUE(draft) << draft.error().message;
  EXPECT_EQ(draft->tab.body_mode, BodyMode::Raw);
  EXPECT_EQ(draft->tab.body.size(), std::size_t{16} << 20);
  ASSERT_FALSE(draft->notes.empty());
  EXPECT_EQ(draft->notes.front(),
            "The body was 20971520 bytes; only the first 16777216 were stored, so the request body is incomplete.");

  // The hit's folder is taken by a file: no draft, the write's error.
  fs::create_directories(attachments());
  write_bytes(attachments() / "wh-blocked", "a file");
  // The length is given because the text starts with a zero byte; without it the string would be
  // empty.
  CapturedHit binary = captured_hit("default", "wh-blocked", std::string("\x00\x01", 2));
  // Only a body that has to be written to disk needs the folder, so the kind is set to Binary to
  // reach the failing write.
  binary.hit.summary.body_kind = WebhookBodyKind::Binary;
  auto blocked = draft_of(std::move(binary));
  ASSERT_FALSE(blocked);
  // The draft ends with the write's error and does not hand back a tab whose file is missing.
  EXPECT_EQ(blocked.error().kind, CoreErrorKind::StorageError);
  EXPECT_TRUE(blocked.error().message.starts_with("Cannot create '")) << blocked.error().message;

  // An unknown id fails at loading, before any drafting, with the same message a replay gives.
  auto missing = load_stored_hit(engine.storage, "wh-never");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "Webhook hit 'wh-never' no longer exists");
}

TEST_F(RequestDraftTest, SentDraftsArriveAsCaptured) {
  // The 23 counts 9 bytes of first line, the zero byte, 0xFF and 12 bytes of tail. The length must
  // follow any change to the text: a smaller one cuts it, and a larger one reads past the literal.
  write_bytes(dir.path() / "x.pdf", std::string("%PDF-1.4\n\x00\xff binary tail", 23));
  struct Case {
    std::string id;
    std::string arguments;
    std::string path;
  };
  const std::vector<Case> cases{
      {"wh-send-json", "-X PUT -H 'Content-Type: application/json' -H 'X-Token: t1' -d '{\"a\":[1,2]}'",
       "/wh/github/events?a=1&b=x+y"},
      {"wh-send-form", "-H 'X-Token: t2' -d 'a=1&b=x+y&c=%41'", "/wh/github"},
      {"wh-send-multi", "-F note=hi -F 'doc=@" + (dir.path() / "x.pdf").string() + ";filename=../x.pdf'",
       "/wh/github"},
  };
  testing::RawRequestPeer recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Kept as the reference: the checks below compare against what curl really sent, not against
    // the arguments.
    const RawRequest captured = curl_request(curl_peer, c.arguments, c.path);
    auto draft = draft_of(captured_from_raw(captured, c.id, "github", curl_peer.port()));
    ASSERT_TRUE(draft) << draft.error().message;
    const RawRequest arrived = sent_to(recorder, draft->tab);
    EXPECT_EQ(arrived.method, captured.method);
    // The query has to come out as it was written, "x+y" included, although the tab's rows hold it
    // decoded.
    EXPECT_EQ(arrived.target, captured.target);
    EXPECT_EQ(arrived.header("X-Token"), captured.header("X-Token"));
    EXPECT_EQ(arrived.header("User-Agent"), captured.header("User-Agent"));
    if (c.id == "wh-send-multi") {
      // A new boundary, the same parts: the file's bytes arrive unchanged.
      EXPECT_TRUE(arrived.header("Content-Type").starts_with("multipart/form-data; boundary="));
      // The blank line straight after the name shows that the text part carries no further
      // headers, and its value ends at the line break.
      EXPECT_NE(arrived.body.find("name=\"note\"\r\n\r\nhi\r\n"), std::string::npos) << arrived.body;
      // The search goes by length and not by a closing zero, so the zero byte in the file does not
      // shorten it.
      EXPECT_NE(arrived.body.find(testing::read_file_bytes(dir.path() / "x.pdf")), std::string::npos);
    } else if (c.id == "wh-send-form") {
      // The rows are encoded again: the same fields, not necessarily the same escapes.
      EXPECT_EQ(arrived.header("Content-Type"), captured.header("Content-Type"));
      // Both bodies are decoded before comparing: "c=%41" and "c=A" are the same field, though
      // their bytes differ.
      EXPECT_EQ(pairs_of(query_to_key_value_rows(arrived.body)), pairs_of(query_to_key_value_rows(captured.body)));
    } else {
      EXPECT_EQ(arrived.header("Content-Type"), captured.header("Content-Type"));
      // A raw body is not rebuilt from rows, so it has to match byte for byte.
      EXPECT_EQ(arrived.body, captured.body);
    }
  }
}

}  // namespace
}  // namespace corvanite
