// The multipart/form-data parser on bodies written here: parts in order with their names,
// files, types, text and headers, the edge cases of the framing, and the failure texts.

#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/capture/multipart.h"

namespace corvanite {
namespace {

// The boundary must match the literal delimiters in xyz_body and in the bodies written out by hand
// below.
constexpr std::string_view kFormType = "multipart/form-data; boundary=XyZ";

//! A body of the boundary XyZ: each part is written as given (its header lines, a blank
//! line and its content), then the closing delimiter.
std::string xyz_body(std::initializer_list<std::string_view> parts) {
  std::string out;
  // The CRLF after each part belongs to the next delimiter, not to the content. For one part "P"
  // the result is "--XyZ\r\nP\r\n--XyZ--\r\n"; with no parts only the closing delimiter is left.
  for (std::string_view part : parts) out += "--XyZ\r\n" + std::string(part) + "\r\n";
  return out + "--XyZ--\r\n";
}

// The name is pasted in without escaping, so one with a quote or backslash needs its header
// written by hand. The blank line ends the headers; everything after it is content.
std::string field_part(std::string_view name, std::string_view content) {
  return "Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" + std::string(content);
}

// `type` goes into the header verbatim, which lets a test pass one that does not parse, such as
// "garbage".
std::string text_file_part(std::string_view content, std::string_view type = "text/plain") {
  return "Content-Disposition: form-data; name=\"f\"; filename=\"f.txt\"\r\nContent-Type: " + std::string(type) +
         "\r\n\r\n" + std::string(content);
}

// On a parse error this records a failure and returns an empty list, so callers assert the size
// before they index. Each `content` points into `body`: tests that read it keep the body in a
// variable, and those that pass a temporary read only `part`.
std::vector<CapturedPart> parts_of(std::string_view body, std::string_view type = kFormType) {
  auto parts = parse_multipart_parts(type, body);
  EXPECT_TRUE(parts.has_value()) << parts.error();
  return parts ? std::move(*parts) : std::vector<CapturedPart>{};
}

TEST(Multipart, AFieldAndAFileInBodyOrder) {
  // The length is explicit because the bytes include NULs, at which a plain C string would end.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff", 17);
  const std::string body = xyz_body(
      {field_part("note", "hi"),
       "Content-Disposition: form-data; name=\"upload\"; filename=\"x.png\"\r\nContent-Type: image/png\r\n\r\n" + png});
  const auto parts = parts_of(body);
  ASSERT_EQ(parts.size(), 2u);
  const WebhookPart& note = parts[0].part;
  EXPECT_EQ(note.name, "note");
  // nullopt means the parameter was absent, which is kept apart from an empty file name.
  EXPECT_EQ(note.filename, std::nullopt);
  EXPECT_EQ(note.content_type, std::nullopt);
  EXPECT_EQ(note.size, 2u);
  EXPECT_EQ(note.text, "hi");
  EXPECT_FALSE(note.text_truncated);
  ASSERT_EQ(note.headers.size(), 1u);
  EXPECT_EQ(note.headers[0].key, "content-disposition");
  EXPECT_EQ(note.headers[0].value, "form-data; name=\"note\"");
  EXPECT_TRUE(note.headers[0].enabled);
  EXPECT_EQ(parts[0].content, "hi");

  const WebhookPart& upload = parts[1].part;
  EXPECT_EQ(upload.name, "upload");
  EXPECT_EQ(upload.filename, "x.png");
  EXPECT_EQ(upload.content_type, "image/png");
  EXPECT_EQ(upload.size, png.size());
  // Binary content has no text at all, and that does not count as truncation.
  EXPECT_EQ(upload.text, std::nullopt);
  EXPECT_FALSE(upload.text_truncated);
  EXPECT_EQ(parts[1].content, png);
  // The content is a view into the body, not a copy.
  EXPECT_GE(parts[1].content.data(), body.data());
  EXPECT_LE(parts[1].content.data() + parts[1].content.size(), body.data() + body.size());
}

TEST(Multipart, TextIsKeptForTextLikeUtf8PartsUpTo64KiB) {
  struct Case {
    std::string content;
    std::string_view type;
    // Expected length of `text`, which can be shorter than the content.
    std::optional<std::size_t> text_bytes;  //!< none: no text
    bool truncated;
  };
  // The first three rows surround the 65,536-byte limit: 70,000 bytes are cut to it, exactly
  // 65,536 are kept whole, and 65,537 are cut to 65,535 so that no character is split. After that
  // the type decides, except that invalid UTF-8 is refused even as text/plain. Octet-stream gets
  // no text although its bytes are readable, while a type that does not parse still gets it.
  const Case cases[] = {
      {std::string(70'000, 'a'), "text/plain", 65'536, true},
      {std::string(65'536, 'a'), "text/plain", 65'536, false},
      // "é" takes bytes 65,535 and 65,536: the cut goes before it.
      {std::string(65'535, 'a') + "\xC3\xA9", "text/plain", 65'535, true},
      {"caf\xFF", "text/plain", std::nullopt, false},
      {"{\"a\":1}", "application/json", 7, false},
      {"<svg/>", "image/svg+xml", 6, false},
      {"a,b", "TEXT/CSV; Charset=utf-8", 3, false},
      {"plain words", "application/octet-stream", std::nullopt, false},
      {"unreadable type", "garbage", 15, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ", " + std::to_string(c.content.size()) + " bytes");
    const std::string body = xyz_body({text_file_part(c.content, c.type)});
    const auto parts = parts_of(body);
    ASSERT_EQ(parts.size(), 1u);
    const WebhookPart& part = parts[0].part;
    EXPECT_EQ(part.size, c.content.size());
    EXPECT_EQ(part.text.has_value(), c.text_bytes.has_value());
    // Both sides are tested because the check above does not stop the test, and reading an empty
    // optional would be undefined.
    if (part.text && c.text_bytes) {
      EXPECT_EQ(part.text->size(), *c.text_bytes);
      EXPECT_EQ(*part.text, c.content.substr(0, *c.text_bytes));
    }
    EXPECT_EQ(part.text_truncated, c.truncated);
    // The limit applies to `text` alone: `content` and `size` still cover the whole part.
    EXPECT_EQ(parts[0].content, c.content);
  }
  // The type is written back canonically, and not at all when it does not parse.
  EXPECT_EQ(parts_of(xyz_body({text_file_part("x", "TEXT/CSV; Charset=utf-8")}))[0].part.content_type,
            "text/csv; charset=utf-8");
  EXPECT_EQ(parts_of(xyz_body({text_file_part("x", "garbage")}))[0].part.content_type, std::nullopt);
}

TEST(Multipart, HeadersAreLowerCasedWithRepeatsTogether) {
  // The two X-Tag lines are sent with another header between them and in different case, yet come
  // out side by side at the place of the first. The folded line is joined with a single blank, and
  // the byte FF, invalid in UTF-8, becomes U+FFFD (EF BF BD).
  const auto parts = parts_of(xyz_body({"X-Tag: one\r\nContent-Disposition: form-data; name=\"a\"\r\nx-tag: two\r\n"
                                        "X-Folded: first\r\n  second\r\nX-Bytes: caf\xFF\r\n\r\nvalue"}));
  ASSERT_EQ(parts.size(), 1u);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row : parts[0].part.headers) rows.emplace_back(row.key, row.value);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"x-tag", "one"},
      {"x-tag", "two"},
      {"content-disposition", "form-data; name=\"a\""},
      {"x-folded", "first second"},
      {"x-bytes", "caf\xEF\xBF\xBD"},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(parts[0].part.name, "a");
}

TEST(Multipart, NamesAndFileNamesAsTheSenderWroteThem) {
  struct Case {
    std::string_view disposition;
    std::string_view name;
    // nullopt: no file name parameter; "": one that is present but empty.
    std::optional<std::string_view> filename;
  };
  // Backslash escapes are undone inside quotes, and a quoted semicolon does not end the value.
  // Parameter names ignore case. `filename*` wins over `filename` and is converted to UTF-8, so
  // %C4 in iso-8859-1 becomes C3 84. Directory parts such as "../" are kept. A parameter without a
  // value is skipped, and a disposition other than form-data still gives its name.
  const Case cases[] = {
      {"form-data; name=\"a\\\"b\"; filename=\"c\\\\d.txt\"", "a\"b", "c\\d.txt"},
      {"form-data; name=\"semi\"; filename=\"a;b.txt\"", "semi", "a;b.txt"},
      {"form-data; name=\"your-email\"; filename=hhhhhhhh", "your-email", "hhhhhhhh"},
      {"form-data; NAME=\"upper\"; FileName=\"Upper.txt\"", "upper", "Upper.txt"},
      {"form-data; name=\"u\"; filename=\"../x.pdf\"", "u", "../x.pdf"},
      {"form-data; name=\"u\"; filename*=UTF-8''%C3%84rger.pdf", "u", "\xC3\x84rger.pdf"},
      {"form-data; name=\"u\"; filename=\"plain.pdf\"; filename*=utf-8''%C3%84rger.pdf", "u", "\xC3\x84rger.pdf"},
      {"form-data; name=\"u\"; filename*=iso-8859-1''%C4rger.pdf", "u", "\xC3\x84rger.pdf"},
      {"form-data; name=\"u\"; filename=\"\xC3\x84rger.pdf\"", "u", "\xC3\x84rger.pdf"},
      {"form-data; name=\"u\"; filename=\"\"", "u", ""},
      {"form-data; novalue; name=\"n\"", "n", std::nullopt},
      {"form-data", "", std::nullopt},
      {"attachment; name=\"att\"", "att", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.disposition));
    const auto parts = parts_of(xyz_body({"Content-Disposition: " + std::string(c.disposition) + "\r\n\r\nx"}));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].part.name, c.name);
    EXPECT_EQ(parts[0].part.filename, c.filename);
  }
  // A part without headers has no name.
  const auto bare = parts_of("--XyZ\r\n\r\ncontent\r\n--XyZ--");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].part.name, "");
  EXPECT_EQ(bare[0].part.text, "content");
  EXPECT_TRUE(bare[0].part.headers.empty());
}

TEST(Multipart, TheFramingOfRfc2046) {
  struct Case {
    std::string_view what;
    std::string content_type;
    std::string body;
    // Expected contents in body order; empty when the body is valid but has no parts.
    std::vector<std::string> contents;
  };
  // A delimiter counts only at a line start and when followed by padding and a CRLF, or by "--";
  // "--XyZextra" and "--XyZ-y" are therefore content. In the CRLF row the content "\r\n" is
  // followed by the delimiter's own CRLF, and only that second one is removed. A lone closing
  // delimiter is a success with zero parts, unlike the empty body in the failure test.
  const Case cases[] = {
      {"preamble and epilogue", std::string(kFormType),
       "This is the preamble.\r\n--XyZ\r\n" + field_part("a", "1") + "\r\n--XyZ--\r\nThe epilogue.", {"1"}},
      {"padding after a boundary", std::string(kFormType),
       "--XyZ \t\r\n" + field_part("a", "1") + "\r\n--XyZ  \r\n" + field_part("b", "2") + "\r\n--XyZ--", {"1", "2"}},
      {"a quoted boundary with separators", "multipart/form-data; boundary=\"a:b=c?\"",
       "--a:b=c?\r\n" + field_part("a", "1") + "\r\n--a:b=c?--\r\n", {"1"}},
      {"a repeated boundary parameter reads as its last", "multipart/form-data; boundary=wrong; boundary=XyZ",
       xyz_body({field_part("a", "1")}), {"1"}},
      {"the boundary inside content, not at a line start or followed by more", std::string(kFormType),
       xyz_body({field_part("a", "x--XyZ\r\n--XyZextra\r\n--XyZ-y")}), {"x--XyZ\r\n--XyZextra\r\n--XyZ-y"}},
      {"empty contents and a CRLF content", std::string(kFormType),
       xyz_body({field_part("a", ""), field_part("b", "\r\n")}), {"", "\r\n"}},
      {"a body that opens with a CRLF", std::string(kFormType), "\r\n" + xyz_body({field_part("a", "1")}), {"1"}},
      {"no parts", std::string(kFormType), "--XyZ--\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    std::vector<std::string> contents;
    // Each view is copied into a string so that it can be compared with the expected list.
    for (const auto& part : parts_of(c.body, c.content_type)) contents.emplace_back(part.content);
    EXPECT_EQ(contents, c.contents);
  }
}

TEST(Multipart, FailuresNameTheirReasonAndGiveNoParts) {
  // `whole` is a valid body, so in the rows that pass it unchanged the error can come only from
  // the Content-Type. The other rows pair a valid Content-Type with a damaged body.
  const std::string good = field_part("note", "hi");
  const std::string upload = "Content-Disposition: form-data; name=\"upload\"; filename=\"x.png\"\r\n\r\n0123456789";
  const std::string whole = xyz_body({good, upload});
  struct Case {
    std::string_view content_type;
    std::string body;
    // The complete message, compared exactly, so a change of wording in the parser has to be made
    // here too.
    std::string_view error;
  };
  // The message depends on how far parsing got: once a part's headers are read, a cut names its
  // field; before that, or between parts, it speaks of the body. Keeping three bytes from "01234"
  // ends the upload at "012", and dropping the last three bytes of `whole` leaves "--XyZ-". Header
  // name positions count from 1, so the blank in "Content Type" is at 8. The literal with \x01 is
  // split because "\x01b" would read as one longer hex escape.
  const Case cases[] = {
      {"multipart/form-data", whole, "Invalid multipart Content-Type: multipart boundary not found in Content-Type"},
      {"multipart/form-data; boundary=\"\"", whole,
       "Invalid multipart Content-Type: multipart boundary not found in Content-Type"},
      {"text/plain", whole, "Invalid multipart Content-Type: Content-Type is not multipart/form-data"},
      {"multipart/related; boundary=XyZ", whole, "Invalid multipart Content-Type: Content-Type is not multipart/form-data"},
      {"", whole, "Invalid multipart Content-Type: failed to decode Content-Type"},
      {"multipart/form-data boundary=XyZ", whole, "Invalid multipart Content-Type: failed to decode Content-Type"},
      // Cut inside the second part's content: the first part is dropped too.
      {kFormType, whole.substr(0, whole.find("01234") + 3),
       "Malformed multipart part 'upload': field \"upload\" received with incomplete data"},
      // No closing delimiter after the last content.
      {kFormType, "--XyZ\r\n" + good + "\r\n", "Malformed multipart part 'note': field \"note\" received with incomplete data"},
      // Cut inside the closing delimiter.
      {kFormType, whole.substr(0, whole.size() - 3), "Malformed multipart body: incomplete multipart stream"},
      {kFormType, "--XyZ\r\n" + good + "\r\n--XyZ", "Malformed multipart body: incomplete multipart stream"},
      {kFormType, "no boundary anywhere", "Malformed multipart body: incomplete multipart stream"},
      {kFormType, "", "Malformed multipart body: incomplete multipart stream"},
      {kFormType, "--XyZ\r\n", "Malformed multipart body: failed to read field complete headers"},
      {kFormType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n",
       "Malformed multipart body: failed to read field complete headers"},
      {kFormType, xyz_body({"no colon here\r\n\r\nx"}), "Malformed multipart body: failed to read headers"},
      {kFormType, xyz_body({" folded first: line\r\n\r\nx"}), "Malformed multipart body: failed to read headers"},
      {kFormType, xyz_body({"Content Type: text/plain\r\n\r\nx"}),
       "Malformed multipart body: failed to decode field's raw header name: byte 0x20 at position 8 is not allowed in "
       "a header name"},
      {kFormType, xyz_body({": empty name\r\n\r\nx"}),
       "Malformed multipart body: failed to decode field's raw header name: the name is empty"},
      {kFormType, xyz_body({std::string("X-A: a\x01" "b\r\n\r\nx")}),
       "Malformed multipart body: failed to decode field's raw header value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.content_type) + " | " + c.body.substr(0, 60));
    const auto parts = parse_multipart_parts(c.content_type, c.body);
    // A failure must give no value at all, not the parts read so far; error() is read only once
    // that is established.
    ASSERT_FALSE(parts.has_value());
    EXPECT_EQ(parts.error(), c.error);
  }
}

}  // namespace
}  // namespace corvanite
