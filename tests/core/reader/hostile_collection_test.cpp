// Broken collection files never crash a read: every prefix of each fixture, and many
// random edits of it, read to a record or to one error with a place.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/reader/collection_document.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using reader::DocumentFormat;

const fs::path kReaderData = fs::path(CORVANITE_SOURCE_DIR) / "tests/core/reader/data";

// Binary mode keeps the bytes as they are on disk, carriage returns included. A file that cannot
// be opened gives an empty string, not an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const char* const kYamlFixture =
    "id: req-1\n"
    "name: &n \"Get user\"\n"
    "method: !POST\n"
    "url: 'https://example.com/users/{{id}}'\n"
    "params:\n"
    "  - {key: page, value: 2, enabled: false}\n"
    "  - key: q\n"
    "    value: |\n"
    "      multi\n"
    "      line\n"
    "form_data: [{key: f, is_file: true}]\n"
    "disabled_json_paths: [/a, \"/b\"]\n"
    "network:\n"
    "  timeout_ms: 0x10\n"
    "  resolve_overrides:\n"
    "    - {host: h, ip: 1.2.3.4, port: 443}\n"
    "auth: &auth\n"
    "  type: oauth2\n"
    "  oauth2: {grant_type: !password, pkce_method: S256}\n"
    "websocket:\n"
    "  templates: [{name: *n, format: json}]\n"
    "  draft: >\n"
    "    folded\n"
    "extra: {<<: *auth, deep: [[[1]]]}\n";

const char* const kTomlFixture =
    "id = \"req-1\"\n"
    "name = \"Get user\"\n"
    "method = { POST = {} }\n"
    "url = 'https://example.com'\n"
    "params = [[\"p1\", \"page\", \"2\"], { key = \"q\", value = \"\"\"\nmulti\"\"\" }]\n"
    "disabled_json_paths = [\"/a\"]\n"
    "[network]\n"
    "timeout_ms = 16\n"
    "resolve_overrides = [{ host = \"h\", ip = \"1.2.3.4\", port = 443 }]\n"
    "[auth]\n"
    "type = \"oauth2\"\n"
    "oauth2.grant_type = \"password\"\n"
    "[websocket]\n"
    "draft = \"x\"\n"
    "sent_at = 1979-05-27T07:32:00Z\n"
    "[[websocket.templates]]\n"
    "name = \"t\"\n";

// Each text goes through both formats, so the YAML reader also meets TOML and the other way round.
// Success is accepted as well as failure. A failed ASSERT leaves only this helper, and the caller
// goes on to its next text.
void read_both_ways(const std::string& text) {
  for (auto format : {DocumentFormat::Yaml, DocumentFormat::Toml}) {
    auto r = reader::read_document<SampleDocument>(text, format);
    if (!r) {
      ASSERT_FALSE(r.error().message.empty());
      // Lines and columns count from 1, so a 0 here would mean an error without a place.
      ASSERT_GE(r.error().line, 1u);
      ASSERT_GE(r.error().column, 1u);
    }
  }
}

// The two texts above come first, then the files in whatever order the directory gives them.
std::vector<std::string> fixtures() {
  std::vector<std::string> out{kYamlFixture, kTomlFixture};
  for (const auto& entry : fs::directory_iterator(kReaderData / "toml")) out.push_back(read_text(entry.path()));
  return out;
}

// The tests below accept errors, so a fixture that no longer reads would still pass them while
// covering little. This one keeps both texts whole.
TEST(HostileCollectionFiles, FixturesReadWhole) {
  EXPECT_EQ(read_outcome(kYamlFixture, DocumentFormat::Yaml), "");
  EXPECT_EQ(read_outcome(kTomlFixture, DocumentFormat::Toml), "");
}

TEST(HostileCollectionFiles, EveryPrefixReadsOrFails) {
  for (const auto& text : fixtures()) {
    // Runs from the empty text up to and including the full one; a cut may fall inside a quoted
    // string or an escape.
    for (std::size_t n = 0; n <= text.size(); ++n) read_both_ways(text.substr(0, n));
  }
}

TEST(HostileCollectionFiles, RandomEditsReadOrFail) {
  // The last three bytes can land singly, which makes broken UTF-8.
  const std::string alphabet = "[]{}:,-&*!|>'\"#\n\r\t ~?%@`=.\\0x+e\xC3\xA9\xFF";
  // The fixed seed repeats the same edits on each run, as long as the fixtures and their order
  // stay the same.
  std::mt19937 rng(20261217);
  for (const auto& original : fixtures()) {
    for (int round = 0; round < 300; ++round) {
      std::string text = original;
      int edits = 1 + static_cast<int>(rng() % 4);
      // An erase can empty the text, and the modulo by its size would then divide by zero.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        std::size_t at = rng() % text.size();
        char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 3) {
          case 0: text[at] = c; break;
          case 1: text.insert(at, 1, c); break;
          // erase stops at the end of the text, so a count of 8 at the last byte removes one.
          default: text.erase(at, 1 + rng() % 8); break;
        }
      }
      read_both_ways(text);
    }
  }
}

}  // namespace
}  // namespace corvanite::testing
