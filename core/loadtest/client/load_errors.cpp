#include "core/loadtest/client/load_errors.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <optional>

namespace corvanite {

namespace {

struct CategoryText {
  LoadExchangeCategory category;
  std::string_view text;
};

constexpr std::array<CategoryText, 21> kCategoryTexts{{
    {LoadExchangeCategory::ClosedEarly, "connection closed before message completed"},
    {LoadExchangeCategory::UnexpectedMessage, "received unexpected message from connection"},
    {LoadExchangeCategory::Canceled, "operation was canceled"},
    {LoadExchangeCategory::ChannelClosed, "channel closed"},
    {LoadExchangeCategory::Io, "connection error"},
    {LoadExchangeCategory::HeaderTimeout, "read header from client timeout"},
    {LoadExchangeCategory::BodyRead, "error reading a body from connection"},
    {LoadExchangeCategory::BodyWrite, "error writing a body to connection"},
    {LoadExchangeCategory::Shutdown, "error shutting down connection"},
    {LoadExchangeCategory::Http2, "http2 error"},
    {LoadExchangeCategory::BadMethod, "invalid HTTP method parsed"},
    {LoadExchangeCategory::BadVersion, "invalid HTTP version parsed"},
    {LoadExchangeCategory::Http2Preface, "invalid HTTP version parsed (found HTTP2 preface)"},
    {LoadExchangeCategory::BadUri, "invalid URI"},
    {LoadExchangeCategory::UriTooLong, "URI too long"},
    {LoadExchangeCategory::BadHeader, "invalid HTTP header parsed"},
    {LoadExchangeCategory::BadContentLength, "invalid content-length parsed"},
    {LoadExchangeCategory::BadTransferEncoding, "invalid transfer-encoding parsed"},
    {LoadExchangeCategory::UnexpectedTransferEncoding, "unexpected transfer-encoding parsed"},
    {LoadExchangeCategory::HeadTooLarge, "message head is too large"},
    {LoadExchangeCategory::BadStatus, "invalid HTTP status-code parsed"},
}};

bool is_closed_early(const boost::system::error_code& error) {
  namespace http = boost::beast::http;
  return error == http::error::end_of_stream || error == http::error::partial_message ||
         error == boost::asio::error::eof || error == boost::asio::ssl::error::stream_truncated;
}

//! The category of a parse error of Beast's HTTP/1.1 parser, none for other errors.
std::optional<LoadExchangeCategory> parse_error_category(const boost::system::error_code& error) {
  namespace http = boost::beast::http;
  if (error.category() != http::make_error_code(http::error::bad_method).category()) return std::nullopt;
  switch (static_cast<http::error>(error.value())) {
    case http::error::bad_method: return LoadExchangeCategory::BadMethod;
    case http::error::bad_version: return LoadExchangeCategory::BadVersion;
    case http::error::bad_target: return LoadExchangeCategory::BadUri;
    case http::error::bad_field:
    case http::error::bad_value:
    case http::error::bad_line_ending:
    case http::error::bad_obs_fold: return LoadExchangeCategory::BadHeader;
    case http::error::bad_content_length:
    case http::error::multiple_content_length: return LoadExchangeCategory::BadContentLength;
    case http::error::bad_transfer_encoding: return LoadExchangeCategory::BadTransferEncoding;
    case http::error::header_limit: return LoadExchangeCategory::HeadTooLarge;
    case http::error::bad_status: return LoadExchangeCategory::BadStatus;
    default: return std::nullopt;
  }
}

}  // namespace

std::string_view load_exchange_text(LoadExchangeCategory category) {
  for (const auto& entry : kCategoryTexts) {
    if (entry.category == category) return entry.text;
  }
  return "connection error";
}

bool is_os_io_error(const boost::system::error_code& error) {
  return error && (error.category() == boost::system::system_category() ||
                   error.category() == boost::system::generic_category());
}

std::string_view classify_io_error(const boost::system::error_code& error) {
  using namespace load_error_kind;
  if (error == boost::asio::error::eof) return kConnectionClosed;
  if (!is_os_io_error(error)) return kConnectError;
  switch (error.value()) {
    case ECONNREFUSED: return kConnectionRefused;
    case ECONNRESET: return kConnectionReset;
    case ECONNABORTED: return kConnectionAborted;
    case EADDRINUSE:
    case EADDRNOTAVAIL: return kOutOfLocalPorts;
    case EPIPE: return kConnectionClosed;
    case ETIMEDOUT: return kTimeout;
    default: return kConnectError;
  }
}

LoadClientFailure classify_load_error(LoadExchangeError error) {
  using namespace load_error_kind;
  const std::string_view own = load_exchange_text(error.category);
  // 1. An operating-system error anywhere in the chain names the kind, and its text
  //    follows the category's.
  for (const auto& cause : error.causes) {
    if (is_os_io_error(cause)) {
      return {classify_io_error(cause), fmt::format("{}: {}", own, cause.message()), std::move(error.detail)};
    }
  }
  // 2. Otherwise the category does; the message is its text alone, and the library's
  //    words go beside it.
  std::string detail = std::move(error.detail);
  if (detail.empty() && !error.causes.empty()) detail = error.causes.front().message();
  auto failure = [&](std::string_view kind) { return LoadClientFailure{kind, std::string(own), std::move(detail)}; };
  switch (error.category) {
    case LoadExchangeCategory::ClosedEarly:
    case LoadExchangeCategory::Canceled:
    case LoadExchangeCategory::ChannelClosed: return failure(kConnectionClosed);
    case LoadExchangeCategory::HeaderTimeout: return failure(kTimeout);
    default: break;
  }
  if (error.library_timeout) return failure(kTimeout);
  return failure(kProtocolError);
}

LoadExchangeError http1_exchange_error(LoadExchangePhase phase, const boost::system::error_code& error) {
  LoadExchangeError out;
  if (is_closed_early(error)) {
    out.category = LoadExchangeCategory::ClosedEarly;
    return out;
  }
  if (error == boost::asio::error::operation_aborted) {
    out.category = LoadExchangeCategory::Canceled;
    return out;
  }
  if (error == boost::asio::error::timed_out) out.library_timeout = true;
  if (auto parse = parse_error_category(error); parse && phase == LoadExchangePhase::Head) {
    out.category = *parse;
    return out;
  }
  switch (phase) {
    case LoadExchangePhase::Write: out.category = LoadExchangeCategory::Io; break;
    case LoadExchangePhase::Head: out.category = LoadExchangeCategory::Io; break;
    case LoadExchangePhase::Body: out.category = LoadExchangeCategory::BodyRead; break;
  }
  out.causes.push_back(error);
  return out;
}

}  // namespace corvanite
