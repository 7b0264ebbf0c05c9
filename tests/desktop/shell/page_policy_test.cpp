// The security headers of page answers: inline scripts allowed by the hash of their
// exact text only, no framing, and the same policy for every answer.

#include <gtest/gtest.h>

#include "desktop/shell/asset_table.h"
#include "desktop/shell/page_policy.h"

namespace corvanite::desktop {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PagePolicy, InlineScriptsAreHashedExternalOnesAreNot) {
  const std::string html =
      "<html><head><SCRIPT>alert(1)</SCRIPT><script type=\"module\" src=\"/assets/a.js\"></script>"
      "<script data-x=\"nosrc\">\n  let x = 1;\n</script></head></html>";
  EXPECT_EQ(inline_script_hashes(html),
            (std::vector<std::string>{"'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='",
                                      "'sha256-A2jmBYlPp/F4lo/1Kz8Dq7g9bhRinYgnzxYyprQnoCQ='"}));
  const std::string policy = content_security_policy(bytes_of(html), "text/html", "ws://127.0.0.1:9");
  EXPECT_EQ(policy,
            "default-src 'self'; script-src 'self' 'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI=' "
            "'sha256-A2jmBYlPp/F4lo/1Kz8Dq7g9bhRinYgnzxYyprQnoCQ='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' ws://127.0.0.1:9; "
            "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  // A script file is never scanned for "inline scripts".
  EXPECT_EQ(content_security_policy(bytes_of(html), "text/javascript").find("sha256"), std::string::npos);
}

// The built boot page's inline theme script is allowed, and nothing else inline.
TEST(PagePolicy, TheBootPagesInlineScriptIsInItsPolicy) {
  AssetTable table;
  const PageResponse page = answer_page_request(table, "/");
  const std::string html(page.body.begin(), page.body.end());
  const auto hashes = inline_script_hashes(html);
  ASSERT_EQ(hashes.size(), 1u);
  const auto headers = page_security_headers(page.body, page.content_type);
  ASSERT_EQ(headers[0].first, "Content-Security-Policy");
  EXPECT_NE(headers[0].second.find("script-src 'self' " + hashes[0] + ";"), std::string::npos) << headers[0].second;
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"X-Frame-Options", "DENY"}));
}

}  // namespace
}  // namespace corvanite::desktop
