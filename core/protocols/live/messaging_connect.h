#pragma once
// What a streaming protocol needs before it opens its connection: the request tab made
// into a checked endpoint (templates, effective auth and network settings, the ws(s) URL,
// the built-in test server started when the URL points at it, the client-certificate
// passphrase, the jar's cookies, warnings), and the small pieces the live clients share:
// WebSocket URL parsing, the http(s) form of a ws(s) URL, handshake cookies, the test
// server check, warnings, detail rows and the gRPC endpoint texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/local_servers.h"
#include "core/models/request_tab.h"
#include "core/models/rows.h"
#include "core/pipeline/prepare.h"
#include "core/url/url.h"

namespace corvanite {

struct ProtocolContext;

struct PreparedMessagingConnect {
  std::string url;                   //!< ws or wss, without a fragment
  std::vector<KeyValueRow> headers;  //!< the prepared request's header rows
  //! The effective network settings, a proxy password kept in the keychain already read:
  //! they reach the transport through the HTTP send's conversion (hop_network_from_settings).
  NetworkSettings network;
  std::string client_cert_passphrase;  //!< empty when none
  std::optional<std::string> cookie;   //!< the jar's Cookie header value for the URL
  pipeline::PreparedRequest request;
  std::vector<std::string> warnings;
};

//! How a connect reads its URL. A messaging tab (Socket.IO, GraphQL subscription) takes
//! http(s) and ws(s) alike and starts the test server for any path on its port; a
//! WebSocket tab keeps `parse_websocket_url`'s texts and starts it for its /__debug paths.
enum class ConnectUrlRules : std::uint8_t { Messaging, WebSocket };

//! Prepares a Socket.IO, GraphQL-subscription or WebSocket tab (`label` "Socket.IO",
//! "GraphQL subscription" or "WebSocket") for its WebSocket handshake. Preparation errors
//! pass unchanged; under the messaging rules a URL error reads as `parse_websocket_url`'s,
//! ending "Use http(s):// or ws(s)://" for a scheme it does not take.
boost::asio::awaitable<Result<PreparedMessagingConnect>> prepare_messaging_connect(
    ProtocolContext engine, RequestTabState tab, std::string label, ConnectUrlRules rules = ConnectUrlRules::Messaging);

//! Trimmed; "ws://" put in front without "://"; http becomes ws and https wss; no
//! fragment. InvalidConfig with the texts of an empty URL, an unparsable one, a scheme
//! other than ws, wss, http and https, and a URL without a host.
Result<url::Url> parse_websocket_url(std::string_view text);

//! The URL with scheme https for wss and http otherwise (the jar files cookies so).
url::Url ws_url_as_http(const url::Url& url);

//! Stores every Set-Cookie row (any letter case) of a handshake response in the engine's
//! jar under the http(s) form of the URL, only when `use_cookie_jar` is on. A URL that
//! does not parse stores nothing.
void store_handshake_cookies(const ProtocolContext& engine, std::string_view url, const std::vector<KeyValueRow>& headers,
                             bool use_cookie_jar);

//! "Variable {{name}} has no value in the active environment; it was sent as literal text."
std::vector<std::string> unresolved_variable_warnings(const std::vector<std::string>& names);

//! A row with an empty id and description, enabled.
KeyValueRow key_value_row(std::string_view key, std::string_view value);
KeyValueRow key_value_row_owned(std::string_view key, std::string value);

struct GrpcEndpoint {
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  bool tls = false;
};

//! "http(s)://host:port/path", an IPv6 host in brackets.
std::string grpc_endpoint_http_uri(const GrpcEndpoint& endpoint);
//! "grpc(s)://host:port/path", an IPv6 host in brackets.
std::string grpc_endpoint_display_url(const GrpcEndpoint& endpoint);

}  // namespace corvanite
