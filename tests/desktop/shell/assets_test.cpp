// The embedded interface: exact-path lookup, page-request fallbacks, content types.

#include <gtest/gtest.h>

#include "desktop/bridge/permissions.h"
#include "desktop/shell/asset_table.h"

namespace corvanite::desktop {
namespace {

// Copies byte for byte with no decoding, so comparing two results compares the raw files, zero
// bytes included.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A default-constructed table serves the embedded bundle. Its lookup knows nothing of page
// fallbacks: the key must match in full, leading slash and letter case included, or the result is
// empty.
TEST(AssetTableTest, EmbeddedBundleHasBootPageAndLogo) {
  AssetTable table;
  auto index = table.lookup("/index.html");
  ASSERT_TRUE(index);
  const auto page = text_of(*index);
  EXPECT_NE(page.find("id=\"boot-splash\""), std::string::npos);
  EXPECT_NE(page.find("corvanite.theme"), std::string::npos);
  EXPECT_NE(page.find("#121212"), std::string::npos);
  EXPECT_TRUE(table.lookup("/logo.svg"));
  EXPECT_FALSE(table.lookup("/Index.html"));  // exact, case included
  EXPECT_FALSE(table.lookup("index.html"));
  bool has_script = false;
  // The script's file name is not fixed here; one .js entry anywhere under /assets/ is enough.
  for (const auto& e : table.entries()) has_script = has_script || (e.path.starts_with("/assets/") && e.path.ends_with(".js"));
  EXPECT_TRUE(has_script);
}

// A stream that cannot be unpacked gives the same empty result as an absent path, so callers
// handle one kind of failure. The entry is built from a pointer and a length, so the array must
// stay alive as long as the table is used.
TEST(AssetTableTest, CorruptStreamCountsAsMissing) {
  static const unsigned char garbage[] = {0x12, 0x34, 0x56};
  const AssetEntry entries[] = {{"/x.js", garbage, sizeof garbage}};
  AssetTable table(entries);
  EXPECT_FALSE(table.lookup("/x.js"));
  auto answer = answer_page_request(table, "/x.js");
  EXPECT_EQ(answer.status, 500);  // no boot page in this table: nothing answers
  EXPECT_EQ(answer.content_type, "text/plain");
}

// A path that names no asset is answered with the boot page and status 200, not 404; that holds
// even for a missing script, which comes back as text/html. The logo rows show the path being
// cleaned before lookup: %2e decodes to a dot, and a leading /../ cannot climb above the root, so
// both end at /logo.svg.
TEST(PageRequestTest, PathsAndFallbacks) {
  AssetTable table;
  const auto boot = text_of(*table.lookup("/index.html"));
  struct Case {
    std::string request;
    std::string content_type;
    bool boot_page;
  };
  const Case cases[] = {
      {"/", "text/html", true},
      {"", "text/html", true},
      {"/flows", "text/html", true},
      {"/flows/", "text/html", true},
      {"/Index.html", "text/html", true},
      {"/index", "text/html", true},
      {"/index.html?x=1#y", "text/html", true},
      {"/assets/missing.js", "text/html", true},
      {"/logo.svg", "image/svg+xml", false},
      {"/logo%2esvg", "image/svg+xml", false},
      {"/../logo.svg", "image/svg+xml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto answer = answer_page_request(table, c.request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, c.content_type);
    // Checked in both directions: the logo rows must differ from the boot page, so a fallback
    // cannot pass for the asset.
    EXPECT_EQ(text_of(answer.body) == boot, c.boot_page);
  }
  for (const auto& e : table.entries()) {
    if (e.path.ends_with(".js")) {
      EXPECT_EQ(answer_page_request(table, e.path).content_type, "text/javascript");
    }
    if (e.path.ends_with(".css")) {
      EXPECT_EQ(answer_page_request(table, e.path).content_type, "text/css");
    }
  }
}

// The query or fragment is cut first, then a trailing slash goes: "/a/b/?q" becomes "/a/b/" and
// then "/a/b". What is left of "/#frag" is the bare root, which maps to /index.html. A lone byte
// FF is not valid UTF-8, so it turns into the replacement character, the three bytes EF BF BD.
// Doubled slashes collapse into one.
TEST(PageRequestTest, TablePathNormalisation) {
  EXPECT_EQ(page_request_table_path("/a/b/?q"), "/a/b");
  EXPECT_EQ(page_request_table_path("/a%20b"), "/a b");
  EXPECT_EQ(page_request_table_path("/%ff"), "/\xEF\xBF\xBD");
  EXPECT_EQ(page_request_table_path("/#frag"), "/index.html");
  EXPECT_EQ(page_request_table_path("//a//b"), "/a/b");
}

// A recognised signature outranks the extension, so PNG bytes under a .js name are image/png, and
// a doctype is found even after leading spaces. The exception is .svg, which stays image/svg+xml
// although its body opens like HTML. Without a signature or a known extension the answer is
// text/html, even for plain words.
TEST(ContentTypeTest, SignatureThenExtension) {
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  struct Case {
    std::string path;
    std::string body;
    std::string type;
  };
  const Case cases[] = {
      {"/a.js", "console.log(1)", "text/javascript"},
      {"/a.mjs", "x", "text/javascript"},
      {"/a.css", "body{}", "text/css"},
      {"/a.json", "{}", "application/json"},
      {"/a.txt", "hello", "text/plain"},
      {"/a.ico", "xx", "image/vnd.microsoft.icon"},
      {"/a.png", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/a.js", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/a.svg", "<!doctype html><p>", "image/svg+xml"},
      {"/a.js", "  <!DOCTYPE html>\n<html>", "text/html"},
      {"/noext", "plain words", "text/html"},
      {"/a.unknownext", "plain words", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_content_type(c.path, bytes(c.body)), c.type) << c.path;
}

// Both the key and the window label must match exactly: "main2" gains nothing from starting with
// "main", and a capital letter or a trailing space in the key is refused. Keys within one plugin
// are granted separately, so reading the window title is allowed while setting it is not.
TEST(PermissionSetTest, MainWindowGrants) {
  // The total is pinned, so adding or dropping a permission key fails here until this number
  // changes too.
  EXPECT_EQ(permission_key_count(), 122u);  // no file-access keys: nothing would answer them
  struct Case {
    std::string_view key;
    std::string_view window;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:clipboard-manager|write_text", "main", false},
      {"plugin:window|title", "main", true},
      {"plugin:window|set_title", "main", false},
      {"plugin:window|show", "main", false},
      {"plugin:dialog|open", "main", true},
      {"plugin:dialog|open", "main2", false},
      {"plugin:dialog|open", "settings", false},
      {"plugin:fs|read_text_file", "main", false},
      {"plugin:fs|write_text_file", "main", false},
      {"plugin:fs|mkdir", "main", false},
      {"plugin:fs|read_dir", "main", false},
      {"plugin:fs|exists", "main", false},
      {"plugin:shell|open", "main", true},
      {"plugin:shell|execute", "main", false},
      {"plugin:updater|check", "main", true},
      {"plugin:notification|notify", "main", true},
      {"plugin:window-state|filename", "main", true},
      {"plugin:fs|read_text_file_lines_next", "main", false},
      {"plugin:Shell|open", "main", false},
      {"plugin:shell|open ", "main", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin_call_allowed(c.key, c.window), c.allowed) << c.key << " " << c.window;
}

}  // namespace
}  // namespace corvanite::desktop
