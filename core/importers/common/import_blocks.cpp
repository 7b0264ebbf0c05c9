#include "core/importers/common/import_blocks.h"

#include <nlohmann/json.hpp>

#include "core/importers/common/ascii_text.h"
#include "core/processing/json_format/reindent_json.h"
#include "core/jsonpath/value_text.h"
#include "core/util/text.h"
#include "core/util/unicode_whitespace.h"
#include "core/util/uuid.h"

namespace corvanite::importers {

std::string new_import_id(std::string_view prefix) {
  std::string digits;
  for (char c : uuid_v4()) {
    if (c == '-') continue;
    digits += c;
    if (digits.size() == 12) break;
  }
  std::string id(prefix);
  id += '-';
  id += digits;
  return id;
}

RequestTabState new_imported_request(std::string_view name) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  RequestTabState request =
      new_request_tab(new_import_id("tab"), trimmed.empty() ? std::string("Untitled Request") : std::string(trimmed));
  request.network_inherit = true;
  return request;
}

KeyValueRow new_key_value_row(std::string_view prefix, std::string key, std::string value) {
  return KeyValueRow{new_import_id(prefix), std::move(key), std::move(value), "", true};
}

std::vector<KeyValueRow> query_rows_from_url(std::string_view url) {
  std::vector<KeyValueRow> rows;
  url = url.substr(0, url.find('#'));
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos || question + 1 == url.size()) return rows;
  std::string_view query = url.substr(question + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      rows.push_back(new_key_value_row("p", std::string(piece), ""));
    } else {
      rows.push_back(new_key_value_row("p", std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1))));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return rows;
}

FormDataField new_form_text_field(std::string_view key, std::string_view value, bool is_file) {
  return new_form_field_moved(key, std::string(value), is_file);
}

FormDataField new_form_field_moved(std::string_view key, std::string value, bool is_file) {
  return FormDataField{new_import_id("f"), std::string(key), std::move(value), is_file, "", true};
}

std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view name = trim_unicode_whitespace(line.substr(0, colon));
    const std::string_view value = trim_unicode_whitespace(line.substr(colon + 1));
    if (name.empty() || contains_unicode_whitespace(name) || value.empty()) return std::nullopt;
    return std::pair{std::string(name), std::string(value)};
  }
  const std::string_view trimmed = trim_unicode_whitespace(line);
  if (!trimmed.ends_with(';')) return std::nullopt;
  const std::string_view name = trim_unicode_whitespace(trimmed.substr(0, trimmed.size() - 1));
  if (name.empty() || contains_unicode_whitespace(name)) return std::nullopt;
  return std::pair{std::string(name), std::string()};
}

std::string json_value_as_text(const nlohmann::json* value) {
  if (value == nullptr || value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

std::string imported_value_text(const reader::Value* value) {
  if (value == nullptr || value->is_null()) return "";
  if (value->is_string()) return value->text;
  return jsonpath::compact_json(*value);
}

std::string rewrite_templates(std::string_view text, const TemplateRewrite& rewrite) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    const std::size_t open = text.find("{{");
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    out.append(text.substr(0, open));
    const std::string_view inner = trim_unicode_whitespace(text.substr(open + 2, close - open - 2));
    out += rewrite(text.substr(open, close + 2 - open), inner);
    text.remove_prefix(close + 2);
  }
  out.append(text);
  return out;
}

std::string normalize_imported_templates(std::string_view text) {
  return rewrite_templates(text, [](std::string_view, std::string_view inner) {
    if (inner.starts_with("_.")) {
      inner.remove_prefix(2);
    } else if (inner.starts_with("process.env.")) {
      inner.remove_prefix(12);
    }
    std::string out = "{{";
    out.append(inner);
    out += "}}";
    return out;
  });
}

std::string pretty_json_or_text(std::string_view body) {
  FormattedBody formatted = reindent_json_text(body);
  if (!formatted.valid_json) formatted.text.assign(body);  // in the room the layout had
  return std::move(formatted.text);
}

RawBodyLanguage guess_raw_language(std::string_view content_type, std::string_view body) {
  if (content_type.find("json") != std::string_view::npos) return RawBodyLanguage::Json;
  if (content_type.find("xml") != std::string_view::npos) return RawBodyLanguage::Xml;
  if (content_type == "text/html") return RawBodyLanguage::Html;
  if (content_type.find("yaml") != std::string_view::npos) return RawBodyLanguage::Yaml;
  if (content_type.find("javascript") != std::string_view::npos) return RawBodyLanguage::Javascript;
  if (content_type.starts_with("text/")) return RawBodyLanguage::Text;
  const std::string_view start = trim_unicode_whitespace(body);
  if ((start.starts_with('{') || start.starts_with('[')) && is_valid_json_body(body)) {
    return RawBodyLanguage::Json;
  }
  if (starts_with_ascii_ci(start, "<!doctype html") || starts_with_ascii_ci(start, "<html")) {
    return RawBodyLanguage::Html;
  }
  if (start.starts_with('<')) return RawBodyLanguage::Xml;
  return RawBodyLanguage::Text;
}

}  // namespace corvanite::importers
