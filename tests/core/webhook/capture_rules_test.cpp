// The plain rules of captured requests, as tables: query and form rows (also against
// Node's URLSearchParams), media types, hop-by-hop headers, body kinds, clipped labels and
// attachment file names.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http/mime_essence.h"
#include "core/capture/attachments.h"
#include "core/capture/body_kind.h"
#include "core/capture/clip_text.h"
#include "core/capture/hop_by_hop.h"
#include "core/capture/media_type.h"
#include "core/capture/query_rows.h"
#include "tests/core/webhook/oracle_tools.h"

namespace corvanite {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Leaves out id, description and enabled so that rows can be compared with plain pairs. Order and
// repeated names are kept, as both matter to the parser.
Pairs pairs_of(const std::vector<KeyValueRow>& rows) {
  Pairs out;
  for (const auto& row : rows) out.emplace_back(row.key, row.value);
  return out;
}

// One table serves two tests: the expected rows are checked here directly, and the same texts are
// then run through Node.
struct QueryCase {
  std::string_view text;
  Pairs rows;
};

// In the first text the empty piece between the two "&" gives no row, "b" gives an empty value,
// %21 becomes "!" and %zz stays as it is because it is no valid escape. A piece splits at its
// first "=", so "a=b=c" has the value "b=c". "+" turns into a blank before escapes are decoded,
// which is why %2B ends as a real plus.
const QueryCase kQueryCases[] = {
    {"a=1&&b&c=x+y%21&d=%zz", {{"a", "1"}, {"b", ""}, {"c", "x y!"}, {"d", "%zz"}}},
    {"", {}},
    {"&&&", {}},
    {"=x", {{"", "x"}}},
    {"a=b=c", {{"a", "b=c"}}},
    {"a=%&b=%4&c=%4G", {{"a", "%"}, {"b", "%4"}, {"c", "%4G"}}},
    {"%41%42=%c3%a9", {{"AB", "\xC3\xA9"}}},
    {"x=%ff&y=%C3", {{"x", "\xEF\xBF\xBD"}, {"y", "\xEF\xBF\xBD"}}},
    {"k=1&k=2&k", {{"k", "1"}, {"k", "2"}, {"k", ""}}},
    {"a+b=c+d&sp%20ace=%2B", {{"a b", "c d"}, {"sp ace", "+"}}},
    {"caf\xC3\xA9=na\xC3\xAFve", {{"caf\xC3\xA9", "na\xC3\xAFve"}}},
    {"bad=\xFF\xFE", {{"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
    {"semi=a;b&hash=#x", {{"semi", "a;b"}, {"hash", "#x"}}},
};

TEST(CaptureRules, QueryRowsFollowTheFormParser) {
  for (const auto& c : kQueryCases) {
    SCOPED_TRACE(std::string(c.text));
    const auto rows = query_to_key_value_rows(c.text);
    EXPECT_EQ(pairs_of(rows), c.rows);
    // Rows come out switched on and without an id or description; a caller that needs ids has to
    // set them.
    for (const auto& row : rows) {
      EXPECT_TRUE(row.id.empty());
      EXPECT_TRUE(row.description.empty());
      EXPECT_TRUE(row.enabled);
    }
  }
  // A leading "?" is part of the first name: callers pass the text after it.
  EXPECT_EQ(pairs_of(query_to_key_value_rows("?a=1")), (Pairs{{"?a", "1"}}));
}

TEST(CaptureRules, QueryRowsEqualNodesUrlSearchParams) {
  if (!testing::has_debian_program("node")) GTEST_SKIP() << "node is not installed (scripts/install-deps)";
  // Each text travels as hex; Node reads its bytes as UTF-8 (invalid sequences as U+FFFD,
  // as a decoded URL query reaches URLSearchParams) before parsing.
  nlohmann::json encoded = nlohmann::json::array();
  // Hex is needed because some texts hold bytes that are not UTF-8, and dump() throws on such
  // strings.
  for (const auto& c : kQueryCases) {
    std::string hex;
    // Unsigned, so that \xFF is written as "ff"; a plain char may be signed and would then give a
    // negative number.
    for (unsigned char b : c.text) hex += fmt::format("{:02x}", b);
    encoded.push_back(hex);
  }
  // With -e there is no script path, so the first extra argument is argv[1]. Each text becomes a
  // list of name and value pairs. URLSearchParams drops a leading "?", unlike the parser tested
  // here, so a text that starts with one cannot go into the shared table.
  const std::string script =
      "const inputs = JSON.parse(process.argv[1]);"
      "console.log(JSON.stringify(inputs.map(h => [...new URLSearchParams(Buffer.from(h, 'hex').toString('utf8'))])));";
  const auto expected =
      testing::json_output("node -e " + testing::shell_quote(script) + " " + testing::shell_quote(encoded.dump()));
  // Checked before the loop because both lists are read with the same index.
  ASSERT_EQ(expected.size(), std::size(kQueryCases));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(std::string(kQueryCases[i].text));
    Pairs node_rows;
    for (const auto& pair : expected[i]) node_rows.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    EXPECT_EQ(pairs_of(query_to_key_value_rows(kQueryCases[i].text)), node_rows);
  }
}

TEST(CaptureRules, MediaTypeEssenceAndFamilies) {
  // The essence is the part before the first ";", trimmed and in lower case. A value that is
  // missing or blank gives an empty string, not an error.
  const std::pair<std::string_view, std::string_view> essences[] = {
      {" Application/JSON ; charset=utf-8", "application/json"},
      {"", ""},
      {"   ", ""},
      {"text/plain", "text/plain"},
      {"TEXT/HTML;x=1", "text/html"},
      {"multipart/form-data; boundary=x", "multipart/form-data"},
  };
  for (const auto& [value, essence] : essences) EXPECT_EQ(mime_essence(value), essence) << value;

  // A "+json" ending counts for any type, but a name that merely begins like JSON does not:
  // application/jsonp and application/json-seq are refused. The names tried here are already in
  // lower case and without parameters.
  const std::pair<std::string_view, bool> json_types[] = {
      {"application/json", true},      {"text/json", true},       {"application/x-ndjson", true},
      {"application/vnd.api+json", true}, {"application/problem+json", true}, {"application/jsonp", false},
      {"application/json-seq", false}, {"text/plain", false},     {"json", false},
      {"", false},
  };
  for (const auto& [type, json] : json_types) EXPECT_EQ(is_json_media_type(type), json) << type;

  // Same pattern as for JSON: the "+xml" ending makes image/svg+xml match, while application/xmlx
  // fails despite its beginning. HTML does not count as XML.
  const std::pair<std::string_view, bool> xml_types[] = {
      {"text/xml", true},   {"application/xml", true}, {"image/svg+xml", true},
      {"text/html", false}, {"application/xmlx", false}, {"", false},
  };
  for (const auto& [type, xml] : xml_types) EXPECT_EQ(is_xml_media_type(type), xml) << type;
}

struct MediaTypeCase {
  std::string_view text;
  std::optional<std::string_view> written;  //!< none: the text is not a media type
  // None means that there is no boundary parameter, which differs from the empty string given by
  // boundary="".
  std::optional<std::string_view> boundary = std::nullopt;
};

// Type and parameter names are written in lower case, while values keep their case. Quotes are
// added only where a value needs them: abc stays bare, but =_Part_0:1 holds "=" and ":" and gets
// them. Empty parameters vanish, and of two boundaries both are written back but the last one, 2,
// is the one looked up.
const MediaTypeCase kMediaTypeCases[] = {
    {"multipart/form-data; boundary=abc", "multipart/form-data; boundary=abc", "abc"},
    {"Multipart/Form-Data; Boundary=\"a b\\\"c\"", "multipart/form-data; boundary=\"a b\\\"c\"", "a b\"c"},
    {"text/plain;charset=UTF-8", "text/plain; charset=UTF-8"},
    {"  image/png  ", "image/png"},
    {"text/plain;;", "text/plain"},
    {"a/b; boundary=1; boundary=2", "a/b; boundary=1; boundary=2", "2"},
    {"multipart/form-data; boundary==_Part_0:1", "multipart/form-data; boundary=\"=_Part_0:1\"", "=_Part_0:1"},
    {"multipart/form-data; boundary=\"\"", "multipart/form-data; boundary=\"\"", ""},
    {"", std::nullopt},
    {"text", std::nullopt},
    {"text/", std::nullopt},
    {"/plain", std::nullopt},
    {"te xt/plain", std::nullopt},
    {"text/plain x", std::nullopt},
    {"text/plain; x", std::nullopt},
    {"text/plain; x=\"open", std::nullopt},
    {"text/plain; x=a b", std::nullopt},
};

TEST(CaptureRules, MediaTypesAreReadAndWrittenBack) {
  for (const auto& c : kMediaTypeCases) {
    SCOPED_TRACE(std::string(c.text));
    const auto media = parse_media_type(c.text);
    // Both directions matter: a good text must parse and a bad one must be refused. It also makes
    // reading c.written below valid once media is set.
    ASSERT_EQ(media.has_value(), c.written.has_value());
    if (!media) continue;
    EXPECT_EQ(media_type_text(*media), *c.written);
    // Looked up in lower case although one text sends "Boundary", so this also checks that names
    // are folded while parsing.
    EXPECT_EQ(media->parameter("boundary"), c.boundary);
  }
}

TEST(CaptureRules, HopByHopHeadersAreTheElevenNames) {
  // Mixed spellings show that case is ignored. The set is wider than HTTP's own hop-by-hop
  // headers, as Host, Content-Length and Expect belong to it too.
  for (std::string_view name : {"TE", "Host", "Expect", "Trailer", "Upgrade", "Connection", "Keep-Alive",
                                "Content-Length", "Proxy-Connection", "Transfer-Encoding", "PROXY-AUTHORIZATION"}) {
    EXPECT_TRUE(is_hop_by_hop_header(name)) << name;
  }
  // Whole names are compared, so "x-host" and "hosts" do not match through "host", and
  // Authorization stays apart from its proxy counterpart.
  for (std::string_view name : {"Authorization", "Content-Type", "Cookie", "x-host", "hosts", ""}) {
    EXPECT_FALSE(is_hop_by_hop_header(name)) << name;
  }
}

struct KindCase {
  std::string_view content_type;
  std::string_view body;
  WebhookBodyKind kind;
};

using WK = WebhookBodyKind;

// The first rule that fits wins, so the order carries meaning. The bytes FF FE stay Json under
// application/json, because the type is looked at before the encoding, but are Binary under
// text/plain. "[1,2]" is Json with no type or as text/plain, yet Text as text/csv, whose content
// is not probed. Probing accepts only a complete object or array: a lone string or an unclosed
// object stays Text. XML is probed only when no type is given.
const KindCase kKindCases[] = {
    // 1. No bytes, whatever the type.
    {"application/json", "", WK::Empty},
    {"", "", WK::Empty},
    {"multipart/form-data; boundary=x", "", WK::Empty},
    // 2.–5. The media type decides, valid or not.
    {"application/x-www-form-urlencoded", "a=1", WK::Form},
    {"application/x-www-form-urlencoded; charset=utf-8", "\xFF\xFE", WK::Form},
    {"Multipart/Form-Data; boundary=x", "\xFF\xFE", WK::Multipart},
    {"application/json", "\xFF\xFE", WK::Json},
    {"application/vnd.api+json", "not json", WK::Json},
    {"application/xml", "\xFF\xFE", WK::Xml},
    {"image/svg+xml", "<svg/>", WK::Xml},
    // 6. Not UTF-8.
    {"", "\xFF\xFE", WK::Binary},
    {"text/plain", "\xFF\xFE", WK::Binary},
    {"application/octet-stream", "\xFF\xFE", WK::Binary},
    {"image/png", "\xFF\xFE", WK::Binary},
    {"text/csv", "\xFF\xFE", WK::Binary},
    // 7. No media type.
    {"", "{\"a\":1}", WK::Json},
    {"", "  \n [1] \r\n", WK::Json},
    {"", "{\"a\":", WK::Text},
    {"", "[1,2] x", WK::Text},
    {"", "<a/>", WK::Xml},
    {"", "   ", WK::Text},
    {"", "hello", WK::Text},
    {"", "\"just a string\"", WK::Text},
    {"", "\xC2\xA0{}", WK::Text},  // a no-break space is white space to the eye, not to JSON
    // 8. octet-stream and text/plain holding JSON.
    {"text/plain", "[1,2]", WK::Json},
    {"TEXT/PLAIN; charset=utf-8", "{\"a\":1}", WK::Json},
    {"application/octet-stream", "{\"a\":1}", WK::Json},
    {"application/octet-stream", "<a/>", WK::Text},
    // 9. Other text types.
    {"text/csv", "[1,2]", WK::Text},
    {"text/plain", "he\0llo", WK::Text},
    // 10. NUL or not.
    {"application/octet-stream", "hello", WK::Text},
    {"application/octet-stream", std::string_view("he\0llo", 6), WK::Binary},
    {"application/pdf", "%PDF-1.4", WK::Text},
};

TEST(CaptureRules, BodyKindsFollowTheTenRules) {
  for (const auto& c : kKindCases) {
    // Several rows share a body or a type, so a failure needs both to be identified.
    SCOPED_TRACE(std::string(c.content_type) + " | " + std::string(c.body));
    EXPECT_EQ(classify_body_kind(c.content_type, c.body), c.kind);
  }
}

TEST(CaptureRules, ClippedLabelsCountCharacters) {
  // Blanks are trimmed first, then the limit counts the ellipsis as one character: "abcdef" with
  // limit 4 keeps three letters and adds it, while "abcd" fits unchanged. Limit 1 leaves the
  // ellipsis alone, and limit 0 or a blank text gives no label at all.
  const std::pair<std::pair<std::string_view, std::size_t>, std::optional<std::string_view>> cases[] = {
      {{"  abcdef  ", 4}, "abc\xE2\x80\xA6"},
      {{"abcd", 4}, "abcd"},
      {{"   ", 4}, std::nullopt},
      {{"", 4}, std::nullopt},
      {{"\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", 3}, "\xC3\x84\xC3\x96\xE2\x80\xA6"},          // ÄÖÜß
      {{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2}, "\xF0\x9F\x98\x80\xE2\x80\xA6"},  // 😀😀😀
      {{"abcde", 1}, "\xE2\x80\xA6"},
      {{"\xE3\x80\x80x\xE3\x80\x80", 4}, "x"},  // ideographic spaces trimmed
      {{"abc", 0}, std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(std::string(input.first));
    const auto clipped = clip_text(input.first, input.second);
    // An assertion, so that expected is read below only when it holds a value.
    ASSERT_EQ(clipped.has_value(), expected.has_value());
    if (clipped) {
      EXPECT_EQ(*clipped, *expected);
    }
  }
}

TEST(CaptureRules, AttachmentNamesKeepLettersAndNumbersOfAnyScript) {
  // Must outlive the table below, which keeps views into this string.
  const std::string a200(200, 'a');
  std::string e200;
  std::string e120;
  for (int i = 0; i < 200; ++i) e200 += "\xC3\xA9";
  for (int i = 0; i < 120; ++i) e120 += "\xC3\xA9";
  // The second text is the fallback, used when nothing is left of the name, as with "..." or an
  // empty one. Letters, numbers, dots, dashes and underscores stay, anything else becomes "_", and
  // dots at either end go. "../../etc/passwd" thus loses its first two dots and both kinds of
  // slash, which leaves one plain file name instead of a path.
  const std::pair<std::pair<std::string_view, std::string_view>, std::string_view> cases[] = {
      {{"../../etc/passwd", "file"}, "_.._etc_passwd"},
      {{"...", "file"}, "file"},
      {{"a b:c.txt", "file"}, "a_b_c.txt"},
      {{"\xC3\x84rger.pdf", "file"}, "\xC3\x84rger.pdf"},                             // Ärger.pdf
      {{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "file"}, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"},  // 日本語
      {{"\xCE\xB1\xCE\xB2-\xD9\xA3.txt", "file"}, "\xCE\xB1\xCE\xB2-\xD9\xA3.txt"},   // αβ-٣ (an Arabic-Indic digit)
      {{"\xE2\x85\xAB\xC2\xBD", "file"}, "\xE2\x85\xAB\xC2\xBD"},                     // Ⅻ½: number letters and fractions
      {{"\xF0\x9F\x98\x80.png", "file"}, "_.png"},                                    // an emoji is neither
      {{"x\xFF\xFEy", "file"}, "x__y"},                                               // each invalid byte one _
      {{"a/b\\c", "file"}, "a_b_c"},
      {{".hidden.", "file"}, "hidden"},
      {{"", "hit"}, "hit"},
      {{"wh-1234_abc", "hit"}, "wh-1234_abc"},
      {{a200, "file"}, std::string_view(a200).substr(0, 120)},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(attachment_file_name(input.first, input.second), expected) << input.first;
  }
  // The 120 letters kept here take 240 bytes; a limit on bytes would have kept only 60 of them.
  EXPECT_EQ(attachment_file_name(e200, "file"), e120);  // characters, not bytes
}

}  // namespace
}  // namespace corvanite
