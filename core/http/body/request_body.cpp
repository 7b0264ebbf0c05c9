/*
 * Builds the bytes and content type of a request body from the request's body mode, and turns
 * header rows into checked header pairs. build_request_body either builds on the spot or hands a
 * job to the file-read lane; both ways end in build_request_body_now, which picks the encoder for
 * the mode. Form-data and binary bodies read files through read_body_file, which takes a size
 * allowance and a stop flag. Faults come back as a Result whose message names the file, field or
 * header at fault. For bad GraphQL variables it gives the line and column.
 */
#include "core/http/body/request_body.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/http/body_preview.h"
#include "core/util/utf8.h"
#include "core/http/request_head.h"
#include "core/runtime/blocking.h"
#include "core/runtime/blocking_lane.h"
#include "core/runtime/file_reads.h"
#include "core/runtime/lane_wait.h"
#include "core/util/checked_file.h"
#include "core/util/json_depth.h"
#include "core/util/text.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

struct MimeEntry {
  std::string_view extension;
  std::string_view type;
};

// Extensions are written in lower case because mime_type_for_path lowers the path's extension
// before it compares; an entry with a capital letter would never match.
constexpr std::array<MimeEntry, 18> kMimeTypes{{
    {"gz", "application/gzip"},  {"png", "image/png"},        {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},      {"gif", "image/gif"},        {"webp", "image/webp"},
    {"svg", "image/svg+xml"},    {"pdf", "application/pdf"}, {"txt", "text/plain"},
    {"log", "text/plain"},       {"csv", "text/csv"},         {"xml", "application/xml"},
    {"htm", "text/html"},        {"html", "text/html"},       {"json", "application/json"},
    {"zip", "application/zip"},  {"mp4", "video/mp4"},        {"mp3", "audio/mpeg"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

//! The last path component by POSIX rules (trailing slashes ignored); empty for "", "/"
//! or a path ending in "..".
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "a/b/" has been cut to "a/b" by now and gives "b", while "///" has been cut to "/" and gives
  // nothing.
  if (path.empty() || path == "/") return {};
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  return name;
}

std::string_view raw_language_content_type(RawBodyLanguage language) {
  switch (language) {
    case RawBodyLanguage::Json: return "application/json";
    case RawBodyLanguage::Text: return "text/plain";
    case RawBodyLanguage::Xml: return "application/xml";
    case RawBodyLanguage::Html: return "text/html";
    case RawBodyLanguage::Javascript: return "application/javascript";
    case RawBodyLanguage::Yaml: return "application/yaml";
  }
  // Reached only for a value outside the enum. With no default case, the compiler can warn when a
  // new language is not handled above.
  return "text/plain";
}

}  // namespace

std::string url_encoded_body(const std::vector<KeyValueRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    // The key is not trimmed here, unlike a form-data key: a key made of spaces is still sent.
    if (!row.enabled || row.key.empty()) continue;
    // Each written row adds at least its "=", so a non-empty `out` means a row came before. Rows
    // a=1, a disabled one and b with no value give "a=1&b=".
    if (!out.empty()) out += '&';
    out += form_urlencode(row.key);
    out += '=';
    out += form_urlencode(row.value);
  }
  return out;
}

namespace {

//! The form-data body; with `read_files` false, a file part goes without its content.
Result<std::string> multipart_body(const std::vector<FormDataField>& fields, const std::string& boundary,
                                   const std::atomic<bool>* stop, bool read_files = true) {
  std::string out;
  for (const auto& field : fields) {
    if (!field.enabled || trim_unicode_whitespace(field.key).empty()) continue;
    out += fmt::format("--{}\r\n", boundary);
    if (!field.is_file) {
      out += fmt::format("Content-Disposition: form-data; name=\"{}\"\r\n\r\n", quote_disposition_value(field.key));
      out += field.value;
    } else {
      const std::string path(trim_unicode_whitespace(field.value));
      // Files share one allowance: what is left of the body limit after the bytes gathered so far.
      // With 400 MiB gathered under a 1 GiB limit, the next file may have 624 MiB. The comparison
      // comes first because the unsigned subtraction would wrap round to a huge allowance once
      // `out` is past the limit.
      const std::uint64_t room = kMaxRequestBodyBytes > out.size() ? kMaxRequestBodyBytes - out.size() : 0;
      // Without reading, `content` holds an empty string as its value, so the part's headers are
      // still written and the error branch below cannot be taken.
      auto content = read_files ? read_body_file(path, room, stop) : std::string();
      if (!content) {
        return make_error(CoreErrorKind::InvalidConfig,
                          fmt::format("Cannot read form-data file '{}' for field '{}': {}", field.value, field.key,
                                      content.error()));
      }
      std::string_view name = last_component(path);
      // The part needs a file name that can be written as text, so a path with no usable last
      // component or with bytes that are not UTF-8 is sent as "file". The content type still comes
      // from the path.
      if (name.empty() || !is_valid_utf8(name)) name = "file";
      out += fmt::format("Content-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\nContent-Type: {}\r\n\r\n",
                         quote_disposition_value(field.key), quote_disposition_value(name), mime_type_for_path(path));
      out += *content;
    }
    out += "\r\n";
  }
  // The closing delimiter carries two more dashes. With no usable field it is the whole body.
  out += fmt::format("--{}--\r\n", boundary);
  return out;
}

std::shared_ptr<const std::string> shared_bytes(std::string bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

//! Line and column (from 1; the column counts bytes) of the byte at `offset` (0-based).
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

//! nlohmann's message without its "[json.exception…] parse error at …: " lead.
std::string json_fault_text(std::string_view text) {
  // A parse error loses everything up to its first ": ", which takes the library's own position
  // with it. Other messages lose only the bracketed id: "[json.exception.out_of_range.406] number
  // overflow" becomes "number overflow".
  if (auto at = text.find(": "); at != std::string_view::npos && text.find("parse error") != std::string_view::npos) {
    text.remove_prefix(at + 2);
  } else if (text.starts_with("[json.exception.")) {
    if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

//! The first fault of a text that is not JSON, as nlohmann's reader tells it: the 1-based
//! position of the last byte read and the reader's message. A number too large for a
//! double is such a fault too, which the reader throws as out_of_range and not as a
//! parse_error, and which carries no position of its own.
struct JsonFault {
  // Counts from 1, so 0 means that no byte had been read; callers subtract 1 to get an offset.
  std::size_t byte = 0;
  std::string what;
};

// Walks the text without building a value. The value callbacks return true so that the reader goes
// on, and only parse_error records something.
class JsonFaultFinder final : public nlohmann::json_sax<nlohmann::ordered_json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // The reader reports a number too large for a double through this callback as well, so such a
  // fault gets a position here although the exception has none.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    fault = JsonFault{position, e.what()};
    // Returning false ends the parse, so the fault kept is the first one.
    return false;
  }
  std::optional<JsonFault> fault;
};

std::optional<JsonFault> first_json_fault(std::string_view text) {
  JsonFaultFinder finder;
  (void)nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &finder);
  // Empty when the text parses without a fault. A member is not moved implicitly on return, hence
  // the std::move.
  return std::move(finder.fault);
}

}  // namespace

std::string multipart_body_without_files(const std::vector<FormDataField>& fields, const std::string& boundary) {
  auto body = multipart_body(fields, boundary, nullptr, false);
  // multipart_body fails only when a file cannot be read, and none is read here, so the empty
  // string is just a formal fallback.
  return body ? std::move(*body) : std::string();
}

std::string new_multipart_boundary() {
  // A fresh random part for each call makes it very unlikely that the delimiter also occurs inside
  // a field or file.
  return "----CorvaniteFormBoundary" + uuid_v4_hex();
}

std::string_view mime_type_for_path(std::string_view path) {
  const std::string_view name = last_component(path);
  const auto dot = name.rfind('.');
  // A name without a dot, a dot file such as ".png" and a name ending in a dot have no extension
  // here and get the general type.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return kOctetStream;
  // Only the part after the last dot counts, in any letter case: "a.tar.gz" is looked up as "gz"
  // and "photo.JPG" as "jpg".
  const std::string extension = ascii_lower(name.substr(dot + 1));
  for (const auto& entry : kMimeTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return kOctetStream;
}

// Makes a text fit between the double quotes of a Content-Disposition parameter: a"b becomes a\"b.
// A line break would end the header line early, so CR and LF each become a space, and a CRLF pair
// gives two.
std::string quote_disposition_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string replace_line_breaks(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

Result<std::string> build_graphql_body(const RequestTabState& request) {
  // The ordered object keeps the members in the order they are added: query, variables,
  // operationName. The last two are left out when blank.
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["query"] = request.body;
  const std::string_view variables = trim_unicode_whitespace(request.graphql_variables);
  // `byte` is the 1-based position of the last byte read, the one at fault.
  auto not_json = [&](std::size_t byte, std::string_view what) -> Result<std::string> {
    const auto [line, column] = line_and_column(variables, byte == 0 ? 0 : byte - 1);
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("GraphQL variables are not valid JSON (line {}, column {}): {} at line {} column {}",
                                  line, column, json_fault_text(what), line, column));
  };
  if (!variables.empty()) {
    auto bounded = parse_json_bounded<nlohmann::ordered_json>(variables);
    if (bounded) {
      payload["variables"] = std::move(*bounded);
    } else if (bounded.error() == JsonTextFault::TooDeep) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("GraphQL variables nest {} levels deep; at most {} levels",
                                    json_text_nesting(variables), kMaxJsonNesting));
    } else {
      // The reader that refused the text finds its fault too; the end of the text stands
      // in should the two ever disagree.
      const auto fault = first_json_fault(variables).value_or(JsonFault{variables.size(), "syntax error"});
      return not_json(fault.byte, fault.what);
    }
  }
  const std::string_view operation = trim_unicode_whitespace(request.graphql.operation_name);
  if (!operation.empty()) payload["operationName"] = std::string(operation);
  // With the `replace` handler, bytes that are not UTF-8 are written as U+FFFD; the default
  // handler would throw out of this function.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Tells two cases apart. A file that is over the limit by itself, or that had the whole allowance
// to itself, is simply too big; otherwise the earlier parts used up the room. A 700 MiB file after
// 400 MiB of other parts gets the second text.
std::string over_limit_text(std::uint64_t size, std::uint64_t max_bytes) {
  if (size > kMaxRequestBodyBytes || max_bytes >= kMaxRequestBodyBytes) {
    return fmt::format("it is {} bytes; request bodies are limited to 1 GiB", size);
  }
  return fmt::format("it is {} bytes, which would take the body past its 1 GiB limit", size);
}

}  // namespace

std::expected<std::string, std::string> read_body_file(const std::string& path, std::uint64_t max_bytes,
                                                       const std::atomic<bool>* stop) {
  // Takes the noun and link rule of kBodyFile but the caller's size limit, so one reader serves
  // both a binary body, with the full limit, and a form-data file, with what is left.
  const FileKind kind{kBodyFile.noun, max_bytes, kBodyFile.links};
  auto bytes = read_checked_file(path, kind, stop);
  if (bytes) return std::move(*bytes);
  const FileFault& fault = bytes.error();
  switch (fault.reason) {
    // Only a system fault has an error number to add; the remaining reasons are told by their text
    // alone.
    case FileFault::Reason::System: return std::unexpected(fmt::format("{} (os error {})", fault.text, fault.os_error));
    case FileFault::Reason::TooLarge: return std::unexpected(over_limit_text(fault.size, max_bytes));
    default: return std::unexpected(fault.text);
  }
}

// Does its work on the calling thread, file reads included. `boundary` matters only for form data,
// and the other modes may pass it empty. An empty raw text, a blank binary path or a blank GraphQL
// query leaves `body` as it was made, the same as the mode None.
Result<RequestBody> build_request_body_now(const RequestTabState& request, std::string boundary,
                                           const std::atomic<bool>* stop) {
  RequestBody body;
  switch (request.body_mode) {
    case BodyMode::None:
      break;
    case BodyMode::Raw:
      if (!request.body.empty()) {
        body.bytes = shared_bytes(request.body);
        body.content_type = std::string(raw_language_content_type(request.raw_language));
      }
      break;
    case BodyMode::UrlEncoded:
      body.bytes = shared_bytes(url_encoded_body(request.url_encoded));
      // Set even when no row is usable: this mode then sends an empty body with its content type,
      // unlike an empty raw body.
      body.content_type = "application/x-www-form-urlencoded";
      break;
    case BodyMode::FormData:
      body.bytes = shared_bytes(CORV_TRY(multipart_body(request.form_data, boundary, stop)));
      // The header must carry the very boundary the parts were written with, or the receiver
      // cannot split the body.
      body.content_type = "multipart/form-data; boundary=" + boundary;
      break;
    case BodyMode::Binary: {
      const std::string path(trim_unicode_whitespace(request.body));
      if (path.empty()) break;
      auto content = read_body_file(path, kMaxRequestBodyBytes, stop);
      if (!content) {
        return make_error(CoreErrorKind::InvalidConfig,
                          fmt::format("Cannot read binary body file '{}': {}", path, content.error()));
      }
      body.bytes = shared_bytes(std::move(*content));
      body.content_type = std::string(mime_type_for_path(path));
      break;
    }
    case BodyMode::Graphql:
      // Decided by the query alone: variables or an operation name without a query produce no
      // body.
      if (trim_unicode_whitespace(request.body).empty()) break;
      body.bytes = shared_bytes(CORV_TRY(build_graphql_body(request)));
      body.content_type = "application/json";
      break;
  }
  return body;
}

bool builds_request_body_at_once(const RequestTabState& request) {
  // Below this size a body built from text costs less than the hand-off to the pool.
  constexpr std::size_t kInlineTextBytes = 64 * 1024;
  // Binary and form-data bodies may read files, which can block, so they never run on the caller's
  // thread whatever their size. For the other modes a `body` text of exactly 65,536 bytes is still
  // built at once.
  return request.body_mode != BodyMode::Binary && request.body_mode != BodyMode::FormData &&
         request.body.size() <= kInlineTextBytes;
}

// Takes the request by value because a coroutine can outlive its caller's arguments; the copy
// lives in the coroutine's frame until the job takes it over.
boost::asio::awaitable<Result<RequestBody>> build_request_body(Runtime& runtime, RequestTabState request) {
  // Only a form-data body is multipart, and it is never built at once.
  if (builds_request_body_at_once(request)) co_return build_request_body_now(request, {});
  // Has to read the body mode before `request` is moved into the job below.
  std::string boundary = request.body_mode == BodyMode::FormData ? new_multipart_boundary() : std::string();
  // Named before the co_await: see run_on_lane_within. The caller gives up on the files
  // after the runtime's file-read time-out, or at its cancellation; the job stops on its own.
  const std::chrono::milliseconds timeout = file_read_timeout(runtime);
  // The job owns the request and the boundary, so it can still finish or notice `stop` after the
  // caller has given up and this frame is gone. It is mutable so that it can move the boundary
  // out.
  auto job = [request = std::move(request), boundary = std::move(boundary)](const std::atomic<bool>& stop) mutable {
    return build_request_body_now(request, std::move(boundary), &stop);
  };
  // Supplies the result when the wait ends before the job does. Cancellation keeps a kind of its
  // own, so callers can tell it from a time-out, which is reported as InvalidConfig like other
  // faults in reading the files.
  auto give_up = [timeout](LaneGiveUp reason) -> Result<RequestBody> {
    if (reason == LaneGiveUp::Cancelled) {
      return make_error(CoreErrorKind::Cancelled, "The request was cancelled while its body files were read");
    }
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Cannot read the request body's files: {}",
                                  lane_give_up_fault(LaneGiveUp::TimedOut, timeout).text));
  };
  co_return co_await run_on_lane_within(body_file_reads(runtime), timeout, std::move(job), std::move(give_up));
}

// Has three outcomes: a pair, an empty optional for a row to be skipped, or an error. A disabled
// row is skipped before its name is checked, so a bad name in it does no harm.
Result<std::optional<HeaderPair>> header_field_from_row(const KeyValueRow& row) {
  const std::string_view key = trim_unicode_whitespace(row.key);
  if (!row.enabled || key.empty()) return std::optional<HeaderPair>{};
  if (!is_valid_header_name(key)) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid header name '{}'", row.key));
  }
  // Trimmed before the check, so a line break at the end of a pasted value is dropped, while one
  // in the middle is refused.
  const std::string_view value = trim_unicode_whitespace(row.value);
  if (!is_valid_header_value(value)) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Header '{}' has an invalid value (line breaks or control characters)", row.key));
  }
  // A row with " X-Id " and " 7 " gives the pair "x-id" and "7".
  return std::optional<HeaderPair>(HeaderPair{ascii_lower(key), std::string(value)});
}

Result<std::vector<HeaderPair>> header_pairs_from_rows(const std::vector<KeyValueRow>& rows) {
  std::vector<HeaderPair> pairs;
  pairs.reserve(4);
  for (const auto& row : rows) {
    // The first bad row fails the whole list, and the pairs collected so far are discarded.
    // Skipped rows add nothing; repeated names are all kept, in row order.
    auto pair = CORV_TRY(header_field_from_row(row));
    if (pair) pairs.push_back(std::move(*pair));
  }
  return pairs;
}

std::vector<KeyValueRow> rows_from_header_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<KeyValueRow> rows;
  rows.reserve(pairs.size());
  // The values are given by position, so this line depends on the order of KeyValueRow's fields.
  // Names and values are copied as they are, with no trimming, lower-casing or checking.
  for (const auto& [name, value] : pairs) rows.push_back(KeyValueRow{"", name, value, "", true});
  return rows;
}

}  // namespace corvanite
