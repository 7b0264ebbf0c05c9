#pragma once
// Secrets as clients and servers write them: each with the texts it stands as once written
// (percent-encoded both ways, form-encoded, escaped as the script function escape does,
// JSON-escaped, in UTF-16, in windows-1252),
// spelled out here by hand, for checking that a data folder holds none of them.

#include <string>
#include <string_view>
#include <vector>

namespace corvanite::testing {

struct WrittenSecret {
  std::string variable;            //!< its environment variable
  std::string value;               //!< as the keychain holds it
  std::vector<std::string> forms;  //!< every text it stands as, its value first
};

//! `text` (ASCII) in UTF-16, little-endian (`little`) or big-endian.
inline std::string ascii_in_utf16(std::string_view text, bool little) {
  std::string out;
  for (const char c : text) {
    if (!little) out += '\0';
    out += c;
    if (little) out += '\0';
  }
  return out;
}

//! A base64-like client secret of 24 bytes: "+", "/" and "=" are what encoding changes.
inline WrittenSecret base64_secret() {
  const std::string value = "AbC+dEf/GhI=JkLmNoPqRsT7";
  return {"clientSecret",
          value,
          {value, "AbC%2BdEf%2FGhI%3DJkLmNoPqRsT7", "AbC%2bdEf%2fGhI%3dJkLmNoPqRsT7", "AbC+dEf\\/GhI=JkLmNoPqRsT7",
           // Encoded twice: an encoded value in a form row.
           "AbC%252BdEf%252FGhI%253DJkLmNoPqRsT7", "AbC%252bdEf%252fGhI%253dJkLmNoPqRsT7",
           "AbC+dEf/GhI%3DJkLmNoPqRsT7",  // escape
           ascii_in_utf16(value, true), ascii_in_utf16(value, false)}};
}

//! A token of 24 bytes holding a double quote, a backslash and a space.
inline WrittenSecret quoted_secret() {
  const std::string value = "Qx\"7 pL\\m2+Zr9/Wk=Tn4Ys8";
  return {"quotedToken",
          value,
          {value,
           "Qx%227%20pL%5Cm2%2BZr9%2FWk%3DTn4Ys8",      // encodeURIComponent
           "Qx%227%20pL%5cm2%2bZr9%2fWk%3dTn4Ys8",      // the same, lower-case hex
           "Qx%227+pL%5Cm2%2BZr9%2FWk%3DTn4Ys8",        // form encoding
           "Qx%227+pL%5cm2%2bZr9%2fWk%3dTn4Ys8",        // the same, lower-case hex
           "Qx%227%20pL\\m2+Zr9/Wk=Tn4Ys8",             // as the URL parser writes it into a query
           "Qx\\\"7 pL\\\\m2+Zr9/Wk=Tn4Ys8",            // JSON.stringify
           "Qx\\\\\\\"7 pL\\\\\\\\m2+Zr9/Wk=Tn4Ys8",    // a JSON text of it inside a JSON string
           "Qx%227%20pL%5Cm2+Zr9/Wk=Tn4Ys8",            // encodeURI
           "Qx%227%20pL%5Cm2+Zr9/Wk%3DTn4Ys8",          // escape
           ascii_in_utf16(value, true), ascii_in_utf16(value, false)}};
}

//! A secret past ASCII, 28 bytes of UTF-8: windows-1252 writes it in 22.
inline WrittenSecret latin_secret() {
  const std::string value = "p\u00e4ssw\u00f6rd-\u00dcn\u00efcode-\u20ac2024";
  return {"latinSecret",
          value,
          {value, "p\xe4ssw\xf6rd-\xdcn\xef" "code-\x80" "2024", "p%C3%A4ssw%C3%B6rd-%C3%9Cn%C3%AFcode-%E2%82%AC2024",
           "p\\u00e4ssw\\u00f6rd-\\u00dcn\\u00efcode-\\u20ac2024", "p%E4ssw%F6rd-%DCn%EFcode-%u20AC2024"}};
}

//! Every form of every one of `secrets`.
inline std::vector<std::string> every_form(const std::vector<WrittenSecret>& secrets) {
  std::vector<std::string> forms;
  for (const WrittenSecret& secret : secrets) forms.insert(forms.end(), secret.forms.begin(), secret.forms.end());
  return forms;
}

}  // namespace corvanite::testing
