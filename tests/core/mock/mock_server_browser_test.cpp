// A page on another loopback origin fetching from a mock server in headless Chromium with
// a custom header: with CORS on, the browser's preflight is answered and the page reads
// the route's answer; with CORS off the browser refuses the answer.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "tests/core/mock/mock_server_fixture.h"
#include "tests/support/page_server.h"

namespace corvanite {
namespace {

using testing::shell_output;
using testing::shell_quote;

class MockServerBrowser : public testing::MockServerFixture {
 protected:
  //! What the page shows once its fetch has ended, as Chromium dumps the document.
  std::string page_after_fetch(std::uint16_t mock_port) {
    const auto folder = dir.path() / "site";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "fetch.html") << fmt::format(
        "<!doctype html><body>waiting<script>\n"
        "fetch('http://127.0.0.1:{}/users/7', {{headers: {{'X-Custom': 'page'}}}})\n"
        "  .then(r => r.text().then(t => {{ document.body.textContent = 'answer:' + r.status + ':' + t; }}))\n"
        "  .catch(e => {{ document.body.textContent = 'failed:' + e.name; }});\n"
        "</script></body>\n",
        mock_port);
    const testing::PageServer pages(folder);
    const auto profile = dir.path() / "profile";
    return shell_output(fmt::format(
        "timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir={} "
        "--virtual-time-budget=10000 --dump-dom http://127.0.0.1:{}/fetch.html 2>/dev/null",
        shell_quote(profile.string()), pages.port()));
  }
};

TEST_F(MockServerBrowser, CorsOnLetsThePageReadTheAnswerAndOffRefusesIt) {
  struct Case {
    bool cors;
    std::string shown;
  };
  const Case cases[] = {{true, R"(answer:200:{"id":"7"})"}, {false, "failed:TypeError"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cors);
    auto server = serve({testing::mock_test_route("GET", "/users/:id", R"({"id":"{{request.path.id}}"})")}, c.cors, 0,
                        c.cors ? "ms-00000000c1" : "ms-00000000c0");
    const std::string page = page_after_fetch(port_of(*server));
    EXPECT_NE(page.find(c.shown), std::string::npos) << page;
    stop(*server);
  }
  // The preflight with the custom header was answered (and logged) for the CORS-on server.
  bool preflight = false;
  for (const auto& row : rows()) preflight |= row.note == std::optional<std::string>("CORS preflight");
  EXPECT_TRUE(preflight);
}

}  // namespace
}  // namespace corvanite
