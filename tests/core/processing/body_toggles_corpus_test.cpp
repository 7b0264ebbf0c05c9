// The body toggles on real bodies nobody here wrote (shared/corpus): every site of every
// body is stripped on its own, and tools that parse fully say what must remain: jq for
// JSON, python3-yaml for YAML, xmlstarlet and xmllint for XML. The HTML body's sites are
// also kept as a golden file that the editor's scanner test reads.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/processing/body_toggles/json_toggles.h"
#include "core/processing/body_toggles/markup_toggles.h"
#include "core/processing/body_toggles/strip_disabled_paths.h"
#include "core/processing/body_toggles/yaml_toggles.h"
#include "tests/support/temp_dir.h"

namespace corvanite::body_toggles {
namespace {

namespace fs = std::filesystem;

// The corpus is looked up beside the source folder, not inside it, so a checkout may lack it.
// CORVANITE_SOURCE_DIR must not end in a slash: parent_path() would then take off the slash alone
// and the corpus would be sought one level too deep.
const fs::path kSource(CORVANITE_SOURCE_DIR);
const fs::path kCorpus = kSource.parent_path() / "shared/corpus";
const fs::path kHtmlSites = kSource / "tests/fixtures/body_toggles/har_html_sites.json";

// Binary mode keeps every byte, since the sites are byte offsets into this text. A file that
// cannot be opened reads as an empty string, with no error here.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

//! Templates read as 0, so that a full parser can load the text.
std::string templates_as_zero(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t open = text.find("{{", i);
    // With no opening braces, close becomes npos too, so the one test below covers both plain text
    // and a template that is never closed; either way the rest is copied unchanged. For {"a":
    // {{x}}} the braces open at 6 and close at 9, the scan goes on at 11, and the text becomes
    // {"a": 0}.
    const std::size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    out += '0';
    i = close + 2;
  }
  return out;
}

// Walks the whole document, since folders in a collection nest to any depth. The children of an
// object whose body was taken are still visited.
void collect_raw_bodies(const nlohmann::json& node, std::vector<std::pair<std::string, std::string>>& out) {
  if (node.is_object()) {
    // A body may be null or a string, and value() throws on anything but an object, so is_object()
    // has to come first.
    if (auto body = node.find("body"); body != node.end() && body->is_object() && body->value("mode", "") == "raw" &&
                                       body->contains("raw") && (*body)["raw"].is_string()) {
      // A body with no language set gets an empty one, which neither the JSON nor the XML test
      // picks up.
      const auto language = body->value("/options/raw/language"_json_pointer, std::string());
      out.emplace_back(language, (*body)["raw"].get<std::string>());
    }
    for (const auto& [key, value] : node.items()) collect_raw_bodies(value, out);
  } else if (node.is_array()) {
    for (const auto& value : node) collect_raw_bodies(value, out);
  }
}

//! Raw bodies of the Postman collections by their language.
std::vector<std::pair<std::string, std::string>> postman_bodies() {
  std::vector<std::pair<std::string, std::string>> bodies;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus / "postman/collections")) {
    if (entry.path().extension() != ".json") continue;
    // A file that does not parse gives a discarded value instead of an exception and is passed
    // over; the tests' minimum counts catch a corpus that was mostly lost this way.
    auto doc = nlohmann::json::parse(read_text(entry.path()), nullptr, false);
    if (!doc.is_discarded()) collect_raw_bodies(doc, bodies);
  }
  return bodies;
}

// Each line the oracle prints falls into exactly one of the three, so their sum can be checked
// against the number of records written.
struct Verdicts {
  std::size_t ok = 0;
  std::size_t skipped = 0;
  std::vector<std::string> failures;
};

//! Runs the oracle over the records file and tallies its answers.
Verdicts run_oracle(const char* kind, const fs::path& records) {
  const fs::path script = kSource / "tests/core/processing/body_toggles_oracle.py";
  const std::string command = "python3 '" + script.string() + "' " + kind + " '" + records.string() + "'";
  Verdicts verdicts;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    verdicts.failures.push_back("cannot run " + command);
    return verdicts;
  }
  std::string line;
  // c is an int so that EOF stays apart from the byte 0xFF. An answer counts only once its newline
  // arrives; an unfinished last line would leave the tally short.
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (line == "ok") ++verdicts.ok;
    else if (line.starts_with("skip")) ++verdicts.skipped;
    else verdicts.failures.push_back(line);
    line.clear();
  }
  // A script that dies halfway is a failure even if every line it printed was ok.
  if (pclose(pipe) != 0) verdicts.failures.push_back(command + " failed");
  return verdicts;
}

// Each test first calls add_records for its texts, which appends to one records file, and then
// expect_oracle_agrees once, which closes that file and hands it to the oracle. No record can be
// added after that.
class BodyTogglesCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  }

  //! One record per site: the body, the body stripped of that site alone, the path.
  void add_records(const std::string& text, ToggleLanguage language, const std::vector<ToggleSite>& sites,
                   bool zero_templates) {
    // Every site is stripped from the full original text, never from an earlier result, so
    // positions in paths such as /0 keep their meaning.
    for (const auto& site : sites) {
      const std::vector<std::string> paths{site.path};
      auto stripped = strip_disabled_paths(text, language, paths);
      // A failed assertion leaves only this function; the calling test goes on with its next text.
      ASSERT_TRUE(stripped) << stripped.error().message;
      nlohmann::json record{{"original", zero_templates ? templates_as_zero(text) : text},
                            {"result", zero_templates ? templates_as_zero(*stripped) : *stripped},
                            {"path", site.path}};
      // dump() escapes line breaks inside strings, which keeps one record to one line. Bytes that
      // are not UTF-8 become the replacement character, where the default handler would throw.
      records_ << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
      ++count_;
    }
  }

  void expect_oracle_agrees(const char* kind, std::size_t at_least) {
    // The stream must be flushed to disk before another process reads the file.
    records_.close();
    const Verdicts verdicts = run_oracle(kind, dir_ / "records.jsonl");
    std::printf("%s: %zu sites, %zu agree with the oracle, %zu skipped\n", kind, count_, verdicts.ok, verdicts.skipped);
    // Skipped records do not count towards the minimum, so an oracle that skips everything cannot
    // pass.
    EXPECT_GE(verdicts.ok, at_least);
    EXPECT_EQ(verdicts.ok + verdicts.skipped + verdicts.failures.size(), count_);
    for (std::size_t i = 0; i < verdicts.failures.size() && i < 10; ++i) ADD_FAILURE() << verdicts.failures[i];
    EXPECT_TRUE(verdicts.failures.empty()) << verdicts.failures.size() << " disagreements";
  }

  // Must stay declared before records_: members are built in this order and the stream opens its
  // file inside this folder.
  testing::TempDir dir_;
  std::ofstream records_{dir_ / "records.jsonl"};
  std::size_t count_ = 0;
};

// Stripping works on the body with its templates in place; only the copies for jq have them
// zeroed, in both the original and the result. Bodies the scanner refuses are counted and printed,
// not failed.
TEST_F(BodyTogglesCorpus, PostmanJsonBodiesMatchJqDelpaths) {
  std::size_t bodies = 0;
  std::size_t refused = 0;
  for (const auto& [language, body] : postman_bodies()) {
    if (language != "json") continue;
    ++bodies;
    auto sites = json_toggle_sites(body);
    if (!sites) {
      ++refused;
      continue;
    }
    add_records(body, ToggleLanguage::Json, *sites, true);
  }
  std::printf("json: %zu bodies, %zu refused by the scanner\n", bodies, refused);
  EXPECT_GT(bodies, 200u);
  expect_oracle_agrees("json", 1000);
}

TEST_F(BodyTogglesCorpus, OpenApiYamlDocumentsLoseExactlyTheKey) {
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus / "openapi")) {
    const auto ext = entry.path().extension();
    if (ext != ".yaml" && ext != ".yml") continue;
    const std::string text = read_text(entry.path());
    add_records(text, ToggleLanguage::Yaml, yaml_toggle_sites(text), false);
  }
  expect_oracle_agrees("yaml", 500);
}

TEST_F(BodyTogglesCorpus, PostmanXmlBodiesMatchXmlstarletDelete) {
  std::size_t bodies = 0;
  for (const auto& [language, body] : postman_bodies()) {
    if (language != "xml") continue;
    ++bodies;
    add_records(body, ToggleLanguage::Xml, scan_markup_elements(body, MarkupMode::Xml), false);
  }
  // An exact count, tied to the present corpus: adding or removing a collection with an XML body
  // means changing it.
  EXPECT_EQ(bodies, 16u);
  expect_oracle_agrees("xml", 30);
}

// Needs no outside tool: the expected text is cut from the body by each site's own range and
// compared byte for byte.
TEST_F(BodyTogglesCorpus, HarHtmlBodyLosesExactlyEachElementsRange) {
  const auto har = nlohmann::json::parse(read_text(kCorpus / "har/har-to-openapi__html.har"));
  std::string html;
  for (const auto& entry : har["log"]["entries"]) {
    const auto& content = entry["response"]["content"];
    // When several responses are HTML, the last one is used.
    if (content.value("mimeType", "").find("html") != std::string::npos) html = content.value("text", "");
  }
  ASSERT_FALSE(html.empty());
  const auto sites = scan_markup_elements(html, MarkupMode::Html);
  ASSERT_GT(sites.size(), 20u);
  nlohmann::json golden = nlohmann::json::array();
  for (const auto& site : sites) {
    golden.push_back({site.path, site.start, site.end});
    auto stripped = strip_disabled_paths(html, ToggleLanguage::Html, std::vector<std::string>{site.path});
    ASSERT_TRUE(stripped);
    // The element's range, widened to its whole lines when it stands alone on them.
    std::size_t from = site.start;
    std::size_t to = site.end;
    // The search starts one byte before the element, so a newline right in front of it is found.
    // At offset 0 there is nothing before, and the line start is simply 0.
    const std::size_t line_start = html.rfind('\n', from == 0 ? 0 : from - 1);
    const std::size_t ls = from == 0 || line_start == std::string::npos ? 0 : line_start + 1;
    const std::size_t le = html.find('\n', to);
    // In "  <p>x</p>\n" the element spans 2 to 10 with only blanks around it, so the cut widens to
    // 0 to 11 and takes the newline along. In "<i>a</i><b>c</b>" the second element has text
    // before it on its line and keeps its own range.
    const bool alone = html.find_first_not_of(" \t", ls) >= from &&
                       html.find_first_not_of(" \t\r", to) >= (le == std::string::npos ? html.size() : le);
    if (alone) {
      from = ls;
      to = le == std::string::npos ? html.size() : le + 1;
    }
    EXPECT_EQ(*stripped, html.substr(0, from) + html.substr(to)) << site.path;
  }
  // The editor's scanner test compares its sites with these.
  if (std::getenv("CORVANITE_UPDATE_FIXTURES")) std::ofstream(kHtmlSites) << golden.dump(1) << "\n";
  // A missing or broken golden file parses to a discarded value, which equals nothing, so the hint
  // below is printed instead of an exception.
  EXPECT_EQ(nlohmann::json::parse(read_text(kHtmlSites), nullptr, false), golden)
      << "run with CORVANITE_UPDATE_FIXTURES=1 to rewrite " << kHtmlSites;
}

}  // namespace
}  // namespace corvanite::body_toggles
