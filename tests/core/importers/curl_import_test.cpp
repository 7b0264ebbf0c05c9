// The curl importer: option reading, bodies and request assembly, through the paste
// dispatcher (POSIX rules) so that each case reads as the command a user pastes.

#include <gtest/gtest.h>

#include "core/importers/curl/curl_body.h"
#include "core/importers/curl/curl_import.h"
#include "core/importers/curl/curl_options.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/importers/shell/shell_split.h"

namespace corvanite::importers {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

CurlOptions options_of(std::string_view line, WarningList* warnings = nullptr) {
  WarningList local;
  auto split = split_posix_command(line);
  EXPECT_TRUE(split.has_value());
  return read_curl_options(split->words, warnings ? *warnings : local);
}

PastedRequest import(std::string_view line) {
  auto answer = tokenize_pasted_command(line);
  EXPECT_TRUE(answer.has_value()) << line << ": " << (answer ? "" : answer.error().message);
  EXPECT_TRUE(answer && answer->has_value()) << line;
  return answer && *answer ? std::move(**answer) : PastedRequest{};
}

Pairs headers_of(const RequestTabState& r) {
  Pairs out;
  for (const auto& row : r.headers) out.emplace_back(row.key, row.value);
  return out;
}

TEST(CurlOptionTableTest, HoldsEveryOptionOnce) {
  EXPECT_EQ(curl_long_options().size(), 241u);
  EXPECT_EQ(curl_short_options().size(), 59u);
  for (std::size_t i = 1; i < curl_long_options().size(); ++i) {
    EXPECT_LT(curl_long_options()[i - 1].name, curl_long_options()[i].name);
  }
  for (const auto& row : curl_long_options()) {
    ASSERT_TRUE(match_curl_long_option(row.name).has_value()) << row.name;
  }
  EXPECT_FALSE(match_curl_long_option("Request").has_value());
  EXPECT_TRUE(match_curl_long_option("max-time")->takes_value);
  EXPECT_FALSE(match_curl_long_option("compressed")->takes_value);
  EXPECT_FALSE(match_curl_short_option('5').has_value());
}

TEST(CurlOptionsTest, ReadsLikeCurl) {
  WarningList warnings;
  CurlOptions o = options_of("curl -sSL https://example.test/a", &warnings);
  EXPECT_EQ(o.urls, std::vector<std::string>{"https://example.test/a"});
  EXPECT_TRUE(o.unknown_options.empty());
  EXPECT_TRUE(warnings.empty());
  for (std::string_view line : {"curl -XPOST h", "curl -X POST h", "curl --request=POST h", "curl --REQUEST POST h"}) {
    EXPECT_EQ(options_of(line).method, "POST") << line;
  }
  EXPECT_EQ(options_of("curl --Request=POST h").unknown_options, std::vector<std::string>{"--Request=POST"});
  options_of("curl h -sX", &warnings);
  EXPECT_EQ(warnings, WarningList{"-X has no value and was ignored."});
  EXPECT_TRUE(options_of("curl -H -v h").headers.empty());
  EXPECT_EQ(options_of("curl -H -v h").urls, std::vector<std::string>{"h"});
  ASSERT_EQ(options_of("curl --data= h").data.size(), 1u);
  EXPECT_EQ(options_of("curl -b a=1 -b b=2 h").headers, (Pairs{{"Cookie", "a=1; b=2"}}));
  EXPECT_EQ(options_of("curl -H 'cookie: x=0' -b a=1 -H 'Cookie: y=1' h").headers,
            (Pairs{{"cookie", "x=0; a=1"}, {"Cookie", "y=1"}}));
  EXPECT_EQ(options_of("curl -b cookies.txt h").not_imported, std::vector<std::string>{"-b cookies.txt (cookie file)"});
  EXPECT_EQ(options_of("curl -H @hdr.txt h").not_imported, std::vector<std::string>{"-H @hdr.txt (headers from a file)"});
  EXPECT_EQ(options_of("curl -e 'https://example.test/;auto' h").headers, (Pairs{{"Referer", "https://example.test/"}}));
  EXPECT_TRUE(options_of("curl -e ';auto' h").headers.empty());
  EXPECT_EQ(options_of("curl -r ' 0-99 ' -A 'ua 1' h").headers, (Pairs{{"Range", "bytes=0-99"}, {"User-Agent", "ua 1"}}));
  EXPECT_EQ(options_of("curl --range 600 -r -5 -r 1-2,4- h").headers,
            (Pairs{{"Range", "bytes=600-"}, {"Range", "bytes=-5"}, {"Range", "bytes=1-2,4-"}}));
  EXPECT_EQ(options_of("curl -- -X").urls, std::vector<std::string>{"-X"});
  const CurlOptions v5 = options_of("curl -5 -v5 h");
  EXPECT_EQ(v5.unknown_options, (std::vector<std::string>{"-5", "-5"}));
  EXPECT_EQ(options_of("curl --continue-at 5 -C 5 -K cfg --http3 h").not_imported,
            (std::vector<std::string>{"--continue-at", "-K", "--http3"}));

  warnings.clear();
  const CurlOptions next = options_of("curl h --next -H 'X: y' --next", &warnings);
  EXPECT_TRUE(next.headers.empty());
  EXPECT_EQ(warnings, WarningList{"Only the first request of a --next command was imported."});
}

TEST(CurlOptionsTest, NetworkOptions) {
  const CurlOptions resolve = options_of(
      "curl --resolve example.test:443:127.0.0.1 --resolve '*:443:127.0.0.1' --resolve example.test:443 "
      "--resolve '[::1]:8443:[::1],[::2]' --resolve +h:+80:1.2.3.4 h");
  ASSERT_EQ(resolve.network.resolve_overrides.size(), 3u);
  EXPECT_EQ(resolve.network.resolve_overrides[0].port, 443);
  EXPECT_EQ(resolve.network.resolve_overrides[1].host, "::1");
  EXPECT_EQ(resolve.network.resolve_overrides[1].port, 8443);
  EXPECT_EQ(resolve.network.resolve_overrides[1].ip, "::1");
  EXPECT_EQ(resolve.network.resolve_overrides[2].port, 80);
  EXPECT_TRUE(resolve.network.resolve_overrides[0].id.starts_with("dns-"));
  EXPECT_EQ(resolve.not_imported,
            (std::vector<std::string>{"--resolve *:443:127.0.0.1", "--resolve example.test:443"}));

  WarningList warnings;
  EXPECT_EQ(options_of("curl --cert 'C:\\certs\\client.pem' h", &warnings).network.client_cert_path,
            "C:\\certs\\client.pem");
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(options_of("curl --cert 'a\\:b.pem' h", &warnings).network.client_cert_path, "a:b.pem");
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(options_of("curl -E client.pem:secret h", &warnings).network.client_cert_path, "client.pem");
  EXPECT_EQ(warnings, WarningList{"The certificate passphrase was not imported: enter it in the Network tab (it is "
                                  "kept in the OS keychain)."});

  const std::pair<std::string_view, std::uint32_t> redirs[] = {
      {"curl --max-redirs -1 h", 100}, {"curl --max-redirs 5000 h", 1000}, {"curl --max-redirs ' 3 ' h", 3}};
  for (const auto& [line, expected] : redirs) EXPECT_EQ(options_of(line).network.max_redirects, expected) << line;
  const std::pair<std::string_view, std::uint32_t> times[] = {{"curl -m 2.5 h", 2500}, {"curl --max-time 30s h", 30000}};
  for (const auto& [line, expected] : times) EXPECT_EQ(options_of(line).network.timeout_ms, expected) << line;
  warnings.clear();
  const CurlOptions bad = options_of("curl --max-redirs ten --max-time=abc -m -1 h", &warnings);
  EXPECT_FALSE(bad.network_changed);
  EXPECT_EQ(warnings, (WarningList{"--max-redirs ten is not a number and was ignored.",
                                   "--max-time=abc abc is not a number of seconds and was ignored.",
                                   "-m -1 is not a number of seconds and was ignored."}));
  const CurlOptions dns = options_of("curl --dns-servers ' 1.1.1.1, ,8.8.8.8 ' h");
  EXPECT_EQ(dns.network.dns_servers, (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
  const CurlOptions ftp = options_of("curl -x ftp://p:21 h");
  EXPECT_EQ(ftp.not_imported, std::vector<std::string>{"-x ftp://p:21 (only HTTP and SOCKS5 proxies)"});
  EXPECT_EQ(options_of("curl --socks5-hostname ' p:1080 ' h").network.proxy_url, "socks5h://p:1080");
}

TEST(CurlBodyTest, UrlencodeAndForms) {
  auto encoded = [](std::string_view text) {
    auto v = curl_urlencode_value(text);
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "file:" + std::get<CurlFileReference>(v).file;
  };
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"q=a b&c", "q=a%20b%26c"}, {"=a b", "a%20b"},     {"a b", "a%20b"},  {"\xC3\xA9", "%C3%A9"},
      {"-._~", "-._~"},           {"x=a@b", "x=a%40b"},  {"n@names.txt", "file:names.txt"}, {"@f", "file:f"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(encoded(text), expected) << text;

  EXPECT_EQ(read_curl_form_value(" photo.jpg;type=image/jpeg"), "photo.jpg");
  EXPECT_EQ(read_curl_form_value("\"a;type=b\";type=c"), "a;type=b");
  EXPECT_EQ(read_curl_form_value("\"a\\\"b\\"), "a\"b");
  EXPECT_EQ(read_curl_form_value("x;FILENAME=y"), "x");
  EXPECT_FALSE(keeps_header_with_form_body({"content-type", "Multipart/Form-Data"}));
  EXPECT_TRUE(keeps_header_with_form_body({"Content-Type", "multipart/form-data; boundary=xyz"}));
}

TEST(CurlImportTest, Bodies) {
  auto rows = [](const RequestTabState& r) {
    Pairs out;
    for (const auto& row : r.url_encoded) out.emplace_back(row.key, row.value);
    return out;
  };
  const PastedRequest form = import("curl -d a=1 -d b=2 h.test");
  EXPECT_EQ(form.request.body_mode, BodyMode::UrlEncoded);
  EXPECT_EQ(rows(form.request), (Pairs{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(form.request.method, HttpMethod::Post);

  const PastedRequest json = import("curl --json '[1,' --json '2]' -H 'accept: text/plain' h.test");
  EXPECT_EQ(json.request.body_mode, BodyMode::Raw);
  EXPECT_EQ(json.request.raw_language, RawBodyLanguage::Json);
  EXPECT_EQ(json.request.body, "[\n  1,\n  2\n]");
  EXPECT_EQ(headers_of(json.request), (Pairs{{"accept", "text/plain"}, {"Content-Type", "application/json"}}));

  const PastedRequest file = import("curl -d @body.json h.test");
  EXPECT_EQ(file.request.body_mode, BodyMode::Binary);
  EXPECT_EQ(file.request.body, "body.json");
  EXPECT_EQ(file.request.method, HttpMethod::Post);
  const PastedRequest mixed = import("curl -d @body.json -d x=1 h.test");
  EXPECT_EQ(mixed.warnings, WarningList{"Data read from the file body.json was not imported."});
  EXPECT_EQ(rows(mixed.request), (Pairs{{"x", "1"}}));
  const PastedRequest raw = import("curl --data-raw @body.json h.test");
  EXPECT_EQ(raw.request.body, "@body.json");
  EXPECT_EQ(raw.request.raw_language, RawBodyLanguage::Text);
  const PastedRequest stdin_body = import("curl -d @- h.test");
  EXPECT_EQ(stdin_body.request.body_mode, BodyMode::None);
  EXPECT_EQ(stdin_body.request.method, HttpMethod::Post);
  EXPECT_EQ(stdin_body.warnings, WarningList{"The body is read from stdin (@-) and was not imported."});

  const PastedRequest get = import("curl -G -d q=1 'https://h.test/s?x=2#top'");
  EXPECT_EQ(get.request.url, "https://h.test/s?x=2&q=1#top");
  EXPECT_EQ(get.request.body_mode, BodyMode::None);
  EXPECT_EQ(get.request.method, HttpMethod::Get);

  const PastedRequest multipart = import(
      "curl -F 'file=@photo.jpg;type=image/jpeg' -F \"note=\\\"a;type=b\\\"\" --form-string 'f=@x' -F empty= "
      "-F 'text=<notes.txt' -H 'Content-Type: multipart/form-data' -d b=2 h.test");
  ASSERT_EQ(multipart.request.form_data.size(), 5u);
  const auto& f = multipart.request.form_data;
  EXPECT_EQ(std::tie(f[0].key, f[0].value, f[0].is_file), std::make_tuple("file", "photo.jpg", true));
  EXPECT_EQ(std::tie(f[1].key, f[1].value, f[1].is_file), std::make_tuple("note", "a;type=b", false));
  EXPECT_EQ(std::tie(f[2].key, f[2].value, f[2].is_file), std::make_tuple("f", "@x", false));
  EXPECT_EQ(std::tie(f[3].key, f[3].value, f[3].is_file), std::make_tuple("empty", "", false));
  EXPECT_EQ(std::tie(f[4].key, f[4].value, f[4].is_file), std::make_tuple("text", "notes.txt", true));
  EXPECT_TRUE(multipart.request.headers.empty());
  EXPECT_EQ(multipart.warnings, WarningList{"curl cannot send -d and -F together; the -d data was left out."});
  EXPECT_EQ(multipart.summary, "POST http://h.test \xC2\xB7 form-data (5 fields)");

  const PastedRequest upload = import("curl -T file.bin -d x=1 h.test");
  EXPECT_EQ(upload.request.body_mode, BodyMode::Binary);
  EXPECT_EQ(upload.request.body, "file.bin");
  EXPECT_EQ(upload.request.method, HttpMethod::Put);
  EXPECT_TRUE(upload.warnings.empty());

  const PastedRequest query = import("curl --url-query '+a=b c' --url-query 'd=e f' --url-query @q.txt h.test/p");
  EXPECT_EQ(query.request.url, "http://h.test/p?a=b c&d=e%20f");
  EXPECT_EQ(query.warnings, WarningList{"Query read from the file q.txt was not imported."});
}

// A body nested past the JSON bound is kept as written: JSON by its media type, text
// by its look.
TEST(CurlImportTest, BodiesNestedPastTheJsonBoundAreKeptAsWritten) {
  const std::string deep = std::string(20'000, '[') + std::string(20'000, ']');
  const PastedRequest json = import("curl --json '" + deep + "' h.test");
  EXPECT_EQ(json.request.body_mode, BodyMode::Raw);
  EXPECT_EQ(json.request.raw_language, RawBodyLanguage::Json);
  EXPECT_EQ(json.request.body, deep);
  const PastedRequest data = import("curl -d '" + deep + "' h.test");
  EXPECT_EQ(data.request.body_mode, BodyMode::Raw);
  EXPECT_EQ(data.request.raw_language, RawBodyLanguage::Text);
  EXPECT_EQ(data.request.body, deep);
}

// curl sends data under the form media type unless the command names one: a body that
// is not url-encoded rows gets that header row, and the raw language stays the guess.
TEST(CurlImportTest, DataWithoutContentTypeGoesAsAForm) {
  constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  struct Case {
    std::string_view line;
    BodyMode mode;
    Pairs headers;
    RawBodyLanguage language = RawBodyLanguage::Json;
  };
  const Case cases[] = {
      {"curl -d a=1 h.test", BodyMode::UrlEncoded, {}},
      {"curl -d data h.test", BodyMode::Raw, {{"Content-Type", std::string(kForm)}}, RawBodyLanguage::Text},
      {"curl -d ' with spaces ' h.test", BodyMode::Raw, {{"Content-Type", std::string(kForm)}}, RawBodyLanguage::Text},
      {"curl --data-raw @at@at@ h.test", BodyMode::Raw, {{"Content-Type", std::string(kForm)}}, RawBodyLanguage::Text},
      {"curl -d 123 h.test", BodyMode::Raw, {{"Content-Type", std::string(kForm)}}, RawBodyLanguage::Text},
      {"curl --data-ascii '{\"a\":1}' h.test", BodyMode::Raw, {{"Content-Type", std::string(kForm)}}},
      {"curl --data-urlencode 'a b' h.test", BodyMode::Raw, {{"Content-Type", std::string(kForm)}},
       RawBodyLanguage::Text},
      {"curl --data-binary '' h.test", BodyMode::None, {{"Content-Type", std::string(kForm)}}},
      {"curl -d @body.json h.test", BodyMode::Binary, {{"Content-Type", std::string(kForm)}}},
      {"curl -d x -H 'content-type: text/plain' h.test", BodyMode::Raw, {{"content-type", "text/plain"}},
       RawBodyLanguage::Text},
      {"curl --json '{}' h.test", BodyMode::Raw,
       {{"Content-Type", "application/json"}, {"Accept", "application/json"}}},
      {"curl -G -d x h.test", BodyMode::None, {}},
      {"curl -F a=1 -d x h.test", BodyMode::FormData, {}},
      {"curl -T f.bin -d x h.test", BodyMode::Binary, {}},
  };
  for (const auto& c : cases) {
    const PastedRequest p = import(c.line);
    EXPECT_EQ(p.request.body_mode, c.mode) << c.line;
    EXPECT_EQ(headers_of(p.request), c.headers) << c.line;
    if (c.mode == BodyMode::Raw) {
      EXPECT_EQ(p.request.raw_language, c.language) << c.line;
    }
  }
}

// The user name and password of the URL leave it and become what -u would give; -u,
// --oauth2-bearer and an Authorization header take their place, as in curl.
TEST(CurlImportTest, UrlCredentialsBecomeAuthentication) {
  struct Case {
    std::string_view line;
    std::string_view url;
    AuthType type;
    std::string_view user = {};
    std::string_view password = {};
    WarningList warnings = {};
  };
  const Case cases[] = {
      {"curl 'http://ann:s3cr%40t%20x@h.test/a?b=1'", "http://h.test/a?b=1", AuthType::Basic, "ann", "s3cr@t x"},
      {"curl ann@h.test/a", "http://h.test/a", AuthType::Basic, "ann", ""},
      {"curl 'http://a%3Ab:c:d@h.test'", "http://h.test", AuthType::Basic, "a:b", "c:d"},
      {"curl 'http://a@b:c@h.test/x@y'", "http://h.test/x@y", AuthType::Basic, "a@b", "c"},
      {"curl 'http://%FF:p@h.test'", "http://h.test", AuthType::Basic, "\xEF\xBF\xBD", "p"},
      {"curl http://:@h.test/", "http://h.test/", AuthType::Inherit},
      {"curl --digest http://a:b@h.test", "http://h.test", AuthType::Digest, "a", "b"},
      {"curl --aws-sigv4 aws:amz:r:s http://K:S@h.test", "http://h.test", AuthType::AwsSigV4},
      {"curl -u bob:pw http://a:b@h.test", "http://h.test", AuthType::Basic, "bob", "pw",
       {"The user name and password in the URL were left out: -u takes their place."}},
      {"curl -u : http://a:b@h.test", "http://h.test", AuthType::Inherit, "", "",
       {"The user name and password in the URL were left out: -u takes their place."}},
      {"curl --oauth2-bearer t http://a:b@h.test", "http://h.test", AuthType::Bearer, "", "",
       {"The user name and password in the URL were left out: --oauth2-bearer takes their place."}},
      {"curl -H 'Authorization: Bearer t' http://a:b@h.test", "http://h.test", AuthType::Bearer, "", "",
       {"The user name and password in the URL were left out: the Authorization header takes their place."}},
      {"curl --ntlm http://a:b@h.test", "http://h.test", AuthType::Inherit, "", "",
       {"--ntlm authentication is not supported; set up auth in the Auth tab."}},
      {"curl 'http://h.test/?to=a@b'", "http://h.test/?to=a@b", AuthType::Inherit},
  };
  for (const auto& c : cases) {
    const PastedRequest p = import(c.line);
    EXPECT_EQ(p.request.url, c.url) << c.line;
    EXPECT_EQ(p.request.auth.type, c.type) << c.line;
    const AuthConfig& auth = p.request.auth;
    if (c.type == AuthType::Basic) {
      EXPECT_EQ(auth.basic.username, c.user) << c.line;
      EXPECT_EQ(auth.basic.password, c.password) << c.line;
    } else if (c.type == AuthType::Digest) {
      EXPECT_EQ(auth.digest.username, c.user) << c.line;
      EXPECT_EQ(auth.digest.password, c.password) << c.line;
    } else if (c.type == AuthType::AwsSigV4) {
      EXPECT_EQ(auth.aws.access_key, "K") << c.line;
      EXPECT_EQ(auth.aws.secret_key, "S") << c.line;
    }
    EXPECT_EQ(p.warnings, c.warnings) << c.line;
  }
}

TEST(CurlImportTest, UrlsAndMethods) {
  const std::pair<std::string_view, std::string_view> urls[] = {
      {"curl example.test/api", "http://example.test/api"},
      {"curl localhost", "http://localhost"},
      {"curl '{{base}}/users'", "{{base}}/users"},
      {"curl -H 'X: 1' foo", "http://foo"},
  };
  for (const auto& [line, url] : urls) EXPECT_EQ(import(line).request.url, url) << line;
  EXPECT_EQ(import("curl a.test b.test a.test").warnings, WarningList{"Extra arguments were ignored: b.test."});
  const std::string many = "curl h.test " + std::string(130, 'x');
  EXPECT_EQ(import(many).warnings,
            WarningList{"Extra arguments were ignored: " + std::string(119, 'x') + "\xE2\x80\xA6."});

  struct MethodCase {
    std::string_view line;
    HttpMethod method;
    WarningList warnings = {};
  };
  const MethodCase methods[] = {
      {"curl -X purge h.test", HttpMethod::Get, {"The method PURGE is not supported; the request uses GET."}},
      {"curl -X purge -d x=1 h.test", HttpMethod::Post, {"The method PURGE is not supported; the request uses POST."}},
      {"curl -X ' post ' h.test", HttpMethod::Post},
      {"curl -I h.test", HttpMethod::Head},
      {"curl -I -X GET h.test", HttpMethod::Get},
      {"curl -G -d a=1 h.test", HttpMethod::Get},
      {"curl -I -d a=1 h.test", HttpMethod::Head},
      {"curl -T f h.test", HttpMethod::Put},
  };
  for (const auto& c : methods) {
    const PastedRequest p = import(c.line);
    EXPECT_EQ(p.request.method, c.method) << c.line;
    EXPECT_EQ(p.warnings, c.warnings) << c.line;
  }
  EXPECT_EQ(import("curl -I -d a=1 h.test").request.body_mode, BodyMode::UrlEncoded);
}

TEST(CurlImportTest, Authentication) {
  const PastedRequest alice = import("curl -u alice h.test");
  EXPECT_EQ(alice.request.auth.type, AuthType::Basic);
  EXPECT_EQ(alice.request.auth.basic.username, "alice");
  EXPECT_EQ(alice.warnings, WarningList{"curl would ask for the password: enter it in the Auth tab."});
  EXPECT_TRUE(import("curl -u alice: h.test").warnings.empty());
  EXPECT_EQ(import("curl -u : h.test").request.auth.type, AuthType::Inherit);
  const PastedRequest digest = import("curl --digest -u a:b:c h.test");
  EXPECT_EQ(digest.request.auth.type, AuthType::Digest);
  EXPECT_EQ(digest.request.auth.digest.password, "b:c");
  const PastedRequest ntlm = import("curl --ntlm -u a:b h.test");
  EXPECT_EQ(ntlm.request.auth.type, AuthType::Inherit);
  EXPECT_EQ(ntlm.warnings, WarningList{"--ntlm authentication is not supported; set up auth in the Auth tab."});
  EXPECT_TRUE(import("curl --ntlm h.test").warnings.empty());

  const PastedRequest aws = import(
      "curl --aws-sigv4 aws:amz:eu-west-1:s3 -u AKID:SECRET -H 'X-Amz-Security-Token: tok' -H 'X: 1' h.test");
  EXPECT_EQ(aws.request.auth.type, AuthType::AwsSigV4);
  EXPECT_EQ(aws.request.auth.aws.access_key, "AKID");
  EXPECT_EQ(aws.request.auth.aws.secret_key, "SECRET");
  EXPECT_EQ(aws.request.auth.aws.region, "eu-west-1");
  EXPECT_EQ(aws.request.auth.aws.service, "s3");
  EXPECT_EQ(aws.request.auth.aws.session_token, "tok");
  EXPECT_EQ(headers_of(aws.request), (Pairs{{"X", "1"}}));
  EXPECT_EQ(import("curl --aws-sigv4 aws:amz -u a:b h.test").request.auth.aws.region, "");

  const PastedRequest bearer = import("curl --oauth2-bearer tok -u alice h.test");
  EXPECT_EQ(bearer.request.auth.type, AuthType::Bearer);
  EXPECT_EQ(bearer.request.auth.bearer.token, "tok");
  EXPECT_TRUE(bearer.warnings.empty());
  // Authentication from -u wins over an Authorization header, which stays a header.
  const PastedRequest both = import("curl -u a:b -H 'Authorization: Bearer x' h.test");
  EXPECT_EQ(both.request.auth.type, AuthType::Basic);
  EXPECT_EQ(both.request.headers.size(), 1u);
}

TEST(CurlImportTest, NetworkAndLeftOverOptions) {
  const PastedRequest insecure = import("curl -k h.test");
  EXPECT_TRUE(insecure.request.network.allow_insecure_tls);
  EXPECT_FALSE(insecure.request.network_inherit);
  EXPECT_EQ(insecure.summary, "GET http://h.test \xC2\xB7 network: insecure TLS");
  EXPECT_TRUE(import("curl -L h.test").request.network_inherit);
  // --http2 negotiates (ALPN with a fallback over TLS, HTTP/1.1 over plain TCP); only
  // prior knowledge starts a plain connection in HTTP/2.
  const std::pair<std::string_view, HttpVersionPref> versions[] = {
      {"curl --http2 http://h.test", HttpVersionPref::Auto},
      {"curl --http2 https://h.test", HttpVersionPref::Auto},
      {"curl --http2-prior-knowledge http://h.test", HttpVersionPref::Http2},
      {"curl --http1.1 h.test", HttpVersionPref::Http1},
      {"curl -0 h.test", HttpVersionPref::Http1},
  };
  for (const auto& [line, version] : versions) {
    const PastedRequest p = import(line);
    EXPECT_EQ(p.request.network.http_version, version) << line;
    EXPECT_FALSE(p.request.network_inherit) << line;
  }
  EXPECT_EQ(import("curl --http3 --foo h.test").warnings,
            (WarningList{"Not imported (no equivalent in Corvanite): --http3.", "Unknown options were ignored: --foo."}));
  const PastedRequest proxy = import("curl -x proxy.test:3128 -U 'u:p' h.test");
  EXPECT_EQ(proxy.request.network.proxy_url, "http://u:p@proxy.test:3128");
  EXPECT_EQ(import("curl -x http://a@p.test -U u:p h.test").request.network.proxy_url, "http://a@p.test");
  const PastedRequest merged =
      import("curl --resolve h.test:80:1.2.3.4 --resolve h.test:443:1.2.3.4 --resolve h.test:443:5.6.7.8 h.test");
  ASSERT_EQ(merged.request.network.resolve_overrides.size(), 2u);
  EXPECT_EQ(merged.request.network.resolve_overrides[0].port, 0);
  EXPECT_EQ(merged.request.network.resolve_overrides[1].ip, "5.6.7.8");
  const PastedRequest pass = import("curl --pass secret --key k.pem h.test");
  EXPECT_EQ(pass.request.network.client_key_path, "k.pem");
  EXPECT_EQ(pass.warnings, WarningList{"The key passphrase (--pass) was not imported: enter it in the Network tab (it "
                                       "is kept in the OS keychain)."});
  EXPECT_EQ(pass.request.network.client_cert_passphrase, "");
}

}  // namespace
}  // namespace corvanite::importers
