#pragma once
// Every failed load-test exchange under one short kind, counted per kind ("Connection
// refused", "Timeout", …), with a longer message that a kept sample shows. One table maps
// the failures of Asio, Beast, nghttp2 and OpenSSL onto the kinds; the cause chain of a
// failure is kept, so that the operating system's error behind it is found and named.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/error_code.hpp>

namespace corvanite {

//! The kinds, fixed texts that a failure points at (never allocated per failure).
namespace load_error_kind {
inline constexpr std::string_view kConnectionRefused = "Connection refused";
inline constexpr std::string_view kConnectionReset = "Connection reset";
inline constexpr std::string_view kConnectionAborted = "Connection aborted";
inline constexpr std::string_view kOutOfLocalPorts = "Out of local ports";
inline constexpr std::string_view kConnectionClosed = "Connection closed";
inline constexpr std::string_view kTimeout = "Timeout";
inline constexpr std::string_view kConnectError = "Connect error";
inline constexpr std::string_view kProtocolError = "Protocol error";
inline constexpr std::string_view kConnectTimeout = "Connect timeout";
inline constexpr std::string_view kTlsError = "TLS error";
}  // namespace load_error_kind

struct LoadClientFailure {
  std::string_view kind;  //!< one of load_error_kind
  //! A fixed text of the failure table, with the operating system's words after ": " when
  //! an I/O error caused it: what a sample's `error` and the reports show.
  std::string message;
  //! The library's own words (nghttp2's reason, Beast's error) when they say more than the
  //! message; kept apart from it and written only to the log.
  std::string detail = {};
};

//! What went wrong in an exchange, in the terms of the failure table. This client meets
//! none of `UnexpectedMessage`, `HeaderTimeout` (its only timer is the virtual user's),
//! `BodyWrite` (a request body leaves with its head, in one write: a failure is `Io`),
//! `Shutdown`, and the failures only a server sees (`Http2Preface`, `UriTooLong`,
//! `UnexpectedTransferEncoding`); they stay so that the table is whole. Nor does it meet
//! the table's failures of a request body stream, an aborted body write, a CONNECT with a
//! body, a service, an unexpected header sent, a 1xx answer, an upgrade, or a dispatch
//! task, which have no category here.
enum class LoadExchangeCategory : std::uint8_t {
  ClosedEarly,        //!< "connection closed before message completed"
  UnexpectedMessage,  //!< "received unexpected message from connection"
  Canceled,           //!< "operation was canceled"
  ChannelClosed,      //!< "channel closed"
  Io,                 //!< "connection error"
  HeaderTimeout,      //!< "read header from client timeout"
  BodyRead,           //!< "error reading a body from connection"
  BodyWrite,          //!< "error writing a body to connection"
  Shutdown,           //!< "error shutting down connection"
  Http2,              //!< "http2 error"
  BadMethod,
  BadVersion,
  Http2Preface,
  BadUri,
  UriTooLong,
  BadHeader,
  BadContentLength,
  BadTransferEncoding,
  UnexpectedTransferEncoding,
  HeadTooLarge,
  BadStatus,
};

//! One failed exchange: its category, its chain of causes (the direct cause first) and,
//! for an HTTP/2 failure, the library's detail.
struct LoadExchangeError {
  LoadExchangeCategory category = LoadExchangeCategory::Io;
  std::vector<boost::system::error_code> causes;
  std::string detail;
  bool library_timeout = false;  //!< a cause is the library's own time-out
};

//! The table's text for a category.
std::string_view load_exchange_text(LoadExchangeCategory category);

//! The kind of an operating-system I/O error.
std::string_view classify_io_error(const boost::system::error_code& error);

//! Whether the error comes from the operating system (an errno value).
bool is_os_io_error(const boost::system::error_code& error);

LoadClientFailure classify_load_error(LoadExchangeError error);

//! Where a Beast or Asio error ended an HTTP/1.1 exchange.
enum class LoadExchangePhase : std::uint8_t { Write, Head, Body };

//! The exchange error of a Beast or Asio error code met in `phase`.
LoadExchangeError http1_exchange_error(LoadExchangePhase phase, const boost::system::error_code& error);

}  // namespace corvanite
