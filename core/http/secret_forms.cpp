#include "core/http/secret_forms.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "core/http/secret_forms_iso2022.h"
#include "core/http/secret_forms_writers.h"
#include "core/http/secret_scrub.h"
#include "core/url/form_urlencoded.h"
#include "core/url/host.h"
#include "core/url/url.h"
#include "core/util/base64.h"
#include "core/util/hex.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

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

using secret_writers::JsonStyle;
using Transform = std::optional<std::string> (*)(std::string_view);

//! A writer of a secret: the text it makes of the secret's bytes.
struct WriterRow {
  std::string_view writer;
  Transform transform;
  //! Written only for a long secret: a form that keeps fewer than all of its characters
  //! whole (base64 inside a longer text) or that any hex or base64 text could hold by chance
  //! when the secret is short.
  bool long_only = false;
};

template <JsonStyle Style>
std::optional<std::string> json_of(std::string_view text) {
  return secret_writers::json_written(text, Style);
}

//! A JSON text of the style's, itself written into a JSON string by JSON.stringify.
template <JsonStyle Style>
std::optional<std::string> json_twice(std::string_view text) {
  auto once = secret_writers::json_written(text, Style);
  if (!once) return std::nullopt;
  return secret_writers::json_written(*once, JsonStyle::Stringify);
}

template <int Alignment>
std::optional<std::string> base64_at(std::string_view text) {
  return secret_writers::base64_within(text, Alignment);
}

constexpr WriterRow kWriterRows[] = {
    {"as it is", [](std::string_view s) -> std::optional<std::string> { return std::string(s); }},
    {"encodeURIComponent", [](std::string_view s) -> std::optional<std::string> {
       return secret_writers::encode_uri_component(s, true);
     }},
    {"encodeURIComponent, lower-case hex", [](std::string_view s) -> std::optional<std::string> {
       return secret_writers::encode_uri_component(s, false);
     }},
    {"encodeURI", [](std::string_view s) -> std::optional<std::string> { return secret_writers::encode_uri(s, true); }},
    {"encodeURI, lower-case hex",
     [](std::string_view s) -> std::optional<std::string> { return secret_writers::encode_uri(s, false); }},
    {"a form (URLSearchParams)", [](std::string_view s) -> std::optional<std::string> { return form_urlencode(s); }},
    {"a form, lower-case hex", [](std::string_view s) -> std::optional<std::string> {
       return secret_writers::lower_percent_hex(form_urlencode(s));
     }},
    {"escape", secret_writers::legacy_escaped},
    {"JSON.stringify", json_of<JsonStyle::Stringify>},
    {"a JSON writer that escapes \"/\"", json_of<JsonStyle::Slash>},
    {"a JSON writer that escapes past ASCII", json_of<JsonStyle::Ascii>},
    {"PHP json_encode", json_of<JsonStyle::Php>},
    {"Go encoding/json", json_of<JsonStyle::GoHtmlSafe>},
    {".NET System.Text.Json", json_of<JsonStyle::DotNetDefault>},
    {"JSON.stringify of JSON.stringify's text", json_twice<JsonStyle::Stringify>},
    {"JSON.stringify of a JSON text that escapes \"/\"", json_twice<JsonStyle::Slash>},
    {"JSON.stringify of a JSON text that escapes past ASCII", json_twice<JsonStyle::Ascii>},
    {"JSON.stringify of PHP's JSON text", json_twice<JsonStyle::Php>},
    {"JSON.stringify of Go's JSON text", json_twice<JsonStyle::GoHtmlSafe>},
    {"JSON.stringify of .NET's JSON text", json_twice<JsonStyle::DotNetDefault>},
    {"btoa", [](std::string_view s) -> std::optional<std::string> { return base64_encode(s); }, true},
    {"base64 inside a longer text, from a group's first byte", base64_at<0>, true},
    {"base64 inside a longer text, from a group's second byte", base64_at<1>, true},
    {"base64 inside a longer text, from a group's third byte", base64_at<2>, true},
    {"hex", [](std::string_view s) -> std::optional<std::string> { return hex_encode(s); }, true},
    {"hex, upper-case", [](std::string_view s) -> std::optional<std::string> { return secret_writers::upper_hex(s); },
     true},
};

//! A place a form is written into, as the engine writes it there.
struct PlaceRow {
  std::string_view place;
  Transform write;
};

//! What the URL parser writes of `form` in a query or a path, where that is the whole form.
std::optional<std::string> in_url_query(std::string_view form) {
  auto parsed = url::parse_url("http://h/?" + std::string(form));
  if (!parsed || !parsed->query || !parse_holds_whole(*parsed->query, form, false)) return std::nullopt;
  return std::move(*parsed->query);
}

std::optional<std::string> in_url_path(std::string_view form) {
  auto parsed = url::parse_url("http://h/" + std::string(form));
  if (!parsed) return std::nullopt;
  std::string path = parsed->pathname().substr(1);
  if (!parse_holds_whole(path, form, true)) return std::nullopt;
  return path;
}

//! The engine sends a header's value trimmed of blanks; a trimmed form shorter than the
//! long-secret bound could not be told from words.
std::optional<std::string> in_header(std::string_view form) {
  const std::string_view trimmed = trim_unicode_whitespace(form);
  if (trimmed.size() == form.size()) return std::nullopt;
  if (trimmed.size() < kLongSecretBytes) return std::nullopt;
  return std::string(trimmed);
}

constexpr PlaceRow kPlaceRows[] = {
    {"as it is", [](std::string_view s) -> std::optional<std::string> { return std::string(s); }},
    {"a URL's query", in_url_query},
    {"a URL's path", in_url_path},
    {"a form body", [](std::string_view s) -> std::optional<std::string> { return form_urlencode(s); }},
    {"a header's value", in_header},
};

}  // namespace

std::vector<std::string> secret_written_forms(std::string_view secret) {
  std::vector<std::string> forms;
  if (secret.empty()) return forms;
  const bool long_secret = secret.size() >= kLongSecretBytes;
  std::vector<std::string> written;
  for (const WriterRow& row : kWriterRows) {
    if (row.long_only && !long_secret) continue;
    if (auto form = row.transform(secret); form && !form->empty()) written.push_back(std::move(*form));
  }
  // The twins of those: an encoded text encoded once more, and "\u" escapes in upper case.
  for (std::size_t i = 0, writers = written.size(); i < writers; ++i) {
    if (written[i].find('%') != std::string::npos) written.push_back(secret_writers::percent_encoded_again(written[i]));
    if (written[i].find("\\u") != std::string::npos) {
      std::string upper = secret_writers::upper_unicode_escapes(written[i]);
      if (upper != written[i]) written.push_back(std::move(upper));
    }
  }
  longest_first(written);
  // Each of them as every place writes it.
  for (const std::string& form : written) {
    for (const PlaceRow& place : kPlaceRows) {
      if (auto placed = place.write(form); placed && !placed->empty()) forms.push_back(std::move(*placed));
    }
  }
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
  if (type == UCNV_ISO_2022 && canonical.find("locale=ja") != std::string::npos) {
    // Written as ISO-2022-JP writes them, whichever of its versions the name gives; texts it
    // cannot write are left out.
    converter = open_converter("ISO-2022-JP");
    if (!converter) return out;
    std::vector<std::string> written;
    for (const std::string& text : texts) {
      if (auto form = converted(converter.get(), text)) written.push_back(std::move(*form));
    }
    CharsetBytes jis = iso_2022_jp_bytes(written, mask);
    if (!jis.forms.empty()) out.push_back(std::move(jis));
    return out;
  }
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
  if (bytes.shifts_state) return mask_iso_2022_jp(text, bytes);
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

std::string canonical_charset(std::string_view charset) {
  const std::string name = ascii_lower(std::string(trim_unicode_whitespace(charset)));
  if (name.empty()) return {};
  Converter converter = open_converter(name);
  if (!converter) return {};
  UErrorCode status = U_ZERO_ERROR;
  const char* canonical = ucnv_getName(converter.get(), &status);
  if (U_FAILURE(status) || canonical == nullptr) return {};
  return canonical;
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
