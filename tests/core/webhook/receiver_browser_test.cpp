// A page on another loopback origin posting JSON with a custom header from Chromium: the
// browser's preflight and the POST are both captured, and the page reads the answer; with
// CORS off only the preflight arrives. The same page cannot read the receiver's listing
// of inboxes.

#include <fstream>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/webhook/inbox_commands.h"
#include "tests/core/proxy/proxy_peers.h"
#include "tests/support/page_server.h"
#include "tests/core/webhook/receiver_fixture.h"

namespace corvanite::testing {
namespace {

class WebhookBrowserTest : public ReceiverFixture {
 protected:
  //! What the page shows once its fetch has ended, as Chromium dumps the document.
  std::string page_after_fetch(std::uint16_t receiver_port) {
    return page_after(fmt::format(
        "fetch('http://127.0.0.1:{}/wh/default/from-page', {{method: 'POST',\n"
        "  headers: {{'Content-Type': 'application/json', 'X-Custom': 'page'}}, body: '{{\"type\":\"page.posted\"}}'}})",
        receiver_port));
  }

  //! What the page shows once the fetch `call` (a promise of a response) has ended.
  std::string page_after(const std::string& call) {
    const auto folder = dir.path() / "site";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "post.html") << fmt::format(
        "<!doctype html><body>waiting<script>\n"
        "{}\n"
        "  .then(r => r.text().then(t => {{ document.body.textContent = 'answer:' + r.status + ':' + t; }}))\n"
        "  .catch(e => {{ document.body.textContent = 'failed:' + e.name; }});\n"
        "</script></body>\n",
        call);
    const PageServer pages(folder);
    const auto profile = dir.path() / "profile";
    return shell_output(fmt::format(
        "timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir={} "
        "--virtual-time-budget=10000 --dump-dom http://127.0.0.1:{}/post.html 2>/dev/null",
        shell_quote(profile.string()), pages.port()));
  }

  std::vector<std::string> captured_methods(std::size_t count) {
    std::vector<std::string> methods;
    for (const auto& hit : announced_hits(count)) methods.push_back(hit["method"]);
    return methods;
  }
};

TEST_F(WebhookBrowserTest, APageOnAnotherOriginPostsThroughItsPreflight) {
  const std::uint16_t port = started_port();
  const std::string page = page_after_fetch(port);
  EXPECT_NE(page.find("answer:200:{\"received\": true}"), std::string::npos) << page;
  EXPECT_EQ(captured_methods(2), (std::vector<std::string>{"OPTIONS", "POST"}));
  const auto hits = announced_hits(2);
  EXPECT_EQ(hits[1]["event"], "page.posted");
  EXPECT_EQ(hits[1]["path"], "/from-page");
}

TEST_F(WebhookBrowserTest, WithoutCorsOnlyThePreflightArrives) {
  WebhookResponseTemplate closed = default_response_template();
  closed.cors = false;
  ASSERT_TRUE(webhook_update_inbox(*engine.webhook, "default", "", closed).has_value());
  const std::uint16_t port = started_port();
  const std::string page = page_after_fetch(port);
  EXPECT_NE(page.find("failed:TypeError"), std::string::npos) << page;
  EXPECT_EQ(captured_methods(1), std::vector<std::string>{"OPTIONS"});
  EXPECT_EQ(stored_hit_ids("default").size(), 1u);
}

TEST_F(WebhookBrowserTest, APageOnAnotherOriginCannotReadTheListOfInboxes) {
  const std::uint16_t port = started_port();
  for (const char* path : {"/", "/wh", "/wh/"}) {
    SCOPED_TRACE(path);
    const std::string page = page_after(fmt::format("fetch('http://127.0.0.1:{}{}')", port, path));
    EXPECT_NE(page.find("failed:TypeError"), std::string::npos) << page;
    EXPECT_EQ(page.find("default"), std::string::npos) << page;
  }
  // What the receiver refuses stays readable, and capture goes on as before.
  EXPECT_NE(page_after(fmt::format("fetch('http://127.0.0.1:{}/nope')", port)).find("answer:404:"), std::string::npos);
  EXPECT_NE(page_after_fetch(port).find("answer:200:"), std::string::npos);
}

}  // namespace
}  // namespace corvanite::testing
