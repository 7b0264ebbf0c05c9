// The request templates: the load client's default headers, Host, the two header maps,
// the request target and the three refusals, as one table of prepared requests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/client/load_request.h"

namespace corvanite {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

PreparedLoadRequest prepared(std::string method, std::string url, Headers headers = {},
                             std::optional<std::string> content_type = std::nullopt, std::string body = {}) {
  PreparedLoadRequest p;
  p.name = "r";
  p.method = std::move(method);
  p.url = std::move(url);
  p.headers = std::move(headers);
  p.content_type = std::move(content_type);
  p.body = std::make_shared<const std::string>(std::move(body));
  return p;
}

std::vector<std::string> values_of(const Headers& headers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      out.push_back(v);
    }
  }
  return out;
}

using Values = std::vector<std::string>;

struct TemplateCase {
  const char* what;
  PreparedLoadRequest request;
  std::uint16_t port;
  const char* header;     //!< a header name (lower case) to look at
  Values http1_values;    //!< its values over HTTP/1.1, in order
  Values http2_values;    //!< and over HTTP/2
};

TEST(LoadRequestTemplate, DefaultsHostAndBothHeaderMaps) {
  const std::vector<TemplateCase> cases = {
      {"own user agent kept alone", prepared("GET", "http://h/a", {{"User-Agent", "mine"}}), 80, "user-agent",
       {"mine"}, {"mine"}},
      {"default user agent", prepared("GET", "http://h/a"), 80, "user-agent", {"Corvanite-Load/0.1.0"},
       {"Corvanite-Load/0.1.0"}},
      {"own accept kept alone", prepared("GET", "http://h/a", {{"ACCEPT", "text/plain"}}), 80, "accept",
       {"text/plain"}, {"text/plain"}},
      {"default accept", prepared("GET", "http://h/a"), 80, "accept", {"*/*"}, {"*/*"}},
      {"empty body gets no content type", prepared("POST", "http://h/a", {}, "application/json"), 80,
       "content-type", {}, {}},
      {"body gets the prepared content type", prepared("POST", "http://h/a", {}, "application/json", "{}"), 80,
       "content-type", {"application/json"}, {"application/json"}},
      {"own content type wins", prepared("POST", "http://h/a", {{"Content-Type", "text/x"}}, "application/json", "{}"),
       80, "content-type", {"text/x"}, {"text/x"}},
      {"content type with a control character is left out",
       prepared("POST", "http://h/a", {}, std::string("a\x01z"), "{}"), 80, "content-type", {}, {}},
      {"repeated headers in order", prepared("GET", "http://h/a", {{"X-N", "1"}, {"x-n", "2"}}), 80, "x-n",
       {"1", "2"}, {"1", "2"}},
      {"own host over HTTP/1.1 only", prepared("GET", "http://h/a", {{"Host", "other"}}), 80, "host", {"other"}, {}},
      {"own connection over HTTP/1.1 only", prepared("GET", "http://h/a", {{"Connection", "close"}}), 80,
       "connection", {"close"}, {}},
      {"host with the named port", prepared("GET", "https://h:8443/a"), 8443, "host", {"h:8443"}, {}},
      {"bare host without a port", prepared("GET", "https://h/a"), 443, "host", {"h"}, {}},
      {"IPv6 host keeps its brackets", prepared("GET", "http://[::1]:81/"), 81, "host", {"[::1]:81"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PreparedLoadRequest copy = c.request;
    auto made = build_load_request(std::move(copy), 3, c.port);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(values_of(made->http1_headers, c.header), c.http1_values);
    EXPECT_EQ(values_of(made->http2_headers, c.header), c.http2_values);
    EXPECT_EQ(values_of(made->http2_head->headers, c.header), c.http2_values);
    EXPECT_EQ(made->endpoint, 3u);
    // The wire head carries the HTTP/1.1 map exactly.
    for (const auto& v : c.http1_values) EXPECT_NE(made->http1_head.find(": " + v + "\r\n"), std::string::npos) << v;
  }
}

TEST(LoadRequestTemplate, UrlAndRequestTarget) {
  struct Case {
    const char* url;
    const char* sent_url;
    const char* target;
  };
  const std::vector<Case> cases = {
      {"http://h/a/b?q=1#frag", "http://h/a/b?q=1", "/a/b?q=1"},
      {"http://h", "http://h/", "/"},
      {"http://h?x=1", "http://h/?x=1", "/?x=1"},
      {"https://h:8443/p", "https://h:8443/p", "/p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto made = build_load_request(prepared("GET", c.url), 0, 80);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->url, c.sent_url);
    EXPECT_EQ(made->request_target, c.target);
    EXPECT_EQ(made->http2_head->path, c.target);
    EXPECT_EQ(made->http1_head.substr(0, made->http1_head.find("\r\n")), std::string("GET ") + c.target + " HTTP/1.1");
  }
}

TEST(LoadRequestTemplate, MethodsAndFraming) {
  auto purge = build_load_request(prepared("PURGE", "http://h/"), 0, 80);
  ASSERT_TRUE(purge);
  EXPECT_EQ(purge->method, "PURGE");
  EXPECT_TRUE(purge->http1_head.starts_with("PURGE / HTTP/1.1\r\n"));

  auto post = build_load_request(prepared("POST", "http://h/", {}, "text/plain", "hello"), 0, 80);
  ASSERT_TRUE(post);
  EXPECT_NE(post->http1_head.find("Content-Length: 5\r\n"), std::string::npos) << post->http1_head;
  EXPECT_EQ(*post->body, "hello");
  EXPECT_EQ(post->http2_head->body, post->body) << "one body, shared";

  auto empty_post = build_load_request(prepared("POST", "http://h/"), 0, 80);
  ASSERT_TRUE(empty_post);
  EXPECT_NE(empty_post->http1_head.find("Content-Length: 0\r\n"), std::string::npos);

  auto get = build_load_request(prepared("GET", "http://h/"), 0, 80);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->http1_head.find("Content-Length"), std::string::npos);
  auto head = build_load_request(prepared("HEAD", "http://h/"), 0, 80);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->head_request);
}

TEST(LoadRequestTemplate, RefusalsQuoteWhatWasWrong) {
  struct Case {
    PreparedLoadRequest request;
    const char* error;
  };
  const std::vector<Case> cases = {
      {prepared("GE T", "http://h/"), "Invalid method 'GE T'"},
      {prepared("", "http://h/"), "Invalid method ''"},
      {prepared("GET", "http://h/a b"), nullptr},  // the URL parser encodes the space: no refusal
      {prepared("GET", "http://h/a\"b"), nullptr},
  };
  for (const auto& c : cases) {
    PreparedLoadRequest copy = c.request;
    auto made = build_load_request(std::move(copy), 0, 80);
    if (c.error) {
      ASSERT_FALSE(made) << c.request.method;
      EXPECT_EQ(made.error(), c.error);
    } else {
      EXPECT_TRUE(made) << made.error();
    }
  }
  auto no_host = build_load_request(prepared("GET", "not a url"), 0, 80);
  ASSERT_FALSE(no_host);
  EXPECT_EQ(no_host.error(), "Invalid Host header");
  // An unresolved variable in the query is sent as the literal text its warning names.
  auto unresolved = build_load_request(prepared("GET", "http://h/a?q={{id}}"), 0, 80);
  ASSERT_TRUE(unresolved) << unresolved.error();
  EXPECT_EQ(unresolved->request_target, "/a?q={{id}}");
  EXPECT_NE(unresolved->http1_head.find("GET /a?q={{id}} HTTP/1.1"), std::string::npos);

  struct TargetCase {
    const char* target;
    std::optional<std::string_view> problem;
  };
  const std::vector<TargetCase> targets = {
      {"/a?b", std::nullopt}, {"", "empty string"}, {"a", "path does not start with slash"},
      {"/a b", "invalid uri character"}, {"/\x7f", "invalid uri character"}, {"/{x}", "invalid uri character"},
      {"/a?q={{id}}", std::nullopt}, {"/a?x=|^`\\", std::nullopt}, {"/a?b c", "invalid uri character"},
      {"/a?q=\"", "invalid uri character"}, {"/a?q=#", "invalid uri character"},
  };
  for (const auto& t : targets) EXPECT_EQ(origin_form_problem(t.target), t.problem) << t.target;
  EXPECT_EQ(origin_form_problem("/" + std::string(70000, 'a')), "uri too long");
}

}  // namespace
}  // namespace corvanite
