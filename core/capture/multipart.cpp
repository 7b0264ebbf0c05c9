#include "core/capture/multipart.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "core/http/mime_essence.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/capture/media_type.h"

namespace corvanite {

namespace {

constexpr std::string_view kMultipartCrlf = "\r\n";

//! What follows a candidate delimiter `CRLF--boundary`.
enum class DelimiterKind {
  Open,        //!< a part follows, from `next`
  Close,       //!< the closing delimiter: the body's parts end here
  Incomplete,  //!< the body ends inside the delimiter line (after its boundary)
  NotFound,    //!< no delimiter up to the end of the body: a content has no end
};

struct Delimiter {
  DelimiterKind kind = DelimiterKind::NotFound;
  std::size_t start = 0;  //!< where the delimiter begins (its CRLF, or the first dash of the first one)
  std::size_t next = 0;   //!< Open: the first byte of the part after the delimiter line
};

//! Finds delimiters in one body: `--boundary` at the very start, or `CRLF--boundary`,
//! followed by `--` (closing), or by blanks and a CRLF. A match followed by anything else
//! is content that happens to hold the boundary, and the search goes on past it.
class DelimiterFinder {
 public:
  DelimiterFinder(std::string_view body, std::string boundary_line)
      : body_(body), line_(std::move(boundary_line)), searcher_(line_.begin(), line_.end()) {}
  DelimiterFinder(const DelimiterFinder&) = delete;  // the searcher points into `line_`
  DelimiterFinder& operator=(const DelimiterFinder&) = delete;

  //! The first delimiter at or after `from`; at 0 a delimiter may also start without its CRLF.
  Delimiter next_from(std::size_t from) const {
    if (from == 0 && body_.substr(0, line_.size() - 2) == std::string_view(line_).substr(2)) {
      const Delimiter d = classify(0, line_.size() - 2);
      if (d.kind != DelimiterKind::NotFound) return d;
    }
    std::size_t at = from;
    while (at < body_.size()) {
      const auto hit = std::search(body_.begin() + static_cast<std::ptrdiff_t>(at), body_.end(), searcher_);
      if (hit == body_.end()) return {};
      const auto start = static_cast<std::size_t>(hit - body_.begin());
      const Delimiter d = classify(start, start + line_.size());
      if (d.kind != DelimiterKind::NotFound) return d;
      at = start + 1;
    }
    return {};
  }

 private:
  std::string_view body_;
  std::string line_;  //!< CRLF, "--" and the boundary
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;

  //! The delimiter whose boundary ends before `after`, judged by what follows it.
  Delimiter classify(std::size_t start, std::size_t after) const {
    const std::string_view rest = body_.substr(after);
    if (rest.starts_with("--")) return {DelimiterKind::Close, start, 0};
    std::size_t j = 0;
    while (j < rest.size() && (rest[j] == ' ' || rest[j] == '\t')) ++j;
    const std::string_view line_end = rest.substr(j);
    if (line_end.starts_with(kMultipartCrlf)) return {DelimiterKind::Open, start, after + j + 2};
    // The body ends where `--` or CRLF could still follow.
    if (line_end.empty() || rest == "-" || line_end == "\r") return {DelimiterKind::Incomplete, start, 0};
    return {};
  }
};

//! One header name (lower case) and its values, in the order they came.
struct PartHeader {
  std::string name;
  std::vector<std::string> values;
};

//! The header block of a part (without its final blank line), or the reason it is bad.
std::expected<std::vector<PartHeader>, std::string> read_part_headers(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> lines;  // raw name and value bytes
  while (!block.empty()) {
    const std::size_t end = std::min(block.find(kMultipartCrlf), block.size());
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(std::min(end + 2, block.size()));
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // A folded line continues the value above it.
      if (lines.empty()) return std::unexpected("failed to read headers");
      lines.back().second += ' ';
      lines.back().second += trim_spaces_and_tabs(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected("failed to read headers");
    lines.emplace_back(line.substr(0, colon), trim_spaces_and_tabs(line.substr(colon + 1)));
  }
  std::vector<PartHeader> headers;
  for (auto& [raw_name, raw_value] : lines) {
    if (raw_name.empty()) return std::unexpected("failed to decode field's raw header name: the name is empty");
    for (std::size_t i = 0; i < raw_name.size(); ++i) {
      if (!is_http_token_char(raw_name[i])) {
        return std::unexpected(fmt::format(
            "failed to decode field's raw header name: byte 0x{:02x} at position {} is not allowed in a header name",
            static_cast<unsigned char>(raw_name[i]), i + 1));
      }
    }
    for (char c : raw_value) {
      const auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && c != '\t') || b == 0x7F) return std::unexpected("failed to decode field's raw header value");
    }
    std::string name = ascii_lower(raw_name);
    auto same = std::find_if(headers.begin(), headers.end(), [&](const PartHeader& h) { return h.name == name; });
    if (same == headers.end()) same = headers.insert(headers.end(), PartHeader{std::move(name), {}});
    same->values.push_back(utf8_lossy(raw_value));
  }
  return headers;
}

const std::string* first_header_value(const std::vector<PartHeader>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (h.name == name && !h.values.empty()) return &h.values.front();
  }
  return nullptr;
}

//! An RFC 8187 value (`charset'language'percent-encoded`) in UTF-8 or ISO-8859-1 as UTF-8.
std::optional<std::string> decode_extended_value(std::string_view value) {
  const std::size_t first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string charset = ascii_lower(value.substr(0, first));
  std::string bytes;
  const std::string_view encoded = value.substr(second + 1);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex_digit_value(encoded[i + 1]) >= 0 &&
        hex_digit_value(encoded[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit_value(encoded[i + 1]) * 16 + hex_digit_value(encoded[i + 2]));
      i += 2;
    } else {
      bytes += encoded[i];
    }
  }
  if (charset == "utf-8") return utf8_lossy(bytes);
  if (charset == "iso-8859-1") {
    std::string out;
    for (char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
    return out;
  }
  return std::nullopt;
}

struct DispositionNames {
  std::string name;
  std::optional<std::string> filename;
};

//! The `name` and `filename` of a Content-Disposition value. Read leniently, parameter by
//! parameter: a quoted value runs to its closing quote (with `\` escapes), a bare one to
//! the next `;`; a parameter without `=` is skipped.
DispositionNames read_disposition(std::string_view value) {
  DispositionNames out;
  std::optional<std::string> extended_filename;
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;  // past ';'
    const std::size_t equals = value.find_first_of("=;", i);
    if (equals == std::string_view::npos || value[equals] == ';') {
      i = equals;
      continue;
    }
    const std::string key = ascii_lower(trim_spaces_and_tabs(value.substr(i, equals - i)));
    std::size_t j = equals + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    std::string parameter_value;
    if (j < value.size() && value[j] == '"') {
      for (++j; j < value.size() && value[j] != '"'; ++j) {
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        parameter_value += value[j];
      }
      i = value.find(';', j);
    } else {
      const std::size_t end = std::min(value.find(';', j), value.size());
      parameter_value = std::string(trim_spaces_and_tabs(value.substr(j, end - j)));
      i = end;
    }
    if (key == "name") {
      out.name = std::move(parameter_value);
    } else if (key == "filename") {
      out.filename = std::move(parameter_value);
    } else if (key == "filename*") {
      if (auto decoded = decode_extended_value(parameter_value)) extended_filename = std::move(decoded);
    }
  }
  if (extended_filename) out.filename = std::move(extended_filename);
  return out;
}

bool is_text_like_part(const std::optional<std::string>& content_type) {
  if (!content_type) return true;
  const std::string essence = mime_essence(*content_type);
  return essence.starts_with("text/") || is_json_media_type(essence) || is_xml_media_type(essence);
}

//! The part's facts from its headers and content.
WebhookPart describe_part(std::vector<PartHeader> headers, std::string_view content) {
  WebhookPart part;
  if (const std::string* disposition = first_header_value(headers, "content-disposition")) {
    DispositionNames names = read_disposition(*disposition);
    part.name = std::move(names.name);
    part.filename = std::move(names.filename);
  }
  if (const std::string* type = first_header_value(headers, "content-type")) {
    if (auto media = parse_media_type(*type)) part.content_type = media_type_text(*media);
  }
  part.size = static_cast<std::uint32_t>(std::min<std::size_t>(content.size(), 4'294'967'295u));
  if (is_text_like_part(part.content_type) && is_valid_utf8(content)) {
    part.text = std::string(utf8_prefix(content, kPartTextMaxBytes));
    part.text_truncated = content.size() > kPartTextMaxBytes;
  }
  for (auto& header : headers) {
    for (auto& value : header.values) {
      KeyValueRow row;
      row.key = header.name;
      row.value = std::move(value);
      part.headers.push_back(std::move(row));
    }
  }
  return part;
}

std::unexpected<std::string> invalid_multipart_type(std::string_view reason) {
  return std::unexpected(fmt::format("Invalid multipart Content-Type: {}", reason));
}

std::unexpected<std::string> malformed_multipart_body(std::string_view reason) {
  return std::unexpected(fmt::format("Malformed multipart body: {}", reason));
}

}  // namespace

MultipartParts parse_multipart_parts(std::string_view content_type, std::string_view body) {
  const auto media = parse_media_type(content_type);
  if (!media) return invalid_multipart_type("failed to decode Content-Type");
  if (media->type != "multipart" || media->subtype != "form-data") {
    return invalid_multipart_type("Content-Type is not multipart/form-data");
  }
  const auto boundary = media->parameter("boundary");
  if (!boundary || boundary->empty()) return invalid_multipart_type("multipart boundary not found in Content-Type");

  const DelimiterFinder finder(body, fmt::format("\r\n--{}", *boundary));
  Delimiter at = finder.next_from(0);
  std::vector<CapturedPart> parts;
  while (true) {
    if (at.kind == DelimiterKind::Close) return parts;
    if (at.kind != DelimiterKind::Open) return malformed_multipart_body("incomplete multipart stream");
    // The header block ends at the first blank line; a part may have no headers at all.
    const std::string_view rest = body.substr(at.next);
    std::size_t block_end = 0;
    std::size_t content_start = 0;
    if (rest.starts_with(kMultipartCrlf)) {
      content_start = 2;
    } else {
      block_end = rest.find("\r\n\r\n");
      if (block_end == std::string_view::npos) return malformed_multipart_body("failed to read field complete headers");
      content_start = block_end + 4;
    }
    auto headers = read_part_headers(rest.substr(0, block_end));
    if (!headers) return malformed_multipart_body(headers.error());
    const std::size_t content_from = at.next + content_start;
    const Delimiter end = finder.next_from(content_from);
    const std::string_view content =
        body.substr(content_from, end.kind == DelimiterKind::NotFound ? std::string_view::npos : end.start - content_from);
    WebhookPart part = describe_part(std::move(*headers), content);
    if (end.kind == DelimiterKind::NotFound) {
      return std::unexpected(fmt::format("Malformed multipart part '{}': field \"{}\" received with incomplete data",
                                         part.name, part.name));
    }
    parts.push_back(CapturedPart{std::move(part), content});
    at = end;
  }
}

}  // namespace corvanite
