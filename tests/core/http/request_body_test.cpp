// Request bodies by mode, their helpers and the header rows: exact bytes and texts.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/http/body/request_body.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

// A fixed boundary makes the multipart bytes predictable. It has the form of a generated one and
// is 57 characters long.
constexpr const char* kBoundary = "----CorvaniteFormBoundary0123456789abcdef0123456789abcdef";

RequestTabState tab_with(BodyMode mode) {
  RequestTabState tab = new_request_tab("t", "n");
  tab.body_mode = mode;
  return tab;
}

// For bodies that must build: a failure is thrown with its message and ends the test. Tests that
// expect an error call build_request_body_now themselves.
RequestBody build(const RequestTabState& tab) {
  auto body = build_request_body_now(tab, kBoundary);
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

// Binary mode keeps the bytes as given on each platform, and the temporary stream closes at the
// end of the statement, so the file is complete before it is read.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(MimeTypeForPath, TableAndDefaults) {
  // The last extension decides, in any letter case: backup.tar.gz counts as gz. A leading dot as
  // in .env does not start an extension, a trailing slash is ignored, and an extension missing
  // from the table falls back to application/octet-stream.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"notes.TXT", "text/plain"},      {"server.log", "text/plain"},
      {"page.htm", "text/html"},        {"/data/Photo.JPG", "image/jpeg"},
      {"backup.tar.gz", "application/gzip"}, {"a/b/pic.PNG", "image/png"},
      {".env", "application/octet-stream"}, {"archive.", "application/octet-stream"},
      {"a.svgz", "application/octet-stream"}, {"README", "application/octet-stream"},
      {"", "application/octet-stream"},  {"/", "application/octet-stream"},
      {"dir/..", "application/octet-stream"}, {"dir.json/", "application/json"},
      {"x.yaml", "application/octet-stream"}, {"song.mp3", "audio/mpeg"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for_path(c.path), c.type) << c.path;
}

TEST(QuoteDispositionValue, BackslashThenQuoteThenLineBreaks) {
  EXPECT_EQ(quote_disposition_value("say \"hi\""), "say \\\"hi\\\"");
  EXPECT_EQ(quote_disposition_value("a\\b"), "a\\\\b");
  // Backslashes must be doubled before quotes are escaped. In the other order the backslash added
  // for the quote would be doubled too, and the quote would end the value early.
  EXPECT_EQ(quote_disposition_value("a\"b\\c"), "a\\\"b\\\\c");
  // CR and LF each become one space, so a CRLF gives two and the value stays on one header line.
  EXPECT_EQ(quote_disposition_value("a\r\nb"), "a  b");
  EXPECT_EQ(replace_line_breaks("a\r\nb\nc"), "a  b c");
}

TEST(RequestBody, NoneAndRaw) {
  auto none = tab_with(BodyMode::None);
  none.body = "ignored";
  EXPECT_EQ(*build(none).bytes, "");
  EXPECT_FALSE(build(none).content_type);

  auto raw = tab_with(BodyMode::Raw);
  EXPECT_FALSE(build(raw).content_type);  // empty body: no content type
  // Raw text is sent as typed: this is broken JSON and still goes out as application/json, since
  // only the chosen language sets the type.
  raw.body = "{not json";
  struct Case {
    RawBodyLanguage language;
    const char* type;
  } cases[] = {{RawBodyLanguage::Json, "application/json"},  {RawBodyLanguage::Text, "text/plain"},
               {RawBodyLanguage::Xml, "application/xml"},    {RawBodyLanguage::Html, "text/html"},
               {RawBodyLanguage::Javascript, "application/javascript"}, {RawBodyLanguage::Yaml, "application/yaml"}};
  for (const auto& c : cases) {
    raw.raw_language = c.language;
    auto body = build(raw);
    EXPECT_EQ(*body.bytes, "{not json");
    EXPECT_EQ(body.content_type, c.type);
  }
}

TEST(RequestBody, UrlEncodedRows) {
  auto tab = tab_with(BodyMode::UrlEncoded);
  EXPECT_EQ(*build(tab).bytes, "");
  EXPECT_EQ(build(tab).content_type, "application/x-www-form-urlencoded");
  tab.url_encoded = {{"1", "a b", "1&2", "", true},
                     {"2", "\xC3\xA9", "", "", true},
                     {"3", "off", "x", "", false},
                     {"4", "", "no key", "", true},
                     {"5", "*-._~", "!'()", "", true}};
  // Rows 3 and 4 are skipped, one disabled, one without a key. A space becomes +, bytes that need
  // encoding become upper-case hex such as %C3%A9, and of the marks in row 5's key only ~ is
  // encoded.
  EXPECT_EQ(*build(tab).bytes, "a+b=1%262&%C3%A9=&*-._%7E=%21%27%28%29");
  // A key of one space is kept here as +, while form-data skips a blank key.
  tab.url_encoded = {{"1", " ", "v", "", true}};
  EXPECT_EQ(*build(tab).bytes, "+=v");
}

TEST(RequestBody, MultipartWithoutFieldsIsTheClosingLineAlone) {
  auto tab = tab_with(BodyMode::FormData);
  tab.form_data = {{"1", " ", "skipped: blank key", false, "", true}, {"2", "k", "off", false, "", false}};
  auto body = build(tab);
  EXPECT_EQ(*body.bytes, std::string("--") + kBoundary + "--\r\n");
  // Two dashes, the 57 characters of the boundary, two more dashes and CRLF: 2 + 57 + 2 + 2 = 63.
  EXPECT_EQ(body.bytes->size(), 63u);
  EXPECT_EQ(body.content_type, std::string("multipart/form-data; boundary=") + kBoundary);
}

TEST(RequestBody, MultipartTextAndFileParts) {
  testing::TempDir dir;
  // The length is passed because the data contains a NUL byte, where a plain C string would stop
  // after four bytes.
  write_file(dir / "shot.PNG", std::string("\x89PNG\0\x01", 6));
  write_file(dir / "noext", "plain");
  auto tab = tab_with(BodyMode::FormData);
  // Blanks around a text value are kept, but those around a file path are trimmed before the file
  // is opened.
  tab.form_data = {{"1", "a\"b\\c", " value kept ", false, "", true},
                   {"2", "line\nbreak", "v", false, "", true},
                   {"3", "pic", "  " + (dir / "shot.PNG").string() + " ", true, "", true},
                   {"4", "other", (dir / "noext").string(), true, "", true}};
  const std::string b = kBoundary;
  const std::string expected =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"a\\\"b\\\\c\"\r\n\r\n value kept \r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"line break\"\r\n\r\nv\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"shot.PNG\"\r\nContent-Type: image/png\r\n\r\n" +
      std::string("\x89PNG\0\x01", 6) + "\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"other\"; filename=\"noext\"\r\n" +
      "Content-Type: application/octet-stream\r\n\r\nplain\r\n" + "--" + b + "--\r\n";
  EXPECT_EQ(*build(tab).bytes, expected);
}

TEST(RequestBody, UnreadableFilesNameTheFileAndField) {
  testing::TempDir dir;
  auto form = tab_with(BodyMode::FormData);
  const std::string missing = (dir / "missing.bin").string();
  // The error quotes path and field with their blanks, unlike the binary file error below, which
  // shows the trimmed path.
  form.form_data = {{"1", " up ", " " + missing, true, "", true}};
  auto failed = build_request_body_now(form, kBoundary);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(failed.error().message, "Cannot read form-data file ' " + missing + "' for field ' up ': "
                                    "No such file or directory (os error 2)");

  form.form_data = {{"1", "f", "   ", true, "", true}};  // a blank path fails too
  EXPECT_EQ(build_request_body_now(form, kBoundary).error().message,
            "Cannot read form-data file '   ' for field 'f': No such file or directory (os error 2)");

  auto binary = tab_with(BodyMode::Binary);
  binary.body = " " + dir.path().string() + " ";
  EXPECT_EQ(build_request_body_now(binary, kBoundary).error().message,
            "Cannot read binary body file '" + dir.path().string() + "': it is a directory, not a regular file");
}

TEST(RequestBody, BinaryFile) {
  testing::TempDir dir;
  write_file(dir / "data.json", "[1]");
  auto tab = tab_with(BodyMode::Binary);
  // A blank path means no body in binary mode, whereas a form-data file row with a blank path is
  // an error.
  tab.body = "  ";
  EXPECT_EQ(*build(tab).bytes, "");
  EXPECT_FALSE(build(tab).content_type);
  tab.body = (dir / "data.json").string();
  EXPECT_EQ(*build(tab).bytes, "[1]");
  EXPECT_EQ(build(tab).content_type, "application/json");
}

TEST(RequestBody, Graphql) {
  auto tab = tab_with(BodyMode::Graphql);
  tab.body = "  ";
  EXPECT_FALSE(build(tab).content_type);
  EXPECT_EQ(*build(tab).bytes, "");

  // The query goes out untrimmed, but the operation name is trimmed, and blank variables or a
  // blank name leave their key out. Typed null is kept as null. Variables are parsed and written
  // anew, so spaces between tokens vanish, 1.50 becomes 1.5 and 1e2 becomes 100.0, while the key
  // order stays b, a.
  struct Case {
    std::string query, variables, operation, payload;
  } cases[] = {
      {"{ me } ", " ", " ", R"({"query":"{ me } "})"},
      {"q", "null", "", R"({"query":"q","variables":null})"},
      {"q", "[1, 2]", "  Op ", R"({"query":"q","variables":[1,2],"operationName":"Op"})"},
      {"q", "{\"b\": 1.50, \"a\": 1e2, \"s\": \"\xC3\xA9\\u0001\"}", "",
       "{\"query\":\"q\",\"variables\":{\"b\":1.5,\"a\":100.0,\"s\":\"\xC3\xA9\\u0001\"}}"},
      {"tab\there", "", "", "{\"query\":\"tab\\there\"}"},
  };
  for (const auto& c : cases) {
    tab.body = c.query;
    tab.graphql_variables = c.variables;
    tab.graphql.operation_name = c.operation;
    auto body = build(tab);
    EXPECT_EQ(*body.bytes, c.payload);
    EXPECT_EQ(body.content_type, "application/json");
  }
}

TEST(RequestBody, GraphqlVariablesErrorCountsFromTheTrimmedText) {
  auto tab = tab_with(BodyMode::Graphql);
  tab.body = "q";
  tab.graphql_variables = "\n\n  {\"a\": }";
  auto failed = build_request_body_now(tab, kBoundary);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_TRUE(failed.error().message.starts_with("GraphQL variables are not valid JSON (line 1, column 7): "))
      << failed.error().message;
  EXPECT_TRUE(failed.error().message.ends_with(" at line 1 column 7")) << failed.error().message;
}

TEST(RequestBody, GraphqlVariablesWithANumberPastADoubleAreRefusedWhereTheNumberEnds) {
  // The reader tells this fault apart from a syntax error; the send is refused all the same.
  auto tab = tab_with(BodyMode::Graphql);
  tab.body = "q";
  // The column is that of the number's last character: 1e999 fills columns 7 to 11, and on the
  // second line a space, the minus and 400 digits end at 402. A double holds values up to about
  // 1.8e308, so both overflow.
  for (const auto& [variables, message] : std::vector<std::pair<std::string, std::string>>{
           {"{\"a\": 1e999}", "(line 1, column 11): number overflow parsing '1e999' at line 1 column 11"},
           {"[1,\n -" + std::string(400, '9') + "]", "(line 2, column 402): number overflow parsing '-" +
                                                        std::string(400, '9') + "' at line 2 column 402"}}) {
    tab.graphql_variables = variables;
    auto failed = build_request_body_now(tab, kBoundary);
    ASSERT_FALSE(failed) << variables;
    EXPECT_EQ(failed.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(failed.error().message, "GraphQL variables are not valid JSON " + message);
  }
}

TEST(RequestBody, BoundariesDifferAndHaveTheirForm) {
  const std::string a = new_multipart_boundary();
  EXPECT_NE(a, new_multipart_boundary());
  EXPECT_TRUE(std::regex_match(a, std::regex("----CorvaniteFormBoundary[0-9a-f]{32}")));
}

TEST(HeaderRows, TrimSkipAndRefuse) {
  std::vector<KeyValueRow> rows{{"1", " X-Trace ", " 1 ", "", true},
                                {"2", "Off", "x", "", false},
                                {"3", "  ", "blank key", "", true},
                                {"4", "X-Tab", "a\tb", "", true},
                                {"5", "x-trace", "2", "", true}};
  // Names are trimmed and put in lower case, values are trimmed, and a tab inside a value is
  // allowed. Both x-trace rows survive as separate pairs in row order.
  auto pairs = header_pairs_from_rows(rows);
  ASSERT_TRUE(pairs);
  EXPECT_EQ(*pairs, (std::vector<HeaderPair>{{"x-trace", "1"}, {"x-tab", "a\tb"}, {"x-trace", "2"}}));

  EXPECT_EQ(header_pairs_from_rows({{"1", "Bad Name", "v", "", true}}).error().message, "Invalid header name 'Bad Name'");
  // Names are checked after trimming, so ' X ' is valid and only the value is at fault, yet the
  // message quotes the name as typed.
  EXPECT_EQ(header_pairs_from_rows({{"1", " X ", "a\nb", "", true}}).error().message,
            "Header ' X ' has an invalid value (line breaks or control characters)");
  EXPECT_EQ(header_pairs_from_rows({{"1", "X", "a\x7f", "", true}}).error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_TRUE(rows_from_header_pairs({}).empty());
  EXPECT_EQ(rows_from_header_pairs({{"a", "b"}}), (std::vector<KeyValueRow>{{"", "a", "b", "", true}}));
}

}  // namespace
}  // namespace corvanite
