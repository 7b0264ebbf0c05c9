#include "core/http/secret_forms.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "core/http/secret_scrub.h"
#include "core/url/form_urlencoded.h"
#include "core/url/host.h"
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

//! The bytes encodeURI leaves as they are: those of encodeURIComponent and `;,/?:@&=+$#`.
bool kept_by_encode_uri(unsigned char c) {
  return kept_by_encode_uri_component(c) || std::string_view(";,/?:@&=+$#").find(static_cast<char>(c)) !=
                                                std::string_view::npos;
}

//! `text` with every byte encodeURI or encodeURIComponent (`kept`) encodes written as "%"
//! and two `hex` digits.
template <class Kept>
std::string percent_encoded(std::string_view text, const char* hex, Kept kept) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept(c)) {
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

//! A valid UTF-8 text as the script function escape writes it: ASCII letters, digits and
//! `@*_+-./` as they are, every other UTF-16 code unit below 256 as "%" and two hex digits,
//! one above as "%u" and four (upper case, as escape writes them).
std::string legacy_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char16_t unit : utf16_units(text)) {
    const bool plain = (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
                       (unit < 0x80 && std::string_view("@*_+-./").find(static_cast<char>(unit)) != std::string_view::npos);
    if (plain) {
      out += static_cast<char>(unit);
    } else if (unit < 0x100) {
      out += '%';
      out += kUpperHex[unit >> 4];
      out += kUpperHex[unit & 0x0F];
    } else {
      out += "%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kUpperHex[(unit >> shift) & 0x0F];
    }
  }
  return out;
}

//! Whether `parsed`, what the URL parser wrote of `secret` in a path (`in_path`) or a
//! query, is the whole secret rewritten: it reads back as the secret does once
//! percent-decoded (in a path a "\" is written "/"). A parse that dropped or cut off
//! bytes (a dot segment, a trailing blank, a tab, the text after a "#" or a "?") holds a
//! piece of the secret, which is no form of it.
bool parse_holds_whole(std::string_view parsed, std::string_view secret, bool in_path) {
  std::string expected(secret);
  if (in_path) std::replace(expected.begin(), expected.end(), '\\', '/');
  return url::percent_decode(parsed) == url::percent_decode(expected);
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

//! A valid UTF-8 text in UTF-32, in one byte order.
std::string code_point_bytes(std::string_view text, bool little_endian) {
  std::string out;
  out.reserve(text.size() * 4);
  for (const std::string_view piece : utf8_code_points(text)) {
    const std::uint32_t code_point = decode_utf8_piece(piece);
    for (int i = 0; i < 4; ++i) {
      const int shift = little_endian ? 8 * i : 8 * (3 - i);
      out += static_cast<char>((code_point >> shift) & 0xFF);
    }
  }
  return out;
}

//! For each byte offset of `text` (and its end), whether a character of the charset
//! `name` begins there, as its converter reads the text; empty when it cannot be read.
std::vector<bool> character_starts(const std::string& name, std::string_view text) {
  Converter converter = open_converter(name);
  if (!converter || text.size() >= static_cast<std::size_t>(INT32_MAX)) return {};
  std::vector<bool> starts(text.size() + 1, false);
  starts[text.size()] = true;
  std::vector<UChar> target(4096);
  std::vector<int32_t> offsets(target.size());
  const char* source = text.data();
  const char* const source_end = text.data() + text.size();
  // Offsets count from the start of each call: `consumed` is where this call began.
  for (bool done = false; !done;) {
    const std::size_t consumed = static_cast<std::size_t>(source - text.data());
    UChar* out = target.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &out, target.data() + target.size(), &source, source_end, offsets.data(), true,
                   &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return {};
    for (std::ptrdiff_t k = 0; k < out - target.data(); ++k) {
      if (offsets[k] >= 0) starts[consumed + static_cast<std::size_t>(offsets[k])] = true;
    }
    done = status != U_BUFFER_OVERFLOW_ERROR;
  }
  return starts;
}

void longest_first(std::vector<std::string>& forms);

//! The valid UTF-8 `texts` and `mask` in UTF-16 (`unit` 2) or UTF-32 (4), in one byte order.
CharsetBytes unicode_bytes(const std::vector<std::string>& texts, std::string_view mask, std::size_t unit,
                           bool little_endian) {
  const auto written = [&](std::string_view text) {
    return unit == 2 ? unit_bytes(utf16_units(text), little_endian) : code_point_bytes(text, little_endian);
  };
  std::vector<std::string> forms;
  for (const std::string& text : texts) {
    if (!text.empty() && is_valid_utf8(text)) forms.push_back(written(text));
  }
  return CharsetBytes::of(std::move(forms), written(mask), unit);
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
  for (const char* hex : {kUpperHex, kLowerHex}) {
    forms.push_back(percent_encoded(secret, hex, kept_by_encode_uri_component));
    forms.push_back(percent_encoded(secret, hex, kept_by_encode_uri));
  }
  const std::string form = form_urlencode(secret);
  forms.push_back(lower_hex_digits(form));
  forms.push_back(form);
  const bool utf8 = is_valid_utf8(secret);
  if (utf8) forms.push_back(legacy_escaped(secret));
  // Encoded again (a script's encoded value in a row that the form encodes): each "%" as "%25".
  for (std::size_t i = 1, encoded = forms.size(); i < encoded; ++i) {
    if (forms[i].find('%') == std::string::npos) continue;
    std::string twice;
    for (const char c : forms[i]) twice += c == '%' ? std::string("%25") : std::string(1, c);
    forms.push_back(std::move(twice));
  }
  // What the URL parser makes of it in a query and in a path, where the parse holds it whole.
  const std::string text(secret);
  if (auto in_query = url::parse_url("http://h/?" + text);
      in_query && in_query->query && parse_holds_whole(*in_query->query, secret, false)) {
    forms.push_back(*in_query->query);
  }
  if (auto in_path = url::parse_url("http://h/" + text)) {
    const std::string path = in_path->pathname().substr(1);
    if (parse_holds_whole(path, secret, true)) forms.push_back(path);
  }
  // JSON-escaped, and escaped twice: a JSON text holding it, written into a JSON string
  // (JSON.stringify of an object that holds JSON.stringify's text of it).
  const std::string escaped = json_escaped(secret, false, false);
  forms.push_back(json_escaped(escaped, false, false));
  forms.push_back(escaped);
  forms.push_back(json_escaped(secret, true, false));
  if (utf8) {
    std::string ascii = json_escaped(secret, false, true);
    forms.push_back(json_escaped(ascii, false, false));
    forms.push_back(std::move(ascii));
  }
  std::erase(forms, std::string());
  longest_first(forms);
  return forms;
}

std::vector<std::string> utf16_forms(std::string_view text) {
  if (text.empty() || !is_valid_utf8(text)) return {};
  const std::u16string units = utf16_units(text);
  return {unit_bytes(units, true), unit_bytes(units, false)};
}

std::vector<CharsetBytes> utf16_bytes(const std::vector<std::string>& texts, std::string_view mask) {
  return {unicode_bytes(texts, mask, 2, true), unicode_bytes(texts, mask, 2, false)};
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
  for (const std::size_t unit : {std::size_t{2}, std::size_t{4}}) {
    const std::string family = unit == 2 ? "UTF-16" : "UTF-32";
    if (!canonical.starts_with(family)) continue;
    const bool little = canonical != family + "BE";
    const bool big = canonical != family + "LE";
    for (const bool little_endian : {true, false}) {
      if (little_endian ? little : big) out.push_back(unicode_bytes(texts, mask, unit, little_endian));
    }
    return out;
  }
  const UConverterType type = ucnv_getType(converter.get());
  const bool single_byte = ucnv_getMaxCharSize(converter.get()) == 1;
  // A charset of several bytes a character is masked where each character has its bytes
  // whatever came before it; one that shifts between states (ISO-2022, UTF-7) is not.
  if (!single_byte && type != UCNV_MBCS && type != UCNV_DBCS) return out;
  // Browsers read these names as windows-1252, which writes every character they do.
  if (canonical == "ISO-8859-1" || canonical == "US-ASCII") {
    converter = open_converter("windows-1252");
    if (!converter) return out;
  }
  auto converted_mask = converted(converter.get(), mask);
  if (!converted_mask) return out;
  std::vector<std::string> forms;
  for (const std::string& text : texts) {
    if (auto form = converted(converter.get(), text); form && !form->empty()) forms.push_back(std::move(*form));
  }
  out.push_back(CharsetBytes::of(std::move(forms), std::move(*converted_mask), 1,
                                 single_byte ? std::string() : canonical));
  return out;
}

CharsetBytes CharsetBytes::of(std::vector<std::string> forms, std::string mask, std::size_t unit,
                              std::string variable_width) {
  CharsetBytes bytes;
  longest_first(forms);
  bytes.scrubber = SecretScrubber(forms);
  bytes.forms = std::move(forms);
  bytes.mask = std::move(mask);
  bytes.unit = unit;
  bytes.variable_width = std::move(variable_width);
  return bytes;
}

std::optional<std::string> mask_charset_bytes(std::string_view text, const CharsetBytes& bytes) {
  if (bytes.scrubber.empty()) return std::nullopt;
  std::vector<SecretScrubber::Run> runs;
  bytes.scrubber.cover(text, runs, bytes.unit);
  if (!bytes.variable_width.empty() && !runs.empty()) {
    const std::vector<bool> starts = character_starts(bytes.variable_width, text);
    std::erase_if(runs, [&starts](const SecretScrubber::Run& run) {
      return starts.empty() || !starts[run.first] || !starts[run.second];
    });
  }
  if (runs.empty()) return std::nullopt;
  return SecretScrubber::masked(text, runs, bytes.mask);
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
