#include "core/importers/curl/curl_body.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/common/importer_steps.h"
#include "core/url/url_password.h"
#include "core/util/text.h"

namespace corvanite::importers {

std::variant<std::string, CurlFileReference> curl_urlencode_value(std::string_view text) {
  if (text.starts_with('=')) return url::percent_encode_unreserved(text.substr(1));
  const std::size_t eq = text.find('=');
  const std::size_t at = text.find('@');
  if (at != std::string_view::npos && (eq == std::string_view::npos || eq > at)) {
    return CurlFileReference{std::string(text.substr(at + 1))};
  }
  if (eq != std::string_view::npos) {
    return std::string(text.substr(0, eq)) + "=" + url::percent_encode_unreserved(text.substr(eq + 1));
  }
  return url::percent_encode_unreserved(text);
}

std::string append_curl_url_queries(std::string_view url, const CurlOptions& options, WarningList& warnings) {
  std::string out(url);
  for (const auto& entry : options.url_queries) {
    std::string piece;
    if (entry.starts_with('+')) {
      piece = entry.substr(1);
    } else {
      auto encoded = curl_urlencode_value(entry);
      if (auto* file = std::get_if<CurlFileReference>(&encoded)) {
        push_warning(warnings, fmt::format("Query read from the file {} was not imported.", file->file));
        continue;
      }
      piece = std::get<std::string>(std::move(encoded));
    }
    out = append_query_to_url(out, piece);
  }
  return out;
}

void add_curl_json_headers(CurlOptions& options) {
  if (!options.json) return;
  auto has = [&](std::string_view name) {
    for (const auto& [key, value] : options.headers)
      if (equals_ascii_ci(key, name)) return true;
    return false;
  };
  if (!has("Content-Type")) options.headers.emplace_back("Content-Type", "application/json");
  if (!has("Accept")) options.headers.emplace_back("Accept", "application/json");
}

std::optional<std::string> curl_content_type(const CurlOptions& options) {
  std::optional<std::string> out;
  for (const auto& [key, value] : options.headers)
    if (equals_ascii_ci(key, "Content-Type")) out = value;
  return out;
}

std::string join_curl_data(const CurlOptions& options, WarningList& warnings) {
  std::string out;
  bool first = true;
  auto append = [&](std::string_view piece) {
    if (!first && !options.json) out += '&';
    out += piece;
    first = false;
  };
  for (const auto& item : options.data) {
    switch (item.kind) {
      case CurlDataKind::Raw: append(item.text); break;
      case CurlDataKind::Urlencode: {
        auto encoded = curl_urlencode_value(item.text);
        if (auto* file = std::get_if<CurlFileReference>(&encoded)) {
          push_warning(warnings, fmt::format("Data read from the file {} was not imported.", file->file));
        } else {
          append(std::get<std::string>(encoded));
        }
        break;
      }
      case CurlDataKind::Data:
      case CurlDataKind::Binary:
      case CurlDataKind::Json:
        if (item.text.starts_with('@')) {
          push_warning(warnings, fmt::format("Data read from the file {} was not imported.", item.text.substr(1)));
        } else {
          append(item.text);
        }
        break;
    }
  }
  return out;
}

std::string read_curl_form_value(std::string_view text) {
  text = trim_unicode_whitespace(text);
  if (text.starts_with('"')) {
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '\\') {
        if (i + 1 < text.size()) out += text[++i];
        continue;
      }
      if (text[i] == '"') break;
      out += text[i];
    }
    return out;
  }
  std::size_t cut = text.size();
  for (std::string_view parameter : {";type=", ";filename=", ";headers=", ";encoder="}) {
    cut = std::min(cut, find_ascii_ci(text, parameter));
  }
  return std::string(text.substr(0, cut));
}

bool keeps_header_with_form_body(const std::pair<std::string, std::string>& header) {
  return !(equals_ascii_ci(header.first, "Content-Type") && mime_essence(header.second) == "multipart/form-data" &&
           header.second.find("boundary=") == std::string::npos);
}

void add_curl_data_content_type(const RequestTabState& request, CurlOptions& options,
                                const std::optional<std::string>& content_type) {
  if (options.data.empty() || !options.form.empty() || options.upload_file || options.get || content_type) return;
  if (request.body_mode == BodyMode::UrlEncoded) return;
  options.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
}

HttpMethod build_curl_body(RequestTabState& request, CurlOptions& options, std::string& url,
                           const std::optional<std::string>& content_type, WarningList& warnings) {
  if (!options.form.empty()) {
    if (!options.data.empty()) {
      push_warning(warnings, std::string_view("curl cannot send -d and -F together; the -d data was left out."));
    }
    request.body_mode = BodyMode::FormData;
    request.form_data.clear();
    for (const auto& item : options.form) {
      const std::size_t eq = item.text.find('=');
      const std::string_view key = std::string_view(item.text).substr(0, eq);
      const std::string_view raw =
          eq == std::string::npos ? std::string_view{} : std::string_view(item.text).substr(eq + 1);
      if (item.literal) {
        request.form_data.push_back(new_form_text_field(key, raw, false));
      } else if (raw.empty()) {
        request.form_data.push_back(new_form_text_field(key, "", false));
      } else if (raw.front() == '@' || raw.front() == '<') {
        request.form_data.push_back(new_form_field_moved(key, read_curl_form_value(raw.substr(1)), true));
      } else {
        request.form_data.push_back(new_form_field_moved(key, read_curl_form_value(raw), false));
      }
    }
    std::erase_if(options.headers, [](const auto& header) { return !keeps_header_with_form_body(header); });
    return HttpMethod::Post;
  }
  if (options.upload_file) {
    request.body_mode = BodyMode::Binary;
    request.body = *options.upload_file;
    return HttpMethod::Put;
  }
  if (!options.data.empty()) {
    if (options.get) {
      url = append_query_to_url(url, join_curl_data(options, warnings));
      return HttpMethod::Get;
    }
    if (options.data.size() == 1) {
      const CurlDataItem& item = options.data.front();
      const bool file_kind =
          item.kind == CurlDataKind::Data || item.kind == CurlDataKind::Binary || item.kind == CurlDataKind::Json;
      if (file_kind && item.text.starts_with('@')) {
        if (item.text == "@-") {
          push_warning(warnings, std::string_view("The body is read from stdin (@-) and was not imported."));
        } else {
          request.body_mode = BodyMode::Binary;
          request.body = item.text.substr(1);
        }
        return HttpMethod::Post;
      }
    }
    apply_body_text(request, join_curl_data(options, warnings), content_type);
    return HttpMethod::Post;
  }
  return HttpMethod::Get;
}

}  // namespace corvanite::importers
