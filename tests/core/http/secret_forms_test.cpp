// The forms a secret is written in, each checked against what a browser's script writes
// (encodeURIComponent, URLSearchParams, JSON.stringify), and those forms in the bytes of an
// answer's declared charset: UTF-16 in either byte order, single-byte charsets, the names
// browsers read as windows-1252; none for UTF-8, a charset of several bytes a character or
// an unknown name.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/http/secret_forms.h"

namespace corvanite {
namespace {

bool holds(const std::vector<std::string>& forms, const std::string& form) {
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

//! `text` (ASCII) in UTF-16 little-endian bytes.
std::string utf16le(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string utf16be(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += '\0';
    out += c;
  }
  return out;
}

TEST(SecretForms, AreTheTextsScriptsAndServersWriteASecretAs) {
  struct Case {
    const char* name;
    std::string secret;
    std::vector<std::string> forms;  //!< among the forms (as a browser writes them)
  };
  const std::vector<Case> cases{
      {"a base64-like secret",
       "AbC+dEf/GhI=JkLmNoPqRsT7",
       {"AbC+dEf/GhI=JkLmNoPqRsT7", "AbC%2BdEf%2FGhI%3DJkLmNoPqRsT7", "AbC%2bdEf%2fGhI%3dJkLmNoPqRsT7",
        "AbC+dEf\\/GhI=JkLmNoPqRsT7", "AbC%252BdEf%252FGhI%253DJkLmNoPqRsT7", "AbC%252bdEf%252fGhI%253dJkLmNoPqRsT7"}},
      {"a secret holding a quote, a backslash and a space",
       "Qx\"7 pL\\m2+Zr9/Wk=Tn4Ys8",
       {"Qx\"7 pL\\m2+Zr9/Wk=Tn4Ys8", "Qx%227%20pL%5Cm2%2BZr9%2FWk%3DTn4Ys8", "Qx%227%20pL%5cm2%2bZr9%2fWk%3dTn4Ys8",
        "Qx%227+pL%5Cm2%2BZr9%2FWk%3DTn4Ys8", "Qx%227+pL%5cm2%2bZr9%2fWk%3dTn4Ys8", "Qx\\\"7 pL\\\\m2+Zr9/Wk=Tn4Ys8",
        "Qx\\\"7 pL\\\\m2+Zr9\\/Wk=Tn4Ys8",
        // As the URL parser writes it into a query and into a path.
        "Qx%227%20pL\\m2+Zr9/Wk=Tn4Ys8", "Qx%227%20pL/m2+Zr9/Wk=Tn4Ys8"}},
      {"a secret past ASCII",
       "p\u00e4ssw\u00f6rd-\u20ac2024",
       {"p\u00e4ssw\u00f6rd-\u20ac2024", "p%C3%A4ssw%C3%B6rd-%E2%82%AC2024", "p%c3%a4ssw%c3%b6rd-%e2%82%ac2024",
        "p\\u00e4ssw\\u00f6rd-\\u20ac2024"}},
      {"a character past the first plane as a surrogate pair", "k\U0001F511y", {"k\\ud83d\\udd11y", "k%F0%9F%94%91y"}},
      {"control characters as JSON.stringify writes them", "a\tb\x01", {"a\\tb\\u0001", "a%09b%01"}},
      {"letters and digits are their own forms", "abc123", {"abc123"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> forms = secret_written_forms(c.secret);
    for (const std::string& form : c.forms) EXPECT_TRUE(holds(forms, form)) << form;
    // Each once, longest first.
    EXPECT_TRUE(std::is_sorted(forms.begin(), forms.end(),
                               [](const std::string& a, const std::string& b) { return a.size() > b.size(); }));
    for (std::size_t i = 0; i < forms.size(); ++i) {
      EXPECT_EQ(std::count(forms.begin(), forms.end(), forms[i]), 1) << forms[i];
    }
  }
  EXPECT_EQ(secret_written_forms("abc123"), std::vector<std::string>{"abc123"});
  EXPECT_TRUE(secret_written_forms("").empty());
  // A "#" or a "?" cuts what the URL parser reads of a secret short: that piece is no form
  // of it (masking it would hide the words it begins with wherever they stand).
  for (const std::string secret : {"correct#horse-battery-staple", "correct?horse-battery-staple"}) {
    SCOPED_TRACE(secret);
    for (const std::string& form : secret_written_forms(secret)) {
      EXPECT_GE(form.size(), secret.size()) << form;
    }
  }
  // Bytes that are not UTF-8 keep the forms that do not read characters.
  const std::vector<std::string> bytes = secret_written_forms("ab\xff");
  EXPECT_TRUE(holds(bytes, "ab\xff"));
  EXPECT_TRUE(holds(bytes, "ab%FF"));
  EXPECT_EQ(utf16_forms("ab\xff"), std::vector<std::string>{});
  EXPECT_EQ(utf16_forms("ab"), (std::vector<std::string>{utf16le("ab"), utf16be("ab")}));
}

TEST(SecretForms, InADeclaredCharsetAreItsBytes) {
  const std::vector<std::string> texts{"key-\u00e4\u20ac", "plain"};
  struct Case {
    std::string charset;
    std::vector<std::vector<std::string>> forms;  //!< per byte order or charset
    std::vector<std::string> masks;
    std::vector<std::size_t> units;
  };
  const std::string latin_forms = "key-\xe4\x80";  // windows-1252: U+00E4 and the euro sign
  const std::vector<Case> cases{
      {"utf-16le", {{utf16le("plain"), std::string("k\0e\0y\0-\0\xe4\0\xac\x20", 12)}}, {utf16le("**")}, {2}},
      {"UTF-16BE", {{utf16be("plain"), std::string("\0k\0e\0y\0-\0\xe4\x20\xac", 12)}}, {utf16be("**")}, {2}},
      {"utf-16",
       {{utf16le("plain"), std::string("k\0e\0y\0-\0\xe4\0\xac\x20", 12)},
        {utf16be("plain"), std::string("\0k\0e\0y\0-\0\xe4\x20\xac", 12)}},
       {utf16le("**"), utf16be("**")},
       {2, 2}},
      {"windows-1252", {{"plain", latin_forms}}, {"**"}, {1}},
      {"iso-8859-1", {{"plain", latin_forms}}, {"**"}, {1}},
      {"latin1", {{"plain", latin_forms}}, {"**"}, {1}},
      {"us-ascii", {{"plain", latin_forms}}, {"**"}, {1}},
      // ISO-8859-2 writes U+00E4 but no euro sign: that text is left out.
      {"iso-8859-2", {{"plain"}}, {"**"}, {1}},
      {"utf-8", {}, {}, {}},
      {"shift_jis", {}, {}, {}},
      {"x-no-such-charset", {}, {}, {}},
      {"", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    const std::vector<CharsetBytes> bytes = charset_bytes(c.charset, texts, "**");
    ASSERT_EQ(bytes.size(), c.forms.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      std::vector<std::string> expected = c.forms[i];
      std::vector<std::string> got = bytes[i].forms;
      std::sort(expected.begin(), expected.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected) << i;
      EXPECT_EQ(bytes[i].mask, c.masks[i]);
      EXPECT_EQ(bytes[i].unit, c.units[i]);
    }
  }
}

// A form is masked in UTF-16 only where it starts a code unit; a text that holds none is
// not copied.
TEST(SecretForms, AreMaskedInACharsetsBytesAtItsCodeUnits) {
  CharsetBytes wide;
  wide.forms = {utf16le("ab")};
  wide.mask = utf16le("*");
  wide.unit = 2;
  EXPECT_EQ(mask_charset_bytes(utf16le("xaby"), wide), utf16le("x*y"));
  EXPECT_EQ(mask_charset_bytes(utf16le("ababab"), wide), utf16le("***"));
  // "b\0" read from an odd offset is no "ab".
  EXPECT_EQ(mask_charset_bytes(std::string("\0a\0b\0", 5), wide), std::nullopt);
  EXPECT_EQ(mask_charset_bytes(utf16le("none"), wide), std::nullopt);
  CharsetBytes narrow{{"\xe4k"}, "*", 1};
  EXPECT_EQ(mask_charset_bytes("a\xe4kb\xe4k", narrow), "a*b*");
}

TEST(SecretForms, TheCharsetOfAContentType) {
  struct Case {
    std::string content_type;
    std::string charset;
  };
  for (const Case& c : {Case{"text/plain; charset=UTF-16LE", "utf-16le"}, Case{"text/plain;charset=\"utf-16\"", "utf-16"},
                        Case{"application/json; q=1; Charset = windows-1252 ", "windows-1252"},
                        Case{"text/html", ""}, Case{"", ""}, Case{"text/plain; charset", ""},
                        Case{"text/plain; name=charset", ""}}) {
    EXPECT_EQ(content_type_charset(c.content_type), c.charset) << c.content_type;
  }
}

}  // namespace
}  // namespace corvanite
