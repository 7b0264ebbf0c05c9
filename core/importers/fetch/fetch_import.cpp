#include "core/importers/fetch/fetch_import.h"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/common/importer_steps.h"
#include "core/importers/fetch/js_literal.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/processing/templating/template_context.h"
#include "core/util/text.h"
#include "core/util/unicode_whitespace.h"

namespace corvanite::importers {

namespace {

//! Letters and digits (Unicode alphabetic and numeric characters), `$` and `_`.
bool is_declaration_name(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(name.data()), i, static_cast<std::int64_t>(name.size()), c);
    if (c < 0) return false;
    const auto type = u_charType(c);
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (c != '$' && c != '_' && !numeric && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
  }
  return true;
}

//! The text after the `(` of a fetch call, or none when the text is not shaped as one.
std::optional<std::string_view> fetch_arguments(std::string_view text) {
  for (std::string_view keyword : {"const ", "let ", "var "}) {
    if (!text.starts_with(keyword)) continue;
    const std::size_t equals = text.find('=', keyword.size());
    if (equals == std::string_view::npos) return std::nullopt;
    if (!is_declaration_name(trim_unicode_whitespace(text.substr(keyword.size(), equals - keyword.size())))) {
      return std::nullopt;
    }
    text = skip_leading_whitespace(text.substr(equals + 1));
  }
  if (text.starts_with("await") && text.size() > 5 && find_unicode_whitespace(text, 5).offset == 5) {
    text = skip_leading_whitespace(text.substr(5));
  }
  if (text.starts_with("window.")) {
    text.remove_prefix(7);
  } else if (text.starts_with("globalThis.")) {
    text.remove_prefix(11);
  }
  if (!text.starts_with("fetch")) return std::nullopt;
  text = skip_leading_whitespace(text.substr(5));
  if (!text.starts_with('(')) return std::nullopt;
  return text.substr(1);
}

const KeyValueRow* first_enabled_header(const RequestTabState& request, std::string_view name) {
  for (const auto& row : request.headers) {
    if (row.enabled && equals_ascii_ci(trim_unicode_whitespace(row.key), name)) return &row;
  }
  return nullptr;
}

void add_headers(RequestTabState& request, const JsValue& headers) {
  if (headers.is_array()) {
    for (const auto& pair : headers) {
      if (!pair.is_array() || pair.size() != 2) continue;
      request.headers.push_back(
          new_key_value_row("h", json_value_to_template_text(pair[0]), json_value_to_template_text(pair[1])));
    }
  } else if (headers.is_object()) {
    for (const auto& [key, value] : headers.items()) {
      request.headers.push_back(new_key_value_row("h", key, json_value_to_template_text(value)));
    }
  }
}

std::optional<std::string> body_text(const JsValue& body) {
  if (body.is_null()) return std::nullopt;
  if (body.is_string()) return body.get<std::string>();
  return json_value_to_template_text(body);
}

//! Whether the body was written as `new URLSearchParams(…)`.
bool was_search_params(const JsCursor& cursor, const JsValue* body) {
  if (body == nullptr || !body->is_string()) return false;
  const auto& texts = cursor.search_params_texts;
  return std::find(texts.begin(), texts.end(), body->get_ref<const std::string&>()) != texts.end();
}

//! A body under no Content-Type header goes as fetch sends it: URLSearchParams as a form,
//! anything else as text/plain. A form becomes url-encoded rows; any other body keeps a
//! raw language guessed for the editor and gets the header row fetch would send.
void set_body_of_undeclared_type(RequestTabState& request, std::string body, bool search_params) {
  if (search_params) apply_body_text(request, body, std::nullopt);
  if (request.body_mode == BodyMode::UrlEncoded) return;
  if (!body.empty()) set_raw_body_text(request, std::move(body), "");
  const char* media_type =
      search_params ? "application/x-www-form-urlencoded;charset=UTF-8" : "text/plain;charset=UTF-8";
  request.headers.push_back(new_key_value_row("h", "Content-Type", media_type));
}

}  // namespace

Result<std::optional<RequestTabState>> parse_fetch_call(std::string_view text, WarningList& warnings) {
  const auto arguments = fetch_arguments(text);
  if (!arguments) return std::optional<RequestTabState>();
  JsCursor cursor{*arguments, 0, {}};
  const JsValue url = CORV_TRY(read_js_value(cursor));
  if (!url.is_string()) {
    return std::unexpected(js_syntax_error("The first fetch argument must be the URL as a string", cursor.pos));
  }
  JsValue options;
  skip_js_blank(cursor);
  if (cursor.peek() == ',' && !cursor.at_end()) {
    ++cursor.pos;
    skip_js_blank(cursor);
    if (cursor.peek() != ')' || cursor.at_end()) options = CORV_TRY(read_js_value(cursor));
  }
  if (!options.is_null() && !options.is_object()) {
    return std::unexpected(js_syntax_error("The second fetch argument must be an options object", cursor.pos));
  }
  auto member = [&](const char* key) -> const JsValue* {
    if (!options.is_object()) return nullptr;
    const auto it = options.find(key);
    return it == options.end() ? nullptr : &*it;
  };

  RequestTabState request = new_imported_request("Imported Request");
  if (const JsValue* headers = member("headers")) add_headers(request, *headers);
  if (const JsValue* referrer = member("referrer"); referrer && referrer->is_string()) {
    const std::string& value = referrer->get_ref<const std::string&>();
    if (!value.empty() && value != "about:client" && first_enabled_header(request, "referer") == nullptr) {
      request.headers.push_back(new_key_value_row("h", "Referer", value));
    }
  }
  if (const JsValue* redirect = member("redirect"); redirect && redirect->is_string() && *redirect != "follow") {
    request.network.follow_redirects = false;
    request.network_inherit = false;
  }
  std::optional<std::string> body;
  if (const JsValue* value = member("body")) body = body_text(*value);
  const JsValue* method = member("method");
  if (method && method->is_string()) {
    std::string name(trim_unicode_whitespace(method->get_ref<const std::string&>()));
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (auto known = match_http_method(name)) {
      request.method = *known;
    } else {
      request.method = HttpMethod::Get;
      push_warning(warnings, fmt::format("The method {} is not supported; the request uses GET.", name));
    }
  } else {
    request.method = body ? HttpMethod::Post : HttpMethod::Get;
  }
  if (body) {
    if (const KeyValueRow* row = first_enabled_header(request, "content-type")) {
      apply_body_text(request, std::move(*body), row->value);
    } else {
      set_body_of_undeclared_type(request, std::move(*body), was_search_params(cursor, member("body")));
    }
  }
  request.url = url_with_default_scheme(url.get_ref<const std::string&>(), "https");
  if (auto credentials = take_url_credentials(request.url, UserinfoDecoding::PercentDecoded)) {
    if (first_enabled_header(request, "authorization") != nullptr) {
      warn_url_credentials_replaced(warnings, "the Authorization header");
    } else {
      set_basic_auth_from_url(request, std::move(*credentials));
    }
  }
  request.params = query_rows_from_url(request.url);
  finish_http_import(request);
  return std::optional(std::move(request));
}

}  // namespace corvanite::importers
