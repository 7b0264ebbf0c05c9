// The forms a secret is written in, each checked against what a browser's script writes
// (encodeURIComponent, URLSearchParams, JSON.stringify), and those forms in the bytes of an
// answer's declared charset: UTF-16 in either byte order, single-byte charsets, the names
// browsers read as windows-1252; none for UTF-8, a charset of several bytes a character or
// an unknown name.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "core/http/secret_forms.h"
#include "core/http/stored_result.h"
#include "core/url/url.h"

namespace corvanite {
namespace {

//! UTF-16 code units as little-endian bytes.
std::string utf16le_units(std::u16string_view units) {
  std::string out;
  for (const char16_t unit : units) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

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

//! `text` (ASCII) in UTF-32, little-endian or big-endian.
std::string utf32le(std::string_view text) {
  std::string out;
  for (const char c : text) out += std::string(1, c) + std::string(3, '\0');
  return out;
}

std::string utf32be(std::string_view text) {
  std::string out;
  for (const char c : text) out += std::string(3, '\0') + std::string(1, c);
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
        "Qx%227%20pL\\m2+Zr9/Wk=Tn4Ys8", "Qx%227%20pL/m2+Zr9/Wk=Tn4Ys8",
        // encodeURI, escape, and JSON.stringify's text of it inside a JSON string.
        "Qx%227%20pL%5Cm2+Zr9/Wk=Tn4Ys8", "Qx%227%20pL%5Cm2+Zr9/Wk%3DTn4Ys8", "Qx\\\\\\\"7 pL\\\\\\\\m2+Zr9/Wk=Tn4Ys8",
        // escape's form encoded once more.
        "Qx%25227%2520pL%255Cm2+Zr9/Wk%253DTn4Ys8"}},
      {"a secret past ASCII",
       "p\u00e4ssw\u00f6rd-\u20ac2024",
       {"p\u00e4ssw\u00f6rd-\u20ac2024", "p%C3%A4ssw%C3%B6rd-%E2%82%AC2024", "p%c3%a4ssw%c3%b6rd-%e2%82%ac2024",
        "p\\u00e4ssw\\u00f6rd-\\u20ac2024", "p%E4ssw%F6rd-%u20AC2024", "p\\\\u00e4ssw\\\\u00f6rd-\\\\u20ac2024"}},
      {"encodeURI keeps what a URL is made of", "a b;c,d/e?f:g@h&i=j+k$l#m",
       {"a%20b;c,d/e?f:g@h&i=j+k$l#m", "a%20b%3Bc%2Cd%2Fe%3Ff%3Ag%40h%26i%3Dj%2Bk%24l%23m", "a%20b%3Bc%2Cd/e%3Ff%3Ag@h%26i%3Dj+k%24l%23m"}},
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
  // What the URL parser drops or cuts off leaves a piece of the secret: that piece is no
  // form of it (masking it would hide the words it is made of wherever they stand). Only
  // forms of the whole secret are left, none shorter than it.
  struct Piece {
    const char* name;
    std::string secret;
    std::string piece;  //!< what the parser keeps of it in a path or a query
  };
  const std::vector<Piece> pieces{
      {"a '#' ends the query and the path", "correct#horse-battery-staple", "correct"},
      {"a '?' ends the path", "correct?horse-battery-staple", "correct"},
      {"a dot-dot segment", "0123456789abcdef/../x", "x"},
      {"an encoded dot-dot segment", "0123456789abcdef/%2e%2E/x", "x"},
      {"a dot segment", "0123456789abcdef/./y", "0123456789abcdef/y"},
      {"a trailing blank, short once trimmed", "0123456789abcde ", "0123456789abcde"},
      {"a tab", "01234567\t89abcdef", "0123456789abcdef"},
  };
  for (const Piece& p : pieces) {
    SCOPED_TRACE(p.name);
    const std::vector<std::string> forms = secret_written_forms(p.secret);
    EXPECT_FALSE(holds(forms, p.piece));
    for (const std::string& form : forms) EXPECT_GE(form.size(), p.secret.size()) << form;
  }
  // A header's value is sent trimmed: a long secret with blanks around it is also its
  // trimmed text, the one form shorter than the secret, and never one under the long bound.
  const std::vector<std::string> padded = secret_written_forms(" 0123456789abcdef\t");
  EXPECT_TRUE(holds(padded, "0123456789abcdef"));
  for (const std::string& form : padded) EXPECT_GE(form.size(), kLongSecretBytes) << form;
  // A segment of dots that is no dot segment is kept by the parser: those forms stay.
  EXPECT_TRUE(holds(secret_written_forms("0123456789abcdef/...x y"), "0123456789abcdef/...x%20y"));
  // Bytes that are not UTF-8 keep the forms that do not read characters.
  const std::vector<std::string> bytes = secret_written_forms("ab\xff");
  EXPECT_TRUE(holds(bytes, "ab\xff"));
  EXPECT_TRUE(holds(bytes, "ab%FF"));
  EXPECT_EQ(utf16_forms("ab\xff"), std::vector<std::string>{});
  EXPECT_EQ(utf16_forms("ab"), (std::vector<std::string>{utf16le("ab"), utf16be("ab")}));
}

//! Where an echo stands when a send's copy is stored.
enum class EchoPlace {
  Answer,          //!< an answer's body, of the row's content type
  ResponseHeader,  //!< a response header's value
  RequestUrl,      //!< the request's URL, as the URL parser wrote what a script put in it
  AnswerText,      //!< a text taken from an answer (a flow's value, a load-test sample)
};

// A writer's echo of a secret the send knows is masked wherever the send's copy stores it,
// and every other byte is stored as it came: each row a writer, a secret, its echo as that
// writer writes it (spelled out here as the writer's rules give it) and the place it
// stands. Rows whose echo is no form of the secret are stored unchanged.
TEST(SecretForms, EachWritersEchoIsMaskedAndEveryOtherByteKept) {
  const std::string japanese = "\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc";  // 24 bytes of UTF-8
  const std::string jis_secret = "HkL)$N80\x1b(B-2024-\x1b$B%-!<";           // ISO-2022-JP, escapes left off
  const std::string quoted = "Qx\"7 pL\\m2+Zr9/Wk=Tn4Ys8";
  struct Row {
    const char* writer;
    std::string secret;
    EchoPlace place;
    std::string content_type;
    std::string before;  //!< the stored text's bytes before the echo
    std::string echo;
    std::string after;
    std::string mask = "********";  //!< the mask as the stored text holds it; empty: nothing masked
  };
  const std::vector<Row> rows{
      {"JSON.stringify", "p&ss<word>0123456789", EchoPlace::Answer, "application/json", R"({"seen":")",
       "p&ss<word>0123456789", R"(","n":1})"},
      {"Go encoding/json (HTML-safe)", "p&ss<word>0123456789", EchoPlace::Answer, "application/json", R"({"seen":")",
       R"(p\u0026ss\u003cword\u003e0123456789)", R"(","n":1})"},
      {"Go encoding/json, a line separator", "line\u2028sep-0123456789", EchoPlace::Answer, "application/json",
       R"({"seen":")", R"(line\u2028sep-0123456789)", R"("})"},
      {".NET System.Text.Json, a base64 +", "AbCdEfGh+IjKlMnOp/QrSt=", EchoPlace::Answer, "application/json",
       R"({"seen":")", R"(AbCdEfGh\u002BIjKlMnOp/QrSt=)", R"("})"},
      {".NET System.Text.Json, quotes, HTML and past ASCII", "it's \"q\" <a&b> `tick`-\u00e9-0123",
       EchoPlace::Answer, "application/json", R"({"seen":")",
       R"(it\u0027s \u0022q\u0022 \u003Ca\u0026b\u003E \u0060tick\u0060-\u00E9-0123)", R"("})"},
      {"PHP json_encode", "cl\u00e9/secr\u00e8te-0123456789", EchoPlace::Answer, "application/json", R"({"seen":")",
       R"(cl\u00e9\/secr\u00e8te-0123456789)", R"("})"},
      {"upper-case \\u hex", "cl\u00e9-secr\u00e8te-0123456789", EchoPlace::Answer, "application/json",
       R"({"seen":")", R"(cl\u00E9-secr\u00E8te-0123456789)", R"("})"},
      {"JSON.stringify twice, upper-case \\u hex", "cl\u00e9-secr\u00e8te-0123456789", EchoPlace::Answer,
       "application/json", R"({"inner":"{\"s\":\")", R"(cl\\u00E9-secr\\u00E8te-0123456789)", R"(\"}"})"},
      {"btoa, alone", "Zq8Lm2Xv9Rt4Kp8Wz3Yb", EchoPlace::Answer, "application/json", R"({"b64":")",
       "WnE4TG0yWHY5UnQ0S3A4V3ozWWI=", R"("})"},
      {"base64 inside a Basic header's echo", "Zq8Lm2Xv9Rt4Kp8Wz3Yb", EchoPlace::ResponseHeader, "",
       "Basic dXNlcjp", "acThMbTJYdjlSdDRLcDhXejNZY", "g=="},
      {"hex", "Zq8Lm2Xv9Rt4Kp8Wz3Yb", EchoPlace::ResponseHeader, "", "sig=",
       "5a71384c6d325876395274344b7038577a335962", ";"},
      {"hex, upper-case", "Zq8Lm2Xv9Rt4Kp8Wz3Yb", EchoPlace::AnswerText, "", "0x",
       "5A71384C6D325876395274344B7038577A335962", ""},
      {"a header's value, sent trimmed", "  tok-0123456789abcdef\t", EchoPlace::Answer, "text/plain",
       "x-token: ", "tok-0123456789abcdef", "\r\nhost: h\r\n"},
      {"JSON.stringify twice, raw in a URL's query", quoted, EchoPlace::RequestUrl, "",
       R"(http://h/p?d={%22inner%22:%22{\%22s\%22:\%22)", R"(Qx\\\%227%20pL\\\\m2+Zr9/Wk=Tn4Ys8)",
       R"(\%22}%22}&n=1)"},
      {"ISO-2022-JP", japanese, EchoPlace::Answer, "text/plain; charset=ISO-2022-JP", "\x1b$B80\x1b(B: ",
       "\x1b$B" + jis_secret, "!#\x1b(B", "********\x1b$B"},
      {"UTF-16LE, declared", japanese, EchoPlace::Answer, "text/plain; charset=utf-16le", utf16le_units(u"k: "),
       utf16le_units(u"\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc"), utf16le_units(u" ."),
       utf16le_units(u"********")},
      {"UTF-16LE of a secret past ASCII, in a declared UTF-8 answer", japanese, EchoPlace::Answer,
       "text/plain; charset=utf-8", "seen: ", utf16le_units(u"\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc"),
       " end"},
      {"the same in a text taken from the answer", japanese, EchoPlace::AnswerText, "", "seen: ",
       utf16le_units(u"\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc"), " end"},
      // The secret's UTF-16BE form read one byte into a UTF-16LE text is no echo: its last
      // unit is the low byte of the text's "\u012a".
      {"a UTF-16 near-echo, undeclared", "0123456789abcdef*", EchoPlace::Answer, "text/plain",
       utf16le_units(u"x"), utf16le_units(u"0123456789abcdef\u012a"), utf16le_units(u" tail"), ""},
      {"a UTF-16 near-echo, declared", "0123456789abcdef*", EchoPlace::Answer, "text/plain; charset=utf-16le",
       utf16le_units(u"x"), utf16le_units(u"0123456789abcdef\u012a"), utf16le_units(u" tail"), ""},
      {"a UTF-16 near-echo in a text taken from the answer", "0123456789abcdef*", EchoPlace::AnswerText, "",
       utf16le_units(u"x"), utf16le_units(u"0123456789abcdef\u012a"), utf16le_units(u" tail"), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.writer);
    SendSecrets secrets;
    secrets.values = {row.secret};
    const std::vector<KeyValueRow> none;
    const StorageMask mask(std::move(secrets), {&none});
    const std::string text = row.before + row.echo + row.after;
    std::string stored;
    switch (row.place) {
      case EchoPlace::Answer:
      case EchoPlace::ResponseHeader: {
        HttpExecutionResult result;
        result.content_type = row.content_type;
        if (row.place == EchoPlace::Answer) {
          result.body = std::make_shared<const std::string>(text);
        } else {
          result.headers = {KeyValueRow{"h1", "X-Echo", text, "", true}};
        }
        const StoredResponse kept = mask.response(result);
        stored = row.place == EchoPlace::Answer ? *kept.body : kept.headers.at(0).value;
        break;
      }
      case EchoPlace::RequestUrl: {
        ASSERT_EQ(url::parse_url(text).value().href(), text) << "the URL as the parser writes it";
        stored = mask.request_url(text, text);
        break;
      }
      case EchoPlace::AnswerText:
        stored = mask.answer_text(text);
        break;
    }
    const std::string expected = row.mask.empty() ? text : row.before + row.mask + row.after;
    EXPECT_TRUE(stored == expected) << "stored:   " << ::testing::PrintToString(stored)
                                    << "\nexpected: " << ::testing::PrintToString(expected);
    if (!row.mask.empty()) {
      EXPECT_EQ(stored.find(row.echo), std::string::npos);
    }
  }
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
      {"utf-32le", {{utf32le("plain"), utf32le("key-") + std::string("\xe4\0\0\0\xac\x20\0\0", 8)}}, {utf32le("**")}, {4}},
      {"UTF-32BE", {{utf32be("plain"), utf32be("key-") + std::string("\0\0\0\xe4\0\0\x20\xac", 8)}}, {utf32be("**")}, {4}},
      {"utf-32",
       {{utf32le("plain"), utf32le("key-") + std::string("\xe4\0\0\0\xac\x20\0\0", 8)},
        {utf32be("plain"), utf32be("key-") + std::string("\0\0\0\xe4\0\0\x20\xac", 8)}},
       {utf32le("**"), utf32be("**")},
       {4, 4}},
      // Shift_JIS writes neither U+00E4 nor the euro sign.
      {"shift_jis", {{"plain"}}, {"**"}, {1}},
      {"utf-8", {}, {}, {}},
      // ISO-2022-JP writes neither U+00E4 nor the euro sign, and "plain" is its own bytes.
      {"iso-2022-jp", {}, {}, {}},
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
  const CharsetBytes wide = CharsetBytes::of({utf16le("ab")}, utf16le("*"), 2);
  EXPECT_EQ(mask_charset_bytes(utf16le("xaby"), wide), utf16le("x*y"));
  EXPECT_EQ(mask_charset_bytes(utf16le("ababab"), wide), utf16le("***"));
  // "b\0" read from an odd offset is no "ab".
  EXPECT_EQ(mask_charset_bytes(std::string("\0a\0b\0", 5), wide), std::nullopt);
  EXPECT_EQ(mask_charset_bytes(utf16le("none"), wide), std::nullopt);
  const CharsetBytes narrow = CharsetBytes::of({"\xe4k"}, "*");
  EXPECT_EQ(mask_charset_bytes("a\xe4kb\xe4k", narrow), "a*b*");
}

//! The general path of mask_charset_bytes: each form looked for on its own, kept where it
//! starts at a multiple of the unit, the places masked together where they overlap.
std::optional<std::string> masked_form_by_form(std::string_view text, const CharsetBytes& bytes) {
  std::vector<SecretScrubber::Run> runs;
  for (const std::string& form : bytes.forms) {
    for (std::size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) {
      if (at % bytes.unit == 0) runs.emplace_back(at, at + form.size());
    }
  }
  if (runs.empty()) return std::nullopt;
  return SecretScrubber::masked_overlapping(text, std::move(runs), bytes.mask);
}

// One scrubber pass over the text masks what looking for each form on its own masks, byte
// for byte, in code units of one, two and four bytes: forms cut from one text of two
// letters, so that they overlap, adjoin and nest in the texts often.
TEST(SecretForms, OnePassMasksAsEachFormOnItsOwn) {
  std::mt19937 random(20270102);
  std::string source;
  for (int i = 0; i < 300; ++i) source += "ab"[random() % 2];
  const auto piece = [&](std::size_t shortest, std::size_t longest) {
    const std::size_t length = shortest + random() % (longest - shortest + 1);
    return source.substr(random() % (source.size() - length + 1), length);
  };
  for (const std::size_t unit : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    for (int round = 0; round < 200; ++round) {
      std::vector<std::string> forms;
      for (int f = 0; f < 4; ++f) forms.push_back(piece(1, 12));
      for (std::string& form : forms) form.resize((form.size() + unit - 1) / unit * unit, 'a');
      const CharsetBytes bytes = CharsetBytes::of(forms, std::string(unit, '*'), unit);
      const std::string text = piece(0, 80);
      ASSERT_EQ(mask_charset_bytes(text, bytes), masked_form_by_form(text, bytes))
          << "unit " << unit << ", text " << text;
    }
  }
}

// In a charset of one byte or more a character, a form is masked only where the text's
// characters begin and end with it: Shift_JIS writes "\u9375\u30ad" as 8C AE 83 4C, and
// 8C 83 is one character, so the 83 4C after it is no "\u30ad".
TEST(SecretForms, AreMaskedInAMultiByteCharsetAtItsCharacters) {
  const std::vector<CharsetBytes> bytes = charset_bytes("Shift_JIS", {"\u9375\u30ad", "\u30ad-key"}, "**");
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0].forms, (std::vector<std::string>{"\x83\x4c-key", "\x8c\xae\x83\x4c"}));
  EXPECT_EQ(bytes[0].variable_width.empty(), false);
  EXPECT_EQ(mask_charset_bytes("a \x8c\xae\x83\x4c b", bytes[0]), "a ** b");
  EXPECT_EQ(mask_charset_bytes("\x8c\x83\x4c-key \x83\x4c-key", bytes[0]), "\x8c\x83\x4c-key **");
  EXPECT_EQ(mask_charset_bytes("\x8c\x83\x4c-key", bytes[0]), std::nullopt);
  // UTF-32 at its four-byte units only.
  const std::vector<CharsetBytes> wide = charset_bytes("utf-32le", {"ab"}, "*");
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(mask_charset_bytes(utf32le("xaby"), wide[0]), utf32le("x*y"));
  EXPECT_EQ(mask_charset_bytes(std::string(2, '\0') + utf32le("ab"), wide[0]), std::nullopt);
}

//! An ISO-2022-JP text as ICU reads it, in UTF-8.
std::string from_iso_2022_jp(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<char> out(bytes.size() * 4 + 16);
  const int32_t length = ucnv_convert("UTF-8", "ISO-2022-JP", out.data(), static_cast<int32_t>(out.size()),
                                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  return std::string(out.data(), static_cast<std::size_t>(std::max(length, 0)));
}

// In ISO-2022-JP a secret's bytes stand for it only in the state its first character is
// written in, and at a pair's start in a two-byte state; the mask is written in ASCII with
// the escapes around it that leave the rest of the text reading as before.
TEST(SecretForms, AreMaskedInIso2022JpInTheirOwnState) {
  const std::string japanese = "\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc";
  const std::string mixed = "key-\u79d8\u5bc6\u306e\u9375-2024";
  const std::vector<CharsetBytes> bytes = charset_bytes("ISO-2022-JP", {japanese, mixed, "plain-ascii-text"}, "**");
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_TRUE(bytes[0].shifts_state);
  // Each past ASCII, without the escape into its first character's state or back to ASCII.
  std::vector<std::string> forms = bytes[0].forms;
  std::sort(forms.begin(), forms.end());
  EXPECT_EQ(forms, (std::vector<std::string>{"HkL)$N80\x1b(B-2024-\x1b$B%-!<", "key-\x1b$BHkL)$N80\x1b(B-2024"}));
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> masked;
    std::string reads;  //!< what the masked text reads as (UTF-8)
  };
  const std::vector<Case> cases{
      {"after ASCII, then a character in the same state", "\x1b$B80\x1b(B: \x1b$BHkL)$N80\x1b(B-2024-\x1b$B%-!<!#\x1b(B",
       "\x1b$B80\x1b(B: **\x1b$B!#\x1b(B", "\u9375: **\u3002"},
      {"after a character in its state", "\x1b$B80HkL)$N80\x1b(B-2024-\x1b$B%-!<\x1b(B.", "\x1b$B80\x1b(B**\x1b(B.",
       "\u9375**."},
      {"at the end, back to ASCII", "k=\x1b$BHkL)$N80\x1b(B-2024-\x1b$B%-!<\x1b(B", "k=**\x1b(B", "k=**"},
      {"the same bytes read as ASCII letters", "HkL)$N80\x1b(B-2024-\x1b$B%-!<\x1b(B", std::nullopt,
       "HkL)$N80-2024-\u30ad\u30fc"},
      {"one byte into a pair", "\x1b$B8HkL)$N80\x1b(B-2024-\x1b$B%-!<\x1b(B", std::nullopt, ""},
      {"a secret that starts in ASCII", "[key-\x1b$BHkL)$N80\x1b(B-2024]", "[**]", "[**]"},
      {"none", "plain \x1b$B80\x1b(B text", std::nullopt, "plain \u9375 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> masked = mask_charset_bytes(c.text, bytes[0]);
    EXPECT_EQ(masked, c.masked);
    if (!c.reads.empty()) {
      EXPECT_EQ(from_iso_2022_jp(masked.value_or(c.text)), c.reads);
    }
  }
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
