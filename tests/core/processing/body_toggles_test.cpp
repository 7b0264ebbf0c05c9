// The body toggles over the shared table of cases (the editor's site scanners read the
// same file), then the rules that need more than one text.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/processing/body_toggles/json_toggles.h"
#include "core/processing/body_toggles/markup_toggles.h"
#include "core/processing/body_toggles/strip_disabled_paths.h"
#include "core/processing/body_toggles/yaml_toggles.h"
#include "core/reader/record_reader.h"

namespace corvanite::body_toggles {
namespace {

const std::filesystem::path kCases =
    std::filesystem::path(CORVANITE_SOURCE_DIR) / "tests/fixtures/body_toggles/cases.json";

// A missing or malformed file makes parse() throw, which fails the test that asked for the cases.
nlohmann::json load_cases() {
  std::ifstream in(kCases);
  return nlohmann::json::parse(in)["cases"];
}

ToggleLanguage language_of(const std::string& name) {
  // The position of the name in the enum's description is cast straight to the enum, so the
  // described names must stand in the order of the enumerators.
  return static_cast<ToggleLanguage>(reader::variant_position(describe_enum(reader::tag<ToggleLanguage>{}), name).value());
}

//! The sites the engine finds; none when the JSON scanner refuses the text.
std::vector<ToggleSite> engine_sites(std::string_view text, ToggleLanguage language) {
  switch (language) {
    case ToggleLanguage::Json: return json_toggle_sites(text).value_or(std::vector<ToggleSite>{});
    case ToggleLanguage::Yaml: return yaml_toggle_sites(text);
    case ToggleLanguage::Xml: return scan_markup_elements(text, MarkupMode::Xml);
    case ToggleLanguage::Html: return scan_markup_elements(text, MarkupMode::Html);
  }
  return {};
}

// All paths of one set are stripped in a single call, so the table also covers how several
// removals in one text affect each other.
TEST(BodyToggleCases, StripsEveryPathSetOfTheSharedTable) {
  const auto cases = load_cases();
  // Guards against an empty table, over which the loop would pass without checking anything.
  ASSERT_GT(cases.size(), 40u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::string text = c["text"];
    const ToggleLanguage language = language_of(c["language"]);
    for (const auto& strip : c["strips"]) {
      const auto paths = strip["paths"].get<std::vector<std::string>>();
      SCOPED_TRACE(strip["paths"].dump());
      auto result = strip_disabled_paths(text, language, paths);
      // A strip entry carries either an error, compared as the whole message, or a result,
      // compared byte for byte.
      if (strip.contains("error")) {
        ASSERT_FALSE(result) << *result;
        EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
        EXPECT_EQ(result.error().message, strip["error"].get<std::string>());
      } else {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, strip["result"].get<std::string>());
      }
    }
  }
}

TEST(BodyToggleCases, SitesAreTheTablesSites) {
  for (const auto& c : load_cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::string text = c["text"];
    const auto sites = engine_sites(text, language_of(c["language"]));
    std::vector<std::string> paths;
    for (const auto& site : sites) paths.push_back(site.path);
    // Null sites mark a text the scanner refuses, which is different from an empty list, a valid
    // text with nothing to toggle.
    if (c["sites"].is_null()) {
      // A text the JSON scanner refuses has no sites for the engine.
      EXPECT_TRUE(paths.empty());
      continue;
    }
    // Order counts here: the sites must come in the order the table lists them.
    EXPECT_EQ(paths, c["sites"].get<std::vector<std::string>>());
    // Ranges are optional in the table; where given, each is a path, a start and an end, and the
    // sites must match them in full.
    if (c.contains("ranges")) {
      std::vector<ToggleSite> expected;
      for (const auto& r : c["ranges"]) expected.push_back({r[0], r[1], r[2]});
      EXPECT_EQ(sites, expected);
    }
  }
}

TEST(BodyToggleCases, EverySiteOfTheTableStripsAlone) {
  // Each site's removal on its own: the JSON result still reads as JSON with the member gone.
  for (const auto& c : load_cases()) {
    if (c["sites"].is_null() || c["language"] != "json") continue;
    const std::string text = c["text"];
    for (const auto& path : c["sites"]) {
      const std::vector<std::string> paths{path.get<std::string>()};
      auto stripped = strip_disabled_paths(text, ToggleLanguage::Json, paths);
      ASSERT_TRUE(stripped) << text;
      auto sites = json_toggle_sites(*stripped);
      ASSERT_TRUE(sites) << *stripped;
      // Only fewer sites can be asked for, not exactly one fewer, because removing an object or
      // array takes the sites below it away as well.
      EXPECT_LT(sites->size(), c["sites"].size()) << text << " without " << path;
    }
  }
}

TEST(BodyToggles, LanguageNamesAreExactAndLowerCase) {
  const auto spec = describe_enum(reader::tag<ToggleLanguage>{});
  // The order is checked along with the spelling, and language_of depends on it.
  EXPECT_EQ(std::vector<std::string_view>(spec.names.begin(), spec.names.end()),
            (std::vector<std::string_view>{"json", "xml", "html", "yaml"}));
  auto refused = reader::variant_position(spec, "JSON");
  ASSERT_FALSE(refused);
  // The message has to list the accepted names, so that a wrong one can be corrected from it.
  EXPECT_NE(refused.error().message.find("`json`, `xml`, `html`, `yaml`"), std::string::npos) << refused.error().message;
  EXPECT_FALSE(reader::variant_position(spec, "toml"));
}

TEST(BodyToggles, EditsAreSortedAndOverlapsDropped) {
  // Equal starts: the wider edit first; an edit inside an applied one, or past the end, is dropped.
  std::vector<TextEdit> edits{{"", 2, 3}, {"", 0, 4}, {"", 0, 1}, {" {}", 6, 6}, {"", 5, 99}};
  // Sorted, the edits start at 0, 0, 2, 5 and 6. The cut 0-4 removes "abcd"; 0-1 and 2-3 lie
  // inside it and are dropped, and 5-99 runs past the eight bytes. The insertion at 6 remains and
  // puts " {}" between "ef" and "gh".
  EXPECT_EQ(apply_text_edits("abcdefgh", edits), "ef {}gh");
  EXPECT_EQ(apply_text_edits("abc", {}), "abc");
}

// Each text nests so deeply that one call per level could exhaust the stack. Most checks ask only
// for an answer; the exact results show that the path was still found.
TEST(BodyToggles, DeepNestingGetsAnAnswerNotAStackOverflow) {
  const std::size_t depth = 1'000'000;
  const std::vector<std::string> paths{"/0"};
  const std::string open(depth, '[');
  auto unclosed = strip_disabled_paths(open, ToggleLanguage::Json, paths);
  ASSERT_FALSE(unclosed);
  // The million brackets fill columns 1 to 1000000, so the value is missing at column 1000001.
  EXPECT_EQ(unclosed.error().message,
            "The JSON body is not valid JSON (line 1, column 1000001: expected a value), so unticked keys cannot be "
            "removed. Fix the JSON or re-tick every key.");
  const std::string closed = open + std::string(depth, ']');
  auto stripped = strip_disabled_paths(closed, ToggleLanguage::Json, paths);
  ASSERT_TRUE(stripped) << stripped.error().message;
  // /0 is the outer array's only element and holds all the other levels, so just the outer pair is
  // left.
  EXPECT_EQ(*stripped, "[]");

  std::string objects;
  for (std::size_t i = 0; i < 100'000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100'000, '}');
  EXPECT_TRUE(strip_disabled_paths(objects, ToggleLanguage::Json, std::vector<std::string>{"/a/a"}));

  std::string items;
  // All the items sit on one line, each dash opening a list inside the one before.
  for (std::size_t i = 0; i < 200'000; ++i) items += "- ";
  items += "x\n";
  auto yaml = strip_disabled_paths(items, ToggleLanguage::Yaml, std::vector<std::string>{"/0/0"});
  ASSERT_TRUE(yaml);
  // /0/0 is the only item of the second list. That list is left as [], since a bare dash would
  // read as null.
  EXPECT_EQ(*yaml, "- [] \n");

  std::string markup;
  // The tags are never closed, yet both markup modes must return a text and not an error.
  for (std::size_t i = 0; i < 200'000; ++i) markup += "<a>";
  EXPECT_TRUE(strip_disabled_paths(markup, ToggleLanguage::Xml, std::vector<std::string>{"/a[1]/a[1]"}));
  EXPECT_TRUE(strip_disabled_paths(markup, ToggleLanguage::Html, std::vector<std::string>{"/a[1]/a[1]"}));
}

TEST(BodyToggles, EveryTruncationOfTheTableTextsGetsAnAnswer) {
  // Half-typed bodies: every prefix of every text is scanned with all of its paths.
  for (const auto& c : load_cases()) {
    const std::string text = c["text"];
    const ToggleLanguage language = language_of(c["language"]);
    // The paths of all sets are used together, so on a short prefix many of them name something
    // that is not there yet.
    std::vector<std::string> paths;
    for (const auto& strip : c["strips"])
      for (const auto& p : strip["paths"]) paths.push_back(p);
    // Cuts run from the empty text up to and including the whole one.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const std::string prefix = text.substr(0, cut);
      auto result = strip_disabled_paths(prefix, language, paths);
      if (result) {
        // The result may be a little longer than its input, as a removal can put in an empty value
        // such as {} or []. The 64 bytes leave room for that while catching duplicated text.
        EXPECT_LE(result->size(), prefix.size() + 64) << prefix;
      } else {
        // JSON is the only language that may refuse a text; the others must give a result for any
        // prefix.
        EXPECT_EQ(language, ToggleLanguage::Json);
        EXPECT_TRUE(result.error().message.starts_with("The JSON body is not valid JSON (line ")) << prefix;
      }
      // The sites themselves are not compared; the scan only has to come back for half-typed text
      // too.
      engine_sites(prefix, language);
    }
  }
}

}  // namespace
}  // namespace corvanite::body_toggles
