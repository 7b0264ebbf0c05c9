#include "core/importers/common/importer_steps.h"

#include <nlohmann/json.hpp>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/url/form_urlencoded.h"
#include "core/util/json_depth.h"
#include "core/util/text.h"
#include "core/util/unicode_whitespace.h"

namespace corvanite::importers {

std::string url_with_default_scheme(std::string_view url, std::string_view scheme) {
  const std::string_view trimmed = trim_unicode_whitespace(url);
  if (trimmed.empty() || trimmed.find("://") != std::string_view::npos || trimmed.starts_with("{{")) {
    return std::string(trimmed);
  }
  std::string out(scheme);
  out += "://";
  out += trimmed;
  return out;
}

namespace {

//! `a=1&b=2` on one line: every `&`-piece has a `=` after a non-empty name without blanks.
bool looks_form_encoded(std::string_view text) {
  if (text.empty() || text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos) {
    return false;
  }
  if (text.front() == '{' || text.front() == '[' || text.front() == '"' || text.front() == '<') return false;
  while (true) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos || eq == 0 || contains_unicode_whitespace(piece.substr(0, eq))) return false;
    if (amp == std::string_view::npos) return true;
    text.remove_prefix(amp + 1);
  }
}

}  // namespace

void apply_body_text(RequestTabState& request, std::string body, std::optional<std::string_view> content_type) {
  if (body.empty()) return;
  const std::string media_type = content_type ? mime_essence(*content_type) : std::string();
  if (media_type.empty() || media_type == "application/x-www-form-urlencoded") {
    const std::string_view trimmed = trim_unicode_whitespace(body);
    if (looks_form_encoded(trimmed)) {
      request.body_mode = BodyMode::UrlEncoded;
      request.url_encoded.clear();
      for (auto& [key, value] : parse_form_urlencoded(trimmed)) {
        request.url_encoded.push_back(new_key_value_row("u", std::move(key), std::move(value)));
      }
      return;
    }
  }
  set_raw_body_text(request, std::move(body), media_type);
}

void set_raw_body_text(RequestTabState& request, std::string body, std::string_view media_type) {
  request.body_mode = BodyMode::Raw;
  request.raw_language = guess_raw_language(media_type, body);
  request.body = request.raw_language == RawBodyLanguage::Json ? pretty_json_or_text(body) : std::move(body);
}

namespace {

bool starts_like_graphql(std::string_view query) {
  const std::string_view start = trim_unicode_whitespace(query);
  if (start.empty()) return false;
  for (std::string_view word : {"{", "#", "query", "mutation", "subscription", "fragment"}) {
    if (start.starts_with(word)) return true;
  }
  return false;
}

void detect_graphql_body(RequestTabState& request) {
  if (request.method != HttpMethod::Post || request.body_mode != BodyMode::Raw ||
      request.raw_language != RawBodyLanguage::Json) {
    return;
  }
  const auto read = parse_json_bounded<nlohmann::ordered_json>(request.body);
  if (!read || !read->is_object()) return;
  const nlohmann::ordered_json& payload = *read;
  for (const auto& [key, value] : payload.items()) {
    if (key != "query" && key != "variables" && key != "operationName") return;
  }
  const auto query = payload.find("query");
  if (query == payload.end() || !query->is_string() || !starts_like_graphql(query->get_ref<const std::string&>())) {
    return;
  }
  request.protocol = RequestProtocol::Graphql;
  request.body_mode = BodyMode::Graphql;
  request.body = query->get<std::string>();
  const auto variables = payload.find("variables");
  request.graphql_variables = variables == payload.end() || variables->is_null() ? "{}" : variables->dump(2);
  const auto name = payload.find("operationName");
  request.graphql.operation_name = name != payload.end() && name->is_string() ? name->get<std::string>() : "";
  std::erase_if(request.headers, [](const KeyValueRow& row) {
    return equals_ascii_ci(row.key, "content-type") && mime_essence(row.value) == "application/json";
  });
}

}  // namespace

void finish_http_import(RequestTabState& request) {
  auth_from_authorization_header(request);
  detect_graphql_body(request);
  request.name = request_name_from_url(request.url);
}

}  // namespace corvanite::importers
