#include "core/http/execution_result.h"

#include <array>

#include <fmt/format.h>

#include "core/http/http2/frame_log.h"
#include "core/http/wire_capture.h"
#include "core/reader/json_parser.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<TimingWaterfall>& describe_record(reader::tag<TimingWaterfall>) {
  static constexpr std::array kFields{
      field<&TimingWaterfall::redirect_us>("redirect_us", Presence::Defaulted,
                                           "Time spent on earlier redirect hops (0 when there were no redirects)."),
      field<&TimingWaterfall::dns_lookup_us>("dns_lookup_us"),
      field<&TimingWaterfall::tcp_connect_us>("tcp_connect_us"),
      field<&TimingWaterfall::proxy_tunnel_us>("proxy_tunnel_us", Presence::Defaulted,
                                               "HTTP `CONNECT` tunnel or SOCKS5 negotiation (0 without a proxy)."),
      field<&TimingWaterfall::tls_handshake_us>("tls_handshake_us"),
      field<&TimingWaterfall::request_write_us>("request_write_us"),
      field<&TimingWaterfall::ttfb_us>("ttfb_us", Presence::Defaulted,
                                       "\"Waiting\": request fully written -> first response byte."),
      field<&TimingWaterfall::content_download_us>("content_download_us"),
      field<&TimingWaterfall::auth_us>(
          "auth_us", Presence::MayBeAbsent,
          "Extra round-trips made for authentication (Digest `401` challenge), 0 otherwise."),
      field<&TimingWaterfall::total_us>("total_us", Presence::Defaulted,
                                        "Wall-clock time of the whole execution, including redirects."),
  };
  static constexpr reader::RecordSpec<TimingWaterfall> kSpec{
      "TimingWaterfall", kFields, "Per-phase durations of the final request hop, in microseconds."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(TimingWaterfall)

const reader::RecordSpec<DnsResolution>& describe_record(reader::tag<DnsResolution>) {
  static constexpr std::array kFields{
      field<&DnsResolution::host>("host"),
      field<&DnsResolution::port>("port"),
      field<&DnsResolution::source>(
          "source", Presence::Defaulted,
          "`override`, `custom_nameservers`, `system`, `os_fallback`, `ip_literal`, `localhost` or `proxy_remote`."),
      field<&DnsResolution::nameservers>("nameservers"),
      field<&DnsResolution::resolved_ips>("resolved_ips"),
      field<&DnsResolution::connected_addr>("connected_addr"),
      field<&DnsResolution::via_proxy>(
          "via_proxy", Presence::Defaulted,
          "Set when the connection goes through a proxy (`http://host:port` or `socks5://host:port`)."),
  };
  static constexpr reader::RecordSpec<DnsResolution> kSpec{"DnsResolution", kFields, "How the target host was resolved."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DnsResolution)

const reader::RecordSpec<H2FrameEvent>& describe_record(reader::tag<H2FrameEvent>) {
  static constexpr std::array kFields{
      field<&H2FrameEvent::seq>("seq"),
      field<&H2FrameEvent::direction>("direction", Presence::Defaulted, "`sent` or `received`."),
      field<&H2FrameEvent::at_us>("at_us", Presence::Defaulted,
                                  "Offset from the moment the connection was established."),
      field<&H2FrameEvent::frame_type>("frame_type"),
      field<&H2FrameEvent::stream_id>("stream_id"),
      field<&H2FrameEvent::length>("length"),
      field<&H2FrameEvent::flags>("flags"),
      field<&H2FrameEvent::detail>("detail"),
  };
  static constexpr reader::RecordSpec<H2FrameEvent> kSpec{"H2FrameEvent", kFields, "One HTTP/2 frame seen on the wire."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(H2FrameEvent)

const reader::RecordSpec<WireCaptureSummary>& describe_record(reader::tag<WireCaptureSummary>) {
  static constexpr std::array kFields{
      field<&WireCaptureSummary::bytes_sent>("bytes_sent"),
      field<&WireCaptureSummary::bytes_received>("bytes_received"),
      field<&WireCaptureSummary::captured_sent>("captured_sent"),
      field<&WireCaptureSummary::captured_received>("captured_received"),
      field<&WireCaptureSummary::truncated>("truncated", Presence::Defaulted,
                                            "`true` when the capture hit its size cap and the tail was not kept."),
      field<&WireCaptureSummary::h2_frames>("h2_frames"),
      field<&WireCaptureSummary::h2_frames_truncated>("h2_frames_truncated"),
      field<&WireCaptureSummary::request_head>(
          "request_head", Presence::Defaulted,
          "Human-readable request head (exact bytes for HTTP/1.1, decoded view for HTTP/2)."),
      field<&WireCaptureSummary::response_head>(
          "response_head", Presence::Defaulted,
          "Human-readable response head (exact bytes for HTTP/1.1, decoded view for HTTP/2)."),
  };
  static constexpr reader::RecordSpec<WireCaptureSummary> kSpec{
      "WireCaptureSummary", kFields, "Summary of the raw bytes captured on the socket (above TLS, so plaintext HTTP)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WireCaptureSummary)

const reader::RecordSpec<RedirectHop>& describe_record(reader::tag<RedirectHop>) {
  static constexpr std::array kFields{
      field<&RedirectHop::status_code>("status_code"),
      field<&RedirectHop::method>("method"),
      field<&RedirectHop::url>("url"),
      field<&RedirectHop::location>("location"),
  };
  static constexpr reader::RecordSpec<RedirectHop> kSpec{"RedirectHop", kFields, "A followed redirect."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(RedirectHop)

const reader::RecordSpec<CookieEntry>& describe_record(reader::tag<CookieEntry>) {
  static constexpr std::array kFields{
      field<&CookieEntry::name>("name"),
      field<&CookieEntry::value>("value"),
      field<&CookieEntry::domain>("domain"),
      field<&CookieEntry::path>("path"),
      field<&CookieEntry::expires>("expires"),
      field<&CookieEntry::secure>("secure"),
      field<&CookieEntry::http_only>("http_only"),
  };
  static constexpr reader::RecordSpec<CookieEntry> kSpec{"CookieEntry", kFields,
                                                         "A cookie set by the response (`Set-Cookie`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CookieEntry)

const reader::RecordSpec<AuthExchange>& describe_record(reader::tag<AuthExchange>) {
  static constexpr std::array kFields{
      field<&AuthExchange::status_code>("status_code"),
      field<&AuthExchange::challenge>("challenge", Presence::Defaulted,
                                      "The `WWW-Authenticate` header that was answered."),
      field<&AuthExchange::request_head>("request_head"),
      field<&AuthExchange::response_head>("response_head"),
      field<&AuthExchange::duration_us>("duration_us"),
  };
  static constexpr reader::RecordSpec<AuthExchange> kSpec{
      "AuthExchange", kFields, "One extra round-trip made for authentication (e.g. the Digest `401` challenge)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(AuthExchange)

const reader::RecordSpec<AuthReport>& describe_record(reader::tag<AuthReport>) {
  static constexpr std::array kFields{
      field<&AuthReport::scheme>("scheme", Presence::Defaulted, "e.g. `Basic Auth`."),
      field<&AuthReport::source>("source", Presence::Defaulted, "`Request`, `Folder \"x\"` or `Collection \"y\"`."),
      field<&AuthReport::notes>("notes", Presence::Defaulted,
                                "Human-readable notes, e.g. `Authorization header added`, `Access token refreshed`."),
      field<&AuthReport::exchanges>("exchanges"),
  };
  static constexpr reader::RecordSpec<AuthReport> kSpec{
      "AuthReport", kFields, "What authentication did for one execution (shown above the response)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(AuthReport)

const reader::RecordSpec<ChainedValueInfo>& describe_record(reader::tag<ChainedValueInfo>) {
  static constexpr std::array kFields{
      field<&ChainedValueInfo::request_id>("request_id"),
      field<&ChainedValueInfo::request_name>("request_name"),
      field<&ChainedValueInfo::source>("source", Presence::Defaulted, "`body`, `header` or `cookie`."),
      field<&ChainedValueInfo::path>("path"),
      field<&ChainedValueInfo::policy>("policy", Presence::Defaulted,
                                       "`last_response`, `if_missing_or_expired` or `always_run`."),
      field<&ChainedValueInfo::ran_upstream>("ran_upstream", Presence::Defaulted,
                                             "The upstream request was sent first, as part of this send."),
      field<&ChainedValueInfo::response_age_secs>("response_age_secs", Presence::Defaulted,
                                                  "Age of the upstream response that was used, in seconds."),
      field<&ChainedValueInfo::value_preview>("value_preview", Presence::Defaulted,
                                              "Start of the value (at most 60 characters)."),
  };
  static constexpr reader::RecordSpec<ChainedValueInfo> kSpec{
      "ChainedValueInfo", kFields, "One chained value used by a request: where it came from and whether the upstream ran."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChainedValueInfo)

const reader::RecordSpec<HttpExecutionResult>& describe_record(reader::tag<HttpExecutionResult>) {
  using R = HttpExecutionResult;
  constexpr auto present = Presence::Defaulted;
  static constexpr std::array kFields{
      field<&R::request_id>("request_id", present, "Tab / request ID the execution belongs to."),
      field<&R::execution_id>(
          "execution_id", present,
          "Unique ID used to fetch the raw body and wire bytes (`fetch_response_body`, `fetch_wire_capture`)."),
      field<&R::started_at>("started_at"),
      field<&R::method>("method"),
      field<&R::final_url>("final_url"),
      field<&R::status_code>("status_code"),
      field<&R::status_text>("status_text"),
      field<&R::http_version>("http_version", present, "`HTTP/1.1` or `HTTP/2`."),
      field<&R::request_headers>("request_headers"),
      field<&R::request_body_bytes>("request_body_bytes"),
      field<&R::headers>("headers"),
      field<&R::content_type>("content_type"),
      field<&R::content_encoding>("content_encoding"),
      field<&R::body_size_bytes>("body_size_bytes", present, "Decoded body size."),
      field<&R::encoded_body_size_bytes>("encoded_body_size_bytes", present, "Size on the wire before decompression."),
      field<&R::body_preview>("body_preview", present,
                              "UTF-8 preview (pretty-printed JSON when applicable), capped at 256 KB."),
      field<&R::body_preview_truncated>("body_preview_truncated"),
      field<&R::body_is_binary>("body_is_binary"),
      field<&R::body_is_json>("body_is_json"),
      field<&R::body_truncated>("body_truncated", present, "Response exceeded the in-memory limit and was cut off."),
      field<&R::warnings>("warnings"),
      field<&R::timing>("timing"),
      field<&R::tls>("tls"),
      field<&R::dns>("dns"),
      field<&R::wire>("wire"),
      field<&R::redirects>("redirects"),
      field<&R::cookies_set>("cookies_set"),
      field<&R::chained_values>("chained_values", Presence::MayBeAbsent,
                                "`{{$chain(...)}}` values taken from other requests' responses (QRX-203)."),
      field<&R::auth>("auth", Presence::MayBeAbsent, "What authentication did (QRX-301); `None` without auth."),
      field<&R::scripts>("scripts", Presence::MayBeAbsent,
                         "What the pre-request / test scripts did (QRX-302); `None` when no script ran."),
  };
  static constexpr reader::RecordSpec<HttpExecutionResult> kSpec{"HttpExecutionResult", kFields,
                                                                 "Full result of one executed request."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(HttpExecutionResult)

nlohmann::ordered_json to_json(const HttpExecutionResult& result) { return reader::to_json(result); }

std::string http_version_text(std::string_view version) {
  for (std::string_view known : {"HTTP/0.9", "HTTP/1.0", "HTTP/1.1", "HTTP/2", "HTTP/3"}) {
    if (version == known) return std::string(known);
  }
  if (version == "HTTP/2.0") return "HTTP/2";
  return "HTTP";
}

std::optional<std::string> visible_ascii_text(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::string(value);
}

WireCaptureSummary summarize_wire(const HopResponse& hop, const std::vector<KeyValueRow>& response_headers) {
  WireCaptureSummary wire;
  wire.bytes_sent = hop.capture.bytes_sent;
  wire.bytes_received = hop.capture.bytes_received;
  wire.captured_sent = hop.capture.sent.size();
  wire.captured_received = hop.capture.received.size();
  wire.truncated = hop.capture.truncated;
  if (hop.http2) {
    H2FrameLog log = build_h2_frame_events(hop.capture);
    wire.h2_frames = std::move(log.events);
    wire.h2_frames_truncated = log.truncated;
    wire.request_head = hop.h2_request_head;
    wire.response_head = fmt::format(":status: {}\n", hop.status);
    for (const auto& row : response_headers) wire.response_head += fmt::format("{}: {}\n", row.key, row.value);
  } else {
    wire.request_head = http1_head_text(hop.capture.sent);
    wire.response_head = http1_head_text(hop.capture.received);
  }
  return wire;
}

}  // namespace corvanite
