/*
 * Describes the parts of an execution's result as field tables and turns what one hop recorded
 * into the text and counts those records hold. Each describe_record overload returns a table of
 * keys, presence rules and explanations for one struct, and the codec line after it names the same
 * struct. to_json for the whole result goes through that reader layer, so the tables decide the
 * shape of the output. The functions at the end work on plain values: they normalise a protocol
 * version, filter text down to printable ASCII and summarise a hop's wire capture. Nothing here
 * sends a request or keeps mutable state between calls.
 */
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

// The tag parameter is unnamed because it carries only a type: passing
// reader::tag<TimingWaterfall> picks this overload among the others. The result is a reference, so
// the description must outlive the call.
const reader::RecordSpec<TimingWaterfall>& describe_record(reader::tag<TimingWaterfall>) {
  // std::array takes its element type and length from this list, so every entry must yield the
  // same type, whether written with CORV_FIELD or field<>, and a new field needs only a new entry.
  // The durations don't all cover the same span: redirect_us belongs to earlier hops and total_us
  // to the whole execution, while the record as a whole describes the final hop. Adding up the
  // columns therefore counts time twice if total_us is included.
  static constexpr std::array kFields{
      CORV_FIELD(TimingWaterfall, redirect_us, Presence::Defaulted,
                 "Time spent on earlier redirect hops (0 when there were no redirects)."),
      CORV_FIELD(TimingWaterfall, dns_lookup_us),
      CORV_FIELD(TimingWaterfall, tcp_connect_us),
      CORV_FIELD(TimingWaterfall, proxy_tunnel_us, Presence::Defaulted,
                 "HTTP `CONNECT` tunnel or SOCKS5 negotiation (0 without a proxy)."),
      CORV_FIELD(TimingWaterfall, tls_handshake_us),
      CORV_FIELD(TimingWaterfall, request_write_us),
      CORV_FIELD(TimingWaterfall, ttfb_us, Presence::Defaulted,
                 "\"Waiting\": request fully written -> first response byte."),
      CORV_FIELD(TimingWaterfall, content_download_us),
      field<&TimingWaterfall::auth_us>(
          "auth_us", Presence::MayBeAbsent,
          "Extra round-trips made for authentication (Digest `401` challenge), 0 otherwise."),
      CORV_FIELD(TimingWaterfall, total_us, Presence::Defaulted,
                 "Wall-clock time of the whole execution, including redirects."),
  };
  // Static storage is required here, since the function hands out a reference to this object; a
  // plain local would leave callers with a dangling one. Being constexpr, it is built at compile
  // time, so concurrent first calls have nothing to initialise.
  static constexpr reader::RecordSpec<TimingWaterfall> kSpec{
      "TimingWaterfall", kFields, "Per-phase durations of the final request hop, in microseconds."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(TimingWaterfall)

const reader::RecordSpec<DnsResolution>& describe_record(reader::tag<DnsResolution>) {
  // Entries written with field<> spell their key as a string beside the member pointer. Renaming
  // such a member leaves the key in the output as it was, so the two have to be changed together
  // when both should move.
  static constexpr std::array kFields{
      CORV_FIELD(DnsResolution, host),
      CORV_FIELD(DnsResolution, port),
      field<&DnsResolution::source>(
          "source", Presence::Defaulted,
          "`override`, `custom_nameservers`, `system`, `os_fallback`, `ip_literal`, `localhost` or `proxy_remote`."),
      CORV_FIELD(DnsResolution, nameservers),
      CORV_FIELD(DnsResolution, resolved_ips),
      CORV_FIELD(DnsResolution, connected_addr),
      field<&DnsResolution::via_proxy>(
          "via_proxy", Presence::Defaulted,
          "Set when the connection goes through a proxy (`http://host:port` or `socks5://host:port`)."),
  };
  static constexpr reader::RecordSpec<DnsResolution> kSpec{"DnsResolution", kFields, "How the target host was resolved."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DnsResolution)

const reader::RecordSpec<H2FrameEvent>& describe_record(reader::tag<H2FrameEvent>) {
  // at_us is a position in time, unlike the durations in TimingWaterfall. The gap between two
  // frames is the difference of their values: frames at 1500 and 4200 are 2700 microseconds apart.
  static constexpr std::array kFields{
      CORV_FIELD(H2FrameEvent, seq),
      CORV_FIELD(H2FrameEvent, direction, Presence::Defaulted, "`sent` or `received`."),
      CORV_FIELD(H2FrameEvent, at_us, Presence::Defaulted,
                 "Offset from the moment the connection was established."),
      CORV_FIELD(H2FrameEvent, frame_type),
      CORV_FIELD(H2FrameEvent, stream_id),
      CORV_FIELD(H2FrameEvent, length),
      CORV_FIELD(H2FrameEvent, flags),
      CORV_FIELD(H2FrameEvent, detail),
  };
  static constexpr reader::RecordSpec<H2FrameEvent> kSpec{"H2FrameEvent", kFields, "One HTTP/2 frame seen on the wire."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(H2FrameEvent)

const reader::RecordSpec<WireCaptureSummary>& describe_record(reader::tag<WireCaptureSummary>) {
  // summarize_wire fills these fields. The bytes_ pair comes from the capture's running counters
  // and the captured_ pair from the size of the buffers that were kept, so the two can differ once
  // the capture is truncated.
  static constexpr std::array kFields{
      CORV_FIELD(WireCaptureSummary, bytes_sent),
      CORV_FIELD(WireCaptureSummary, bytes_received),
      CORV_FIELD(WireCaptureSummary, captured_sent),
      CORV_FIELD(WireCaptureSummary, captured_received),
      CORV_FIELD(WireCaptureSummary, truncated, Presence::Defaulted,
                 "`true` when the capture hit its size cap and the tail was not kept."),
      CORV_FIELD(WireCaptureSummary, h2_frames),
      CORV_FIELD(WireCaptureSummary, h2_frames_truncated),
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
      CORV_FIELD(RedirectHop, status_code),
      CORV_FIELD(RedirectHop, method),
      CORV_FIELD(RedirectHop, url),
      CORV_FIELD(RedirectHop, location),
  };
  static constexpr reader::RecordSpec<RedirectHop> kSpec{"RedirectHop", kFields, "A followed redirect."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(RedirectHop)

const reader::RecordSpec<CookieEntry>& describe_record(reader::tag<CookieEntry>) {
  static constexpr std::array kFields{
      CORV_FIELD(CookieEntry, name),
      CORV_FIELD(CookieEntry, value),
      CORV_FIELD(CookieEntry, domain),
      CORV_FIELD(CookieEntry, path),
      CORV_FIELD(CookieEntry, expires),
      CORV_FIELD(CookieEntry, secure),
      CORV_FIELD(CookieEntry, http_only),
  };
  static constexpr reader::RecordSpec<CookieEntry> kSpec{"CookieEntry", kFields,
                                                         "A cookie set by the response (`Set-Cookie`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CookieEntry)

const reader::RecordSpec<AuthExchange>& describe_record(reader::tag<AuthExchange>) {
  static constexpr std::array kFields{
      CORV_FIELD(AuthExchange, status_code),
      CORV_FIELD(AuthExchange, challenge, Presence::Defaulted,
                 "The `WWW-Authenticate` header that was answered."),
      CORV_FIELD(AuthExchange, request_head),
      CORV_FIELD(AuthExchange, response_head),
      CORV_FIELD(AuthExchange, duration_us),
  };
  static constexpr reader::RecordSpec<AuthExchange> kSpec{
      "AuthExchange", kFields, "One extra round-trip made for authentication (e.g. the Digest `401` challenge)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(AuthExchange)

const reader::RecordSpec<AuthReport>& describe_record(reader::tag<AuthReport>) {
  static constexpr std::array kFields{
      CORV_FIELD(AuthReport, scheme, Presence::Defaulted, "e.g. `Basic Auth`."),
      CORV_FIELD(AuthReport, source, Presence::Defaulted, "`Request`, `Folder \"x\"` or `Collection \"y\"`."),
      CORV_FIELD(AuthReport, notes, Presence::Defaulted,
                 "Human-readable notes, e.g. `Authorization header added`, `Access token refreshed`."),
      CORV_FIELD(AuthReport, exchanges),
  };
  static constexpr reader::RecordSpec<AuthReport> kSpec{
      "AuthReport", kFields, "What authentication did for one execution (shown above the response)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(AuthReport)

const reader::RecordSpec<ChainedValueInfo>& describe_record(reader::tag<ChainedValueInfo>) {
  // The explanations are text only. Neither the limit of 60 characters nor the listed source and
  // policy values are checked by this table, so code that fills the record has to keep to them,
  // and a new value needs its text updated here.
  static constexpr std::array kFields{
      CORV_FIELD(ChainedValueInfo, request_id),
      CORV_FIELD(ChainedValueInfo, request_name),
      CORV_FIELD(ChainedValueInfo, source, Presence::Defaulted, "`body`, `header` or `cookie`."),
      CORV_FIELD(ChainedValueInfo, path),
      CORV_FIELD(ChainedValueInfo, policy, Presence::Defaulted,
                 "`last_response`, `if_missing_or_expired` or `always_run`."),
      CORV_FIELD(ChainedValueInfo, ran_upstream, Presence::Defaulted,
                 "The upstream request was sent first, as part of this send."),
      CORV_FIELD(ChainedValueInfo, response_age_secs, Presence::Defaulted,
                 "Age of the upstream response that was used, in seconds."),
      CORV_FIELD(ChainedValueInfo, value_preview, Presence::Defaulted,
                 "Start of the value (at most 60 characters)."),
  };
  static constexpr reader::RecordSpec<ChainedValueInfo> kSpec{
      "ChainedValueInfo", kFields, "One chained value used by a request: where it came from and whether the upstream ran."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChainedValueInfo)

const reader::RecordSpec<HttpExecutionResult>& describe_record(reader::tag<HttpExecutionResult>) {
  using R = HttpExecutionResult;
  // Has to be constexpr, because the static constexpr table below uses it in its initialiser.
  constexpr auto present = Presence::Defaulted;
  // Two flags speak of cut-off content and mean different things: body_preview_truncated is about
  // the preview, body_truncated about the response body itself. A 300 KB text body that fits the
  // in-memory limit has a shortened preview but a complete body. The two sizes differ as well when
  // the response was compressed, one counting decoded bytes and the other bytes on the wire.
  static constexpr std::array kFields{
      CORV_FIELD(R, request_id, present, "Tab / request ID the execution belongs to."),
      field<&R::execution_id>(
          "execution_id", present,
          "Unique ID used to fetch the raw body and wire bytes (`fetch_response_body`, `fetch_wire_capture`)."),
      CORV_FIELD(R, started_at),
      CORV_FIELD(R, method),
      CORV_FIELD(R, final_url),
      CORV_FIELD(R, status_code),
      CORV_FIELD(R, status_text),
      CORV_FIELD(R, http_version, present, "`HTTP/1.1` or `HTTP/2`."),
      CORV_FIELD(R, request_headers),
      CORV_FIELD(R, request_body_bytes),
      CORV_FIELD(R, headers),
      CORV_FIELD(R, content_type),
      CORV_FIELD(R, content_encoding),
      CORV_FIELD(R, body_size_bytes, present, "Decoded body size."),
      CORV_FIELD(R, encoded_body_size_bytes, present, "Size on the wire before decompression."),
      CORV_FIELD(R, body_preview, present,
                 "UTF-8 preview (pretty-printed JSON when applicable), capped at 256 KB."),
      CORV_FIELD(R, body_preview_truncated),
      CORV_FIELD(R, body_is_binary),
      CORV_FIELD(R, body_is_json),
      CORV_FIELD(R, body_truncated, present, "Response exceeded the in-memory limit and was cut off."),
      CORV_FIELD(R, warnings),
      CORV_FIELD(R, timing),
      CORV_FIELD(R, tls),
      CORV_FIELD(R, dns),
      CORV_FIELD(R, wire),
      CORV_FIELD(R, redirects),
      CORV_FIELD(R, cookies_set),
      CORV_FIELD(R, chained_values, Presence::MayBeAbsent,
                 "`{{$chain(...)}}` values taken from other requests' responses (QRX-203)."),
      CORV_FIELD(R, auth, Presence::MayBeAbsent, "What authentication did (QRX-301); `None` without auth."),
      CORV_FIELD(R, scripts, Presence::MayBeAbsent,
                 "What the pre-request / test scripts did (QRX-302); `None` when no script ran."),
  };
  static constexpr reader::RecordSpec<HttpExecutionResult> kSpec{"HttpExecutionResult", kFields,
                                                                 "Full result of one executed request."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(HttpExecutionResult)

nlohmann::ordered_json to_json(const HttpExecutionResult& result) { return reader::to_json(result); }

// Maps a version to a fixed set of labels by exact, case-sensitive comparison. "HTTP/1.1" comes
// back unchanged, while "http/1.1", "HTTP/3.0" and an empty text all end as plain "HTTP", so
// callers never get an unexpected label or an error.
std::string http_version_text(std::string_view version) {
  for (std::string_view known : {"HTTP/0.9", "HTTP/1.0", "HTTP/1.1", "HTTP/2", "HTTP/3"}) {
    if (version == known) return std::string(known);
  }
  // The one alias that is folded: both spellings of version 2 give the same label, which keeps
  // later comparisons with "HTTP/2" working.
  if (version == "HTTP/2.0") return "HTTP/2";
  return "HTTP";
}

// All or nothing: one byte outside tab and 0x20 to 0x7E rejects the whole value instead of being
// dropped or replaced. Line breaks, DEL (0x7F) and any UTF-8 sequence beyond ASCII give nullopt.
// An empty value passes and returns an empty string, so test the optional itself, not the text, to
// detect a rejection.
std::optional<std::string> visible_ascii_text(std::string_view value) {
  for (char ch : value) {
    // Whether char is signed depends on the platform. After the cast, byte 0xC3 is 195 everywhere
    // and fails the upper bound.
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::string(value);
}

// Condenses one hop's capture into counts, frame events and readable heads. response_headers is
// used only for HTTP/2, where it must hold the headers of this same hop; for HTTP/1 the heads come
// from the captured bytes, and the frame fields keep their defaults.
WireCaptureSummary summarize_wire(const HopResponse& hop, const std::vector<KeyValueRow>& response_headers) {
  WireCaptureSummary wire;
  wire.bytes_sent = hop.capture.bytes_sent;
  wire.bytes_received = hop.capture.bytes_received;
  wire.captured_sent = hop.capture.sent.size();
  wire.captured_received = hop.capture.received.size();
  wire.truncated = hop.capture.truncated;
  if (hop.http2) {
    // The log is a local value, so its events can be moved out instead of copied. Moving that one
    // member leaves the truncated flag intact for the line that reads it afterwards.
    H2FrameLog log = build_h2_frame_events(hop.capture);
    wire.h2_frames = std::move(log.events);
    wire.h2_frames_truncated = log.truncated;
    wire.request_head = hop.h2_request_head;
    // HTTP/2 sends headers in compressed binary frames, so there is no text head to cut out of the
    // received bytes and one is rebuilt here. Status 200 with one header gives ":status: 200" and
    // then "content-type: text/html", each ending in a newline. Rows keep their given order, and
    // repeated names stay on separate lines.
    wire.response_head = fmt::format(":status: {}\n", hop.status);
    for (const auto& row : response_headers) wire.response_head += fmt::format("{}: {}\n", row.key, row.value);
  } else {
    // Both directions go through the same helper, working on the kept buffers and not on the full
    // traffic, so a head can only show what the capture retained.
    wire.request_head = http1_head_text(hop.capture.sent);
    wire.response_head = http1_head_text(hop.capture.received);
  }
  return wire;
}

}  // namespace corvanite
