// The HTTPie importer: its option table, method and URL forms, request items, body modes,
// authentication, network options and the warnings of what cannot be carried over.

#include <gtest/gtest.h>

#include "core/importers/httpie/httpie_import.h"
#include "tests/core/importers/paste_test_helpers.h"

namespace corvanite::importers {
namespace {

using test::Pairs;
using test::paste_error;
using test::paste_ok;
using test::rows_of;

TEST(HttpieImportTest, OptionTableHoldsEachOptionOnce) {
  const auto table = httpie_option_table();
  EXPECT_EQ(table.size(), 51u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      EXPECT_NE(table[i].long_name, table[j].long_name);
      if (table[i].short_name != 0) {
        EXPECT_NE(table[i].short_name, table[j].short_name);
      }
    }
  }
}

TEST(HttpieImportTest, MethodAndUrlForms) {
  const std::tuple<std::string_view, HttpMethod, std::string_view> cases[] = {
      {"http get localhost:8080", HttpMethod::Get, "http://localhost:8080"},
      {"https :3000/x", HttpMethod::Get, "https://localhost:3000/x"},
      {"xh :/x", HttpMethod::Get, "http://localhost/x"},
      {"xhs example.test", HttpMethod::Get, "https://example.test"},
      {"http --https example.test", HttpMethod::Get, "https://example.test"},
      {"http --default-scheme=https example.test", HttpMethod::Get, "https://example.test"},
      {"http --default-scheme=ftp example.test", HttpMethod::Get, "http://example.test"},
      {"http : a=1", HttpMethod::Post, "http://localhost:"},
      {"http {{base}} 'q==a b'", HttpMethod::Get, "{{base}}?q=a%20b"},
      {"http h.test/p q==1 r==2 '{{x}}==\xC3\xA9'", HttpMethod::Get, "http://h.test/p?q=1&r=2&%7B%7Bx%7D%7D=%C3%A9"},
      {"http --print=hb PATCH h.test", HttpMethod::Patch, "http://h.test"},
      {"/usr/bin/http --raw 'x' h.test", HttpMethod::Post, "http://h.test"},
  };
  for (const auto& [text, method, url] : cases) {
    const auto answer = paste_ok(text);
    EXPECT_EQ(answer.source, PasteSource::Httpie) << text;
    EXPECT_EQ(answer.source_label, "HTTPie") << text;
    EXPECT_EQ(answer.request.method, method) << text;
    EXPECT_EQ(answer.request.url, url) << text;
  }
  EXPECT_EQ(rows_of(paste_ok("http {{base}} 'q==a b'").request.params), (Pairs{{"q", "a%20b"}}));
  for (std::string_view text : {"http hello", "http 'a b.c'", "http", "xh GET ''"}) {
    auto answer = tokenize_pasted_command(text);
    ASSERT_TRUE(answer.has_value()) << text;
    EXPECT_FALSE(answer->has_value()) << text;
  }
  for (std::string_view text : {"http -v", "http DELETE", "https --print hb"}) {
    EXPECT_EQ(paste_error(text), "The HTTPie command has no URL.") << text;
  }
}

TEST(HttpieImportTest, ItemsAndBodies) {
  const auto json = paste_ok("http {{base}}/users name=Ann age:=31 'tags:=[1, 2]'");
  EXPECT_EQ(json.request.method, HttpMethod::Post);
  EXPECT_EQ(json.request.body_mode, BodyMode::Raw);
  EXPECT_EQ(json.request.raw_language, RawBodyLanguage::Json);
  EXPECT_EQ(json.request.body, "{\n  \"name\": \"Ann\",\n  \"age\": 31,\n  \"tags\": [\n    1,\n    2\n  ]\n}");
  EXPECT_TRUE(json.warnings.empty());

  const auto form = paste_ok("http -f {{base}}/users name=Ann age:=31");
  EXPECT_EQ(form.request.body_mode, BodyMode::UrlEncoded);
  EXPECT_EQ(rows_of(form.request.url_encoded), (Pairs{{"name", "Ann"}, {"age", "31"}}));
  EXPECT_EQ(form.warnings, std::vector<std::string>{"Raw JSON fields (:=) are sent as text in form mode."});

  const auto multipart = paste_ok("http -f {{base}}/users name=Ann age:=31 avatar@photo.png");
  ASSERT_EQ(multipart.request.body_mode, BodyMode::FormData);
  ASSERT_EQ(multipart.request.form_data.size(), 3u);
  EXPECT_EQ(multipart.request.form_data[1].key, "age");
  EXPECT_EQ(multipart.request.form_data[2].key, "avatar");
  EXPECT_EQ(multipart.request.form_data[2].value, "photo.png");
  EXPECT_TRUE(multipart.request.form_data[2].is_file);
  EXPECT_FALSE(multipart.request.form_data[0].is_file);
  EXPECT_EQ(paste_ok("http --multipart h.test").request.body_mode, BodyMode::FormData);
  EXPECT_EQ(paste_ok("http --form h.test").request.body_mode, BodyMode::UrlEncoded);

  const auto headers = paste_ok("http {{base}} 'X-Empty;' 'a\\:b:c' 'X-Sp: v ' foo");
  EXPECT_EQ(rows_of(headers.request.headers), (Pairs{{"X-Empty", ""}, {"a:b", "c"}, {"X-Sp", " v "}}));
  EXPECT_EQ(headers.warnings, std::vector<std::string>{"Unknown arguments were ignored: foo."});

  const auto odd = paste_ok("http --bogus h.test 'n:=nope' 'f=@a.txt' 'j:=@b.json' stray -Z");
  EXPECT_EQ(odd.request.body, "{\n  \"n\": \"nope\"\n}");
  EXPECT_EQ(odd.warnings, (std::vector<std::string>{
                              "n:=nope is not valid JSON; it was sent as a string.",
                              "The value of f is read from the file a.txt and was not imported.",
                              "The value of j is read from the file b.json and was not imported.",
                              "Unknown arguments were ignored: --bogus, -Z, stray.",
                          }));

  const auto raw = paste_ok("http --raw 'a=1&b=2' h.test x=1 'Content-Type:text/plain'");
  EXPECT_EQ(raw.request.body_mode, BodyMode::Raw);
  EXPECT_EQ(raw.request.raw_language, RawBodyLanguage::Text);
  EXPECT_EQ(raw.request.body, "a=1&b=2");
}

TEST(HttpieImportTest, AuthenticationAndNetwork) {
  const auto basic = paste_ok("http -a ann {{base}}");
  EXPECT_EQ(basic.request.auth.type, AuthType::Basic);
  EXPECT_EQ(basic.request.auth.basic.username, "ann");
  EXPECT_EQ(basic.request.auth.basic.password, "");
  EXPECT_EQ(basic.warnings, std::vector<std::string>{"HTTPie would ask for the password: enter it in the Auth tab."});
  const auto digest = paste_ok("http --auth-type=Digest -a u:p:q {{base}}").request;
  EXPECT_EQ(digest.auth.type, AuthType::Digest);
  EXPECT_EQ(digest.auth.digest.username, "u");
  EXPECT_EQ(digest.auth.digest.password, "p:q");
  const auto bearer = paste_ok("http --bearer ' t0k ' {{base}}").request;
  EXPECT_EQ(bearer.auth.type, AuthType::Bearer);
  EXPECT_EQ(bearer.auth.bearer.token, " t0k ");

  const auto header = paste_ok("http {{base}} 'Authorization: Bearer abc'").request;
  EXPECT_EQ(header.auth.type, AuthType::Bearer);
  EXPECT_EQ(header.auth.bearer.token, "abc");
  EXPECT_TRUE(header.headers.empty());
  const auto both = paste_ok("http -a u:p {{base}} 'Authorization: Bearer abc'").request;
  EXPECT_EQ(both.auth.type, AuthType::Basic);
  EXPECT_EQ(rows_of(both.headers), (Pairs{{"Authorization", " Bearer abc"}}));

  EXPECT_TRUE(paste_ok("http --verify=no h.test").request.network.allow_insecure_tls);
  EXPECT_FALSE(paste_ok("http --verify=no h.test").request.network_inherit);
  EXPECT_FALSE(paste_ok("http --verify=YES h.test").request.network_inherit);
  EXPECT_EQ(paste_ok("http --verify=/etc/ca.pem h.test").request.network.ca_bundle_path, "/etc/ca.pem");
  EXPECT_EQ(paste_ok("http --timeout=2.5 h.test").request.network.timeout_ms, 2500u);
  EXPECT_EQ(paste_ok("http --max-redirects=+7 h.test").request.network.max_redirects, 7u);
  EXPECT_TRUE(paste_ok("http --max-redirects=x h.test").request.network_inherit);
  const auto cert = paste_ok("http --cert=c.pem --cert-key k.pem h.test --cert-key-pass").request;
  EXPECT_EQ(cert.network.client_cert_path, "c.pem");
  EXPECT_EQ(cert.network.client_key_path, "k.pem");
  EXPECT_FALSE(cert.network_inherit);

  const auto soon = paste_ok("http --timeout=soon --print=hb h.test");
  EXPECT_TRUE(soon.request.network_inherit);
  EXPECT_EQ(soon.warnings, std::vector<std::string>{"--timeout soon is not a number of seconds and was ignored."});

  const auto socks = paste_ok("http --proxy=http:socks5://127.0.0.1:1080 h.test").request;
  EXPECT_EQ(socks.network.proxy_mode, ProxyMode::Socks5);
  EXPECT_EQ(socks.network.proxy_url, "socks5://127.0.0.1:1080");
  const auto ftp = paste_ok("http --proxy=ftp://x h.test");
  EXPECT_FALSE(ftp.request.network_inherit);
  EXPECT_EQ(ftp.warnings, std::vector<std::string>{"The proxy ftp://x is not supported (HTTP and SOCKS5 only)."});

  const auto left_out = paste_ok("http --session=s1 --session-read-only ro.json h.test --cert-key-pass");
  EXPECT_EQ(left_out.warnings,
            (std::vector<std::string>{
                "Headers and cookies of the HTTPie session s1 were not imported.",
                "Headers and cookies of the HTTPie session ro.json were not imported.",
                "The key passphrase was not imported: enter it in the Network tab (it is kept in the OS keychain).",
            }));
}

// A user name and password in the URL become Basic authentication as HTTPie sends them
// (not percent-decoded); -a takes their place. --raw without a Content-Type item goes
// under the mode's media type, which a header row names.
TEST(HttpieImportTest, UrlCredentialsAndRawBodyTypes) {
  const auto url = paste_ok("http 'http://ann:p%40w@h.test/a'");
  EXPECT_EQ(url.request.url, "http://h.test/a");
  EXPECT_EQ(url.request.auth.type, AuthType::Basic);
  EXPECT_EQ(url.request.auth.basic.username, "ann");
  EXPECT_EQ(url.request.auth.basic.password, "p%40w");
  EXPECT_TRUE(url.warnings.empty());
  const auto both = paste_ok("http -a bob:pw http://ann:x@h.test");
  EXPECT_EQ(both.request.auth.basic.username, "bob");
  EXPECT_EQ(both.warnings,
            std::vector<std::string>{"The user name and password in the URL were left out: -a takes their place."});

  struct Case {
    std::string_view line;
    BodyMode mode;
    Pairs headers;
  };
  const Case cases[] = {
      {"http --raw 'plain text' h.test", BodyMode::Raw, {{"Content-Type", "application/json"}}},
      {"http --raw 'a=1' h.test", BodyMode::Raw, {{"Content-Type", "application/json"}}},
      {"http -f --raw 'a=1' h.test", BodyMode::UrlEncoded,
       {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}},
      {"http --raw 'a=1' h.test Content-Type:text/csv", BodyMode::Raw, {{"Content-Type", "text/csv"}}},
  };
  for (const auto& c : cases) {
    const auto request = paste_ok(c.line).request;
    EXPECT_EQ(request.body_mode, c.mode) << c.line;
    EXPECT_EQ(rows_of(request.headers), c.headers) << c.line;
  }
}

}  // namespace
}  // namespace corvanite::importers
