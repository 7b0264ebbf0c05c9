#include "core/http/secret_forms.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "core/http/secret_scrub.h"
#include "core/url/form_urlencoded.h"
#include "core/url/url.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

//! The bytes encodeURIComponent leaves as they are: ASCII letters and digits and `-_.!~*'()`.
bool kept_by_encode_uri_component(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
         c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

//! `text` with every byte encodeURIComponent encodes written as "%" and two `hex` digits.
std::string encode_uri_component(std::string_view text, const char* hex) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept_by_encode_uri_component(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

//! A percent-encoded text with its hex digits in lower case.
std::string lower_hex_digits(std::string text) {
  for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    for (std::size_t i = at + 1; i < std::min(at + 3, text.size()); ++i) {
      if (text[i] >= 'A' && text[i] <= 'F') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    }
  }
  return text;
}

//! "\u" and the four lower-case hex digits of a UTF-16 code unit.
void append_unicode_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHex[(unit >> shift) & 0x0F];
}

//! `text` as it stands inside a JSON string: `"` and `\` escaped, control characters as
//! JSON.stringify writes them; `slash` also writes "/" as "\/", `ascii` every character
//! past ASCII as "\u" escapes (a valid UTF-8 text only).
std::string json_escaped(std::string_view text, bool slash, bool ascii) {
  std::string out;
  out.reserve(text.size() + 8);
  const auto escape_byte = [&out, slash](unsigned char c) {
    switch (c) {
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      case '\b': out += "\\b"; return;
      case '\f': out += "\\f"; return;
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      case '\t': out += "\\t"; return;
      case '/':
        out += slash ? "\\/" : "/";
        return;
      default:
        if (c < 0x20) {
          append_unicode_escape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  };
  if (!ascii) {
    for (const char ch : text) escape_byte(static_cast<unsigned char>(ch));
    return out;
  }
  for (const std::string_view piece : utf8_code_points(text)) {
    const std::uint32_t code_point = decode_utf8_piece(piece);
    if (code_point < 0x80) {
      escape_byte(static_cast<unsigned char>(code_point));
    } else if (code_point < 0x10000) {
      append_unicode_escape(out, code_point);
    } else {
      const std::uint32_t rest = code_point - 0x10000;
      append_unicode_escape(out, 0xD800 + (rest >> 10));
      append_unicode_escape(out, 0xDC00 + (rest & 0x3FF));
    }
  }
  return out;
}

//! The UTF-16 code units of a valid UTF-8 text.
std::u16string utf16_units(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (const std::string_view piece : utf8_code_points(text)) {
    const std::uint32_t code_point = decode_utf8_piece(piece);
    if (code_point < 0x10000) {
      units += static_cast<char16_t>(code_point);
    } else {
      const std::uint32_t rest = code_point - 0x10000;
      units += static_cast<char16_t>(0xD800 + (rest >> 10));
      units += static_cast<char16_t>(0xDC00 + (rest & 0x3FF));
    }
  }
  return units;
}

//! Code units as bytes, in one byte order.
std::string unit_bytes(const std::u16string& units, bool little_endian) {
  std::string out;
  out.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    out += little_endian ? low : high;
    out += little_endian ? high : low;
  }
  return out;
}

struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

Converter open_converter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  // A character the charset cannot write ends the conversion (no substitute byte).
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

//! A UTF-8 text in the converter's bytes; none when it is not UTF-8 or the charset
//! cannot write one of its characters.
std::optional<std::string> converted(UConverter* converter, std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  const std::u16string units = utf16_units(text);
  ucnv_resetFromUnicode(converter);
  std::string out(units.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(converter)) + 8, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                         reinterpret_cast<const UChar*>(units.data()),
                                         static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

void longest_first(std::vector<std::string>& forms) {
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
}

}  // namespace

std::vector<std::string> secret_written_forms(std::string_view secret) {
  std::vector<std::string> forms;
  if (secret.empty()) return forms;
  forms.emplace_back(secret);
  forms.push_back(encode_uri_component(secret, kUpperHex));
  forms.push_back(encode_uri_component(secret, kLowerHex));
  const std::string form = form_urlencode(secret);
  forms.push_back(lower_hex_digits(form));
  forms.push_back(form);
  // Encoded again (a script's encoded value in a row that the form encodes): each "%" as "%25".
  for (std::size_t i = 1, encoded = forms.size(); i < encoded; ++i) {
    if (forms[i].find('%') == std::string::npos) continue;
    std::string twice;
    for (const char c : forms[i]) twice += c == '%' ? std::string("%25") : std::string(1, c);
    forms.push_back(std::move(twice));
  }
  // What the URL parser makes of it in a query and in a path, where the secret stands there
  // whole: a "#" would start the fragment (and a "?" the query after a path), so that the
  // parse holds only a piece of the secret, which is no form of it.
  const std::string text(secret);
  if (text.find('#') == std::string::npos) {
    if (auto in_query = url::parse_url("http://h/?" + text); in_query && in_query->query) {
      forms.push_back(*in_query->query);
    }
    if (text.find('?') == std::string::npos) {
      if (auto in_path = url::parse_url("http://h/" + text)) forms.push_back(in_path->pathname().substr(1));
    }
  }
  forms.push_back(json_escaped(secret, false, false));
  forms.push_back(json_escaped(secret, true, false));
  if (is_valid_utf8(secret)) forms.push_back(json_escaped(secret, false, true));
  std::erase(forms, std::string());
  longest_first(forms);
  return forms;
}

std::vector<std::string> utf16_forms(std::string_view text) {
  if (text.empty() || !is_valid_utf8(text)) return {};
  const std::u16string units = utf16_units(text);
  return {unit_bytes(units, true), unit_bytes(units, false)};
}

std::vector<CharsetBytes> charset_bytes(std::string_view charset, const std::vector<std::string>& texts,
                                        std::string_view mask) {
  std::vector<CharsetBytes> out;
  const std::string name = ascii_lower(std::string(trim_unicode_whitespace(charset)));
  if (name.empty()) return out;
  Converter converter = open_converter(name);
  if (!converter) return out;
  UErrorCode status = U_ZERO_ERROR;
  const std::string canonical = ucnv_getName(converter.get(), &status);
  if (U_FAILURE(status) || canonical == "UTF-8") return out;
  if (canonical.starts_with("UTF-16")) {
    const bool little = canonical != "UTF-16BE";
    const bool big = canonical != "UTF-16LE";
    for (const bool little_endian : {true, false}) {
      if (little_endian ? !little : !big) continue;
      CharsetBytes bytes;
      bytes.unit = 2;
      bytes.mask = unit_bytes(utf16_units(mask), little_endian);
      for (const std::string& text : texts) {
        if (!text.empty() && is_valid_utf8(text)) bytes.forms.push_back(unit_bytes(utf16_units(text), little_endian));
      }
      longest_first(bytes.forms);
      out.push_back(std::move(bytes));
    }
    return out;
  }
  if (ucnv_getMaxCharSize(converter.get()) != 1) return out;
  // Browsers read these names as windows-1252, which writes every character they do.
  if (canonical == "ISO-8859-1" || canonical == "US-ASCII") {
    converter = open_converter("windows-1252");
    if (!converter) return out;
  }
  CharsetBytes bytes;
  auto converted_mask = converted(converter.get(), mask);
  if (!converted_mask) return out;
  bytes.mask = std::move(*converted_mask);
  for (const std::string& text : texts) {
    if (auto form = converted(converter.get(), text); form && !form->empty()) bytes.forms.push_back(std::move(*form));
  }
  longest_first(bytes.forms);
  out.push_back(std::move(bytes));
  return out;
}

std::optional<std::string> mask_charset_bytes(std::string_view text, const CharsetBytes& bytes) {
  if (bytes.forms.empty()) return std::nullopt;
  if (bytes.unit <= 1) return SecretScrubber(bytes.forms).scrub(text, bytes.mask);
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (const std::string& form : bytes.forms) {
    for (std::size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) {
      if (at % bytes.unit == 0) runs.emplace_back(at, at + form.size());
    }
  }
  if (runs.empty()) return std::nullopt;
  return SecretScrubber::masked_overlapping(text, std::move(runs), bytes.mask);
}

std::string content_type_charset(std::string_view content_type) {
  for (std::size_t at = content_type.find(';'); at != std::string_view::npos;) {
    const std::size_t next = content_type.find(';', at + 1);
    const std::string_view parameter =
        content_type.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    at = next;
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equal_ignoring_ascii_case(trim_unicode_whitespace(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = trim_unicode_whitespace(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return ascii_lower(std::string(value));
  }
  return {};
}

}  // namespace corvanite
