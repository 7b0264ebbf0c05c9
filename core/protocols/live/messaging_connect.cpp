/*
 * Turns a request tab into the data a WebSocket handshake needs, and holds the small URL, cookie,
 * warning and row helpers around it. The coroutine prepare_messaging_connect drives the work:
 * prepare_tab finalizes the request on the blocking pool, the URL is expanded and parsed, the test
 * server is started if the URL points at it, and a second blocking job reads the secrets. Cookies
 * are looked up last, once the final URL and network settings are known. The first step that fails
 * ends the coroutine with its error, so a caller gets either a complete result or none.
 */
#include "core/protocols/live/messaging_connect.h"

#include <fmt/format.h>

#include "core/protocols/protocol_context.h"
#include "core/models/exec_scope.h"
#include "core/http/cookies/cookie_store.h"
#include "core/pipeline/execute.h"
#include "core/runtime/blocking.h"
#include "core/storage/proxy_password.h"
#include "core/util/text.h"

namespace corvanite {

Result<url::Url> parse_websocket_url(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) {
    return make_error(CoreErrorKind::InvalidConfig, "Enter a WebSocket URL, e.g. ws://localhost:45123/__debug/ws-echo");
  }
  const std::string full =
      trimmed.find("://") == std::string_view::npos ? "ws://" + std::string(trimmed) : std::string(trimmed);
  auto parsed = url::parse_url(full);
  if (!parsed) return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid URL '{}': {}", trimmed, parsed.error()));
  // The four schemes are all special, so the change is always allowed, and the default
  // ports agree (80 for http and ws, 443 for https and wss): a written port stays as it is.
  if (parsed->scheme == "http") {
    parsed->scheme = "ws";
  } else if (parsed->scheme == "https") {
    parsed->scheme = "wss";
  } else if (parsed->scheme != "ws" && parsed->scheme != "wss") {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Unsupported URL scheme '{}://'. Use ws:// or wss://", parsed->scheme));
  }
  if (!parsed->host || parsed->host->empty()) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("URL '{}' has no host", trimmed));
  }
  parsed->fragment.reset();
  return std::move(*parsed);
}

url::Url ws_url_as_http(const url::Url& url) {
  url::Url out = url;
  out.scheme = url.scheme == "wss" ? "https" : "http";
  return out;
}

void store_handshake_cookies(const ProtocolContext& engine, std::string_view url, const std::vector<KeyValueRow>& headers,
                             bool use_cookie_jar) {
  auto parsed = url::parse_url(url);
  if (!parsed || !engine.http.cookies) return;
  std::vector<std::string> set_cookies;
  for (const auto& row : headers) {
    if (ascii_lower(row.key) == "set-cookie") set_cookies.push_back(row.value);
  }
  if (set_cookies.empty() || !use_cookie_jar) return;
  (void)store_set_cookies(*engine.http.cookies, ws_url_as_http(*parsed), set_cookies, true);
}

std::vector<std::string> unresolved_variable_warnings(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    // This is plain concatenation, not a format string, so both braces on each side reach the
    // text: the name "host" reads as {{host}}.
    out.push_back("Variable {{" + name + "}} has no value in the active environment; it was sent as literal text.");
  }
  return out;
}

KeyValueRow key_value_row(std::string_view key, std::string_view value) {
  return key_value_row_owned(key, std::string(value));
}

KeyValueRow key_value_row_owned(std::string_view key, std::string value) {
  KeyValueRow row;
  row.key = std::string(key);
  row.value = std::move(value);
  row.enabled = true;
  return row;
}

namespace {

std::string grpc_endpoint_text(const GrpcEndpoint& endpoint, std::string_view scheme) {
  // A colon can occur in the host only if it is an IPv6 address, because the port is a separate
  // field. Host "::1" with port 50051 gives "://[::1]:50051" after the scheme; without brackets
  // the port could not be told from the address.
  const bool ipv6 = endpoint.host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}:{}{}", scheme, ipv6 ? "[" : "", endpoint.host, ipv6 ? "]" : "", endpoint.port,
                     endpoint.path);
}

//! The synchronous part of the preparation, run on the blocking pool (it reads the
//! database and the keychain).
struct PreparedTab {
  pipeline::PreparedRequest request;
  std::vector<std::string> warnings;
};

Result<PreparedTab> prepare_tab(const ProtocolContext& engine, RequestTabState tab, std::string_view label) {
  pipeline::EffectiveAuth effective = CORV_TRY(pipeline::resolve_effective_auth(engine, std::move(tab)));
  // The chain values are read from effective.tab, so this must stay ahead of the finalize_request
  // call, which moves that tab away.
  ChainValues chain_values = pipeline::resolve_stored_chain_values(engine.storage, engine.collections.get(), effective.tab);
  pipeline::FinalizeOptions options;
  options.keychain_values = std::move(effective.keychain_values);
  PreparedTab out;
  out.request = CORV_TRY(pipeline::finalize_request(engine, default_exec_scope(), std::move(effective.tab),
                                                    std::move(chain_values), std::move(effective.source),
                                                    std::move(options)));
  out.warnings = unresolved_variable_warnings(out.request.unresolved_variables);
  const AuthType auth = out.request.tab.auth.type;
  // Neither auth type stops the connect: the user gets a warning and the handshake goes ahead. The
  // type is taken from the finalized tab, so auth that came from the effective-auth step is
  // covered too.
  if (auth == AuthType::Digest || auth == AuthType::AwsSigV4) {
    out.warnings.push_back(fmt::format("{} is not applied to {} handshakes; use a header or another auth type.",
                                       auth == AuthType::Digest ? "Digest Auth" : "AWS Signature", label));
  }
  return out;
}

}  // namespace

std::string grpc_endpoint_http_uri(const GrpcEndpoint& endpoint) {
  return grpc_endpoint_text(endpoint, endpoint.tls ? "https" : "http");
}

std::string grpc_endpoint_display_url(const GrpcEndpoint& endpoint) {
  return grpc_endpoint_text(endpoint, endpoint.tls ? "grpcs" : "grpc");
}

boost::asio::awaitable<Result<PreparedMessagingConnect>> prepare_messaging_connect(ProtocolContext engine,
                                                                                   RequestTabState tab,
                                                                                   std::string label,
                                                                                   ConnectUrlRules rules) {
  // The job borrows the coroutine's parameters by reference and moves the tab out on a pool
  // thread. That holds because the parameters live in the coroutine frame, which stays suspended
  // until the job is done; after this, tab must not be read again.
  auto prepare_job = [&engine, &tab, &label]() { return prepare_tab(engine, std::move(tab), label); };
  auto prepared = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(prepare_job));
  if (!prepared) co_return std::unexpected(std::move(prepared).error());

  // The test server: the alias always addresses it (started first, so that its port is
  // known), and so does a URL naming its port on this machine.
  auto start_test_server = [&engine]() -> Result<std::uint16_t> { return start_test_server_on_first_use(engine); };
  std::string url_text = prepared->request.tab.url;
  if (pipeline::is_debug_url_alias(url_text)) {
    auto port = co_await spawn_blocking(blocking_pool(*engine.runtime), start_test_server);
    if (!port) co_return std::unexpected(std::move(port).error());
    // The alias becomes an ordinary URL with the real port, so everything below treats it like a
    // typed URL, the test server check included.
    url_text = pipeline::expand_debug_url_alias(url_text, *port);
  }
  auto url = parse_websocket_url(url_text);
  if (!url) {
    CoreError error = std::move(url).error();
    constexpr std::string_view kWsOnly = "Use ws:// or wss://";
    // Messaging tabs accept http(s) as well, so the hint at the end of a scheme error is swapped
    // for a wider one. Other URL errors do not end in this phrase and pass through unchanged, as
    // does every error under the WebSocket rules.
    if (rules == ConnectUrlRules::Messaging && error.message.ends_with(kWsOnly)) {
      error.message.replace(error.message.size() - kWsOnly.size(), kWsOnly.size(), "Use http(s):// or ws(s)://");
    }
    co_return std::unexpected(std::move(error));
  }
  const bool test_server = pipeline::is_test_server_url(
      url->href(), test_server_port(engine),
      rules == ConnectUrlRules::Messaging ? pipeline::TestServerPaths::Any : pipeline::TestServerPaths::UnderDebug);
  if (test_server) {
    auto port = co_await spawn_blocking(blocking_pool(*engine.runtime), start_test_server);
    if (!port) co_return std::unexpected(std::move(port).error());
  }

  PreparedMessagingConnect out;
  // This is a copy on purpose: the job below writes the resolved proxy password into it, while the
  // settings inside prepared->request, returned as out.request, keep the proxy URL as it was.
  NetworkSettings network = prepared->request.tab.network;
  // The vault is picked here and owned by the job, whereas network is borrowed and changed in
  // place. The coroutine must not touch network until the await below has finished.
  auto keychain_job = [network_vault = collection_vault(engine.storage.vault, prepared->request.network_collection_id),
                       &network]() -> Result<std::string> {
    std::string passphrase =
        CORV_TRY(pipeline::resolve_client_cert_passphrase(network_vault, network.client_cert_passphrase));
    // The proxy password is looked up only when a proxy is on and has a URL, so a leftover proxy
    // entry cannot make a connect fail while the proxy is off.
    if (network.proxy_mode != ProxyMode::None && !network.proxy_url.empty()) {
      network.proxy_url = CORV_TRY(resolve_proxy_password(network_vault, network.proxy_url));
    }
    return passphrase;
  };
  auto passphrase = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(keychain_job));
  if (!passphrase) co_return std::unexpected(std::move(passphrase).error());
  // This has to come before network is moved into the result. The cookie stays empty when the jar
  // is switched off or the engine has none.
  if (network.use_cookie_jar && engine.http.cookies) out.cookie = jar_cookie_header(*engine.http.cookies, ws_url_as_http(*url));

  // The address is the parsed URL written out again, so it carries the ws or wss scheme and no
  // fragment, and may differ from out.request.tab.url, which keeps the tab's own text.
  out.url = url->href();
  out.headers = prepared->request.tab.headers;
  out.network = std::move(network);
  out.client_cert_passphrase = std::move(*passphrase);
  out.request = std::move(prepared->request);
  out.warnings = std::move(prepared->warnings);
  co_return out;
}

}  // namespace corvanite
