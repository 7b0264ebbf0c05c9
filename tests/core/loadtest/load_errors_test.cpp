// The error kinds: operating-system errors by their errno, the categories of a failed
// exchange, and an errno found anywhere in a failure's chain of causes.

#include <cerrno>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <gtest/gtest.h>

#include "core/loadtest/client/load_errors.h"

namespace corvanite {
namespace {

boost::system::error_code os_error(int value) { return {value, boost::system::system_category()}; }

TEST(LoadErrorKinds, OperatingSystemErrorsByErrno) {
  struct Case {
    int errno_value;
    std::string_view kind;
  };
  const std::vector<Case> cases = {
      {ECONNREFUSED, "Connection refused"}, {ECONNRESET, "Connection reset"},  {ECONNABORTED, "Connection aborted"},
      {EADDRINUSE, "Out of local ports"},   {EADDRNOTAVAIL, "Out of local ports"}, {EPIPE, "Connection closed"},
      {ETIMEDOUT, "Timeout"},               {ENETUNREACH, "Connect error"},       {EHOSTUNREACH, "Connect error"},
      {ENETDOWN, "Connect error"},          {ENOTCONN, "Connect error"},          {EACCES, "Connect error"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_io_error(os_error(c.errno_value)), c.kind) << c.errno_value;
  EXPECT_EQ(classify_io_error(boost::asio::error::eof), "Connection closed");
}

TEST(LoadErrorKinds, ExchangeFailuresByCategoryAndCause) {
  using Phase = LoadExchangePhase;
  namespace http = boost::beast::http;
  struct Case {
    const char* what;
    LoadExchangeError error;
    std::string_view kind;
    std::string message;
    std::string detail;  //!< the library's words, kept apart from the message
  };
  const std::string bad_chunk = boost::system::error_code(http::error::bad_chunk).message();
  const std::vector<Case> cases = {
      {"closed before answering", http1_exchange_error(Phase::Head, boost::asio::error::eof), "Connection closed",
       "connection closed before message completed", ""},
      {"closed half-way through the body", http1_exchange_error(Phase::Body, http::error::partial_message),
       "Connection closed", "connection closed before message completed", ""},
      {"reset while the body is read", http1_exchange_error(Phase::Body, os_error(ECONNRESET)), "Connection reset",
       "error reading a body from connection: " + os_error(ECONNRESET).message(), ""},
      {"reset before the head", http1_exchange_error(Phase::Head, os_error(ECONNRESET)), "Connection reset",
       "connection error: " + os_error(ECONNRESET).message(), ""},
      {"broken pipe while writing", http1_exchange_error(Phase::Write, os_error(EPIPE)), "Connection closed",
       "connection error: " + os_error(EPIPE).message(), ""},
      {"cancelled", http1_exchange_error(Phase::Head, boost::asio::error::operation_aborted), "Connection closed",
       "operation was canceled", ""},
      {"bad status line", http1_exchange_error(Phase::Head, http::error::bad_status), "Protocol error",
       "invalid HTTP status-code parsed", ""},
      {"bad header", http1_exchange_error(Phase::Head, http::error::bad_field), "Protocol error",
       "invalid HTTP header parsed", ""},
      {"bad content length", http1_exchange_error(Phase::Head, http::error::bad_content_length), "Protocol error",
       "invalid content-length parsed", ""},
      {"head too large", http1_exchange_error(Phase::Head, http::error::header_limit), "Protocol error",
       "message head is too large", ""},
      {"bad chunk in the body", http1_exchange_error(Phase::Body, http::error::bad_chunk), "Protocol error",
       "error reading a body from connection", bad_chunk},
      {"HTTP/2 failure without a cause", LoadExchangeError{LoadExchangeCategory::Http2, {}, {}, false},
       "Protocol error", "http2 error", ""},
      {"HTTP/2 failure with the library's detail",
       LoadExchangeError{LoadExchangeCategory::Http2, {}, "stream closed with error REFUSED_STREAM", false},
       "Protocol error", "http2 error", "stream closed with error REFUSED_STREAM"},
      {"header read timeout", LoadExchangeError{LoadExchangeCategory::HeaderTimeout, {}, {}, false}, "Timeout",
       "read header from client timeout", ""},
      {"library timeout in the chain", LoadExchangeError{LoadExchangeCategory::BodyRead, {}, {}, true}, "Timeout",
       "error reading a body from connection", ""},
      {"errno deep in the chain",
       LoadExchangeError{LoadExchangeCategory::Io, {boost::asio::error::eof, os_error(ECONNABORTED)}, {}, false},
       "Connection aborted", "connection error: " + os_error(ECONNABORTED).message(), ""},
      {"channel closed", LoadExchangeError{LoadExchangeCategory::ChannelClosed, {}, {}, false}, "Connection closed",
       "channel closed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadClientFailure failure = classify_load_error(c.error);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.detail, c.detail);
  }
}

}  // namespace
}  // namespace corvanite
