#include "core/proxy/request_framing.h"

#include "core/util/text.h"

namespace corvanite {

namespace http = boost::beast::http;

namespace {

bool is_one_number(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

//! Whether the codings of every Transfer-Encoding field, read as one list, are
//! "chunked" alone (its letter case aside). Empty list elements count for nothing.
bool is_chunked_alone(const http::request_header<>& head) {
  int codings = 0;
  bool chunked = false;
  for (const auto& field : head) {
    if (field.name() != http::field::transfer_encoding) continue;
    std::string_view rest(field.value().data(), field.value().size());
    // Each turn takes one element of the comma-separated list.
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view element = trim_spaces_and_tabs(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (element.empty()) continue;
      ++codings;
      chunked = equal_ignoring_ascii_case(element, "chunked");
    }
  }
  return codings == 1 && chunked;
}

}  // namespace

std::optional<std::string_view> unforwardable_framing(const http::request_header<>& head) {
  const auto lengths = head.count(http::field::content_length);
  if (lengths > 1) return kSeveralContentLengthsText;
  if (lengths == 1) {
    const auto value = head.find(http::field::content_length)->value();
    if (!is_one_number(std::string_view(value.data(), value.size()))) return kSeveralContentLengthsText;
  }
  if (head.count(http::field::transfer_encoding) > 0 && !is_chunked_alone(head)) return kUnknownTransferCodingText;
  return std::nullopt;
}

bool is_malformed_body_error(const boost::system::error_code& error) {
  if (!error || error.category() != make_error_code(http::error::bad_chunk).category()) return false;
  // These tell of a body that stopped or a buffer that is full, not of bytes that are wrong.
  return error != http::error::end_of_stream && error != http::error::partial_message &&
         error != http::error::need_more && error != http::error::need_buffer;
}

}  // namespace corvanite
