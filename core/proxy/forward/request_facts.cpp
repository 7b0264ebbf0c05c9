// The request's facts, its exchange as it begins and the request the origin gets: the
// steps of forwarding that read the head alone.

#include <fmt/core.h>

#include "core/http/request_head.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/proxy/forward/forward_steps.h"
#include "core/servers/http1/head_rows.h"

namespace corvanite {

namespace {

//! The host as a URL writes it: an IPv6 literal in brackets.
std::string host_in_url(std::string_view host) {
  const bool bare_ipv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
  return bare_ipv6 ? fmt::format("[{}]", host) : std::string(host);
}

//! The host, and ":" with the port unless it is the scheme's default.
std::string target_authority(const ForwardTarget& target) {
  const std::uint16_t default_port = target.scheme == "https" ? 443 : 80;
  if (target.port == default_port) return host_in_url(target.host);
  return fmt::format("{}:{}", host_in_url(target.host), target.port);
}

std::string http_version_text(unsigned version) {
  return fmt::format("HTTP/{}.{}", version / 10, version % 10);
}

//! A request-target the origin can read: visible ASCII without spaces.
bool is_valid_origin_target(std::string_view path) {
  if (path.empty()) return false;
  for (const unsigned char c : path) {
    if (c <= 32 || c > 126) return false;
  }
  return true;
}

}  // namespace

std::string printable_content_type(const http::fields& head) {
  const auto found = head.find(http::field::content_type);
  if (found == head.end()) return {};
  const std::string_view value(found->value().data(), found->value().size());
  for (const unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return {};
  }
  return std::string(value);
}

ForwardFacts read_forward_facts(const StreamedRequestParser& request, const ForwardTarget& target) {
  const StreamedRequest& head = request.get();
  ForwardFacts facts;
  facts.started = std::chrono::steady_clock::now();
  facts.authority = target_authority(target);
  facts.url.reserve(target.scheme.size() + 3 + facts.authority.size() + target.path.size());
  facts.url.append(target.scheme).append("://").append(facts.authority).append(target.path);
  facts.upgrade = head.count(http::field::upgrade) > 0;
  facts.head_only = head.method() == http::verb::head;
  facts.client_keep_alive = head.keep_alive();
  facts.has_body = !request.is_done();
  // The parser took the head's Content-Length (it refuses a head whose lengths disagree
  // or that also names a transfer coding): no second look-up in the fields.
  facts.body_length_known = request.content_length().has_value();
  return facts;
}

ProxyExchangeRecord new_forward_record(ProxyServer& server, const StreamedRequest& head, const ForwardTarget& target,
                                       const std::string& url, const std::string& client_ip) {
  ProxyExchangeRecord record;
  ProxyExchangeSummary& s = record.summary;
  s.id = new_exchange_id();
  s.seq = next_exchange_seq(server);
  s.started_at = exchange_started_at_text(utc_now());
  s.method = std::string(head.method_string());
  s.scheme = target.scheme;
  s.host = target.host;
  s.port = target.port;
  s.path = target.path;
  s.url = url;
  s.state = ProxyExchangeState::Pending;
  s.request_content_type = printable_content_type(head);
  s.client_ip = client_ip;
  s.decrypted = target.decrypted;
  record.http_version = http_version_text(head.version());
  record.request_headers = received_head_rows(head);
  return record;
}

void build_origin_request(const StreamedRequest& head, const ForwardFacts& facts, const ForwardTarget& target,
                          StreamedRequest& out) {
  static_cast<http::fields&>(out) = forwarded_head_fields(head, facts.upgrade);
  if (!target.decrypted) out.erase(http::field::host);
  if (out.find(http::field::host) == out.end() && is_valid_header_value(facts.authority)) {
    out.insert("host", facts.authority);
  }
  out.method_string(head.method_string());
  out.target(is_valid_origin_target(target.path) ? target.path : std::string("/"));
  out.version(11);
  // Set by name, so that the framing header goes out in lower case too.
  if (facts.has_body && !facts.body_length_known) out.insert("transfer-encoding", "chunked");
}

}  // namespace corvanite
