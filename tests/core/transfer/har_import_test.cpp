// Reading browser network logs: the page-asset filter, hosts as folders, header rows,
// request bodies, session secrets kept out of the collection, and every log of the corpus
// against a jq count and Debian's HAR validator.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/http/mime_essence.h"
#include "core/platform/memory_credential_store.h"
#include "core/reader/json_parser.h"
#include "core/transfer/har.h"
#include "core/transfer/import_commit.h"
#include "core/transfer/import_paths.h"
#include "core/util/text.h"
#include "tests/core/transfer/import_fixtures.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite::transfer {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::shell_output;
using corvanite::testing::shell_quote;

// Text that does not parse fails the test and yields an empty value, so the caller goes on without
// touching a missing result.
reader::Value har_value(std::string_view text) {
  auto v = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  EXPECT_TRUE(v) << v.error().message;
  return v ? std::move(*v) : reader::Value{};
}

//! A log of the given entries, each written as JSON.
ParsedImport import_entries(const std::vector<std::string>& entries) {
  // The entries are joined unchecked: "3" and "4" give {"log":{"entries":[3,4]}}. An entry need
  // not be an object, but one that is broken JSON spoils the whole log. The title "session" shows
  // up in the collection name as "session (HAR)".
  std::string text = R"({"log":{"entries":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
  text += "]}}";
  return import_har(har_value(text), "session");
}

// The extra text lands after the request object and beside it in the entry, so it has to begin
// with a comma, as in ,"_resourceType":"xhr". The URL is inserted without JSON escaping.
std::string get(std::string_view url, std::string_view extra = "") {
  return fmt::format(R"({{"request":{{"method":"GET","url":"{}","headers":[]}}{}}})", url, extra);
}

std::vector<std::string> har_names(const std::vector<RequestTabState>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.name);
  return out;
}

TEST(Har, UrlPath) {
  // Only the first "://" marks a scheme, so the URL inside the query of the fifth case does not
  // count. A URL with no slash after its host gives "/", and one without a scheme still loses its
  // host.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://api.test/v1/users?x=1#f", "/v1/users"},
      {"https://api.test", "/"},
      {"https://api.test?q=1", "/"},
      {"api.test/a/b", "/a/b"},
      {"https://h/p?u=https://other/x", "/p"},
      {"https://h:8443/img#x.png", "/img"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(url_path(url), path) << url;
}

TEST(Har, MimeEssence) {
  // Parameters are cut at the semicolon, letter case is folded and the rest is trimmed. Trimming
  // covers Unicode spaces too, here a no-break space and an em space. A value with nothing before
  // the semicolon gives an empty string.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Application/JSON; charset=utf-8", "application/json"},
      {"  text/plain  ", "text/plain"},
      {"\u00a0text/html\u2003;x", "text/html"},
      {"", ""},
      {"   ", ""},
      {";a=b", ""},
  };
  for (const auto& [value, essence] : cases) EXPECT_EQ(mime_essence(value), essence) << value;
}

TEST(Har, OneHostTopLevelTwoHostsFoldersInFirstSeenOrder) {
  const auto one = import_entries({get("https://api.test/a"), get("https://api.test/b")});
  ASSERT_EQ(one.collections.size(), 1u);
  EXPECT_EQ(one.collections[0].name, "session (HAR)");
  EXPECT_EQ(har_names(one.collections[0].root.requests), (std::vector<std::string>{"GET /a", "GET /b"}));
  EXPECT_TRUE(one.collections[0].root.folders.empty());
  EXPECT_TRUE(one.warnings.empty());

  // The port belongs to the folder name. The third entry joins the first folder although another
  // host came between them, so requests are grouped by host and not by runs of neighbours.
  const auto two = import_entries(
      {get("https://api.example.test:8443/x"), get("https://cdn.test/y"), get("https://api.example.test:8443/z")});
  const Folder& root = two.collections[0].root;
  EXPECT_TRUE(root.requests.empty());
  ASSERT_EQ(root.folders.size(), 2u);
  EXPECT_EQ(root.folders[0].name, "api.example.test:8443");
  EXPECT_EQ(har_names(root.folders[0].requests), (std::vector<std::string>{"GET /x", "GET /z"}));
  EXPECT_EQ(root.folders[1].name, "cdn.test");
  // The root is left without auth or network settings of its own.
  EXPECT_FALSE(root.auth || root.network);
}

TEST(Har, PageAssetsAreCountedAndSkipped) {
  struct Case {
    std::vector<std::string> entries;
    std::vector<std::string> kept;
    std::vector<std::string> warnings;
  };
  // Extensions match in any letter case and on the path alone: ".JS" is an asset, ".json" is not,
  // and "/img?f=a.png" stays. The resource type must match exactly, so "Script" is kept while
  // "stylesheet" is skipped. Entries with data:, blob: or extension URLs, or with no usable
  // request, vanish without being counted: the third case has four entries but reports three
  // assets.
  const Case cases[] = {
      {{get("https://h/app.JS"), get("https://h/logo.PNG"), get("https://h/fonts/x.woff2"), get("https://h/api/data.json"),
        get("https://h/api/list"), get("https://h/img?f=a.png")},
       {"GET /api/data.json", "GET /api/list", "GET /img"},
       {"3 page assets (images, scripts, styles, fonts) skipped."}},
      {{get("https://h/a", R"(,"_resourceType":"Script")"), get("https://h/b", R"(,"_resourceType":"xhr")"),
        get("https://h/c", R"(,"_resourceType":"stylesheet")")},
       {"GET /a", "GET /b"},
       {"1 page asset (images, scripts, styles, fonts) skipped."}},
      {{get("data:image/png;base64,AA"), get("https://h/1.png"), get("https://h/2.css"), get("https://h/3.js")},
       {},
       {"3 page assets (images, scripts, styles, fonts) skipped.", "No API calls found in this HAR file."}},
      {{get("blob:https://h/1"), get("chrome-extension://abc/x"), R"({"request":{"url":""}})", R"({"x":1})", "3",
        R"({"request":{"url":5}})"},
       {},
       {"No API calls found in this HAR file."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries.front());
    const auto parsed = import_entries(c.entries);
    EXPECT_EQ(har_names(parsed.collections[0].root.requests), c.kept);
    EXPECT_EQ(parsed.warnings, c.warnings);
  }
}

TEST(Har, LogsWithoutUsableEntries) {
  // Entries that are an object, null or an empty list are no error. Each still gives one
  // collection, with a warning that nothing was found.
  for (const char* text : {R"({"log":{"entries":{}}})", R"({"log":{"entries":null}})", R"({"log":{"entries":[]}})"}) {
    const auto parsed = import_har(har_value(text), "empty");
    ASSERT_EQ(parsed.collections.size(), 1u);
    EXPECT_EQ(parsed.collections[0].name, "empty (HAR)");
    EXPECT_EQ(parsed.format, ImportFormat::Har);
    EXPECT_EQ(parsed.warnings, std::vector<std::string>{"No API calls found in this HAR file."});
  }
}

TEST(Har, HeaderRowsAndMethods) {
  // Eleven items go in and three come out. Dropped are the pseudo-header, the four that concern
  // the connection or transfer (matched in any letter case), the empty and the missing name, and
  // the bare number.
  const auto headers = har_value(
      R"([{"name":":authority","value":"h"},{"name":"Host","value":"h"},{"name":"Connection","value":"x"},
          {"name":"Content-Length","value":"3"},{"name":"accept-ENCODING","value":"gzip"},{"name":"","value":"e"},
          {"value":"no name"},7,{"name":"Content-Type","value":"text/plain"},{"name":"X-N","value":12},
          {"name":"X-Null","value":null}])");
  const auto rows = har_header_rows(headers);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "Content-Type");
  EXPECT_EQ(rows[0].value, "text/plain");
  EXPECT_TRUE(rows[0].enabled);
  // A number becomes its text and a null becomes an empty value; neither costs the row.
  EXPECT_EQ(rows[1].value, "12");
  EXPECT_EQ(rows[2].value, "");

  // The lower-case method is folded to POST. The URL and its parameters keep their percent
  // escapes, and "c", which has no equals sign, still makes a second parameter row.
  const auto parsed = import_entries({R"({"request":{"method":"post","url":"https://h/p?a=%20b&c"}})",
                                      R"({"request":{"method":"MKCOL","url":"https://h/q"}})",
                                      R"({"request":{"url":"https://h"}})"});
  const auto& requests = parsed.collections[0].root.requests;
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].name, "POST /p");
  EXPECT_EQ(requests[0].method, HttpMethod::Post);
  EXPECT_EQ(requests[0].url, "https://h/p?a=%20b&c");
  ASSERT_EQ(requests[0].params.size(), 2u);
  EXPECT_EQ(requests[0].params[0].value, "%20b");
  EXPECT_EQ(requests[1].name, "MKCOL /q");
  // A method outside the known set falls back to GET, while the request name keeps the original
  // word.
  EXPECT_EQ(requests[1].method, HttpMethod::Get);
  // Without a method the name is the path alone, with no verb in front.
  EXPECT_EQ(requests[2].name, "/");
}

TEST(Har, PostDataBodies) {
  // The argument is itself JSON and is inserted unquoted as the value of postData. The doubled
  // braces are how fmt writes single ones.
  const auto post = [](std::string_view post_data) {
    return fmt::format(R"({{"request":{{"method":"POST","url":"https://h/x","postData":{}}}}})", post_data);
  };
  const auto parsed = import_entries({
      post(R"({"mimeType":"application/json; charset=utf-8","text":"{\"a\":1}"})"),
      post(R"({"mimeType":"text/plain","text":"{\"a\":1}"})"),
      post(R"({"mimeType":"application/x-www-form-urlencoded","text":"a=1&b=%202"})"),
      post(R"({"mimeType":"application/x-www-form-urlencoded","text":"z=9","params":[{"name":"k","value":"v"}]})"),
      post(R"({"mimeType":"multipart/form-data; boundary=x","text":"--x"})"),
      post(R"({"mimeType":"multipart/form-data","params":[{"name":"f","fileName":"a.png"},{"name":"n","value":3}]})"),
      post(R"({"mimeType":"application/octet-stream","text":""})"),
  });
  const auto& r = parsed.collections[0].root.requests;
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0].body_mode, BodyMode::Raw);
  EXPECT_EQ(r[0].raw_language, RawBodyLanguage::Json);
  // JSON declared by its media type is laid out with two spaces; the same text sent as text/plain
  // below stays untouched.
  EXPECT_EQ(r[0].body, "{\n  \"a\": 1\n}");
  EXPECT_EQ(r[1].raw_language, RawBodyLanguage::Text);
  EXPECT_EQ(r[1].body, "{\"a\":1}");
  EXPECT_EQ(r[2].body_mode, BodyMode::UrlEncoded);
  ASSERT_EQ(r[2].url_encoded.size(), 2u);
  EXPECT_EQ(r[2].url_encoded[1].key, "b");
  // The escape is kept as it came: "%202" is not decoded to a space and a 2.
  EXPECT_EQ(r[2].url_encoded[1].value, "%202");
  // When both are present, the params list wins over the text, so "z=9" does not appear.
  ASSERT_EQ(r[3].url_encoded.size(), 1u);
  EXPECT_EQ(r[3].url_encoded[0].key, "k");
  // A multipart body given only as raw text is not taken apart; the request ends up with no body.
  EXPECT_EQ(r[4].body_mode, BodyMode::None);
  EXPECT_TRUE(r[4].body.empty());
  EXPECT_EQ(r[5].body_mode, BodyMode::FormData);
  ASSERT_EQ(r[5].form_data.size(), 2u);
  // A fileName marks the part as a file, and that name becomes its value. The second part has none
  // and stays a plain field, its number 3 turned into text.
  EXPECT_TRUE(r[5].form_data[0].is_file);
  EXPECT_EQ(r[5].form_data[0].value, "a.png");
  EXPECT_EQ(r[5].form_data[1].value, "3");
  // An empty text counts as no body, even with a media type.
  EXPECT_EQ(r[6].body_mode, BodyMode::None);
}

// A body nested past the JSON bound keeps its language from the media type, or reads as
// text without one, and is kept as written.
TEST(Har, BodiesNestedPastTheJsonBoundAreKeptAsWritten) {
  // This makes 20,000 nested arrays. Inside the log the body is only a string, so its depth does
  // not stop the log itself from being parsed.
  const std::string deep = std::string(20'000, '[') + std::string(20'000, ']');
  const auto post = [&](std::string_view mime_type) {
    return fmt::format(R"({{"request":{{"method":"POST","url":"https://h/x","postData":{{"mimeType":"{}","text":"{}"}}}}}})",
                       mime_type, deep);
  };
  const auto parsed = import_entries({post("application/json"), post("")});
  const auto& r = parsed.collections[0].root.requests;
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].raw_language, RawBodyLanguage::Json);
  EXPECT_EQ(r[1].raw_language, RawBodyLanguage::Text);
  for (const auto& request : r) {
    EXPECT_EQ(request.body_mode, BodyMode::Raw);
    // Unlike the short JSON body in the test above, this one is not laid out again, so it must
    // match byte for byte.
    EXPECT_EQ(request.body, deep);
  }
}

TEST(Har, CookiesAndAuthorizationStayOutOfTheFiles) {
  const auto parsed = import_entries({
      R"({"request":{"method":"GET","url":"https://h/a","headers":[{"name":"Cookie","value":"sid=1"},
          {"name":"Authorization","value":"Bearer tok-123"},{"name":"X-Keep","value":"1"}]}})",
      R"({"request":{"method":"GET","url":"https://h/b","headers":[{"name":"cookie","value":"a=1"},
          {"name":"COOKIE","value":"b=2"},{"name":"authorization","value":"Basic dXNlcjpwYXNz"}]}})",
      R"({"request":{"method":"GET","url":"https://h/c","headers":[{"name":"Authorization","value":"Digest x=1"}]}})",
  });
  const auto& r = parsed.collections[0].root.requests;
  ASSERT_EQ(r.size(), 3u);
  // Cookie and Authorization are both gone from the rows: the first is dropped, the second has
  // moved into the auth settings.
  ASSERT_EQ(r[0].headers.size(), 1u);
  EXPECT_EQ(r[0].headers[0].key, "X-Keep");
  EXPECT_EQ(r[0].auth.type, AuthType::Bearer);
  EXPECT_EQ(r[0].auth.bearer.token, "tok-123");
  EXPECT_TRUE(r[1].headers.empty());
  EXPECT_EQ(r[1].auth.type, AuthType::Basic);
  EXPECT_EQ(r[1].auth.basic.username, "user");
  EXPECT_EQ(r[1].auth.basic.password, "pass");
  ASSERT_EQ(r[2].headers.size(), 1u);  // a scheme the request cannot hold stays a header
  EXPECT_EQ(r[2].auth.type, AuthType::Inherit);
  // The count is of headers, not requests: one in the first entry and two in the second, in
  // whatever letter case.
  EXPECT_EQ(parsed.warnings,
            std::vector<std::string>{"3 Cookie headers left out: browser session cookies are not imported."});
}

// Committed into a YAML collection, the token of a browser session lands in the keychain
// and neither it nor the cookies appear in any file of the data folder.
TEST(HarCommit, SessionSecretsStayOutOfTheFiles) {
  ::corvanite::testing::TempDir dir;
  // The test keeps its own pointer to the store it gives the engine, so it can look inside after
  // the commit.
  auto keychain = std::make_shared<MemoryCredentialStore>();
  auto engine = new_core_engine(
      {.data_dir = dir / "data", .credential_store = keychain, .runtime = {}, .debug_server_port = 0});
  ASSERT_TRUE(engine) << engine.error().display();
  // The log holds both secrets in plain text, so it is written beside the data folder and not
  // inside it, where the scan below would find them.
  const fs::path log = testing::write_file(dir / "session.har", R"({"log":{"entries":[
      {"request":{"method":"GET","url":"https://api.test/me","headers":[{"name":"Authorization",
       "value":"Bearer tok-secret-123"},{"name":"Cookie","value":"sid=cookie-secret-456"}]}}]}})");
  const auto result = commit_import(*engine, {{log.string()}, {0}, {}, CollectionFormat::Yaml, false});
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->requests, 1u);
  // Shows that the token was stored and not just dropped, which would satisfy the file scan as
  // well.
  EXPECT_GE(keychain->size(), 1u);
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "data")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string bytes = ::corvanite::testing::read_file_bytes(entry.path());
    EXPECT_EQ(bytes.find("tok-secret-123"), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("cookie-secret-456"), std::string::npos) << entry.path();
  }
  // An empty or missing output would pass the search above, so the scan must have seen at least
  // two files.
  EXPECT_GT(files, 1u);
}

// What jq makes of a log: the entries kept after the silent skips and the asset filter,
// their hosts in first-seen order, their Cookie headers, and how many entries there are.
constexpr std::string_view kJqOracle = R"jq(
def rest: if test("://") then split("://")[1] else . end;
def path_of: (rest | split("/")) as $p
  | if ($p | length) < 2 then "/" else ("/" + ($p[1:] | join("/")) | split("?")[0] | split("#")[0]) end;
def host_of: rest | split("/")[0] | split("?")[0] | split("#")[0];
def assets: ["font","image","media","script","manifest","texttrack","stylesheet"];
def asset_ext: "\\.(png|jpg|jpeg|gif|svg|webp|ico|css|js|mjs|map|woff|woff2|ttf|mp4|webm)$";
(.log.entries | if type == "array" then . else [] end) as $all
| [$all[] | select(type == "object" and (.request | type) == "object")
    | select((.request.url | type) == "string" and .request.url != "")
    | select(.request.url | (startswith("data:") or startswith("blob:") or startswith("chrome-extension:")) | not)
  ] as $usable
| [$usable[] | select(((._resourceType | type) == "string" and (._resourceType as $t | assets | index([$t])) != null)
                      or (.request.url | path_of | ascii_downcase | test(asset_ext)))] as $assets
| [$usable[] | select(((._resourceType | type) == "string" and (._resourceType as $t | assets | index([$t])) != null)
                      or (.request.url | path_of | ascii_downcase | test(asset_ext)) | not)] as $kept
| {entries: ($all | length), kept: ($kept | length), assets: ($assets | length),
   cookies: ([$kept[] | .request.headers | if type == "array" then .[] else empty end
              | select(type == "object" and (.name | type) == "string" and (.name | ascii_downcase) == "cookie")]
             | length),
   hosts: (reduce ($kept[] | .request.url | host_of) as $h ([]; if index([$h]) then . else . + [$h] end))}
)jq";

// Counts through the subfolders too, because requests sit at the root for one host and in folders
// for several.
std::size_t count_har_requests(const Folder& folder) {
  std::size_t n = folder.requests.size();
  for (const Folder& f : folder.folders) n += count_har_requests(f);
  return n;
}

void expect_no_session_secrets(const Folder& folder) {
  for (const RequestTabState& r : folder.requests) {
    for (const KeyValueRow& h : r.headers) {
      EXPECT_NE(ascii_lower(h.key), "cookie") << r.name;
      if (ascii_lower(h.key) == "authorization") {
        const std::string v = ascii_lower(h.value);
        // The space after the scheme makes it match as a whole word. An Authorization header of
        // another scheme, such as Digest, may stay among the rows.
        EXPECT_FALSE(v.starts_with("bearer ") || v.starts_with("basic ")) << r.name << ": " << h.value;
      }
    }
  }
  for (const Folder& f : folder.folders) expect_no_session_secrets(f);
}

TEST(HarCorpus, EveryLogMatchesTheJqCountAndTheValidator) {
  // The corpus lies beside the source tree, not in it, so a checkout without it skips this test.
  const fs::path corpus = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/har";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const std::string oracle = (fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles/import_oracle.mjs").string();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus)) files.push_back(entry.path());
  // Directory order is not defined. Sorting before the command is built gives each run the same
  // order, and the validator's answers are matched to the files by position.
  std::ranges::sort(files);
  // One node process checks the whole corpus, with each path passed as an argument.
  std::string command = "NODE_PATH=/usr/share/nodejs node " + shell_quote(oracle) + " har";
  for (const fs::path& f : files) command += " " + shell_quote(f.string());
  const auto validity = nlohmann::json::parse(shell_output(command));
  // This has to stop the test on a mismatch, since validity is indexed by file number below.
  ASSERT_EQ(validity.size(), files.size());
  std::size_t valid = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = files[i].string();
    SCOPED_TRACE(path);
    const auto text = shell_output("cat " + shell_quote(path));
    auto document = parse_import_text(text, files[i].filename().string());
    ASSERT_TRUE(document) << document.error().message;
    const ParsedImport parsed = import_har(*document, "log");
    ASSERT_EQ(parsed.collections.size(), 1u);
    const Collection& c = parsed.collections[0];

    // jq works out the same figures from the raw log, independently of the importer.
    const auto expected = nlohmann::json::parse(shell_output("jq -c " + shell_quote(std::string(kJqOracle)) + " " +
                                                             shell_quote(path)));
    const std::size_t kept = count_har_requests(c.root);
    EXPECT_EQ(kept, expected["kept"].get<std::size_t>());
    const auto hosts = expected["hosts"].get<std::vector<std::string>>();
    // Folders appear only from two hosts on. With one host or none the requests stay at the root,
    // as the else branch checks.
    if (hosts.size() >= 2) {
      ASSERT_EQ(c.root.folders.size(), hosts.size());
      // This i hides the file index only within the loop; the validity lookup further down uses
      // the outer one again.
      for (std::size_t i = 0; i < hosts.size(); ++i) EXPECT_EQ(c.root.folders[i].name, hosts[i]);
      EXPECT_TRUE(c.root.requests.empty());
    } else {
      EXPECT_TRUE(c.root.folders.empty());
    }
    // The counts alone would not show a cookie or token left among the headers, so the finished
    // tree is searched as well.
    expect_no_session_secrets(c.root);

    std::size_t assets = 0;
    std::size_t cookies = 0;
    for (const std::string& w : parsed.warnings) {
      // The importer reports its counts only in the warning text. stoul reads the leading digits,
      // so "3 page assets ..." gives 3, and the search word fits singular and plural. With no such
      // warning the count stays 0, which is what jq must then report too.
      if (w.find("page asset") != std::string::npos) assets = std::stoul(w);
      if (w.find("Cookie header") != std::string::npos) cookies = std::stoul(w);
    }
    EXPECT_EQ(cookies, expected["cookies"].get<std::size_t>());
    EXPECT_EQ(assets, expected["assets"].get<std::size_t>());
    if (validity[i].get<bool>()) {
      ++valid;
      // With 10 entries and 4 assets, 6 requests must be kept. A silently skipped entry would
      // break the sum, so this is asked only of logs the validator accepts.
      EXPECT_EQ(kept + assets, expected["entries"].get<std::size_t>()) << "a valid log loses no entry";
    }
  }
  // Guards against a corpus that has shrunk: the loop would pass with few files or none.
  EXPECT_GT(files.size(), 30u);
  // At least one log must have reached the entry sum above, or that check would have proved
  // nothing.
  EXPECT_GT(valid, 0u);
}

}  // namespace
}  // namespace corvanite::transfer
