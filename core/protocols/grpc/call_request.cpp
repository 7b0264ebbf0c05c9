/*
 * Turns a stored gRPC tab into what a call needs: an endpoint, metadata, a client certificate
 * passphrase and warnings. Preparation first resolves the auth and the templates through the
 * shared request pipeline, then parses the address and the header rows from the finalised tab, so
 * neither parser has to know about variables. Problems that would spoil the call return an error,
 * while settings that gRPC can't carry are left out with a warning.
 */
#include "core/protocols/grpc/call_request.h"

#include <algorithm>
#include <charconv>

#include <fmt/core.h>

#include "core/protocols/protocol_context.h"
#include "core/http/request_head.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/prepare.h"
#include "core/protocols/live/live_payload.h"
#include "core/url/url.h"
#include "core/util/text.h"

namespace corvanite {
namespace {

constexpr std::string_view kAddressHint =
    "Enter a server address, e.g. grpc://localhost:45124 or grpcs://grpcb.in:9001";

// The comparison is exact, so keys must be lower-cased before they are checked against this list.
constexpr std::array<std::string_view, 9> kReservedKeys{
    "te", "host", "connection", "grpc-status", "content-type", "grpc-timeout", "grpc-message", "grpc-encoding",
    "grpc-accept-encoding"};

bool is_field_name(std::string_view key) { return key.size() <= 65535 && is_valid_header_name(key); }

bool is_reserved_key(std::string_view key) {
  // A leading colon marks an HTTP/2 pseudo-header such as `:path`, which the transport writes
  // itself.
  return key.starts_with(':') || std::find(kReservedKeys.begin(), kReservedKeys.end(), key) != kReservedKeys.end();
}

//! The port written at the end of the authority ("host:80"), which URL parsing drops when
//! it is the scheme's default.
std::optional<std::uint16_t> written_port(std::string_view rest) {
  // Cuts off path, query and fragment: "host:80/v1" leaves "host:80". Without any of them the
  // search gives npos, and the minimum keeps the whole text.
  const std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == authority.size()) return std::nullopt;
  const std::string_view digits = authority.substr(colon + 1);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The digits must fill the rest of the authority. For "[::1]" the last colon lies inside the
  // address and "1]" is left, so parsing stops at the bracket and no port is reported.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

}  // namespace

// A repeated key joins its first entry: adding a=1, b=2, a=3 gives a with 1 and 3, then b with 2.
// Keys are compared as given, without folding case.
void GrpcMetadata::append(std::string key, std::string value) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
  if (it == entries_.end()) {
    entries_.push_back(Entry{std::move(key), {std::move(value)}});
  } else {
    it->values.push_back(std::move(value));
  }
}

bool GrpcMetadata::contains(std::string_view key) const { return values(key) != nullptr; }

// The pointer leads into the entry list, so appending a new key can invalidate it; use it before
// changing the metadata.
const std::vector<std::string>* GrpcMetadata::values(std::string_view key) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
  return it == entries_.end() ? nullptr : &it->values;
}

bool GrpcMetadata::is_binary_key(std::string_view key) { return key.size() >= 4 && key.ends_with("-bin"); }

Result<GrpcEndpoint> parse_grpc_address(std::string_view written) {
  const std::string_view address = trim_unicode_whitespace(written);
  if (address.empty()) return make_error(CoreErrorKind::InvalidConfig, std::string(kAddressHint));
  // Three states: TLS, plaintext, or empty when no scheme was written, in which case the port
  // decides further down.
  std::optional<bool> scheme_tls;
  std::string_view rest = address;
  if (address.starts_with("grpcs://") || address.starts_with("https://")) {
    scheme_tls = true;
    rest = address.substr(address.find("://") + 3);
  } else if (address.starts_with("grpc://") || address.starts_with("http://")) {
    scheme_tls = false;
    rest = address.substr(address.find("://") + 3);
  } else if (const std::size_t at = address.find("://"); at != std::string_view::npos) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Unsupported scheme '{}://'. Use grpc:// (plaintext) or grpcs:// (TLS)",
                                  address.substr(0, at)));
  }
  // The fixed scheme lets the URL parser handle any accepted address; a bare "localhost:45124"
  // would otherwise be read as a scheme named localhost. It also makes 80 the default port that
  // the parser drops, even for TLS addresses.
  auto url = url::parse_url("http://" + std::string(rest));
  if (!url) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid server address '{}': {}", address, url.error()));
  }
  GrpcEndpoint endpoint;
  const std::string host_text = url->host.value_or("");
  // IPv6 hosts come in brackets, which belong to the URL form and not to the host: "[::1]" becomes
  // "::1".
  std::string_view host = host_text;
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  if (host.empty()) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Server address '{}' has no host", address));
  }
  endpoint.host = std::string(host);
  if (url->port) {
    endpoint.port = *url->port;
  } else if (auto port = written_port(rest)) {
    endpoint.port = *port;
  } else {
    endpoint.port = scheme_tls.value_or(false) ? 443 : 80;
  }
  endpoint.tls = scheme_tls.value_or(endpoint.port == 443);
  // Trailing slashes go so that a method path can follow directly: "/api/" becomes "/api", and a
  // bare "/" becomes empty.
  endpoint.path = url->pathname();
  while (endpoint.path.ends_with('/')) endpoint.path.pop_back();
  return endpoint;
}

Result<GrpcMetadata> grpc_metadata_from_rows(const std::vector<KeyValueRow>& rows, std::vector<std::string>& warnings) {
  GrpcMetadata metadata;
  for (const KeyValueRow& row : rows) {
    const std::string_view written = trim_unicode_whitespace(row.key);
    if (!row.enabled || written.empty()) continue;
    std::string key = ascii_lower(written);
    // Checked before the key's syntax, so a row named ":path" gives a warning and is skipped,
    // where the syntax check would fail the whole call.
    if (is_reserved_key(key)) {
      warnings.push_back(fmt::format("Metadata '{}' is set by the gRPC transport; your value was not sent.", written));
      continue;
    }
    const std::string_view value = trim_unicode_whitespace(row.value);
    if (GrpcMetadata::is_binary_key(key)) {
      if (!is_field_name(key)) return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid metadata key '{}'", key));
      // The stored value is the decoded bytes, not the base64 text, so code that writes metadata
      // to the wire has to encode `-bin` values itself.
      auto bytes = decode_base64_payload(value);
      if (!bytes) {
        return make_error(CoreErrorKind::InvalidConfig,
                          fmt::format("Binary metadata '{}' needs a base64 value (keys ending in -bin carry bytes)", key));
      }
      metadata.append(std::move(key), std::move(*bytes));
      continue;
    }
    if (!is_field_name(key)) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("Invalid metadata key '{}' (use lowercase letters, digits, '-', '_' and '.')", written));
    }
    const bool control = std::any_of(value.begin(), value.end(), [](char c) {
      // Where char is signed, bytes from 0x80 up are negative and would pass for control
      // characters without this cast.
      const auto byte = static_cast<unsigned char>(c);
      return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
    if (control) {
      return make_error(
          CoreErrorKind::InvalidConfig,
          fmt::format("Metadata '{}' has an invalid value (only visible ASCII; use a '-bin' key for binary data)", key));
    }
    metadata.append(std::move(key), std::string(value));
  }
  // Done after the loop so that a user's own row, wherever it stands, replaces the default and is
  // not sent beside it.
  if (!metadata.contains("user-agent")) metadata.append("user-agent", std::string(kGrpcUserAgent));
  return metadata;
}

Result<GrpcCallRequest> grpc_request_prepare(const ProtocolContext& engine, RequestTabState tab) {
  // Fails an empty address before any auth, storage or keychain work is done.
  if (trim_unicode_whitespace(tab.url).empty()) return make_error(CoreErrorKind::InvalidConfig, std::string(kAddressHint));
  pipeline::EffectiveAuth effective = CORV_TRY(pipeline::resolve_effective_auth(engine, std::move(tab)));
  // Must run while the effective tab is still intact, because finalising takes it over by move.
  ChainValues chain_values = pipeline::resolve_stored_chain_values(engine.storage, engine.collections.get(), effective.tab);
  pipeline::FinalizeOptions options;
  options.keychain_values = std::move(effective.keychain_values);
  pipeline::PreparedRequest finalized =
      CORV_TRY(pipeline::finalize_request(engine, default_exec_scope(), std::move(effective.tab),
                                          std::move(chain_values), std::move(effective.source), std::move(options)));
  GrpcCallRequest call;
  call.warnings = unresolved_variable_warnings(finalized.unresolved_variables);
  const AuthConfig& auth = finalized.tab.auth;
  // A gRPC request path names only the service and method, so there is no query string to put the
  // key in.
  if (auth.type == AuthType::ApiKey && auth.api_key.location == ApiKeyLocation::Query) {
    call.warnings.emplace_back(
        "API keys in query params cannot be sent with gRPC; put the key in a header (metadata) instead.");
  } else if (auth.type == AuthType::Digest || auth.type == AuthType::AwsSigV4) {
    call.warnings.push_back(fmt::format("{} is not applied to gRPC calls; use metadata or another auth type.",
                                        auth.type == AuthType::Digest ? "Digest Auth" : "AWS Signature"));
  }
  // Parsed from the finalised tab, because a template in the address may supply the host, the port
  // or even the scheme.
  call.endpoint = CORV_TRY(parse_grpc_address(finalized.tab.url));
  call.client_cert_passphrase = CORV_TRY(
      pipeline::resolve_client_cert_passphrase(collection_vault(engine.storage.vault, finalized.network_collection_id),
                                               finalized.tab.network.client_cert_passphrase));
  call.metadata = CORV_TRY(grpc_metadata_from_rows(finalized.tab.headers, call.warnings));
  // Moved last: the auth, address, passphrase and header steps above all read from this tab.
  call.tab = std::move(finalized.tab);
  return call;
}

}  // namespace corvanite
