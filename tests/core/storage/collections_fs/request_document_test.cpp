// Request files: the document's own keys and root forms in YAML and TOML, and the
// messages `parse_request_document` gives for them.

#include <gtest/gtest.h>

#include "core/storage/collections_fs/request_document_reader.h"
#include "tests/core/storage/collections_fs/document_cases.h"

namespace corvanite::testing {
namespace {

using namespace doc_cells;

// The first half pins the defaults as literal values on the document built in code. The second
// half reads a text with only the two required keys in each format and compares it with that
// document. Together they tie the reader's defaults to the values listed here.
TEST(RequestDocumentFiles, NameAndUrlAloneGiveEveryDefault) {
  const Doc d = minimal_document();
  EXPECT_EQ(d.id, "");
  EXPECT_EQ(d.method, HttpMethod::Get);
  EXPECT_TRUE(d.params.empty() && d.headers.empty() && d.form_data.empty() && d.url_encoded.empty());
  EXPECT_EQ(d.body_mode, BodyMode::None);
  EXPECT_EQ(d.raw_language, RawBodyLanguage::Json);
  EXPECT_EQ(d.protocol, RequestProtocol::Http);
  EXPECT_FALSE(d.network.has_value());
  // This ties the document to the shared default, and the next line pins what that default is, so
  // a change of the default itself fails there.
  EXPECT_EQ(d.auth, default_auth_config());
  EXPECT_EQ(d.auth.type, AuthType::Inherit);
  EXPECT_EQ(d.mqtt.keep_alive_secs, 60);
  EXPECT_EQ(d.socketio.ack_timeout_ms, 10000u);
  EXPECT_EQ(d.socketio.payload_format, WsPayloadFormat::Json);
  for (auto format : {reader::DocumentFormat::Yaml, reader::DocumentFormat::Toml}) {
    // Each prefix is a complete file on its own, holding the name and the url and nothing more.
    const std::string_view text = format == reader::DocumentFormat::Yaml ? kYamlDocPrefix : kTomlDocPrefix;
    auto read = reader::read_document<Doc>(text, format);
    ASSERT_TRUE(read.has_value());
    // Comparing whole documents also covers the fields that have no line of their own above.
    EXPECT_TRUE(*read == d);
  }
}

TEST(RequestDocumentFiles, KeysAndRoots) {
  // One change serves both formats, as their texts hold the same four keys. The name `n` and url
  // `u` are those of the minimal document already.
  const auto renamed = [](Doc& d) {
    d.id = "r1";
    d.method = HttpMethod::Post;
  };
  // Values are checked as they are met and missing keys at the end, so `name: [5]` reports the
  // type and not the missing url. Likewise `url: [u` fails on its type before the parser finds the
  // unclosed bracket, while under the unknown `x` the same mistake surfaces as a syntax error. A
  // repeated known key fails even with equal values, but a repeated unknown key passes in YAML.
  // `<<` is just another unknown key, so the url behind it stays missing.
  run_file_cases<Doc>(
      {
          {"keys in another order", "method: POST\nurl: u\nid: r1\nname: n\n", R(renamed),
           "method = \"POST\"\nurl = \"u\"\nid = \"r1\"\nname = \"n\"\n", R(renamed)},
          {"neither name nor url", "", F("missing field `name` @1:1"), "", F("missing field `name` @1:1")},
          {"name only", "name: n\n", F("missing field `url` @1:1"), "name = \"n\"\n", F("missing field `url` @1:1")},
          {"Name is another key", "Name: n\nurl: u\n", F("missing field `name` @1:1"), "Name = \"n\"\nurl = \"u\"\n",
           F("missing field `name` @1:1")},
          {"unknown keys of every kind skipped",
           "name: n\nurl: u\nnotes: {a: [1, {b: c}]}\nwhen: 2024-01-01\nrows: [[1], [2]]\n", R(),
           "name = \"n\"\nurl = \"u\"\nwhen = 2024-01-01T00:00:00Z\n[notes.deep.er]\na = 1\n[[rows]]\nx = 1\n"
           "[[rows]]\nx = [1, {y = 2}]\n[websocket.extra]\nz = 1\n",
           R()},
          {"a value that fails before a missing url", "name: [5]\n",
           F("name: invalid type: sequence, expected a string at line 1 column 7 @1:7"), "name = 5\n",
           F("invalid type: integer `5`, expected a string @1:8")},
          {"a text for params", "name: n\nurl: u\nparams: x\n",
           F("params: invalid type: string \"x\", expected a sequence at line 3 column 9 @3:9"),
           "name = \"n\"\nurl = \"u\"\nparams = \"x\"\n", F("invalid type: string \"x\", expected a sequence @3:10")},
          {"a date-time for websocket", "", NA(), "name = \"n\"\nurl = \"u\"\nwebsocket = 1979-05-27T07:32:00Z\n", R()},
          {"empty name and url are present texts", "name:\nurl: ''\n", R([](Doc& d) { d.name = d.url = ""; }),
           "name = \"\"\nurl = ''\n", R([](Doc& d) { d.name = d.url = ""; })},
          {"plain scalars as texts", "name: 123\nurl: ~\nbody: true\n", R([](Doc& d) {
             // YAML hands a plain scalar to a text field as it is written, so even `~`, a null
             // elsewhere, becomes the url "~". The TOML text needs quotes to arrive at the same
             // document.
             d.name = "123";
             d.url = "~";
             d.body = "true";
           }),
           "name = \"123\"\nurl = \"~\"\nbody = \"true\"\n", R([](Doc& d) {
             d.name = "123";
             d.url = "~";
             d.body = "true";
           })},
          {"a sequence root", "- a\n", F("invalid type: sequence, expected struct DiskRequestDocument @1:1"), "", NA()},
          {"a word root", "words\n", F("invalid type: string \"words\", expected struct DiskRequestDocument @1:1"), "",
           NA()},
          {"an empty flow mapping", "{}\n", F("missing field `name` @1:1"), "", NA()},
          {"a document start marker alone", "---\n", F("missing field `name` at line 2 column 1 @2:1"), "", NA()},
          {"comments only", "# nothing\n\n", F("missing field `name` @1:1"), "# nothing\n\n",
           F("missing field `name` @1:1")},
          {"a second document", "name: n\nurl: u\n---\nname: m\n",
           F("deserializing from YAML containing more than one document is not supported @1:1"), "", NA()},
          {"a quoted url key", "name: n\n\"url\": u\n", R(), "name = \"n\"\n\"url\" = \"u\"\n", R()},
          {"url twice with equal values", "name: n\nurl: u\nurl: u\n", F("duplicate field `url` at line 3 column 1 @3:1"),
           "name = \"n\"\nurl = \"u\"\nurl = \"u\"\n",
           F("Error while parsing key-value pair: cannot redefine existing string 'url' @3:7")},
          {"an unknown key twice", "name: n\nurl: u\nx: 1\nx: 2\n", R(), "", NA()},
          {"the merge key merges nothing", "base: &b {url: u}\nname: n\n<<: *b\n", F("missing field `url` @1:1"), "",
           NA()},
          {"headers through an alias", "rows: &rows [{key: a, value: b}]\nname: n\nurl: u\nheaders: *rows\n",
           R([](Doc& d) {
             // The anchor sits under the unknown key `rows`, so skipping a value must still record
             // its anchors for a later alias. An alias that comes before its anchor fails, as the
             // next row shows. The header's fields that were not given are empty texts, and its
             // last flag is true.
             d.headers = {{"", "a", "b", "", true}};
           }),
           "", NA()},
          {"an alias before its anchor", "name: n\nurl: *later\nx: &later u\n",
           F("unknown anchor at line 2 column 6 @2:6"), "", NA()},
          {"disabled paths with nothing after the key", "name: n\nurl: u\ndisabled_json_paths:\n", R(), "", NA()},
          {"disabled paths as a tilde", "name: n\nurl: u\ndisabled_json_paths: ~\n",
           F("disabled_json_paths: invalid type: unit value, expected a sequence at line 3 column 22 @3:22"), "", NA()},
          {"a mapping among disabled paths", "name: n\nurl: u\ndisabled_json_paths: [/a, {b: c}]\n",
           F("disabled_json_paths[1]: invalid type: map, expected a string at line 3 column 27 @3:27"),
           "name = \"n\"\nurl = \"u\"\ndisabled_json_paths = [\"/a\", {b = \"c\"}]\n",
           F("invalid type: map, expected a string @3:30")},
          {"a TOML syntax error", "", NA(), "name = \"n\"\nurl = \n",
           F("Error while parsing key-value pair: expected value, saw '\\n' @2:7")},
          {"a YAML syntax error under an unknown key", "name: n\nurl: u\nx: [1\n",
           F("did not find expected ',' or ']' at line 4 column 1, while parsing a flow sequence at line 3 column 4 "
             "@4:1"),
           "", NA()},
          {"a reader's failure met before the syntax error wins", "name: n\nurl: [u\n",
           F("url: invalid type: sequence, expected a string at line 2 column 6 @2:6"), "", NA()},
      },
      minimal_document(), "", "");
}

// Turns a result into one line that can be compared: empty for a document, otherwise collection
// id, path, message and position, with `-` for a line or column that is not set.
std::string shown(const std::expected<Doc, CollectionParseError>& read) {
  if (read) return "";
  const auto& e = read.error();
  return e.collection_id + " | " + e.file_path + " | " + e.message + " | " + (e.line ? std::to_string(*e.line) : "-") +
         ":" + (e.column ? std::to_string(*e.column) : "-");
}

// The message names the format, the file name and the position, then the reader's own text. For
// the nested YAML failure the position thus appears twice in the message. The wide characters show
// the two ways of counting: `-1` stands at column 40 in YAML, where 日本 counts as 2, and at column
// 50 in TOML, where it counts as 6.
TEST(RequestDocumentFiles, ParseErrorsNameTheFileLineAndColumn) {
  struct Case {
    std::string text;
    std::string path;
    std::string expected;
  };
  // The byte 0xff is not valid UTF-8. The reported path holds the replacement character U+FFFD (EF
  // BF BD) in its place, and the message calls the file 'unknown'.
  const std::string invalid_name = std::string("/c/bad\xff") + ".yaml";
  // An empty expected string means that the file must parse. `/col/notes` has no extension and is
  // read as YAML, where the two TOML lines form one plain scalar; its line break folds to a space,
  // which explains the single string in the message. The path with backslashes is reported with
  // forward slashes, but the message shows it whole, as the file name.
  const std::vector<Case> cases{
      {"name: n\n", "/col/get-user.yaml",
       "col-demo | /col/get-user.yaml | YAML syntax error in 'get-user.yaml' at line 1, column 1: missing field `url` "
       "| 1:1"},
      {"name = \"n\"\n", "/col/Get User.Toml",
       "col-demo | /col/Get User.Toml | TOML syntax error in 'Get User.Toml' at line 1, column 1: missing field `url` "
       "| 1:1"},
      {"name: n\nurl: u\n", "/col/Get User.YML", ""},
      {"name = \"n\"\nurl = \"u\"\n", "/col/notes",
       "col-demo | /col/notes | YAML syntax error in 'notes' at line 1, "
       "column 1: invalid type: string \"name = \\\"n\\\" url = "
       "\\\"u\\\"\", expected struct DiskRequestDocument | 1:1"},
      {"", "/col/empty.yaml",
       "col-demo | /col/empty.yaml | YAML syntax error in 'empty.yaml' at line 1, column 1: missing field `name` | "
       "1:1"},
      {"  \n", "/col/blank.toml",
       "col-demo | /col/blank.toml | TOML syntax error in 'blank.toml' at line 1, column 1: missing field `name` | "
       "1:1"},
      // YAML counts columns in characters, TOML in bytes: 日本 is two characters, six bytes.
      {"name: 日本\nurl: u\nmqtt: {client_id: 日本, keep_alive_secs: -1}\n", "/col/m.yaml",
       "col-demo | /col/m.yaml | YAML syntax error in 'm.yaml' at line 3, column 40: mqtt.keep_alive_secs: invalid "
       "type: integer `-1`, expected u16 at line 3 column 40 | 3:40"},
      {"name = \"日本\"\nurl = \"u\"\nmqtt = { client_id = \"日本\", keep_alive_secs = -1 }\n", "/col/m.toml",
       "col-demo | /col/m.toml | TOML syntax error in 'm.toml' at line 3, column 50: invalid value: integer `-1`, "
       "expected u16 | 3:50"},
      {"name: n\n", "C:\\col\\win.yaml",
       "col-demo | C:/col/win.yaml | YAML syntax error in 'C:\\col\\win.yaml' at line 1, column 1: missing field `url` "
       "| 1:1"},
      {"name: n\n", invalid_name,
       "col-demo | /c/bad\xEF\xBF\xBD.yaml | YAML syntax error in 'unknown' at line 1, column 1: missing field `url` | "
       "1:1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(parse_request_document(c.text, c.path, "col-demo")), c.expected) << c.path << "\n" << c.text;
  }
}

TEST(RequestDocumentFiles, FormatFollowsTheFoldedExtension) {
  using reader::DocumentFormat;
  // Only the part after the last dot counts, compared without regard to case, and whatever is not
  // `toml` is read as YAML. `a.toml.bak` ends in `bak`, `toml` has no dot, and `.toml` is a name
  // that starts with a dot and has no extension, so all three are YAML.
  const std::vector<std::pair<std::string, DocumentFormat>> cases{
      {"a.toml", DocumentFormat::Toml}, {"a.TOML", DocumentFormat::Toml},     {"a.Toml", DocumentFormat::Toml},
      {"a.yaml", DocumentFormat::Yaml}, {"a.yml", DocumentFormat::Yaml},      {"toml", DocumentFormat::Yaml},
      {".toml", DocumentFormat::Yaml},  {"a.toml.bak", DocumentFormat::Yaml}, {"a", DocumentFormat::Yaml},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(request_document_format(name), format) << name;
}

}  // namespace
}  // namespace corvanite::testing
