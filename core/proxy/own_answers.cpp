#include "core/proxy/own_answers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/proxy/ca/root_ca.h"
#include "core/proxy/filter/host_address.h"
#include "core/proxy/filter/normalize_host.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/root_ca_loading.h"
#include "core/runtime/blocking.h"
#include "core/util/text.h"

namespace corvanite {

namespace http = boost::beast::http;

namespace {

constexpr std::array<std::string_view, 7> kCaDownloadPaths{
    "/ca", "/cert", "/ca.pem", "/ca.crt", "/ca.cer", "/ca.der", "/corvanite-root-ca.pem"};

constexpr std::string_view kCaPageBeforeFingerprint =
    "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>Corvanite Capture Proxy</title><style>body{font-family:system-ui,sans-serif;max-width:640px;"
    "margin:40px auto;padding:0 16px;line-height:1.5}a.btn{display:inline-block;margin:4px 8px 4px 0;"
    "padding:8px 14px;border-radius:8px;background:#2563eb;color:#fff;text-decoration:none}code{background:"
    "#f4f4f5;padding:2px 5px;border-radius:4px;word-break:break-all}</style></head><body><h1>Corvanite Capture "
    "Proxy</h1><p>This device is using the Corvanite proxy. To inspect HTTPS traffic, install and trust the "
    "Corvanite Root CA:</p><p><a class=\"btn\" href=\"/ca.pem\">Download certificate (.pem)</a><a class=\"btn\" "
    "href=\"/ca.cer\">Download certificate (.cer, DER)</a></p><p>SHA-256 fingerprint: <code>";
constexpr std::string_view kCaPageAfterFingerprint =
    "</code></p><p>Only trust this certificate on devices you use for debugging, and remove it when you are "
    "done.</p></body></html>";
constexpr std::string_view kNoCaFingerprint = "(created on first download)";

//! Whether a normalised host names this machine's loopback or any address, in any of the
//! spellings a URL's host may take (127.1, 2130706433, [::ffff:127.0.0.1] ...).
bool names_local_machine(const std::string& host) {
  if (host == "localhost") return true;
  const std::optional<HostAddress> address = host_address(host);
  if (!address) return false;
  const HostAddress& a = *address;
  const bool v6_prefix_zero = std::all_of(a.begin(), a.begin() + 5, [](std::uint16_t w) { return w == 0; });
  if (v6_prefix_zero && a[5] == 0xffff) {
    // An IPv4 address: 0.0.0.0 or one of 127/8.
    return (a[6] == 0 && a[7] == 0) || (a[6] >> 8) == 127;
  }
  // :: or ::1.
  return v6_prefix_zero && a[5] == 0 && a[6] == 0 && a[7] <= 1;
}

Http1Answer own_answer(std::string_view content_type, std::string body) {
  Http1Answer answer{http::status::ok, 11};
  answer.set(http::field::content_type, content_type);
  answer.body() = std::move(body);
  return answer;
}

Http1Answer ca_download(const RootCa& ca, bool der) {
  Http1Answer answer = own_answer("application/x-x509-ca-cert", der ? ca.cert_der : ca.cert_pem);
  answer.set(http::field::content_disposition,
             der ? "attachment; filename=\"corvanite-root-ca.cer\"" : "attachment; filename=\"corvanite-root-ca.pem\"");
  return answer;
}

}  // namespace

bool is_proxy_self_request(ProxyServer& server, std::string_view host, std::uint16_t port) {
  const std::string name = normalize_host(host);
  if (name == kProxyReservedHost) return true;
  const auto bound = proxy_bound_port(server);
  return bound && *bound == port && names_local_machine(name);
}

Http1Answer proxy_error_response(unsigned status, std::string_view message) {
  Http1Answer answer{static_cast<http::status>(status), 11};
  answer.set(http::field::content_type, "text/plain; charset=utf-8");
  answer.set(kProxyErrorHeader, "error");
  answer.body() = std::string(message);
  return answer;
}

boost::asio::awaitable<Http1Answer> serve_ca_download_page(ProxyServer& server, boost::asio::thread_pool& pool,
                                                           std::string_view path) {
  const std::string lowered = ascii_lower(path);
  const bool download = std::find(kCaDownloadPaths.begin(), kCaDownloadPaths.end(), lowered) != kCaDownloadPaths.end();
  if (download) {
    auto ca = co_await load_root_ca(server, pool);
    if (!ca) co_return proxy_error_response(500, "The Root CA is not available: " + ca.error().display());
    co_return ca_download(**ca, lowered.ends_with(".cer") || lowered.ends_with(".der"));
  }
  // The facts may read the stored record: not on an io thread.
  auto read_facts = [keep = server.shared_from_this()]() -> Result<ProxyCaInfo> { return proxy_ca_info(*keep); };
  auto facts = co_await spawn_blocking(pool, std::move(read_facts));
  std::string page(kCaPageBeforeFingerprint);
  page += facts && facts->ready ? facts->fingerprint_sha256 : std::string(kNoCaFingerprint);
  page += kCaPageAfterFingerprint;
  co_return own_answer("text/html; charset=utf-8", std::move(page));
}

}  // namespace corvanite
