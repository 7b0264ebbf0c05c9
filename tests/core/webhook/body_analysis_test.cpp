// The body as the inspector shows it: pretty JSON with numbers and keys as sent (and equal
// to python3's json.dumps layout on the corpus), the JSON check with line and column, the
// 8 MiB and 256 KiB limits, form rows, and hex dumps equal to `hexdump -C -v`.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/base64.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/capture/body_analysis.h"
#include "core/capture/body_kind.h"
#include "tests/core/webhook/oracle_tools.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each byte as given, and the stream is closed on return, so a program started
// afterwards reads the finished file. The folder must exist, since an ofstream creates none.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Counts newline characters, so a last line without one is not counted. The hex dumps end each
// line with a newline, which makes this their line count.
std::size_t line_count(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(BodyAnalysis, JsonIsLaidOutWithTheTopLevelCount) {
  // "b" is sent before "a", so a layout that sorted its keys would fail here. The count is 2
  // because only the outer members count, not the two numbers inside "a".
  const auto object = analyse_body_for_display(WebhookBodyKind::Json, R"({"b":1,"a":[1,2]})");
  EXPECT_EQ(object.body_text, "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(object.json_top_level, 2u);
  EXPECT_FALSE(object.json_error);
  EXPECT_FALSE(object.body_text_truncated);
  EXPECT_FALSE(object.body_is_binary);
  EXPECT_TRUE(object.form_fields.empty());

  struct Case {
    std::string_view body;
    std::string_view text;
    // None for a bare string, number or null. An empty array or object gives 0 instead, so the two
    // stay distinguishable.
    std::optional<std::uint32_t> top_level;
  };
  // The thirty-digit number fits no 64-bit integer and would lose digits as a double, so it can
  // only survive if its text is copied. In "x,y]" the comma and bracket belong to a string and
  // must not start a new line.
  const Case cases[] = {
      {"[]", "[]", 0u},
      {" { } ", "{}", 0u},
      {R"([{},[],""])", "[\n  {},\n  [],\n  \"\"\n]", 3u},
      {R"("a string")", R"("a string")", std::nullopt},
      {"42", "42", std::nullopt},
      {"null", "null", std::nullopt},
      {R"({"a":{"b":[]},"c":"x,y]"})", "{\n  \"a\": {\n    \"b\": []\n  },\n  \"c\": \"x,y]\"\n}", 2u},
      // Numbers, repeated keys and escapes stay as sent.
      {R"({"n":123456789012345678901234567890,"f":1.50,"e":1E+2})",
       "{\n  \"n\": 123456789012345678901234567890,\n  \"f\": 1.50,\n  \"e\": 1E+2\n}", 3u},
      {R"({"a":1,"a":2})", "{\n  \"a\": 1,\n  \"a\": 2\n}", 2u},
      {R"(["\u00e9\/\"",-0.0])", "[\n  \"\\u00e9\\/\\\"\",\n  -0.0\n]", 2u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.body));
    const auto analysis = analyse_body_for_display(WebhookBodyKind::Json, c.body);
    EXPECT_EQ(analysis.body_text, c.text);
    EXPECT_EQ(analysis.json_top_level, c.top_level);
    EXPECT_FALSE(analysis.json_error);
  }
}

TEST(BodyAnalysis, InvalidJsonNamesLineAndColumnAndKeepsTheText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"a":)", "Invalid JSON: EOF while parsing an object at line 1 column 5"},
      {"{\n  \"a\": tru\n}", "Invalid JSON: expected value at line 2 column 8"},
      {"[1,]", "Invalid JSON: trailing comma at line 1 column 4"},
      {"[1] [2]", "Invalid JSON: trailing characters at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "Invalid JSON: expected value at line 1 column 1"},
  };
  for (const auto& [body, error] : cases) {
    SCOPED_TRACE(std::string(body));
    const auto analysis = analyse_body_for_display(WebhookBodyKind::Json, body);
    EXPECT_EQ(analysis.json_error, std::string(error));
    // A body that fails the check is shown exactly as sent, without any layout, so the reported
    // line and column can be found in it.
    EXPECT_EQ(analysis.body_text, body);
    EXPECT_FALSE(analysis.json_top_level);
    EXPECT_FALSE(analysis.body_is_binary);
  }
  // Bytes that are not UTF-8 fail the check and show as replacement characters.
  const auto invalid = analyse_body_for_display(WebhookBodyKind::Json, "[\"\xFF\"]");
  ASSERT_TRUE(invalid.json_error);
  // Only the bad byte changes: one \xFF becomes the three bytes of U+FFFD, and the quotes and
  // brackets around it stay.
  EXPECT_EQ(invalid.body_text, "[\"\xEF\xBF\xBD\"]");
}

//! A JSON array of ones, exactly `size` bytes: "[" and `size` - 2k - 2 blanks, "1", ",1" k times, "]".
std::string array_of_ones(std::size_t size, std::size_t blanks) {
  // The two brackets and the first 1 take three bytes and each further element takes two. The
  // bytes left after the blanks must therefore be even, or the division drops one and the result
  // is a byte short. For 8,388,608 bytes and one blank this gives 4,194,302 further elements.
  const std::size_t ones = (size - 3 - blanks) / 2;
  std::string out = "[" + std::string(blanks, ' ') + "1";
  out.reserve(size);
  for (std::size_t i = 0; i < ones; ++i) out += ",1";
  out += ']';
  return out;
}

TEST(BodyAnalysis, JsonOverEightMebibytesIsShownAsText) {
  // The limit is inclusive: a body of exactly this size is still parsed, and one byte more is not.
  // One blank here and two below keep the remainder even for both sizes.
  const std::string at_limit = array_of_ones(kPrettyJsonMaxBytes, 1);
  ASSERT_EQ(at_limit.size(), 8'388'608u);
  const auto parsed = analyse_body_for_display(WebhookBodyKind::Json, at_limit);
  // The first 1 and the 4,194,302 after it. The count covers the whole body although the text
  // shown stops far earlier.
  EXPECT_EQ(parsed.json_top_level, 4'194'303u);
  EXPECT_TRUE(parsed.body_text.starts_with("[\n  1,\n  1,\n"));
  EXPECT_TRUE(parsed.body_text_truncated);
  EXPECT_LE(parsed.body_text.size(), kDisplayTextMaxBytes);

  const std::string over = array_of_ones(kPrettyJsonMaxBytes + 1, 2);
  ASSERT_EQ(over.size(), 8'388'609u);
  const auto shown = analyse_body_for_display(WebhookBodyKind::Json, over);
  // Neither a count nor an error is set, because a body over the limit is not checked at all. The
  // absence of an error therefore does not mean that the JSON is valid.
  EXPECT_FALSE(shown.json_top_level);
  EXPECT_FALSE(shown.json_error);
  EXPECT_EQ(shown.body_text, std::string_view(over).substr(0, kDisplayTextMaxBytes));
  EXPECT_TRUE(shown.body_text_truncated);
}

TEST(BodyAnalysis, TextIsCutAtTheLimitOnACharacterBoundary) {
  struct Case {
    std::string body;
    // Length of the shown text in bytes, measured after invalid bytes have been replaced, not in
    // characters.
    std::size_t shown;
    bool truncated;
  };
  const std::string e_acute = "\xC3\xA9";
  const Case cases[] = {
      {std::string(262'144, 'a'), 262'144, false},
      {std::string(262'145, 'a'), 262'144, true},
      // The two bytes of "é" are bytes 262,143 and 262,144: the cut goes before it.
      {std::string(262'143, 'a') + e_acute, 262'143, true},
      {std::string(262'142, 'a') + e_acute, 262'144, false},
      // 100,000 invalid bytes become 300,000 bytes of U+FFFD, cut after 87,381 of them.
      {std::string(100'000, '\xFF'), 262'143, true},
  };
  // These three kinds have no layout of their own, so the same cases must give the same cut for
  // each.
  for (const auto kind : {WebhookBodyKind::Text, WebhookBodyKind::Xml, WebhookBodyKind::Multipart}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} bytes", c.body.size()));
      const auto analysis = analyse_body_for_display(kind, c.body);
      EXPECT_EQ(analysis.body_text.size(), c.shown);
      EXPECT_EQ(analysis.body_text_truncated, c.truncated);
      EXPECT_FALSE(analysis.body_is_binary);
      // Would fail if the cut left half of a multi-byte character at the end.
      EXPECT_TRUE(is_valid_utf8(analysis.body_text));
    }
  }
  // The literal is split because "b" is also a hex digit: written in one piece, the escape would
  // take it in as part of its number.
  const auto lossy = analyse_body_for_display(WebhookBodyKind::Text, "a\xFF" "b");
  EXPECT_EQ(lossy.body_text, "a\xEF\xBF\xBD" "b");
}

TEST(BodyAnalysis, FormBodiesGiveTheirFieldsAndTheRawText) {
  // Rows hold decoded names and values, with "+" as a blank and %41 as "A", while the text keeps
  // the body as it was sent.
  const auto form = analyse_body_for_display(WebhookBodyKind::Form, "a=1&b=x+y&c=%41");
  ASSERT_EQ(form.form_fields.size(), 3u);
  EXPECT_EQ(form.form_fields[0].key, "a");
  EXPECT_EQ(form.form_fields[0].value, "1");
  EXPECT_EQ(form.form_fields[1].key, "b");
  EXPECT_EQ(form.form_fields[1].value, "x y");
  EXPECT_EQ(form.form_fields[2].key, "c");
  EXPECT_EQ(form.form_fields[2].value, "A");
  EXPECT_EQ(form.body_text, "a=1&b=x+y&c=%41");
  // The rows come from the whole text, also when the text shown is cut.
  const std::string long_form = "first=1&pad=" + std::string(300'000, 'p') + "&last=2";
  // "&last=2" starts at byte 300,012, well past the 262,144 bytes shown, so the third row can only
  // come from the full body.
  const auto cut = analyse_body_for_display(WebhookBodyKind::Form, long_form);
  ASSERT_EQ(cut.form_fields.size(), 3u);
  EXPECT_EQ(cut.form_fields[2].key, "last");
  EXPECT_TRUE(cut.body_text_truncated);

  // The kind decides, not the bytes: under Empty the given text is dropped and no flag, error or
  // count is set.
  const auto empty = analyse_body_for_display(WebhookBodyKind::Empty, "ignored");
  EXPECT_TRUE(empty.body_text.empty());
  EXPECT_FALSE(empty.body_text_truncated || empty.body_is_binary || empty.json_error || empty.json_top_level);
}

TEST(BodyAnalysis, HexDumpsEqualHexdumpCanonical) {
  // The length is given because a view made from the bare literal would end at the NUL byte.
  const auto hi = analyse_body_for_display(WebhookBodyKind::Binary, std::string_view("Hi!\0\xff", 5));
  // The character column starts after 60 characters. The offset and its two blanks take 10 and the
  // five bytes take 14, which leaves 36 blanks to fill.
  EXPECT_EQ(hi.body_text, "00000000  48 69 21 00 ff" + std::string(36, ' ') + "|Hi!..|\n");
  EXPECT_TRUE(hi.body_is_binary);
  EXPECT_FALSE(hi.body_text_truncated);

  // The fixed case above runs first, so it is still checked on a machine without hexdump;
  // everything below is skipped there.
  if (!testing::has_debian_program("hexdump")) GTEST_SKIP() << "hexdump is not installed (bsdextrautils)";
  const testing::TempDir dir;
  // A part line, one byte into a second line, exactly the limit, and one byte over it.
  for (const std::size_t size : {5u, 17u, 4'096u, 4'097u}) {
    SCOPED_TRACE(fmt::format("{} bytes", size));
    std::string body;
    // 37 is odd, so any 256 bytes in a row hold each value once, starting 11, 48, 85. Printable,
    // control and high bytes all reach the character column.
    for (std::size_t i = 0; i < size; ++i) body += static_cast<char>((i * 37 + 11) % 256);
    const auto analysis = analyse_body_for_display(WebhookBodyKind::Binary, body);
    const fs::path file = dir / "shown.bin";
    // hexdump gets only the part that is shown, since the analysis stops at the limit and the two
    // outputs could not match otherwise.
    write_bytes(file, std::string_view(body).substr(0, kHexDumpMaxBytes));
    std::string expected = testing::shell_output("LC_ALL=C hexdump -C -v " + testing::shell_quote(file.string()));
    // hexdump ends with a line of the total length alone.
    expected.erase(expected.rfind('\n', expected.size() - 2) + 1);
    EXPECT_EQ(analysis.body_text, expected);
    // Sixteen bytes to a line, rounded up: 17 bytes give 2 lines, and 4,097 would give 257 but
    // stop at 256.
    EXPECT_EQ(line_count(analysis.body_text), std::min<std::size_t>((size + 15) / 16, 256));
    EXPECT_EQ(analysis.body_text_truncated, size > kHexDumpMaxBytes);
    EXPECT_TRUE(analysis.body_is_binary);
  }
  const auto seventeen = analyse_body_for_display(WebhookBodyKind::Binary, std::string(17, 'x'));
  EXPECT_TRUE(seventeen.body_text.substr(seventeen.body_text.find('\n') + 1).starts_with("00000010  78 "));
}

TEST(BodyAnalysis, AHundredThousandDeepArrayIsJsonAndLaysOut) {
  // Deep enough that code calling itself once for each level could run out of stack. Written out
  // whole, the indentation alone would take about 20 GB, so the layout has to stop near the
  // display limit instead of cutting a finished text.
  const std::size_t depth = 100'000;
  const std::string body = std::string(depth, '[') + std::string(depth, ']');
  ASSERT_EQ(classify_body_kind("", body), WebhookBodyKind::Json);
  const auto analysis = analyse_body_for_display(WebhookBodyKind::Json, body);
  EXPECT_FALSE(analysis.json_error);
  // The outer array holds a single element, however deep that one goes.
  EXPECT_EQ(analysis.json_top_level, 1u);
  EXPECT_TRUE(analysis.body_text.starts_with("[\n  [\n    [\n      ["));
  EXPECT_TRUE(analysis.body_text_truncated);
  EXPECT_LE(analysis.body_text.size(), kDisplayTextMaxBytes);
  // Unclosed, it fails the check at its end.
  const auto open = analyse_body_for_display(WebhookBodyKind::Json, std::string(depth, '['));
  EXPECT_EQ(open.json_error, fmt::format("Invalid JSON: EOF while parsing a list at line 1 column {}", depth));
}

//! Every JSON document of the corpus: its files, and the JSON request bodies curl sent.
struct CorpusJson {
  // For a curl request this is the copy written to the scratch folder, not the capture it came
  // from, so that python3 can open exactly the body that was analysed.
  fs::path source;
  std::string body;
};

std::vector<CorpusJson> corpus_json_documents(const fs::path& root, const fs::path& scratch) {
  std::vector<CorpusJson> out;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting keeps the numbers of the laid-out files the
  // same from run to run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A capture adds the JSON bodies of its requests and is then added itself like any other file,
    // because it is a JSON document too.
    if (file.parent_path().filename() == "curl") {
      const auto capture = nlohmann::json::parse(bytes, nullptr, false);
      for (const auto& request : capture.value("requests", nlohmann::json::array())) {
        std::string body = request.contains("body_text") ? request["body_text"].get<std::string>() : "";
        // A base64 body takes precedence over body_text. One that cannot be decoded becomes empty,
        // is classified as Empty and is left out below.
        if (request.contains("body_base64")) body = base64_decode(request["body_base64"].get<std::string>()).value_or("");
        std::string content_type;
        for (const auto& header : request["headers"]) {
          // The loop does not stop at a match, so of several Content-Type headers the last one
          // counts.
          if (ascii_lower(header[0].get<std::string>()) == "content-type") content_type = header[1].get<std::string>();
        }
        if (classify_body_kind(content_type, body) != WebhookBodyKind::Json) continue;
        const fs::path source = scratch / fmt::format("{}-{}.json", file.stem().string(), request.value("seq", 0));
        // Written before the body is moved into the result; the other way round the file could end
        // up empty.
        write_bytes(source, body);
        out.push_back({source, std::move(body)});
      }
    }
    out.push_back({file, std::move(bytes)});
  }
  return out;
}

TEST(BodyAnalysis, CorpusJsonEqualsPythonsIndentedDump) {
  const fs::path corpus = testing::corpus_folder("");
  if (corpus.empty()) GTEST_SKIP() << "the shared corpus is not beside the checkout";
  // Must live until python3 has run, since the manifest points to files in this folder.
  const testing::TempDir dir;
  nlohmann::json manifest = nlohmann::json::array();
  std::size_t index = 0;
  for (auto& document : corpus_json_documents(corpus, dir.path())) {
    // A longer body would come back as raw text without an error, and so would be compared as if
    // it had been laid out.
    if (document.body.size() > kPrettyJsonMaxBytes) continue;
    const auto analysis = analyse_body_for_display(WebhookBodyKind::Json, document.body);
    if (analysis.json_error) {
      // The corpus holds one file that is not JSON at all; anything else is a fault.
      EXPECT_TRUE(nlohmann::json::parse(document.body, nullptr, false).is_discarded())
          << document.source << ": " << *analysis.json_error;
      continue;
    }
    const fs::path laid_out = dir / fmt::format("{}.laid-out", index++);
    write_bytes(laid_out, analysis.body_text);
    manifest.push_back({{"source", document.source.string()}, {"laid_out", laid_out.string()},
                        {"truncated", analysis.body_text_truncated}});
  }
  // Stops the test from passing on a nearly empty manifest, for example when the folder walk finds
  // few files.
  ASSERT_GT(manifest.size(), 300u);
  write_bytes(dir / "manifest.json", manifest.dump());
  const auto report = testing::json_output("/usr/bin/python3 " +
                                           testing::shell_quote(testing::oracle_script("json_layout_check.py").string()) +
                                           " " + testing::shell_quote((dir / "manifest.json").string()));
  EXPECT_EQ(report["mismatches"], nlohmann::json::array()) << report["mismatches"].dump(1);
  // Most documents are equal byte for byte; the others differ only where python writes a
  // string or number again (escapes resolved, exponents and trailing zeros rewritten).
  EXPECT_GT(report["exact"].get<std::size_t>(), report["same_tokens"].size());
  // Each document must be reported as exact or as having the same tokens, so none can be dropped
  // silently by the script.
  EXPECT_EQ(report["exact"].get<std::size_t>() + report["same_tokens"].size(), manifest.size());
}

}  // namespace
}  // namespace corvanite
