#include "core/mock/answer/answer_headers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include <boost/beast/http/status.hpp>

#include "core/servers/http1/answer_writer.h"
#include "core/servers/http1/http1_connection.h"

#include "core/util/text.h"

namespace corvanite {

namespace {

bool is_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_http_token_char);
}

bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_http_token_char(c)) return false;
  }
  return true;
}

//! A row whose name the library's answer sets or reads itself when it frames the answer.
bool framing_row(std::string_view name) {
  switch (name.size()) {
    case 4: return equal_ignoring_ascii_case(name, "date");
    case 10: return equal_ignoring_ascii_case(name, "connection");
    case 14: return equal_ignoring_ascii_case(name, "content-length");
    case 17: return equal_ignoring_ascii_case(name, "transfer-encoding");
    default: return false;
  }
}

//! A value as the library keeps it: without spaces and tabs at either end.
std::string_view kept_value(std::string_view value) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

void put_lower(char*& at, std::string_view text) {
  for (char c : text) *at++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void put(char*& at, std::string_view text) {
  if (text.empty()) return;  // an empty view may hold no pointer at all, which memcpy must not get
  std::memcpy(at, text.data(), text.size());
  at += text.size();
}

}  // namespace

VariablePairs cors_header_rows(std::string_view origin) {
  VariablePairs rows{
      {"Access-Control-Allow-Origin", origin.empty() ? std::string("*") : std::string(origin)},
      {"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD"},
      {"Access-Control-Expose-Headers", "X-Corvanite-Chaos, X-Corvanite-Mock-Route, X-Corvanite-Mock-Response"},
  };
  // An answer that names the asking origin differs by origin: a cache between the mock
  // and its callers must not hand it to another origin.
  if (!origin.empty()) rows.emplace_back("Vary", "Origin");
  return rows;
}

void append_header_rows(boost::beast::http::fields& headers, const VariablePairs& rows) {
  for (const auto& [name, value] : rows) {
    if (!is_header_name(name) || !is_header_value(value)) continue;
    headers.insert(ascii_lower(name), value);
  }
}

std::optional<std::string_view> first_overlong_header_row(const VariablePairs& rows) {
  // The length bound first: it is two comparisons, and nearly every row fits it, while
  // the name's and value's bytes are looked at one by one.
  for (const auto& [name, value] : rows) {
    if (!answer_field_fits(name, value) && is_header_name(name) && is_header_value(value)) return name;
  }
  return std::nullopt;
}

namespace {

//! Answers with more rows go the library's way.
constexpr std::size_t kMostPlainRows = 32;
using KeptRows = std::array<bool, kMostPlainRows>;

//! 204, 205 and 304 answers are framed without their body (prepare_answer_payload).
bool plain_status(unsigned status, unsigned version) {
  return status >= 200 && status <= 999 && status != 204 && status != 205 && status != 304 &&
         (version == 10 || version == 11);
}

//! Marks the rows the head keeps, looked at once each; the bytes of their lines, or
//! nothing when the library would frame the answer otherwise.
std::optional<std::size_t> plain_rows(const VariablePairs& rows, KeptRows& kept) {
  if (rows.size() > kMostPlainRows) return std::nullopt;
  std::size_t size = 0;
  std::size_t last_kept = kMostPlainRows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [name, value] = rows[i];
    if (!is_token(name) || !is_header_value(value)) continue;
    // The library refuses a field of 64 KiB or more: such an answer goes its way.
    if (framing_row(name) || !answer_field_fits(name, value)) return std::nullopt;
    // The library writes a name's values together, under its first: a row that repeats
    // an earlier name after another one goes its way too.
    if (last_kept == kMostPlainRows || !equal_ignoring_ascii_case(rows[last_kept].first, name)) {
      for (std::size_t j = 0; j < i; ++j) {
        const std::string& earlier = rows[j].first;
        if (kept[j] && earlier.size() == name.size() && equal_ignoring_ascii_case(earlier, name)) return std::nullopt;
      }
    }
    kept[i] = true;
    last_kept = i;
    size += name.size() + kept_value(value).size() + 4;
  }
  return size;
}

void put_rows(char*& at, const VariablePairs& rows, const KeptRows& kept) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!kept[i]) continue;
    const auto& [name, value] = rows[i];
    put_lower(at, name);
    put(at, ": ");
    put(at, kept_value(value));
    put(at, "\r\n");
  }
}

//! The status line, the rows' `rows_bytes` (written by `put_rows_at`) and what the
//! library adds after them: the Date, the Connection row of a connection that does not
//! stay as its version would keep it, the body's length.
template <class PutRows>
void compose_head(unsigned status, unsigned version, bool keep_alive, std::size_t rows_bytes, PutRows&& put_rows_at,
                  std::size_t body_bytes, std::string& out) {
  const std::string_view reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  const std::string& date = http_date();
  std::string_view connection;
  if (version == 11 && !keep_alive) connection = "Connection: close\r\n";
  if (version == 10 && keep_alive) connection = "Connection: keep-alive\r\n";
  char length[24];
  const auto length_end = std::to_chars(length, length + sizeof length, body_bytes).ptr;
  const std::string_view length_text(length, static_cast<std::size_t>(length_end - length));
  const std::size_t size = 13 + reason.size() + 2 + rows_bytes + 6 + date.size() + 2 + connection.size() + 16 +
                           length_text.size() + 2 + 2;
  out.resize_and_overwrite(size, [&](char* at, std::size_t) {
    const std::array<char, 13> status_line = http1_status_line_start(version, status);
    put(at, std::string_view(status_line.data(), status_line.size()));
    put(at, reason);
    put(at, "\r\n");
    put_rows_at(at);
    put(at, "Date: ");
    put(at, date);
    put(at, "\r\n");
    put(at, connection);
    put(at, "Content-Length: ");
    put(at, length_text);
    put(at, "\r\n\r\n");
    return size;
  });
}

}  // namespace

bool write_plain_answer_head(unsigned status, unsigned version, bool keep_alive, const VariablePairs& rows,
                             std::size_t body_bytes, std::string& out) {
  if (!plain_status(status, version)) return false;
  KeptRows kept{};
  const std::optional<std::size_t> rows_bytes = plain_rows(rows, kept);
  if (!rows_bytes) return false;
  compose_head(status, version, keep_alive, *rows_bytes, [&](char*& at) { put_rows(at, rows, kept); }, body_bytes,
               out);
  return true;
}

std::optional<std::string> plain_head_rows(const VariablePairs& rows) {
  KeptRows kept{};
  const std::optional<std::size_t> rows_bytes = plain_rows(rows, kept);
  if (!rows_bytes) return std::nullopt;
  std::string lines;
  lines.resize_and_overwrite(*rows_bytes, [&](char* at, std::size_t) {
    put_rows(at, rows, kept);
    return *rows_bytes;
  });
  return lines;
}

bool write_plain_answer_head(unsigned status, unsigned version, bool keep_alive, std::string_view row_lines,
                             std::size_t body_bytes, std::string& out) {
  if (!plain_status(status, version)) return false;
  compose_head(status, version, keep_alive, row_lines.size(), [&](char*& at) { put(at, row_lines); }, body_bytes, out);
  return true;
}

}  // namespace corvanite
